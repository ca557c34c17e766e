#pragma once
// Every entry of the parameter table as a field, in collapsible sections by the table's groups,
// and the help line of the field that has the focus.

#include "app/designer/form_check.hpp"
#include "app/designer/parameter_field.hpp"

#include <QWidget>
#include <string_view>
#include <vector>

class QLabel;
class QToolButton;

namespace kestravel::designer {

class ParameterForm : public QWidget {
    Q_OBJECT

  public:
    explicit ParameterForm(QWidget* parent = nullptr);

    FormTexts texts() const;
    void setTexts(const FormTexts& texts); // emits nothing
    // Each field's refusal from the check (or none).
    void showCheck(const FormCheck& check);

    ParameterField* field(std::string_view key) const; // nullptr for no entry
    const std::vector<ParameterField*>& fields() const { return fields_; }
    const std::vector<QToolButton*>& sectionButtons() const { return sections_; }
    // The focus order of the form, first to last.
    std::vector<QWidget*> focusChain() const;

  signals:
    void edited(int index);              // the field of table entry `index` changed
    void helpShown(const QString& help); // the focused field's help

  private:
    QWidget* addSection(const QString& title);

    std::vector<ParameterField*> fields_;
    std::vector<QToolButton*> sections_;
};

} // namespace kestravel::designer
