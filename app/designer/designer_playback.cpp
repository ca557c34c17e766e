// The designer's frames: playback at 60 Hz from frames drawn ahead into a bounded cache, and the
// rate achieved.

#include "app/designer/designer_window.hpp"

#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace kestravel::designer {
namespace {

constexpr int frames_ahead = 8;

} // namespace

void DesignerWindow::setPlaying(bool playing) {
    play_->setText(playing ? tr("Pause") : tr("Play"));
    shownAt_.clear();
    if (playing && check_.ok() && slider_->maximum() > 0) {
        drawAhead(slider_->value());
        playTimer_->start();
    } else {
        playTimer_->stop();
        if (playing) play_->setChecked(false);
    }
}

void DesignerWindow::playbackTick() {
    const int next = slider_->value() == slider_->maximum() ? 0 : slider_->value() + 1;
    drawAhead(next);
    const auto cached = cache_.find(next);
    if (cached == cache_.end()) return; // not drawn yet: the rate shows it
    slider_->setValue(next);
    pictureDrawn(cached->second);
    const qint64 now = clock_.elapsed();
    shownAt_.push_back(now);
    while (!shownAt_.empty() && now - shownAt_.front() > 1000)
        shownAt_.pop_front();
    rate_->setText(tr("frame %1 of %2, %3 frames/s (60 asked)")
                       .arg(next + 1)
                       .arg(slider_->maximum() + 1)
                       .arg(shownAt_.size()));
}

void DesignerWindow::drawAhead(int from) {
    std::vector<DrawTask> tasks;
    const int count = slider_->maximum() + 1;
    const int ahead = std::min<int>({frames_ahead, count, static_cast<int>(cacheLimit_)});
    for (int k = 0; k < ahead; ++k) {
        const int frame = (from + k) % count;
        if (!cache_.count(frame)) tasks.push_back({frame, false});
    }
    if (!tasks.empty()) renderer_->request({generation_, check_.writer, tasks});
}

void DesignerWindow::cacheFrame(const std::shared_ptr<const Drawn>& picture) {
    cache_[picture->frame] = picture;
    // Beyond the bound, the frame that playback reaches last goes first.
    const int count = slider_->maximum() + 1;
    while (cache_.size() > cacheLimit_) {
        auto furthest = cache_.begin();
        int distance = -1;
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            const int ahead = (it->first - slider_->value() + count) % count;
            if (ahead > distance) {
                distance = ahead;
                furthest = it;
            }
        }
        cache_.erase(furthest);
    }
}

} // namespace kestravel::designer
