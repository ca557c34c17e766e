/*
 * Plots one row of a picture as two curves on shared axes. setRow evaluates the model along the
 * row once and keeps the result, so a repaint does not compute it again, while paintEvent reads
 * the pixel levels directly from the picture it shares. Both methods must use the same sampling
 * step and top level for the line to lie over the steps.
 */
#include "app/designer/profile_plot.hpp"

#include "grating/spiral/sample.hpp"

#include <QPainter>
#include <QPainterPath>

namespace kestravel::designer {

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(120);
    setAccessibleName(tr("Luminance profile"));
    setToolTip(tr("Luminance along the row under the cursor: pixel levels (blue steps) and the "
                  "model's exact values (red line)"));
}

void ProfilePlot::setRow(std::shared_ptr<const Drawn> picture, int row) {
    picture_ = std::move(picture);
    row_ = row;
    // Cleared before the range test, so that a row outside the picture leaves no values of an
    // earlier one behind.
    model_.clear();
    if (picture_ && row >= 0 && row < picture_->model.params.height) {
        // The top level is 255 at 8 bits and 65535 at 16; multiplying by it puts the model's
        // values on the scale of the levels.
        const double top = (1 << picture_->bits) - 1;
        const int width = picture_->model.params.width;
        // A long row is sampled, so that the plot follows the cursor at any size.
        const int step = std::max(1, width / 1024);
        for (int i = 0; i < width; i += step)
            model_.push_back(static_cast<double>(spiral_pixel_value(picture_->model, i, row)) *
                             top);
    }
    update();
}

void ProfilePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::lightGray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // setRow stores the row even when it is out of range, so it is tested again before the levels
    // are indexed.
    if (!picture_ || row_ < 0 || row_ >= picture_->model.params.height) return;
    const int width = picture_->model.params.width;
    const double top = (1 << picture_->bits) - 1;
    const QRectF area = QRectF(rect()).adjusted(6, 16, -6, -6);
    // Columns 0 to width span the area from left to right. Levels are measured up from the bottom
    // edge, because widget y grows downwards, so the top level touches the upper edge.
    const auto at = [&](double column, double level) {
        return QPointF(area.left() + column / width * area.width(),
                       area.bottom() - level / top * area.height());
    };
    QPainterPath steps;
    // An RGB file's row is plotted by its green levels, the channel nearest luminance.
    const auto channels = static_cast<std::size_t>(picture_->channels);
    // In an RGB picture 100 pixels wide, row 2 starts at value 600 and its first green level is at
    // 601.
    const std::uint16_t* levels =
        picture_->levels.data() +
        static_cast<std::size_t>(row_) * static_cast<std::size_t>(width) * channels +
        (channels == 3 ? 1 : 0);
    for (int i = 0; i < width; ++i) {
        const double level = levels[static_cast<std::size_t>(i) * channels];
        const QPointF left = at(i, level), right = at(i + 1, level);
        // Each pixel is a flat piece from i to i + 1; joining to its left end draws the vertical
        // jump from the previous level.
        if (i == 0)
            steps.moveTo(left);
        else
            steps.lineTo(left);
        steps.lineTo(right);
    }
    painter.setPen(QPen(QColor(70, 110, 200), 3));
    painter.drawPath(steps);
    QPainterPath line;
    const int step = std::max(1, width / 1024);
    for (std::size_t k = 0; k < model_.size(); ++k) {
        // Value k belongs to column k * step, and the half puts it in the middle of that pixel:
        // with a step of 4, value 3 lies at 12.5.
        const QPointF p = at(static_cast<double>(k) * step + 0.5, model_[k]);
        if (k == 0)
            line.moveTo(p);
        else
            line.lineTo(p);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(220, 0, 0), 1));
    painter.drawPath(line);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(6, 0, area.width(), 16), Qt::AlignVCenter,
                     tr("Row %1: pixel levels (blue) and the model's values (red), 0 to %2")
                         .arg(row_)
                         .arg(int(top)));
}

} // namespace kestravel::designer
