#pragma once
// The preview's draws, on a thread of their own: the core writer's frames in memory (the file's
// levels, calibrated as the file is) with its stop flag, so that a change of the form stops the
// draw under way and the newest request is drawn next.

#include "grating/spiral/stimulus_writer.hpp"

#include <QImage>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestravel::designer {

// One picture drawn: a frame of one state of the form, quick (S = 1) or full.
struct Drawn {
    std::uint64_t generation = 0;
    std::int32_t frame = 0;
    bool quick = false;
    SpiralModel model;                 // the model drawn (quick: its supersample 1)
    int bits = 8;                      // the levels' depth: the file's (8 or 16)
    int channels = 1;                  // 3 where the file is RGB (--colours, --pseudogray)
    std::vector<std::uint16_t> levels; // the file's: row-major, width x height x channels
    QImage image;                      // Grayscale8 or RGB888, for the screen
    double milliseconds = 0;           // the raster's time
};

struct DrawTask {
    std::int32_t frame = 0;
    bool quick = false;
};

struct DrawRequest {
    std::uint64_t generation = 0; // a new one for each state of the form
    std::shared_ptr<const StimulusWriter> writer;
    std::vector<DrawTask> tasks;
};

// The model a task draws.
SpiralModel task_model(const StimulusWriter& writer, const DrawTask& task);

// The levels of the file the writer writes for integer formats (8 or 16 bits), through its
// calibration; 8 for floats, which the preview shows as the plain raster's 8-bit rounding.
int preview_bits(const StimulusWriter& writer);
// The values a pixel of the preview holds: the file's channels (1 for floats).
int preview_channels(const StimulusWriter& writer);

class PreviewRenderer : public QObject {
    Q_OBJECT

  public:
    PreviewRenderer();
    ~PreviewRenderer() override;
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Replaces what is still to draw. A request of a new generation stops the draw under way; one
    // of the same generation (frames drawn ahead) lets it finish.
    void request(DrawRequest request);

    // Draws stopped part way by a newer request.
    int stoppedDraws() const { return stopped_.load(); }
    // The generation of the last full draw begun (0 before any).
    std::uint64_t fullDrawBegun() const { return full_begun_.load(); }

  signals:
    // On the object's thread (queued), in the order drawn.
    void drawn(std::shared_ptr<const kestravel::designer::Drawn> picture);

  private:
    void run();
    bool draw(const DrawRequest& request, const DrawTask& task);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<DrawRequest> pending_;
    std::uint64_t running_generation_ = 0;
    bool quit_ = false;
    std::atomic<int> stop_{0};
    std::atomic<int> stopped_{0};
    std::atomic<std::uint64_t> full_begun_{0};
    std::thread thread_;
};

} // namespace kestravel::designer
