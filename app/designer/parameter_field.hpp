#pragma once
// The field of one entry of the parameter table: the editors its template asks for, unit
// selectors, a reset button, and the core's refusal of its value under it (with a red frame).

#include "app/designer/field_template.hpp"

#include <QSpinBox>
#include <QWidget>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kestravel::designer {

// A spin box whose least value stands for "not given", shown as the default.
class WholeBox : public QSpinBox {
    Q_OBJECT

  public:
    WholeBox(const QString& fallback, QWidget* parent = nullptr);
    void stepBy(int steps) override;

  private:
    int fallback_ = 0;
};

class ParameterField : public QWidget {
    Q_OBJECT

  public:
    ParameterField(const Parameter& entry, QWidget* parent = nullptr);

    const Parameter& entry() const { return entry_; }
    const FieldTemplate& fieldTemplate() const { return template_; }

    // The table's text of the value ("" when not given).
    std::string text() const;
    // Shows a value's text; emits nothing.
    void setText(const std::string& text);

    // The core's sentence under the field and a red frame, or neither for "".
    void showRefusal(const QString& sentence);
    QString refusal() const;

    // The editors and selectors in tab order.
    std::vector<QWidget*> focusChain() const;
    QToolButton* resetButton() const { return reset_; }

  signals:
    void edited();  // the user changed the value
    void focused(); // one of its editors took the focus

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildEditors(QWidget* row);
    QComboBox* unitSelector(UnitChoice unit, const QString& name);
    void watch(QWidget* editor);
    void changed();

    const Parameter& entry_;
    FieldTemplate template_;
    QFrame* frame_ = nullptr;
    QLabel* message_ = nullptr;
    std::vector<QLineEdit*> parts_;
    std::vector<QComboBox*> units_; // per part (nullptr when none), then the trailing one
    QCheckBox* check_ = nullptr;
    QComboBox* list_ = nullptr;
    WholeBox* whole_ = nullptr;
    QToolButton* reset_ = nullptr;
    std::vector<QWidget*> chain_;
    bool setting_ = false;
};

} // namespace kestravel::designer
