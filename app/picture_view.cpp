#include "app/picture_view.hpp"

#include <QPainter>

namespace kestravel::app {

PictureView::PictureView(const Picture& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
    // Every pixel is painted each time: no background to fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage PictureView::image() const {
    return QImage(picture_.data(), Picture::width, Picture::height,
                  static_cast<qsizetype>(Picture::bytes_per_row), QImage::Format_RGB888);
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QImage shown = image();
    // One picture pixel per device pixel, also on a scaled screen.
    shown.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(QPoint(0, 0), shown);
    // On a scaled screen the picture covers less than the widget: the rest gets the background,
    // since the widget promises to paint every pixel itself.
    const QRegion uncovered =
        QRegion(rect()) - QRegion(QRect(QPoint(0, 0), shown.deviceIndependentSize().toSize()));
    for (const QRect& part : uncovered)
        painter.fillRect(part, palette().window());
}

} // namespace kestravel::app
