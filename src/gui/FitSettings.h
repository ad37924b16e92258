#pragma once
// How a fit is run, as the window's user chooses it: the iteration limit of each local fit, the
// number of starts the search leads to, and how the errors are told (the covariance, the profile of
// the cost, or Monte Carlo refits and how many). The series page takes the iteration limit only.
#include <QWidget>

#include <cstddef>

#include "fit/Fit.h"

class QComboBox;
class QSpinBox;

namespace velq {

class FitSettings : public QWidget {
    Q_OBJECT

public:
    // The boxes are named namePrefix + "IterationsBox", "StartsBox", "ErrorsBox", "ReplicasBox".
    FitSettings(const QString& namePrefix, bool searchAndErrors, QWidget* parent = nullptr);

    int MaxIterations() const;
    int Starts() const;
    ErrorMethod Errors() const;
    std::size_t Replicas() const;
    // Puts the choices into a request: a fit's all of them, a series' its iteration limit.
    void ApplyTo(FitRequest& request) const;
    void ApplyTo(FitControl& control) const;

    void SetEditable(bool editable);

private:
    void UpdateReplicas();

    QSpinBox* iterations_ = nullptr;
    QSpinBox* starts_ = nullptr;
    QComboBox* errors_ = nullptr;
    QSpinBox* replicas_ = nullptr;
};

} // namespace velq
