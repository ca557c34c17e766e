#pragma once
// The picture area (MainWindow::pictureView): shows the picture pixel for pixel, at its top-left
// corner, without scaling or smoothing.

#include "grating/classic/picture.hpp"

#include <QImage>
#include <QWidget>

namespace kestravel::app {

class PictureView : public QWidget {
  public:
    PictureView(const Picture& picture, QWidget* parent);

    // The picture's own bytes seen as an image (no copy): what paintEvent draws.
    QImage image() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Picture& picture_;
};

} // namespace kestravel::app
