#pragma once
#include <array>

namespace velq {

// The unknowns of the equation matrix, in column order 1 to 16; also the order of the
// density-matrix check boxes that select them for observation.
enum class DensityComponent {
    P12Im = 1, P13Im, P24Im, P34Im, P12Re, P13Re, P24Re, P34Re,
    P11, P22, P33, P44, P14Re, P14Im, P23Re, P23Im
};
inline constexpr int kDensityComponentCount = 16;

// The names the batch tool accepts and the captions of the boxes carry (without the blank).
inline constexpr std::array<const char*, kDensityComponentCount> kDensityComponentNames = {
    "P12Im", "P13Im", "P24Im", "P34Im", "P12Re", "P13Re", "P24Re", "P34Re",
    "P11",   "P22",   "P33",   "P44",   "P14Re", "P14Im", "P23Re", "P23Im"};

// The check boxes of the main window as a command reads them at the moment it runs.
struct CheckBoxStates {
    bool densityMatrixSelect = false; // "Select observed magnetisation by Density Matrix "
    // Index = column - 1. At start the four imaginary parts of the single-quantum coherences are on.
    std::array<bool, kDensityComponentCount> density = {true, true, true, true};
    bool specDump = false;    // "Output Spectrum to csv file"
    bool printParams = false; // "Print Spectrum Parameters"
    bool normalise = false;   // NormaliseCheckBox

    bool& operator[](DensityComponent c) { return density[static_cast<int>(c) - 1]; }
    bool operator[](DensityComponent c) const { return density[static_cast<int>(c) - 1]; }
};

} // namespace velq
