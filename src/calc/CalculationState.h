#pragma once
// What the calculation keeps from one Calculate to the next: the derived quantities of the last
// Calculate, the bordered matrix and its working copy, the spectrum and the flags that gate and
// shape the plot. All arrays are fixed in size; nothing is allocated per sweep point. (About 400 KB:
// create it on the heap.)
#include <array>
#include <cstdint>

#include "input/Parameters.h"

namespace velq {

// The bordered system: rows 1 to 16 are the equations for the 16 unknowns (columns 1 to 16),
// column 17 the right-hand side, row 17 the observation row. Indexed from 1 as the equations are
// numbered; row and column 0 are never used.
inline constexpr int kOrder = 17;
using BorderedMatrix = std::array<std::array<double, kOrder + 1>, kOrder + 1>;

// At most 25000 counted points, so at most 25001 computed points, indexes 0 to 25000.
inline constexpr std::int32_t kMaxPointCount = 25000;
inline constexpr int kSpectrumCapacity = kMaxPointCount + 1;
using SpectrumArray = std::array<double, kSpectrumCapacity>;

// Constants and derived quantities of one Calculate, in the order they are computed.
struct DerivedQuantities {
    double PI = 0;                 // 3.14159: every Hz <-> rad/s conversion uses this five-decimal value
    double GAMA = 0;               // proton gyromagnetic ratio, rad s^-1 T^-1
    double EquilibriumScale = 0;   // 100: equilibrium population deviations -100, 0, 0, +100
    double TraceWeight = 0;        // 1: weight of P11 + P22 + P33 + P44 = 1 in the population rows
    double HALFDELTA = 0;
    double NUA = 0; // resonance frequency of spin A, Hz
    double NUB = 0; // resonance frequency of spin B, Hz
    double DISWT = 0; // dispersion weight of the signal
    double ABSWT = 0; // absorption weight of the signal
    double FA2 = 0;   // relaxation rate of the random field at A
    double FB2 = 0;   // ... at B
    double FB = 0;
    double FAB = 0;   // cross rate of the correlated fields
    double QA2 = 0;   // scalar relaxation of the second kind at A
    double QB = 0;
    double QB2 = 0;
    double QAB = 0;
    double RFT = 0;   // twice the RF field, in tesla
    double DVPI = 0;  // line broadening of the spectrometer window, s^-1
    double KEX = 0;   // A-B exchange rate, s^-1
    double SweepStart = 0; // FMIN, FMAX, FINC as this Calculate read them
    double SweepEnd = 0;
    double SweepStep = 0;
};

struct CalculationState {
    DerivedQuantities derived;
    double OMEGA = 0; // angular frequency of the current sweep point, rad/s
    BorderedMatrix EquationMatrix{};
    BorderedMatrix WorkMatrix{};

    SpectrumArray SpectrumFrequency{};
    SpectrumArray SpectrumIntensity{};
    std::int32_t PointCount = 0; // last index written by the last completed count; never above 25000
    bool CalculationDone = false;
    bool AllPopulationsFlag = false;
};

} // namespace velq
