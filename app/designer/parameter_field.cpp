/*
 * Builds the widgets for one table entry and carries its value between them and the table's text.
 * The constructor sets up just one kind of editor: a check box, a list, a spin box or a row of
 * text fields, and text() and setText() branch on which pointer is set. An empty text means "not
 * given" in both directions. What the user does arrives in changed(), which emits edited();
 * setting_ keeps it silent while setText() fills the widgets.
 */
#include "app/designer/parameter_field.hpp"

#include "app/designer/refusal_words.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <climits>

namespace kestravel::designer {
namespace {

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A fallback that switch_value refuses counts as off.
bool default_on(const Parameter& entry) {
    try {
        return switch_value(entry.key, entry.fallback);
    } catch (const Refused&) {
        return false;
    }
}

} // namespace

WholeBox::WholeBox(const QString& fallback, QWidget* parent) : QSpinBox(parent) {
    // The range comes before the value: under QSpinBox's own 0 to 99, INT_MIN would be clamped to
    // 0. INT_MIN is thereby taken as the "not given" mark, and the special text is shown only at
    // that minimum.
    setRange(INT_MIN, INT_MAX);
    setValue(INT_MIN);
    setSpecialValueText(fallback.isEmpty() ? tr("not given") : tr("%1 (default)").arg(fallback));
    // toInt gives 0 for a fallback that is empty or no whole number, so the first step then lands
    // on 0.
    fallback_ = fallback.toInt();
    setMinimumWidth(110);
}

void WholeBox::stepBy(int steps) {
    // From "not given", the arrows start at the default.
    if (value() == minimum()) {
        // The first step lands on the default itself, whatever its size: with a default of 8, one
        // step up shows 8 and the next 9. A plain step would go to INT_MIN + 1.
        setValue(fallback_);
        return;
    }
    QSpinBox::stepBy(steps);
}

// Holds the entry by reference, so the entry must outlive the field.
ParameterField::ParameterField(const Parameter& entry, QWidget* parent)
    : QWidget(parent), entry_(entry), template_(field_template(entry)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    frame_ = new QFrame(this);
    // showRefusal() selects the frame by this name. A QLabel is a QFrame too, so a rule without
    // the name would also put borders round the separators.
    frame_->setObjectName(QStringLiteral("editors"));
    auto* row = new QHBoxLayout(frame_);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(3);
    column->addWidget(frame_);
    // Needs the frame's row layout in place, and runs before the reset button is made so that the
    // button comes last in the row and in the chain.
    buildEditors(frame_);
    reset_ = new QToolButton(frame_);
    reset_->setText(QStringLiteral("↺"));
    reset_->setAutoRaise(true);
    reset_->setToolTip(tr("Reset %1 to its default").arg(qt(field_label(entry.key))));
    reset_->setAccessibleName(tr("Reset %1").arg(qt(field_label(entry.key))));
    row->addWidget(reset_);
    chain_.push_back(reset_);
    connect(reset_, &QToolButton::clicked, this, [this] {
        // setText() is silent, so the reset announces the change itself.
        setText("");
        emit edited();
    });
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #c00000;"));
    message_->hide();
    column->addWidget(message_);
    setToolTip(qt(help_line(entry)));
}

void ParameterField::buildEditors(QWidget* row_widget) {
    auto* row = static_cast<QHBoxLayout*>(row_widget->layout());
    const QString label = qt(field_label(entry_.key));
    switch (template_.editor) {
    case Editor::Check:
        check_ = new QCheckBox(row_widget);
        check_->setChecked(default_on(entry_));
        check_->setAccessibleName(label);
        connect(check_, &QCheckBox::toggled, this, &ParameterField::changed);
        row->addWidget(check_);
        watch(check_);
        break;
    case Editor::List:
        list_ = new QComboBox(row_widget);
        for (const auto choice : entry_.choices)
            list_->addItem(qt(choice));
        list_->setPlaceholderText(entry_.fallback.empty() ? tr("not given") : qt(entry_.fallback));
        // Adding the first item to an empty combo box selects it, so the selection is cleared
        // after the items are in; with no selection the placeholder shows.
        list_->setCurrentIndex(-1);
        list_->setAccessibleName(label);
        connect(list_, &QComboBox::activated, this, &ParameterField::changed);
        row->addWidget(list_);
        watch(list_);
        break;
    case Editor::Whole:
        whole_ = new WholeBox(qt(entry_.fallback), row_widget);
        whole_->setAccessibleName(label);
        // valueChanged also fires when code sets the value, as toggled does for the check box,
        // which is why setText() needs setting_.
        connect(whole_, &QSpinBox::valueChanged, this, &ParameterField::changed);
        row->addWidget(whole_);
        watch(whole_);
        break;
    case Editor::Line:
    case Editor::Parts: {
        // The default is split like a value, so each field shows its own piece of it as a
        // placeholder. A piece without a default shows the part's name, or "not given" when the
        // field stands alone.
        const SplitValue fallback = decompose(template_, entry_.fallback);
        for (std::size_t i = 0; i < template_.parts.size(); ++i) {
            const FieldPart& part = template_.parts[i];
            if (i > 0) row->addWidget(new QLabel(QString(QChar(part.separator)), row_widget));
            auto* edit = new QLineEdit(row_widget);
            const QString placeholder = !fallback.parts[i].empty()   ? qt(fallback.parts[i])
                                        : template_.parts.size() > 1 ? qt(part.name).toLower()
                                                                     : tr("not given");
            edit->setPlaceholderText(placeholder);
            edit->setAccessibleName(
                template_.parts.size() > 1 ? label + " " + qt(part.name).toLower() : label);
            connect(edit, &QLineEdit::textEdited, this, &ParameterField::changed);
            row->addWidget(edit, 1);
            watch(edit);
            parts_.push_back(edit);
            // A part without a unit still adds a nullptr, so units_[i] belongs to parts_[i] and
            // the trailing selector comes last: two parts make three entries.
            units_.push_back(unitSelector(part.unit, label + " " + qt(part.name).toLower()));
            if (units_.back()) row->addWidget(units_.back());
        }
        units_.push_back(unitSelector(template_.trailing, label));
        if (units_.back()) row->addWidget(units_.back());
        break;
    }
    }
}

QComboBox* ParameterField::unitSelector(UnitChoice unit, const QString& name) {
    if (unit == UnitChoice::None) return nullptr;
    auto* box = new QComboBox(this);
    for (const auto word : unit_words(unit))
        box->addItem(qt(word));
    box->setAccessibleName(tr("%1 unit").arg(name));
    connect(box, &QComboBox::activated, this, &ParameterField::changed);
    // Called right after the part's editor is watched, which puts the selector behind it in the
    // focus chain.
    watch(box);
    return box;
}

void ParameterField::watch(QWidget* editor) {
    editor->installEventFilter(this);
    editor->setToolTip(qt(help_line(entry_)));
    chain_.push_back(editor);
}

bool ParameterField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) emit focused();
    // The event is only observed, so the editor still handles its focus as usual.
    return QWidget::eventFilter(watched, event);
}

void ParameterField::changed() {
    if (!setting_) emit edited();
}

std::string ParameterField::text() const {
    if (check_) {
        const bool on = check_->isChecked();
        // A state equal to the default counts as not given, even if the user clicked there and
        // back.
        if (on == default_on(entry_)) return "";
        // With two choices, the first is the word for on and the second for off.
        if (entry_.choices.size() == 2) return std::string(entry_.choices[on ? 0 : 1]);
        return on ? "true" : "false";
    }
    if (list_) return list_->currentIndex() < 0 ? "" : list_->currentText().toStdString();
    if (whole_) return whole_->value() == whole_->minimum() ? "" : std::to_string(whole_->value());
    std::vector<std::string> parts;
    for (const QLineEdit* edit : parts_)
        parts.push_back(edit->text().trimmed().toStdString());
    std::vector<int> units;
    // A missing selector counts as index 0, which writes no unit word.
    for (const QComboBox* box : units_)
        units.push_back(box ? box->currentIndex() : 0);
    return compose(template_, parts, units);
}

void ParameterField::setText(const std::string& text) {
    setting_ = true;
    if (check_) {
        bool on = default_on(entry_);
        try {
            // An empty or refused text leaves the box at the entry's default.
            if (!text.empty()) on = switch_value(entry_.key, text);
        } catch (const Refused&) {
        }
        check_->setChecked(on);
    } else if (list_) {
        // findText gives -1 for a text that is not among the choices, which clears the selection.
        list_->setCurrentIndex(list_->findText(QString::fromStdString(text)));
    } else if (whole_) {
        int value = whole_->minimum();
        // When the text starts with no number, or one too large for int, from_chars leaves value
        // at the minimum, so the box shows "not given".
        std::from_chars(text.data(), text.data() + text.size(), value);
        whole_->setValue(text.empty() ? whole_->minimum() : value);
    } else {
        const SplitValue split = decompose(template_, text);
        for (std::size_t i = 0; i < parts_.size(); ++i)
            parts_[i]->setText(QString::fromStdString(split.parts[i]));
        // Runs one step past the parts to reach the trailing selector, so the split must hold a
        // unit index for each entry of units_.
        for (std::size_t i = 0; i < units_.size(); ++i)
            if (units_[i]) units_[i]->setCurrentIndex(split.units[i]);
    }
    setting_ = false;
}

// An empty sentence clears the border, the message and the accessible description together.
void ParameterField::showRefusal(const QString& sentence) {
    frame_->setStyleSheet(sentence.isEmpty()
                              ? QString()
                              : QStringLiteral("QFrame#editors { border: 2px solid #d00000; }"));
    message_->setText(sentence);
    message_->setVisible(!sentence.isEmpty());
    setAccessibleDescription(sentence);
}

QString ParameterField::refusal() const {
    return message_->text();
}

std::vector<QWidget*> ParameterField::focusChain() const {
    return chain_; // editors and selectors in the order shown, the reset button last
}

} // namespace kestravel::designer
