// The profiles other than the sine in the vector kernels: the phase within its period, the
// profile at the point or its box mean, and each sample's error allowance (the bound is derived
// in shade_profile_plan.cpp). Included by shade_kernel_body.inl inside the kernel's anonymous
// namespace, after V is defined. Include nothing here.

// The profile's constants, broadcast once per row.
template <class V> struct ShapeTerms {
    using vec = typename V::vec;
    explicit ShapeTerms(const ShadeConstants& c)
        : kind(c.shape.kind), box(c.shape.box), archimedean(c.phase == PhaseLaw::Archimedean),
          zero(V::set1(0.0)), one(V::set1(1.0)), two(V::set1(2.0)), four(V::set1(4.0)),
          half(V::set1(0.5)), quarter(V::set1(0.25)), three_quarters(V::set1(0.75)),
          inv_two_pi(V::set1(0x1.45f306dc9c883p-3)), duty(V::set1(c.shape.duty)),
          twice_duty(V::set1(2 * c.shape.duty)), mean(V::set1(c.shape.mean)),
          half_scale(V::set1(c.shape.half_scale)), half_base(V::set1(c.shape.half_base)),
          u_error(V::set1(c.shape.u_error)), per_inverse_half(V::set1(c.shape.per_inverse_half)),
          constant(V::set1(c.shape.constant)), infinity(V::set1(__builtin_inf())),
          two_52(V::set1(0x1p52)) {}

    ShadeConstants::Shape::Kind kind;
    bool box;
    bool archimedean;
    vec zero, one, two, four, half, quarter, three_quarters, inv_two_pi;
    vec duty, twice_duty, mean, half_scale, half_base, u_error, per_inverse_half, constant;
    vec infinity, two_52;
};

// The nearest integer to x, ties to even, for any x (V::round may hold only 32-bit integers):
// below 2^52, adding and taking off 2^52 rounds |x| once to an integer.
template <class V>
[[gnu::always_inline]] inline typename V::vec nearest_whole(const ShapeTerms<V>& p,
                                                            typename V::vec x) {
    if constexpr (V::rounds_any) return V::round(x); // the same integer, in one instruction
    const typename V::vec a = V::abs(x);
    const typename V::vec whole =
        V::select(V::lt(a, p.two_52), V::sub(V::add(a, p.two_52), p.two_52), a);
    return V::select(V::lt(x, p.zero), V::sub(p.zero, whole), whole);
}

// u = t - floor(t) of t = psi / (2 pi), in [0, 1]: t - round(t) is exact, adding 1 rounds once.
template <class V>
[[gnu::always_inline]] inline typename V::vec period_fraction(const ShapeTerms<V>& p,
                                                              typename V::vec psi) {
    const typename V::vec t = V::mul(psi, p.inv_two_pi);
    const typename V::vec f = V::sub(t, nearest_whole(p, t));
    return V::select(V::lt(f, p.zero), V::add(f, p.one), f);
}

// The same for psi + pi: u + 1/2, less 1 where that reaches 1 (exactly).
template <class V>
[[gnu::always_inline]] inline typename V::vec half_turned(const ShapeTerms<V>& p,
                                                          typename V::vec u) {
    const typename V::vec v = V::add(u, p.half);
    return V::select(V::le(p.one, v), V::sub(v, p.one), v);
}

template <class V>
[[gnu::always_inline]] inline typename V::vec floor_of(const ShapeTerms<V>& p, typename V::vec x) {
    if constexpr (V::rounds_any) return V::floor(x);
    const typename V::vec nearest = nearest_whole(p, x);
    return V::select(V::lt(x, nearest), V::sub(nearest, p.one), nearest);
}

// P at u (0 <= u <= 1), as profile.cpp takes it.
template <class V>
[[gnu::always_inline]] inline typename V::vec profile_point(const ShapeTerms<V>& p,
                                                            typename V::vec u) {
    using K = ShadeConstants::Shape::Kind;
    switch (p.kind) {
    case K::Square:
        return V::select(V::lt(u, p.duty), p.one, V::sub(p.zero, p.one));
    case K::Triangle: {
        const typename V::vec four_u = V::mul(p.four, u);
        return V::select(
            V::lt(u, p.quarter), four_u,
            V::select(V::lt(u, p.three_quarters), V::sub(p.two, four_u), V::sub(four_u, p.four)));
    }
    default: {
        const typename V::vec two_u = V::add(u, u);
        return V::select(V::lt(u, p.half), two_u, V::sub(two_u, p.two));
    }
    }
}

// Infinity where u lies within the allowance of a jump of P (the plain code could take the other
// side), else 0.
template <class V>
[[gnu::always_inline]] inline typename V::vec jump_error(const ShapeTerms<V>& p,
                                                         typename V::vec u) {
    using K = ShadeConstants::Shape::Kind;
    if (p.kind == K::Square) {
        const typename V::mask near =
            V::either(V::le(V::abs(V::sub(u, p.duty)), p.u_error),
                      V::either(V::le(u, p.u_error), V::le(V::sub(p.one, u), p.u_error)));
        return V::select(near, p.infinity, p.zero);
    }
    if (p.kind == K::Sawtooth)
        return V::select(V::le(V::abs(V::sub(u, p.half)), p.u_error), p.infinity, p.zero);
    return p.zero;
}

// The integral of P over [0, x], 0 <= x <= 1, as profile.cpp takes it.
template <class V>
[[gnu::always_inline]] inline typename V::vec profile_integral(const ShapeTerms<V>& p,
                                                               typename V::vec x) {
    using K = ShadeConstants::Shape::Kind;
    switch (p.kind) {
    case K::Square:
        return V::select(V::lt(x, p.duty), x, V::sub(p.twice_duty, x));
    case K::Triangle: {
        const typename V::vec square = V::mul(x, x);
        const typename V::vec rest = V::sub(p.one, x);
        const typename V::vec low = V::mul(p.two, square);
        const typename V::vec middle =
            V::sub(V::sub(V::mul(p.two, x), V::mul(p.two, square)), p.quarter);
        const typename V::vec high = V::mul(p.two, V::mul(rest, rest));
        return V::select(V::lt(x, p.quarter), low,
                         V::select(V::lt(x, p.three_quarters), middle, high));
    }
    default: {
        const typename V::vec rest = V::sub(p.one, x);
        return V::select(V::lt(x, p.half), V::mul(x, x), V::mul(rest, rest));
    }
    }
}

// Half the box's width in periods at radius r.
template <class V>
[[gnu::always_inline]] inline typename V::vec box_half_width(const ShapeTerms<V>& p,
                                                             typename V::vec r) {
    const typename V::vec q = V::div(p.half_scale, r);
    return p.archimedean ? V::sqrt(V::add(p.half_base, V::mul(q, q))) : q;
}

// The box mean of P over [u - h, u + h]: (mean (B - A) + (G(b - B) - G(a - A))) / (2h).
template <class V>
[[gnu::always_inline]] inline typename V::vec box_mean(const ShapeTerms<V>& p, typename V::vec u,
                                                       typename V::vec h) {
    const typename V::vec low = V::sub(u, h);
    const typename V::vec high = V::add(u, h);
    const typename V::vec low_turns = floor_of(p, low);
    const typename V::vec high_turns = floor_of(p, high);
    const typename V::vec whole = V::mul(p.mean, V::sub(high_turns, low_turns));
    const typename V::vec remainder = V::sub(profile_integral(p, V::sub(high, high_turns)),
                                             profile_integral(p, V::sub(low, low_turns)));
    return V::div(V::add(whole, remainder), V::add(h, h));
}

// P (filtered or not) of the samples with phase fraction u at radius r, and the error allowance
// the sample adds to its pixel's sum (value scale).
template <class V>
[[gnu::always_inline]] inline typename V::vec profile_sample(const ShapeTerms<V>& p,
                                                             typename V::vec u, typename V::vec h,
                                                             typename V::vec& error) {
    if (p.box) {
        error = V::add(V::div(p.per_inverse_half, h), p.constant);
        return box_mean(p, u, h);
    }
    error = jump_error(p, u);
    return profile_point(p, u);
}
