/*
 * Builds one editor row for each entry of the parameter table and keeps the rows in table order,
 * so that position i of fields_ stands for table entry i in the edited signal, in the texts read
 * and set, and in the refusals shown. The constructor walks the table once and opens a new
 * collapsible section whenever the group name changes. focusChain repeats that walk over the
 * finished fields to give the focus order, section buttons included.
 */
#include "app/designer/parameter_form.hpp"

#include "app/designer/refusal_words.hpp"

#include <QFormLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestravel::designer {
namespace {

// The size goes along because a string_view need not end in a null character.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

ParameterForm::ParameterForm(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    const auto table = stimulus_parameters();
    QFormLayout* rows = nullptr;
    std::string_view group;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Parameter& entry = table[i];
        // Sections follow runs of equal group names, so the entries of a group must be adjacent in
        // the table: groups A, A, B give two sections, but A, B, A would give three. The null test
        // opens the first section whatever its name is.
        if (!rows || parameter_group_name(entry.group) != group) {
            group = parameter_group_name(entry.group);
            // The cast holds because addSection gives the body it returns a QFormLayout.
            rows = static_cast<QFormLayout*>(addSection(capitalised(qt(group)))->layout());
        }
        auto* field = new ParameterField(entry, this);
        auto* label = new QLabel(qt(field_label(entry.key)), this);
        label->setToolTip(qt(help_line(entry)));
        // front() needs a chain with at least one editor in it.
        label->setBuddy(field->focusChain().front());
        rows->addRow(label, field);
        fields_.push_back(field);
        const int index = static_cast<int>(i);
        connect(field, &ParameterField::edited, this, [this, index] { emit edited(index); });
        // The index above is copied, but entry is held by reference, so the table's elements must
        // outlive this constructor for the help text to be read later.
        connect(field, &ParameterField::focused, this, [this, &entry] {
            emit helpShown(QStringLiteral("<b>%1</b> (%2): %3")
                               .arg(qt(entry.key), qt(entry.value_name).toHtmlEscaped(),
                                    qt(help_line(entry)).toHtmlEscaped()));
        });
    }
    column->addStretch(1);
}

QWidget* ParameterForm::addSection(const QString& title) {
    auto* header = new QToolButton(this);
    header->setText(title);
    header->setCheckable(true);
    header->setChecked(true);
    header->setArrowType(Qt::DownArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setAutoRaise(true);
    header->setAccessibleName(tr("%1 section").arg(title));
    header->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; }"));
    auto* body = new QWidget(this);
    auto* rows = new QFormLayout(body);
    rows->setContentsMargins(12, 0, 0, 6);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // With body as the context object the connection ends when body is destroyed, so the lambda
    // cannot run on a deleted widget.
    connect(header, &QToolButton::toggled, body, [header, body](bool open) {
        body->setVisible(open);
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    // Needs the column layout that the constructor installs before its first call here.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(header);
    column->addWidget(body);
    sections_.push_back(header);
    return body;
}

FormTexts ParameterForm::texts() const {
    FormTexts texts;
    for (const ParameterField* field : fields_)
        texts.push_back(field->text());
    return texts;
}

void ParameterForm::setTexts(const FormTexts& texts) {
    // Stops at the shorter list: 3 texts for 5 fields leave the last 2 fields as they are.
    for (std::size_t i = 0; i < fields_.size() && i < texts.size(); ++i)
        fields_[i]->setText(texts[i]);
}

void ParameterForm::showCheck(const FormCheck& check) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // A field beyond the end of the refusals counts as not refused. It is still told so, with
        // an empty string, so that each field hears the outcome of this check and not only the
        // refused ones.
        const auto& refusal = i < check.refusals.size() ? check.refusals[i] : std::nullopt;
        fields_[i]->showRefusal(refusal ? QString::fromStdString(designer_words(*refusal))
                                        : QString());
    }
}

ParameterField* ParameterForm::field(std::string_view key) const {
    for (ParameterField* field : fields_)
        if (field->entry().key == key) return field;
    return nullptr;
}

std::vector<QWidget*> ParameterForm::focusChain() const {
    std::vector<QWidget*> chain;
    std::size_t section = 0;
    std::string_view group;
    for (const ParameterField* field : fields_) {
        // A change of group is where the constructor added a section, so the next button goes in
        // ahead of that group's editors.
        if (parameter_group_name(field->entry().group) != group && section < sections_.size()) {
            group = parameter_group_name(field->entry().group);
            chain.push_back(sections_[section++]);
        }
        for (QWidget* editor : field->focusChain())
            chain.push_back(editor);
    }
    return chain;
}

} // namespace kestravel::designer
