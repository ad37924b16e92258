#pragma once
// The stored values behind the main window's fields: the 17 simulation parameters and the plot
// settings, and the two paths by which a field's text reaches them: the field handlers (run while
// the user types) and ReadParameterFields (run by every Calculate).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velq {

// The 17 spin-system and instrument parameters, in the order of the fields, of the log and of
// ReadParameterFields. All are 0 at program start, not the default texts of their fields.
struct SimulationParameters {
    double FNORM = 0;  // intensity normalisation factor
    double WO = 0;     // centre frequency, Hz
    double AJB = 0;    // scalar coupling between A and B, Hz
    double DELTA = 0;  // chemical shift difference between A and B, Hz
    double FMIN = 0;   // first frequency of the sweep, Hz
    double FMAX = 0;   // last frequency of the sweep, Hz
    double FINC = 0;   // frequency step of the sweep, Hz
    double RFF = 0;    // radio-frequency field, nT
    double PHASE = 0;  // percentage of dispersion mode in the observed signal
    double DV = 0;     // spectrometer window, Hz
    double FA = 0;     // random field at nucleus A
    double COREL = 0;  // correlation of the random fields at A and B
    double ASYM = 0;   // asymmetry of the random fields at A and B
    double RT = 0;     // mean residence time of the AB to BA exchange, s
    double QA = 0;     // scalar relaxation (second kind) field at A
    double RJQ = 0;    // ratio of the couplings of B and A to the quadrupolar nucleus
    double DIPOLE = 0; // dipolar field
};

enum class ParameterId {
    FNORM,
    WO,
    AJB,
    DELTA,
    FMIN,
    FMAX,
    FINC,
    RFF,
    PHASE,
    DV,
    FA,
    COREL,
    ASYM,
    RT,
    QA,
    RJQ,
    DIPOLE
};
inline constexpr int kParameterCount = 17;

struct ParameterInfo {
    ParameterId id;
    const char* name;        // "FNORM": the log prefix is name + " = ", the batch tool's NAME
    const char* defaultText; // the text the field shows at start
    bool nearZeroRule;       // the handler replaces |v| <= 1e-6 by 0.00001
    double SimulationParameters::*member;
};
// In field order; index with static_cast<int>(ParameterId).
extern const std::array<ParameterInfo, kParameterCount> kParameterTable;

// The integer plot settings and the three plot texts.
struct PlotSettings {
    std::int32_t PENSIZE = 0;   // pen width of the curve, screen and paper
    std::int32_t FONTTITLE = 0; // printed title, points
    std::int32_t FONTAXIS = 0;  // printed axis labels, points
    std::int32_t FONTSCALE = 0; // printed tick labels, points
    std::int32_t XOFFSET = 0;   // percent of the width from the left edge to the vertical axis
    std::int32_t YOFFSET = 0;   // percent of the height from the bottom edge to the horizontal axis
    std::string TitleText;      // empty until the field's text is changed by the user
    std::string XLabelText;
    std::string YLabelText;
};

enum class SettingId { PENSIZE, FONTTITLE, FONTAXIS, FONTSCALE, XOFFSET, YOFFSET };
inline constexpr int kSettingCount = 6;

struct SettingInfo {
    SettingId id;
    const char* name;        // "PENSIZE"
    const char* defaultText; // "2"
    std::int32_t PlotSettings::*member;
};
extern const std::array<SettingInfo, kSettingCount> kSettingTable;

enum class PlotTextId { Title, XLabel, YLabel };
struct PlotTextInfo {
    PlotTextId id;
    const char* name;        // "TITLE", "XLABEL", "YLABEL" (batch tool)
    const char* defaultText; // "Title for Plot"
    std::string PlotSettings::*member;
};
extern const std::array<PlotTextInfo, 3> kPlotTextTable;

// The values behind the window's fields, kept in step with them by the field handlers and
// re-read from them by every Calculate.
struct StoredInputs {
    SimulationParameters parameters;
    PlotSettings plotSettings;
};

// What ReadParameterFields reads: the texts of the 17 parameter fields and the six setting fields,
// as the window holds them at that moment.
struct FieldTexts {
    std::array<std::string, kParameterCount> parameters;
    std::array<std::string, kSettingCount> settings;

    std::string& operator[](ParameterId id) { return parameters[static_cast<int>(id)]; }
    const std::string& operator[](ParameterId id) const { return parameters[static_cast<int>(id)]; }
    std::string& operator[](SettingId id) { return settings[static_cast<int>(id)]; }
    const std::string& operator[](SettingId id) const { return settings[static_cast<int>(id)]; }
};

// The main window's texts at start. The parameter texts ("1.0", "0.01") are shown with the locale's
// decimal separator, so that they read back as the numbers they stand for ("1,0" in a German desktop).
FieldTexts DefaultFieldTexts(char decimalSeparator = '.');

// NAME=TEXT as the batch tool, the parameter-set files and the tests name the fields: one of the 17
// parameters or the six integer settings. Returns false for any other name.
bool AssignFieldText(FieldTexts& texts, std::string_view name, std::string_view text);

// Rounds ParseReal's extended value to the double that is stored; a value beyond the double range
// throws FloatingPointError("Floating point overflow"). Values too small become 0 or subnormal.
double StoreRealInDouble(long double value);

// Field handlers (leave, and for DELTAt also change): an empty text changes nothing; otherwise the
// text is parsed and stored, then the near-zero rule applies to the ten parameters marked for it.
// On an error the parameter keeps its value.
void StoreParameterFromField(SimulationParameters& parameters, ParameterId id, std::string_view text,
                             char decimalSeparator);

// Integer setting handlers (PENSIZEt on change and leave, the three font fields on change): an empty
// text changes nothing; otherwise ParseInteger and store, with no range check.
void StoreSettingFromField(PlotSettings& settings, SettingId id, std::string_view text);

// Plot text handlers (on every change): the whole text, empty or not, becomes the stored text.
void CopyPlotText(PlotSettings& settings, PlotTextId id, std::string_view text);

// Calculate's full re-read: the 17 parameters with ParseReal, then the six settings with
// ParseInteger, each stored before the next is read; no empty-text skip, no near-zero rule. The first
// text that fails ends the reading with its error; the fields before it stay stored.
void ReadParameterFields(SimulationParameters& parameters, PlotSettings& settings, const FieldTexts& texts,
                         char decimalSeparator);

// The first text ReadParameterFields would fail on, in its order, with the field's name ("AJB",
// "PENSIZE") and the error's text; nothing when it would read them all. For the commands that must
// not go on with a text Calculate refuses (saving a set, opening one).
struct UnreadableField {
    const char* name;
    std::string fault;
};
std::optional<UnreadableField> FirstUnreadableField(const FieldTexts& texts, char decimalSeparator);

} // namespace velq
