#pragma once
// The fittable parameters, a row each, as the single fit and the series show them: the name, the
// value the main window's field holds now (where a fit starts), how the fit treats the parameter,
// optional lower and upper bounds, and the fitted value with its standard error. The single fit has
// a "Vary" box in the role column; a series chooses fixed, shared or per spectrum there.
#include <QStringList>
#include <QTableWidget>

#include <vector>

#include "fit/Fit.h"
#include "input/Parameters.h"

class QComboBox;

namespace velq {

class FitParameterTable : public QTableWidget {
    Q_OBJECT

public:
    enum Column { kNameColumn, kCurrentColumn, kRoleColumn, kLowerColumn, kUpperColumn, kFittedColumn, kColumnCount };
    // How a row's parameter is fitted: not at all; varied (one value for a series: shared); one
    // value per spectrum of a series.
    enum Role { kFixed, kVaried, kPerSpectrum };

    // roleChoices empty: a "Vary" box a row. Otherwise the texts of each row's combo box in the
    // order of Role, the box named comboPrefix + the parameter's name.
    FitParameterTable(const QString& roleHeader, const QStringList& roleChoices, const QString& comboPrefix,
                      char decimalSeparator, QWidget* parent = nullptr);

    static ParameterId IdOfRow(int row);
    Role RoleOf(int row) const;
    void SetRole(ParameterId id, Role role);
    void SetBounds(ParameterId id, const QString& lower, const QString& upper);
    // The row's parameter with its bounds as typed. Throws ConversionError naming the parameter.
    VariedParameter Varied(int row) const;

    // The parameters the main window's fields hold, each read as Calculate reads it; the texts as
    // typed while one cannot be read (the main window reports its own fields).
    void ShowCurrentValues(const FieldTexts& texts);
    // The fitted values with their errors in the rows of their names, a value that ended on a bound
    // marked so; the other rows empty.
    void ShowFittedValues(const std::vector<FittedValue>& values);
    // While a fit runs, the roles and bounds it read cannot be changed.
    void SetChoicesEditable(bool editable);

signals:
    // A role or a bound changed: a result shown is no longer that of these choices.
    void ChoicesChanged();

private:
    const char separator_;
    std::vector<QComboBox*> roleBoxes_;
};

} // namespace velq
