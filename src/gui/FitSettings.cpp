/*
 * Shows the choices for running a fit as a row of boxes and copies them into a request. The
 * iteration box always exists, while the other three are created only with searchAndErrors;
 * without them their pointers stay null and the getters return fixed values. Whether the replica
 * box is enabled depends on both the chosen method and the row being editable, so a change of
 * either leads to UpdateReplicas.
 */
#include "gui/FitSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <array>

namespace velq {

namespace {

// The error methods in the order of the box.
constexpr std::array<std::pair<const char*, ErrorMethod>, 4> kMethods = {{
    {"Automatic", ErrorMethod::Automatic},
    {"Covariance", ErrorMethod::Covariance},
    {"Profile", ErrorMethod::Profile},
    {"Monte Carlo", ErrorMethod::MonteCarlo},
}};
// The most iterations one may ask of a local fit here, as of velq-batch's --max-iterations.
constexpr int kMostIterations = 100000;
constexpr int kDefaultReplicas = 200;
constexpr int kMostReplicasHere = 10000;

} // namespace

FitSettings::FitSettings(const QString& namePrefix, bool searchAndErrors, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    iterations_ = new QSpinBox;
    iterations_->setObjectName(namePrefix + "IterationsBox");
    iterations_->setRange(1, kMostIterations);
    iterations_->setValue(FitControl{}.maxIterations);
    iterations_->setToolTip("The iterations each local fit may take before it stops as not converged");
    layout->addWidget(new QLabel("Iterations:"));
    layout->addWidget(iterations_);
    if (searchAndErrors) {
        starts_ = new QSpinBox;
        starts_->setObjectName(namePrefix + "StartsBox");
        starts_->setRange(1, kMostStarts);
        starts_->setValue(kDefaultStarts);
        starts_->setToolTip("Local fits from the most promising points of a search over the exchange time (and "
                            "the shift and coupling around their start values); 1: from the current values only");
        errors_ = new QComboBox;
        errors_->setObjectName(namePrefix + "ErrorsBox");
        // Filled in the order of kMethods, so a box index is also an array index, which Errors
        // relies on. The first item added becomes the current one, making Automatic the default.
        for (const auto& [text, method] : kMethods)
            errors_->addItem(text);
        errors_->setToolTip("How the errors are told: the covariance, the 68 % and 95 % intervals of the profile of "
                            "the cost (Automatic, for up to four varied parameters), or refits of the fitted curve "
                            "with its residuals drawn again");
        replicas_ = new QSpinBox;
        replicas_->setObjectName(namePrefix + "ReplicasBox");
        // The range has to precede the value: a new QSpinBox ends at 99 and would cut the default
        // of 200 to that.
        replicas_->setRange(2, kMostReplicasHere);
        replicas_->setValue(kDefaultReplicas);
        replicas_->setToolTip("The Monte Carlo refits");
        layout->addWidget(new QLabel("Starts:"));
        layout->addWidget(starts_);
        layout->addWidget(new QLabel("Errors:"));
        layout->addWidget(errors_);
        layout->addWidget(replicas_);
        // Connected after the box is filled, so the first state is set by the direct call that
        // follows.
        connect(errors_, &QComboBox::currentIndexChanged, this, [this] { UpdateReplicas(); });
        UpdateReplicas();
    }
    layout->addStretch(1);
}

int FitSettings::MaxIterations() const
{
    return iterations_->value();
}

int FitSettings::Starts() const
{
    return starts_ ? starts_->value() : 1;
}

ErrorMethod FitSettings::Errors() const
{
    // The index is valid because the constructor fills the box; an empty one would give -1, which
    // the cast turns into a huge index.
    return errors_ ? kMethods[static_cast<std::size_t>(errors_->currentIndex())].second : ErrorMethod::Covariance;
}

std::size_t FitSettings::Replicas() const
{
    return replicas_ ? static_cast<std::size_t>(replicas_->value()) : 0;
}

void FitSettings::ApplyTo(FitRequest& request) const
{
    ApplyTo(request.control);
    request.starts = Starts();
    request.errors = Errors();
    // The box keeps its number while another method is chosen: with 200 in it, Profile sends 0 and
    // a return to Monte Carlo sends 200 again.
    request.replicas = request.errors == ErrorMethod::MonteCarlo ? Replicas() : 0;
}

void FitSettings::ApplyTo(FitControl& control) const
{
    control.maxIterations = MaxIterations();
}

void FitSettings::SetEditable(bool editable)
{
    for (QWidget* box : std::array<QWidget*, 4>{iterations_, starts_, errors_, replicas_})
        if (box)
            box->setEnabled(editable);
    // The loop has enabled the replica box whatever the method, so it is disabled again here
    // unless Monte Carlo is chosen.
    if (editable)
        UpdateReplicas();
}

void FitSettings::UpdateReplicas()
{
    // The iteration box stands in for an editable flag, since it is present in both layouts and
    // SetEditable switches it before coming here.
    if (replicas_)
        replicas_->setEnabled(iterations_->isEnabled() && Errors() == ErrorMethod::MonteCarlo);
}

} // namespace velq
