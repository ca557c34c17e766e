/*
 * Draws frames on a worker thread and hands each finished picture back to the object's own thread.
 * request leaves at most one pending request and wakes the worker; run takes it, draws its tasks
 * in order and looks for newer work between them. A draw under way is cut short through the atomic
 * stop_, which the drawing calls receive by pointer and answer with a Stopped exception. mutex_
 * guards pending_, quit_ and running_generation_, while the counters are atomics that can be read
 * without it.
 */
#include "app/designer/preview_renderer.hpp"

#include "grating/raster/raster.hpp"

#include <QMetaObject>
#include <chrono>

namespace kestravel::designer {
namespace {

// Frame task.frame as the file holds it (through the writer's calibration), widened to 16 bits.
template <class T>
std::vector<std::uint16_t> written_levels(const StimulusWriter& writer, const DrawTask& task,
                                          const SpiralModel& model, const std::atomic<int>& stop) {
    const std::vector<T> values = writer.frame_values<T>(task.frame, model, &stop);
    return std::vector<std::uint16_t>(values.begin(), values.end());
}

// The plain raster's 8-bit levels: a file of floats is shown as their 8-bit rounding.
std::vector<std::uint16_t> float_file_levels(const SpiralModel& model,
                                             const std::atomic<int>& stop) {
    // Both factors are widened before the product, so that it is not computed in int, where a very
    // large picture would overflow.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(model.params.width) *
                                    static_cast<std::size_t>(model.params.height));
    draw_rows(model, 0, model.params.height, std::span<std::uint8_t>(bytes), &stop);
    return std::vector<std::uint16_t>(bytes.begin(), bytes.end());
}

// Keeps the top 8 bits of each level. At 16 bits the shift is 8, so 65535 becomes 255 and 256
// becomes 1; at 8 bits the shift is 0. bits must be at least 8, and levels must hold width x
// height x channels values.
QImage screen_image(const std::vector<std::uint16_t>& levels, int width, int height, int bits,
                    int channels) {
    QImage image(width, height, channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    const int shift = bits - 8;
    const auto row_values = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int y = 0; y < height; ++y) {
        // QImage pads its rows to multiples of 4 bytes while the levels are packed, so each row's
        // start is asked for: 5 RGB pixels are 15 values in a row of 16 bytes.
        uchar* row = image.scanLine(y);
        const std::uint16_t* from = levels.data() + static_cast<std::size_t>(y) * row_values;
        for (std::size_t x = 0; x < row_values; ++x)
            row[x] = static_cast<uchar>(from[x] >> shift);
    }
    return image;
}

} // namespace

SpiralModel task_model(const StimulusWriter& writer, const DrawTask& task) {
    SpiralModel model = writer.frame_model(task.frame);
    // This is the one difference between a quick and a full draw; it is made on a copy, so the
    // writer is left as it was.
    if (task.quick) model.params.supersample = 1;
    return model;
}

int preview_bits(const StimulusWriter& writer) {
    return writer.format().sample == SampleFormat::U16 ? 16 : 8;
}

int preview_channels(const StimulusWriter& writer) {
    return writer.format().sample == SampleFormat::F32 ? 1 : writer.format().channels;
}

// The thread starts during construction and uses the other members at once, so thread_ has to stay
// the last member declared.
PreviewRenderer::PreviewRenderer() : thread_([this] { run(); }) {}

PreviewRenderer::~PreviewRenderer() {
    {
        // quit_ changes under the lock so that the worker cannot miss it between testing its
        // condition and falling asleep. Raising stop_ too spares join the wait for a whole
        // picture. The lock must be released before join, since the worker needs it to leave run.
        std::lock_guard lock(mutex_);
        quit_ = true;
        stop_ = 1;
    }
    wake_.notify_one();
    thread_.join();
}

void PreviewRenderer::request(DrawRequest request) {
    {
        std::lock_guard lock(mutex_);
        // With generation 5 running, a request of 6 raises the flag and another of 5 does not. If
        // the worker is idle the flag does no harm, as run clears it when it takes the request.
        if (request.generation != running_generation_) stop_ = 1;
        pending_ = std::move(request);
    }
    wake_.notify_one();
}

void PreviewRenderer::run() {
    while (true) {
        DrawRequest request;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before the first sleep as well, so a request made before the
            // worker arrives here is not lost.
            wake_.wait(lock, [&] { return quit_ || pending_; });
            if (quit_) return;
            request = std::move(*pending_);
            pending_.reset();
            // The generation is recorded and the flag cleared in the same locked step that takes
            // the request. Clearing it after the unlock could wipe out the stop of a request that
            // came in between.
            running_generation_ = request.generation;
            stop_ = 0;
        }
        for (const DrawTask& task : request.tasks) {
            {
                // A pending request of the same generation also ends the list here: it spares the
                // task under way, but its tasks replace the remaining ones.
                std::lock_guard lock(mutex_);
                if (pending_ || quit_) break; // newer work comes first
            }
            if (!draw(request, task)) break;
        }
    }
}

bool PreviewRenderer::draw(const DrawRequest& request, const DrawTask& task) {
    auto picture = std::make_shared<Drawn>();
    picture->generation = request.generation;
    picture->frame = task.frame;
    picture->quick = task.quick;
    try {
        picture->model = task_model(*request.writer, task);
        picture->bits = preview_bits(*request.writer);
        picture->channels = preview_channels(*request.writer);
        const int width = picture->model.params.width;
        const int height = picture->model.params.height;
        // Set before the raster starts, so draws that are stopped later count as begun.
        if (!task.quick) full_begun_ = request.generation;
        const auto start = std::chrono::steady_clock::now();
        const StimulusWriter& writer = *request.writer;
        switch (writer.format().sample) {
        case SampleFormat::U16:
            picture->levels = written_levels<std::uint16_t>(writer, task, picture->model, stop_);
            break;
        case SampleFormat::U8:
            picture->levels = written_levels<std::uint8_t>(writer, task, picture->model, stop_);
            break;
        case SampleFormat::F32:
        case SampleFormat::F64:
            picture->levels = float_file_levels(picture->model, stop_);
            break;
        }
        // The time is taken before the conversion to a screen image, which it therefore leaves
        // out.
        picture->milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        picture->image =
            screen_image(picture->levels, width, height, picture->bits, picture->channels);
    } catch (const Stopped&) {
        ++stopped_;
        return false;
    } catch (const std::exception&) {
        return false; // refused values never reach here: the form checked them
    }
    std::shared_ptr<const Drawn> done = std::move(picture);
    // The signal is emitted when the object's own thread handles the queued call. The lambda's
    // copy of done keeps the picture alive until then, and Qt drops the call if this object is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, done] { emit drawn(done); }, Qt::QueuedConnection);
    return true;
}

} // namespace kestravel::designer
