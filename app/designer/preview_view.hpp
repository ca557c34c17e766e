#pragma once
// The picture at 1:1 stimulus pixels to device pixels or a zoom (nearest neighbour), panned by
// dragging, with the overlays the model gives, and the image pixel under the cursor reported.

#include "app/designer/overlays.hpp"
#include "app/designer/preview_renderer.hpp"

#include <QPointF>
#include <QWidget>
#include <memory>

namespace kestravel::designer {

class PreviewView : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewView(QWidget* parent = nullptr);

    void setPicture(std::shared_ptr<const Drawn> picture);
    const std::shared_ptr<const Drawn>& picture() const { return picture_; }
    // The picture no longer shows the form (a refused value): it is marked as such.
    void setStale(bool stale);
    bool stale() const { return stale_; }

    // 0: fit the view; else stimulus pixels per device pixel's factor (1, 2, 4, 8).
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    void setOverlays(int overlays);
    int overlays() const { return overlays_; }

    // Device-independent widget coordinates of an image point, and back.
    QPointF toWidget(QPointF image) const;
    QPointF toImage(QPointF widget) const;
    double scale() const; // widget units per image pixel

  signals:
    void hovered(int column, int row); // -1, -1 when the cursor leaves the picture

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void paintOverlays(QPainter& painter) const;
    void paintGrid(QPainter& painter) const;

    std::shared_ptr<const Drawn> picture_;
    bool stale_ = false;
    int zoom_ = 1;
    int overlays_ = all_overlays;
    QPointF pan_;
    std::optional<QPointF> dragFrom_;
};

} // namespace kestravel::designer
