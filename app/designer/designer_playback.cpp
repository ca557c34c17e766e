// The designer's frames: playback at the sequence's rate (60 Hz without one) from frames drawn
// ahead into a bounded cache, and the rate achieved.

#include "app/designer/designer_window.hpp"

#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace kestravel::designer {
namespace {

constexpr int frames_ahead = 8;

} // namespace

void DesignerWindow::setPlaying(bool playing) {
    play_->setText(playing ? tr("Pause") : tr("Play"));
    shownAt_.clear();
    if (playing && check_.ok() && slider_->maximum() > 0) {
        // The sequence's own rate; a sequence without a clock plays at the usual screen's.
        playFps_ = check_.job.fps.value_or(60.0);
        playing_ = true;
        playStart_ = clock_.elapsed();
        playFrom_ = slider_->value();
        playShown_ = 0;
        drawAhead(slider_->value());
        scheduleTick();
    } else {
        playing_ = false;
        playTimer_->stop();
        if (playing) play_->setChecked(false);
    }
}

void DesignerWindow::scheduleTick() {
    // The next frame of the run is due at start + (shown + 1) / fps.
    const double due_ms =
        static_cast<double>(playStart_) + static_cast<double>(playShown_ + 1) * 1000.0 / playFps_;
    const double wait = std::ceil(due_ms - static_cast<double>(clock_.elapsed()));
    playTimer_->start(static_cast<int>(std::clamp(wait, 0.0, 1e6)));
}

void DesignerWindow::playbackTick() {
    if (!playing_) return;
    const int count = slider_->maximum() + 1;
    // The frame of the run due now: frames whose time has passed are dropped.
    const auto due = static_cast<std::int64_t>(
        std::floor(static_cast<double>(clock_.elapsed() - playStart_) * playFps_ / 1000.0));
    if (due > playShown_) {
        const int next = static_cast<int>((playFrom_ + due) % count);
        drawAhead(next);
        if (const auto cached = cache_.find(next); cached != cache_.end()) {
            playShown_ = due;
            slider_->setValue(next);
            pictureDrawn(cached->second);
            const qint64 now = clock_.elapsed();
            shownAt_.push_back(now);
            while (!shownAt_.empty() && now - shownAt_.front() > 1000)
                shownAt_.pop_front();
            rate_->setText(tr("frame %1 of %2, %3 frames/s (%4 asked)")
                               .arg(next + 1)
                               .arg(count)
                               .arg(shownAt_.size())
                               .arg(playFps_));
        } else {
            playShown_ = due; // not drawn yet: dropped, and the rate shows it
        }
    }
    scheduleTick();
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
