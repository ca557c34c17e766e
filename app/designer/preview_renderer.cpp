#include "app/designer/preview_renderer.hpp"

#include "grating/raster/raster.hpp"

#include <QMetaObject>
#include <chrono>

namespace kestravel::designer {
namespace {

template <class T>
void draw_levels(const SpiralModel& model, std::vector<std::uint16_t>& levels,
                 const std::atomic<int>& stop) {
    const auto size = levels.size();
    if constexpr (std::is_same_v<T, std::uint16_t>) {
        draw_rows(model, 0, model.params.height, std::span<std::uint16_t>(levels), &stop);
    } else {
        std::vector<std::uint8_t> bytes(size);
        draw_rows(model, 0, model.params.height, std::span<std::uint8_t>(bytes), &stop);
        std::copy(bytes.begin(), bytes.end(), levels.begin());
    }
}

QImage screen_image(const std::vector<std::uint16_t>& levels, int width, int height, int bits) {
    QImage image(width, height, QImage::Format_Grayscale8);
    const int shift = bits - 8;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        const std::uint16_t* from =
            levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uchar>(from[x] >> shift);
    }
    return image;
}

} // namespace

SpiralModel task_model(const StimulusWriter& writer, const DrawTask& task) {
    SpiralModel model = writer.frame_model(task.frame);
    if (task.quick) model.params.supersample = 1;
    return model;
}

int preview_bits(const StimulusWriter& writer) {
    return writer.format().sample == SampleFormat::U16 ? 16 : 8;
}

PreviewRenderer::PreviewRenderer() : thread_([this] { run(); }) {}

PreviewRenderer::~PreviewRenderer() {
    {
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
            wake_.wait(lock, [&] { return quit_ || pending_; });
            if (quit_) return;
            request = std::move(*pending_);
            pending_.reset();
            running_generation_ = request.generation;
            stop_ = 0;
        }
        for (const DrawTask& task : request.tasks) {
            {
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
        const int width = picture->model.params.width;
        const int height = picture->model.params.height;
        picture->levels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (!task.quick) full_begun_ = request.generation;
        const auto start = std::chrono::steady_clock::now();
        if (picture->bits == 16)
            draw_levels<std::uint16_t>(picture->model, picture->levels, stop_);
        else
            draw_levels<std::uint8_t>(picture->model, picture->levels, stop_);
        picture->milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        picture->image = screen_image(picture->levels, width, height, picture->bits);
    } catch (const Stopped&) {
        ++stopped_;
        return false;
    } catch (const std::exception&) {
        return false; // refused values never reach here: the form checked them
    }
    std::shared_ptr<const Drawn> done = std::move(picture);
    QMetaObject::invokeMethod(
        this, [this, done] { emit drawn(done); }, Qt::QueuedConnection);
    return true;
}

} // namespace kestravel::designer
