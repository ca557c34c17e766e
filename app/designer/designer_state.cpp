// The designer's state: the form's history, its check by the core, and the preview's draws.

#include "app/designer/designer_window.hpp"
#include "app/designer/readout.hpp"
#include "app/designer/refusal_words.hpp"

#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace kestravel::designer {
namespace {

// The preview holds a picture and its levels; beyond this it says so instead of drawing.
constexpr std::int64_t preview_pixel_limit = std::int64_t{8192} * 8192;

} // namespace

// Texts equal to the current step add nothing to the history and start no draw. Otherwise the
// steps ahead of historyAt_ are cut off, so an edit after Undo ends Redo: with 3 steps and
// historyAt_ at 1, the third is dropped, the new one pushed in its place and historyAt_ becomes 2.
void DesignerWindow::formEdited(int index) {
    const FormTexts texts = form_->texts();
    if (texts == history_[historyAt_]) return;
    history_.resize(historyAt_ + 1);
    // Typing on in the field last edited amends the same step.
    if (index >= 0 && index == lastEdited_ && historyAt_ > 0) {
        // Amending needs historyAt_ above 0, so the empty form at the bottom of the history is not
        // overwritten.
        history_[historyAt_] = texts;
    } else {
        history_.push_back(texts);
        ++historyAt_;
    }
    lastEdited_ = index;
    apply(texts);
    updateUndoActions();
}

// The caller has already moved historyAt_ to these texts. Forgetting the last edited field makes
// the next typing push a new step instead of overwriting the one just restored.
void DesignerWindow::restore(const FormTexts& texts) {
    lastEdited_ = -1;
    form_->setTexts(texts);
    apply(texts);
    updateUndoActions();
}

void DesignerWindow::updateUndoActions() {
    undoAction->setEnabled(historyAt_ > 0);
    redoAction->setEnabled(historyAt_ + 1 < history_.size());
}

// A refused or oversized form returns before generation_ and cache_ are touched, so the last
// picture stays on screen, marked stale. For an oversized form check_ is still ok, which is what
// lets saveTo write it.
void DesignerWindow::apply(const FormTexts& texts) {
    check_ = check_form(texts);
    form_->showCheck(check_);
    if (!check_.ok()) {
        preview_->setStale(true);
        status_->setText(check_.general
                             ? QString::fromStdString(designer_words(*check_.general))
                             : tr("A value is refused: the picture is the last valid one."));
        return;
    }
    const SpiralModel& model = check_.writer->model();
    const std::int64_t pixels = std::int64_t{model.params.width} * model.params.height;
    if (pixels > preview_pixel_limit) {
        preview_->setStale(true);
        status_->setText(tr("%1 x %2 is too large to preview; it can still be saved.")
                             .arg(model.params.width)
                             .arg(model.params.height));
        return;
    }
    // Draws still under way for the former form carry the old number and are dropped in
    // pictureDrawn. The cache has to be emptied as well, since its keys are frame numbers without
    // a generation.
    ++generation_;
    cache_.clear();
    const std::size_t frame_bytes = static_cast<std::size_t>(pixels) * 4 + 1;
    // At 1024 x 1024 a frame counts as 4194305 bytes, so 512 MiB holds 127. At 8192 x 8192 the
    // division gives 1, and the floor of 2 applies.
    cacheLimit_ = std::max<std::size_t>(2, cacheBytes_ / frame_bytes);
    const int frames = check_.writer->stimulus().frames;
    // A shorter range can move the slider's value and emit valueChanged, which would request a
    // frame in the middle of this update; the request at the end covers it.
    slider_->blockSignals(true);
    slider_->setRange(0, frames - 1);
    slider_->blockSignals(false);
    play_->setEnabled(frames > 1);
    status_->setText(tr("Drawing..."));
    requestFrame(slider_->value());
}

void DesignerWindow::requestFrame(int frame) {
    if (!check_.ok()) return;
    if (const auto cached = cache_.find(frame); cached != cache_.end()) {
        pictureDrawn(cached->second);
        return;
    }
    // The quick draw is listed before the full one, to have something to show while the exact
    // picture is made.
    renderer_->request({generation_, check_.writer, {{frame, true}, {frame, false}}});
}

bool DesignerWindow::showsFullDraw() const {
    const auto& picture = preview_->picture();
    return picture && !picture->quick && picture->generation == generation_ &&
           picture->frame == slider_->value() && !preview_->stale();
}

// Takes frames from the renderer, the cache and playback alike. The generation is tested before
// caching so that no frame of an older form enters cache_. Full frames drawn ahead are cached and
// compared too, then stop at the slider test without being shown.
void DesignerWindow::pictureDrawn(const std::shared_ptr<const Drawn>& picture) {
    if (picture->generation != generation_) return; // the form changed since
    if (!picture->quick) cacheFrame(picture);
    compareWithRecord(*picture);
    if (picture->frame != slider_->value()) return;
    const auto& shown = preview_->picture();
    // A quick draw never replaces the full draw of the same frame.
    if (picture->quick && shown && !shown->quick && shown->generation == generation_ &&
        shown->frame == picture->frame)
        return;
    preview_->setPicture(picture);
    preview_->setStale(false);
    // During playback, playbackTick writes its own text with the achieved rate over this one
    // afterwards.
    rate_->setText(tr("frame %1 of %2").arg(picture->frame + 1).arg(slider_->maximum() + 1));
    status_->setText(
        picture->quick
            ? tr("Quick draw (1 sample per pixel): %1 ms").arg(picture->milliseconds, 0, 'f', 1)
            : tr("Exact draw (%1 x %1 samples per pixel): %2 ms")
                  .arg(picture->model.params.supersample)
                  .arg(picture->milliseconds, 0, 'f', 1));
    showHover(hoverColumn_, hoverRow_);
}

void DesignerWindow::showHover(int column, int row) {
    // The position is kept even without a picture, so that pictureDrawn can repeat the hover on
    // the next one. A negative column means no pixel is pointed at: the profile goes to the centre
    // row and the readout keeps its text.
    hoverColumn_ = column;
    hoverRow_ = row;
    const auto& picture = preview_->picture();
    if (!picture) return;
    if (column < 0) {
        plot_->setRow(picture, static_cast<int>(picture->model.centre_y));
        return;
    }
    const auto channels = static_cast<std::size_t>(picture->channels);
    // Levels lie row by row with a pixel's channels side by side: at width 100 with 3 channels,
    // column 5 of row 2 starts at (2 * 100 + 5) * 3 = 615.
    const auto at =
        (static_cast<std::size_t>(row) * static_cast<std::size_t>(picture->model.params.width) +
         static_cast<std::size_t>(column)) *
        channels;
    readout_->setText(readout_text(pixel_readout(
        picture->model, column, row,
        std::span<const std::uint16_t>(picture->levels).subspan(at, channels), picture->bits)));
    plot_->setRow(picture, row);
}

} // namespace kestravel::designer
