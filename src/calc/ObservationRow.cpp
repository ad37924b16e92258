#include "calc/ObservationRow.h"

namespace velq {

bool SetObservationRow(const CheckBoxStates& boxes, const DerivedQuantities& d, BorderedMatrix& m)
{
    // The corner [17][17] stays 0, so the signal is minus the weighted sum of the unknowns.
    if (!boxes.densityMatrixSelect) {
        // Absorption is the imaginary part of the single-quantum coherences, dispersion the real part.
        for (int k = 1; k <= 4; ++k) {
            m[17][k] = -d.ABSWT;
            m[17][4 + k] = -d.DISWT;
        }
        return false;
    }
    for (int k = 1; k <= kDensityComponentCount; ++k) {
        // A checked coherence adds its value to the signal, a checked population subtracts it.
        const bool population = k >= static_cast<int>(DensityComponent::P11) && k <= static_cast<int>(DensityComponent::P44);
        const double weight = population ? +1.0 : -1.0;
        m[17][k] = boxes.density[k - 1] ? weight : 0.0;
    }
    return boxes[DensityComponent::P11] && boxes[DensityComponent::P22] && boxes[DensityComponent::P33] &&
           boxes[DensityComponent::P44];
}

} // namespace velq
