/*
 * Shows one row for each entry of kFittableParameters and turns the user's roles and bounds into
 * what a fit reads. The row number is the shared key: it picks the parameter, the table items and,
 * where combo boxes are used, the entry of roleBoxes_. Whether roleBoxes_ is empty tells the two
 * kinds of role column apart everywhere. Edits to roles and bounds raise ChoicesChanged, while
 * current and fitted values are written to columns that do not raise it, so showing a result does
 * not count as changing the choices.
 */
#include "gui/FitParameterTable.h"

#include <QComboBox>
#include <QHeaderView>

#include <optional>
#include <string>

#include "fit/FitTexts.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// A value as the table shows it: general form, enough digits to tell it from its neighbours.
constexpr int kCurrentDigits = 15;
constexpr int kBoundColumnWidth = 64;

// The id's numeric value is the index, so kParameterTable must stay in the order of ParameterId.
const char* NameOf(ParameterId id)
{
    return kParameterTable[static_cast<int>(id)].name;
}

// Enabled but neither selectable nor editable: the text is drawn normally instead of greyed. The
// table owns the item once setItem takes it.
QTableWidgetItem* ReadOnlyItem(const QString& text = QString())
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

FitParameterTable::FitParameterTable(const QString& roleHeader, const QStringList& roleChoices,
                                     const QString& comboPrefix, char decimalSeparator, QWidget* parent)
    : QTableWidget(static_cast<int>(kFittableParameters.size()), kColumnCount, parent), separator_(decimalSeparator)
{
    setHorizontalHeaderLabels({"Parameter", "Current", roleHeader, "Lower", "Upper", "Fitted \u00b1 error"});
    verticalHeader()->setVisible(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    for (int row = 0; row < rowCount(); ++row) {
        const ParameterId id = IdOfRow(row);
        setItem(row, kNameColumn, ReadOnlyItem(QString::fromLatin1(NameOf(id))));
        setItem(row, kCurrentColumn, ReadOnlyItem());
        if (roleChoices.isEmpty()) {
            auto* vary = new QTableWidgetItem;
            vary->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            vary->setCheckState(Qt::Unchecked);
            setItem(row, kRoleColumn, vary);
        } else {
            auto* role = new QComboBox;
            role->setObjectName(comboPrefix + QString::fromLatin1(NameOf(id)));
            // Adding the first text selects index 0, so each row starts as kFixed. This comes
            // before the connect, so filling the box raises no signal.
            role->addItems(roleChoices);
            connect(role, &QComboBox::currentIndexChanged, this, &FitParameterTable::ChoicesChanged);
            setCellWidget(row, kRoleColumn, role);
            // Appended in row order, which lets roleBoxes_ be indexed by row; the table owns the
            // box itself.
            roleBoxes_.push_back(role);
        }
        setItem(row, kLowerColumn, new QTableWidgetItem);
        setItem(row, kUpperColumn, new QTableWidgetItem);
        setItem(row, kFittedColumn, ReadOnlyItem());
    }
    item(0, kLowerColumn)->setToolTip("Empty: no bound");
    // Connected after the rows are filled, so construction raises nothing. The column filter
    // leaves out Current and Fitted, which the program rewrites itself.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* changed) {
        if (changed->column() == kRoleColumn || changed->column() == kLowerColumn || changed->column() == kUpperColumn)
            emit ChoicesChanged();
    });

    QHeaderView* header = horizontalHeader();
    // Sets every column first; the calls after it override single columns, so the order matters.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kLowerColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(kUpperColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(kFittedColumn, QHeaderView::Stretch);
    setColumnWidth(kLowerColumn, kBoundColumnWidth);
    setColumnWidth(kUpperColumn, kBoundColumnWidth);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

// The row must lie within kFittableParameters; it is not checked here.
ParameterId FitParameterTable::IdOfRow(int row)
{
    return kFittableParameters[static_cast<std::size_t>(row)].id;
}

// A check box can only give kFixed or kVaried. A combo box's index is taken as the Role itself, so
// index 2 is kPerSpectrum and the choices must keep the enum's order.
FitParameterTable::Role FitParameterTable::RoleOf(int row) const
{
    if (roleBoxes_.empty())
        return item(row, kRoleColumn)->checkState() == Qt::Checked ? kVaried : kFixed;
    return static_cast<Role>(roleBoxes_[static_cast<std::size_t>(row)]->currentIndex());
}

// With check boxes, kPerSpectrum ticks the box and reads back as kVaried. A real change raises
// ChoicesChanged just as a click does, and an id without a row changes nothing.
void FitParameterTable::SetRole(ParameterId id, Role role)
{
    for (int row = 0; row < rowCount(); ++row) {
        if (IdOfRow(row) != id)
            continue;
        if (roleBoxes_.empty())
            item(row, kRoleColumn)->setCheckState(role == kFixed ? Qt::Unchecked : Qt::Checked);
        else
            roleBoxes_[static_cast<std::size_t>(row)]->setCurrentIndex(role);
    }
}

// Each text that changes raises its own ChoicesChanged, so setting both bounds can raise it twice.
void FitParameterTable::SetBounds(ParameterId id, const QString& lower, const QString& upper)
{
    for (int row = 0; row < rowCount(); ++row)
        if (IdOfRow(row) == id) {
            item(row, kLowerColumn)->setText(lower);
            item(row, kUpperColumn)->setText(upper);
        }
}

// Reads the bounds whatever the row's role is; a caller that wants only fitted parameters must ask
// RoleOf first.
VariedParameter FitParameterTable::Varied(int row) const
{
    const char* name = NameOf(IdOfRow(row));
    return VariedParameter{name, ParseBound(item(row, kLowerColumn)->text().toStdString(), name, separator_),
                           ParseBound(item(row, kUpperColumn)->text().toStdString(), name, separator_)};
}

void FitParameterTable::ShowCurrentValues(const FieldTexts& texts)
{
    // The fields are converted together, so a single unreadable one leaves this empty and every
    // row then shows its typed text, not just the faulty one.
    std::optional<SimulationParameters> parameters;
    try {
        parameters = ParametersOfFields(texts, separator_);
    } catch (const VelqError&) {
        // Shown as typed.
    }
    for (int row = 0; row < rowCount(); ++row) {
        const ParameterId id = IdOfRow(row);
        const std::string text = parameters
                                     ? FormatSignificant((*parameters).*kParameterTable[static_cast<int>(id)].member,
                                                         kCurrentDigits, separator_)
                                     : texts[id];
        item(row, kCurrentColumn)->setText(QString::fromStdString(text));
    }
}

void FitParameterTable::ShowFittedValues(const std::vector<FittedValue>& values)
{
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem* fitted = item(row, kFittedColumn);
        // Cleared before the search, so a row without a value in this result keeps nothing from an
        // earlier one; an empty list clears the whole column.
        fitted->setText(QString());
        fitted->setToolTip(QString());
        for (const FittedValue& value : values) {
            if (value.name != NameOf(IdOfRow(row)))
                continue;
            std::string text = FormatValueWithError(value.value, value.error, separator_);
            // The sign of boundSide tells the side: -1 adds "at lower bound", 1 adds "at upper
            // bound", 0 adds nothing.
            if (value.boundSide != 0)
                text += value.boundSide < 0 ? "  at lower bound" : "  at upper bound";
            fitted->setText(QString::fromStdString(text));
            fitted->setToolTip(QString::fromStdString(value.note));
        }
    }
}

void FitParameterTable::SetChoicesEditable(bool editable)
{
    // Changing an item's flags also emits itemChanged, which would reach ChoicesChanged and make
    // locking the table look like an edit by the user. The blocker lifts itself on return.
    const QSignalBlocker blocker(this);
    for (int row = 0; row < rowCount(); ++row) {
        if (roleBoxes_.empty()) {
            // Without flags the cell is greyed and ignores clicks, but its check state stays, so
            // RoleOf still answers while the table is locked.
            item(row, kRoleColumn)->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags);
        } else {
            roleBoxes_[static_cast<std::size_t>(row)]->setEnabled(editable);
        }
        for (const int column : {kLowerColumn, kUpperColumn})
            item(row, column)
                ->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags);
    }
}

} // namespace velq
