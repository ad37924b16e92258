#pragma once
// The parameter sets of the independently computed reference spectra in tests/reference (see its
// README), shared by the reference, solver and sweep tests.
#include <initializer_list>
#include <utility>

#include "CalcFixtures.h"
#include "input/CheckBoxStates.h"

namespace velq::testing {

struct ReferenceCase {
    const char* name; // the file is <name>.csv
    FieldOverrides fields;
    std::initializer_list<DensityComponent> selected; // density-matrix mode when not empty
    int points;
};

// One case per entry, its fields together.
// clang-format off
inline constexpr ReferenceCase kReferenceCases[] = {
    {"defaults", {}, {}, 2001},
    {"dipolar-scalar",
     {{"FMIN", "-12"}, {"FMAX", "12"}, {"FINC", "0.06"}, {"RFF", "1"}, {"DV", "0.2"}, {"FA", "0.3"}, {"QA", "0.5"},
      {"RJQ", "0.7"}, {"DIPOLE", "0.2"}},
     {},
     402},
    {"asymmetric-anticorrelated-phase",
     {{"FNORM", "2"}, {"WO", "1.5"}, {"AJB", "-3"}, {"DELTA", "8"}, {"FMAX", "12"}, {"FINC", "0.05"}, {"RFF", "2"},
      {"PHASE", "30"}, {"DV", "0.3"}, {"FA", "0.5"}, {"COREL", "-0.6"}, {"ASYM", "0.4"}},
     {},
     441},
    {"fast-exchange-saturated",
     {{"AJB", "4"}, {"DELTA", "6"}, {"FINC", "0.05"}, {"RFF", "5"}, {"DV", "0.1"}, {"FA", "0.2"}, {"RT", "0.01"}},
     {},
     401},
    {"density-matrix-select",
     {{"FMIN", "-8"}, {"FMAX", "8"}, {"FINC", "0.04"}, {"RFF", "3"}, {"DV", "0.1"}, {"FA", "0.4"}, {"DIPOLE", "0.05"}},
     {DensityComponent::P14Re, DensityComponent::P23Im, DensityComponent::P22, DensityComponent::P13Re},
     401},
    {"all-populations",
     {{"FMIN", "-8"}, {"FMAX", "8"}, {"FINC", "0.04"}, {"RFF", "20"}, {"DV", "0.5"}, {"FA", "0.3"}},
     {DensityComponent::P11, DensityComponent::P22, DensityComponent::P33, DensityComponent::P44,
      DensityComponent::P12Im},
     401},
};
// clang-format on

// The boxes of a case: density-matrix mode with exactly the listed components, or the default mode.
inline CheckBoxStates BoxesSelecting(std::initializer_list<DensityComponent> selected, bool densityMode)
{
    CheckBoxStates boxes;
    if (densityMode || selected.size() != 0) {
        boxes.densityMatrixSelect = true;
        boxes.density.fill(false);
        for (DensityComponent component : selected)
            boxes[component] = true;
    }
    return boxes;
}

} // namespace velq::testing
