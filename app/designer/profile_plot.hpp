#pragma once
// The luminance along one row of the picture: the pixel levels as steps and the model's exact
// pixel values as a line, both on the file's scale of levels.

#include "app/designer/preview_renderer.hpp"

#include <QWidget>
#include <memory>
#include <vector>

namespace kestravel::designer {

class ProfilePlot : public QWidget {
    Q_OBJECT

  public:
    explicit ProfilePlot(QWidget* parent = nullptr);

    // The row of the picture to plot (the centre's when the cursor is not on the picture).
    void setRow(std::shared_ptr<const Drawn> picture, int row);
    int row() const { return row_; }
    // The model's values of the row, in levels (as plotted).
    const std::vector<double>& modelLevels() const { return model_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<const Drawn> picture_;
    int row_ = -1;
    std::vector<double> model_;
};

} // namespace kestravel::designer
