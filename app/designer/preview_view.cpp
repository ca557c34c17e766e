/*
 * Paints the last picture it was given and converts between widget and image coordinates. scale
 * comes from the zoom and the widget's size, toWidget adds the centring and the pan, and toImage
 * inverts it, so that the picture, the overlays and the hovered pixel agree. The setters store
 * their value and ask for a repaint; paintEvent then works from back to front: background,
 * picture, grid, overlays, stale mark.
 */
#include "app/designer/preview_view.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace kestravel::designer {
namespace {

QColor overlay_colour(Overlay overlay) {
    switch (overlay) {
    case Overlay::Centre:
        return QColor(255, 0, 0);
    case Overlay::Fade:
        return QColor(255, 160, 0);
    case Overlay::Edges:
        return QColor(0, 200, 255);
    case Overlay::Wedge:
        return QColor(0, 255, 0);
    case Overlay::Gauss:
        return QColor(255, 0, 255);
    case Overlay::PixelGrid:
        return QColor(80, 80, 255);
    }
    // Reached by a value that matches no single case, such as several flags joined into one.
    return Qt::red;
}

QPen overlay_pen(Overlay overlay, bool inner) {
    QPen pen(overlay_colour(overlay));
    pen.setWidthF(1.0);
    pen.setCosmetic(true);
    // Dashes tell an inner shape from the solid one of the same colour.
    if (inner) pen.setStyle(Qt::DashLine);
    return pen;
}

// The alias radius: yellow and dotted, apart from the fade's orange circles.
QPen alias_pen() {
    QPen pen(QColor(255, 255, 0));
    pen.setWidthF(1.0);
    pen.setCosmetic(true);
    pen.setStyle(Qt::DotLine);
    return pen;
}

} // namespace

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events come only while a button is held, and hovered would not be
    // reported otherwise.
    setMouseTracking(true);
    setMinimumSize(256, 256);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Preview"));
}

void PreviewView::setPicture(std::shared_ptr<const Drawn> picture) {
    picture_ = std::move(picture);
    update();
}

void PreviewView::setStale(bool stale) {
    stale_ = stale;
    update();
}

void PreviewView::setZoom(int zoom) {
    zoom_ = zoom;
    // The pan is in widget units at the old scale, so a new zoom starts centred.
    pan_ = {};
    update();
}

void PreviewView::setOverlays(int overlays) {
    overlays_ = overlays;
    update();
}

double PreviewView::scale() const {
    // A scale of 1 keeps the division in toImage defined while there is no picture.
    if (!picture_) return 1;
    if (zoom_ == 0) {
        const QSize size = picture_->image.size();
        // The smaller ratio lets the whole picture fit: 500 x 400 in a view of 1000 x 400 gives
        // min(2, 1) = 1.
        return std::min(width() / double(size.width()), height() / double(size.height()));
    }
    // One stimulus pixel to `zoom` device pixels, whatever the screen's scale.
    return zoom_ / devicePixelRatioF();
}

QPointF PreviewView::toWidget(QPointF image) const {
    const QSizeF size = picture_ ? QSizeF(picture_->image.size()) * scale() : QSizeF();
    // The origin is negative when the picture is larger than the view, so it overhangs equally on
    // both sides: 1000 wide in a view of 600 starts at -200.
    const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    return origin + pan_ + image * scale();
}

QPointF PreviewView::toImage(QPointF widget) const {
    // toWidget({0, 0}) is the picture's top left corner with centring and pan included, so
    // subtracting it leaves only the scale to undo.
    return (widget - toWidget({0, 0})) / scale();
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(64, 64, 64));
    if (!picture_) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF target(toWidget({0, 0}), QSizeF(picture_->image.size()) * scale());
    painter.drawImage(target, picture_->image);
    // The grid comes before antialiasing is switched on, so its lines stay crisp; the circles and
    // rays after it are smoothed.
    if (overlays_ & static_cast<int>(Overlay::PixelGrid)) paintGrid(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintOverlays(painter);
    if (stale_) {
        painter.setPen(QPen(QColor(230, 120, 0), 4));
        // The inset of 2 is half the pen's width, which keeps the whole border inside the widget.
        painter.drawRect(rect().adjusted(2, 2, -2, -2));
        painter.fillRect(QRect(4, 4, 260, 22), QColor(230, 120, 0));
        painter.setPen(Qt::black);
        painter.drawText(QRect(10, 4, 250, 22), Qt::AlignVCenter,
                         tr("Stale: the last valid picture"));
    }
}

void PreviewView::paintGrid(QPainter& painter) const {
    // This also leaves out the fitted view, whose zoom_ is 0, however large its pixels appear.
    if (zoom_ < 8) return;
    painter.setPen(overlay_pen(Overlay::PixelGrid, false));
    const QPointF top_left = toImage({0, 0});
    const QPointF bottom_right = toImage(QPointF(width(), height()));
    const int w = picture_->image.width(), h = picture_->image.height();
    // Only lines within the view are drawn, with the view's corners converted to image pixels and
    // limited to the picture. The end is inclusive because w pixels have w + 1 edges.
    for (int i = std::max(0, int(top_left.x())); i <= std::min(w, int(bottom_right.x()) + 1); ++i)
        painter.drawLine(toWidget(QPointF(i, 0)), toWidget(QPointF(i, h)));
    for (int j = std::max(0, int(top_left.y())); j <= std::min(h, int(bottom_right.y()) + 1); ++j)
        painter.drawLine(toWidget(QPointF(0, j)), toWidget(QPointF(w, j)));
}

void PreviewView::paintOverlays(QPainter& painter) const {
    const OverlayShapes shapes = overlay_shapes(picture_->model);
    const QPointF centre = toWidget({shapes.centre_x, shapes.centre_y});
    const double s = scale();
    for (const OverlayCircle& circle : shapes.circles) {
        if (!(overlays_ & static_cast<int>(circle.overlay)) || circle.radius <= 0) continue;
        painter.setPen(circle.alias ? alias_pen() : overlay_pen(circle.overlay, circle.inner));
        painter.drawEllipse(centre, circle.radius * s, circle.radius * s);
    }
    // The picture's diagonal is long enough for a ray from any centre inside it to reach the
    // border: 300 x 400 gives 500 image pixels.
    const double reach = std::hypot(picture_->image.width(), picture_->image.height()) * s;
    for (const OverlayRay& ray : shapes.rays) {
        if (!(overlays_ & static_cast<int>(ray.overlay))) continue;
        painter.setPen(overlay_pen(ray.overlay, ray.inner));
        const double a = ray.degrees * std::numbers::pi / 180;
        // The sine is negated because widget y grows downwards: 90 degrees gives (0, -1), straight
        // up.
        painter.drawLine(centre, centre + QPointF(std::cos(a), -std::sin(a)) * reach);
    }
    if (overlays_ & static_cast<int>(Overlay::Centre)) {
        painter.setPen(overlay_pen(Overlay::Centre, false));
        // The arms are 8 widget units long and do not grow with the zoom.
        painter.drawLine(centre - QPointF(8, 0), centre + QPointF(8, 0));
        painter.drawLine(centre - QPointF(0, 8), centre + QPointF(0, 8));
    }
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragFrom_ = event->position();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_) {
        // Only the movement since the last event is added, and then the anchor moves on; with a
        // fixed anchor, earlier movement would be counted again.
        pan_ += event->position() - *dragFrom_;
        dragFrom_ = event->position();
        update();
    }
    if (!picture_) return;
    const QPointF at = toImage(event->position());
    // floor is needed left of and above the picture: a plain cast turns -0.4 into 0 and would
    // report a pixel there.
    const int column = int(std::floor(at.x())), row = int(std::floor(at.y()));
    if (column >= 0 && row >= 0 && column < picture_->image.width() &&
        row < picture_->image.height())
        emit hovered(column, row);
    else
        emit hovered(-1, -1);
}

void PreviewView::mouseReleaseEvent(QMouseEvent*) {
    dragFrom_.reset();
}

void PreviewView::leaveEvent(QEvent*) {
    // Leaving straight from the picture may bring no further move event, so the end of hovering is
    // reported here.
    emit hovered(-1, -1);
}

} // namespace kestravel::designer
