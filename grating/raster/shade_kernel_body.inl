// The body shared by the per-instruction-set kernels. Each kernel file includes it inside an
// anonymous namespace after defining its vector operations V, so no inline code compiled for a
// wider instruction set can be picked by the linker for a narrower one. Include nothing here.
//
// V provides: width, vec, set1, load, store, add, sub, mul, abs, sin, round (to nearest),
// below(x, y) (bit i set where lane i of x < y; false for NaN), store_grey(bytes, rounded).

template <class V> std::size_t shade_body(const ShadeSpan& span) {
    const typename V::vec offset = V::set1(span.offset);
    const typename V::vec scale = V::set1(span.scale);
    const typename V::vec turns = V::set1(span.turns);
    const typename V::vec limit = V::set1(span.limit);
    const typename V::vec one = V::set1(1.0);
    const typename V::vec half_range = V::set1(127.5);
    constexpr unsigned all_lanes = (1u << V::width) - 1u;

    // In blocks: all phases, then all sines, then all greys, so the independent sine calls
    // overlap in the processor instead of each waiting for the previous grey.
    constexpr std::size_t block = 64;
    alignas(64) double phase[block];
    alignas(64) double sine[block];
    std::size_t doubtful = 0;
    for (std::size_t first = span.begin; first < span.end; first += block) {
        const std::size_t count = span.end - first < block ? span.end - first : block;
        for (std::size_t o = 0; o < count; o += V::width) {
            // Each operation rounds once, exactly as the error bound of ShadePlan assumes.
            const std::size_t i = first + o;
            const typename V::vec radial = V::mul(V::sub(V::load(span.source + i), offset), scale);
            V::store(phase + o, V::add(radial, V::mul(V::load(span.angle + i), turns)));
        }
        for (std::size_t o = 0; o < count; o += V::width)
            V::store(sine + o, V::sin(V::load(phase + o)));
        for (std::size_t o = 0; o < count; o += V::width) {
            const std::size_t i = first + o;
            const typename V::vec v = V::mul(V::add(V::load(sine + o), one), half_range);
            const typename V::vec g = V::round(v);
            V::store_grey(span.grey + i, g);
            const unsigned trusted = V::below(V::abs(V::sub(v, g)), limit);
            if (trusted != all_lanes) {
                for (unsigned lane = 0; lane < V::width; ++lane)
                    if (((trusted >> lane) & 1u) == 0)
                        span.doubtful[doubtful++] = static_cast<std::uint32_t>(i + lane);
            }
        }
    }
    return doubtful;
}
