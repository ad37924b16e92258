/*
 * Turns field texts into stored numbers and strings, driven by tables that tie each id to a name,
 * a default text and a pointer to the struct member it fills. Typing goes through the single-field
 * functions, which skip empty numeric texts and may adjust near-zero values; the full re-read
 * takes every text as it stands. Both convert real numbers with ParseReal followed by
 * StoreRealInDouble. FirstUnreadableField makes the same conversions without storing, so it can be
 * called before a full re-read to learn whether that would fail.
 */
#include "input/Parameters.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {
using P = SimulationParameters;
} // namespace

// In field order. The ten parameters marked true are couplings, shifts, widths, rates and ratios
// whose field handler replaces a value typed as (nearly) zero by a small positive one; Calculate's
// full re-read does not.
const std::array<ParameterInfo, kParameterCount> kParameterTable = {{
    {ParameterId::FNORM, "FNORM", "1.0", false, &P::FNORM},
    {ParameterId::WO, "WO", "0.0", false, &P::WO},
    {ParameterId::AJB, "AJB", "2.0", true, &P::AJB},
    {ParameterId::DELTA, "DELTA", "5.0", true, &P::DELTA},
    {ParameterId::FMIN, "FMIN", "-10.0", false, &P::FMIN},
    {ParameterId::FMAX, "FMAX", "10.0", false, &P::FMAX},
    {ParameterId::FINC, "FINC", "0.01", false, &P::FINC},
    {ParameterId::RFF, "RFF", "0.1", false, &P::RFF},
    {ParameterId::PHASE, "PHASE", "0.0", false, &P::PHASE},
    {ParameterId::DV, "DV", "0.01", true, &P::DV},
    {ParameterId::FA, "FA", "0.1", true, &P::FA},
    {ParameterId::COREL, "COREL", "1.0", true, &P::COREL},
    {ParameterId::ASYM, "ASYM", "0.0", true, &P::ASYM},
    {ParameterId::RT, "RT", "1000.0", true, &P::RT},
    {ParameterId::QA, "QA", "0.0", true, &P::QA},
    {ParameterId::RJQ, "RJQ", "1.0", true, &P::RJQ},
    {ParameterId::DIPOLE, "DIPOLE", "0.0", true, &P::DIPOLE},
}};

// Rows must stay in SettingId order, because StoreSettingFromField picks its row by the enum's
// value without comparing ids.
const std::array<SettingInfo, kSettingCount> kSettingTable = {{
    {SettingId::PENSIZE, "PENSIZE", "2", &PlotSettings::PENSIZE},
    {SettingId::FONTTITLE, "FONTTITLE", "14", &PlotSettings::FONTTITLE},
    {SettingId::FONTAXIS, "FONTAXIS", "10", &PlotSettings::FONTAXIS},
    {SettingId::FONTSCALE, "FONTSCALE", "6", &PlotSettings::FONTSCALE},
    {SettingId::XOFFSET, "XOFFSET", "5", &PlotSettings::XOFFSET},
    {SettingId::YOFFSET, "YOFFSET", "5", &PlotSettings::YOFFSET},
}};

const std::array<PlotTextInfo, 3> kPlotTextTable = {{
    {PlotTextId::Title, "TITLE", "Title for Plot", &PlotSettings::TitleText},
    {PlotTextId::XLabel, "XLABEL", "X axis label (Frequency)", &PlotSettings::XLabelText},
    {PlotTextId::YLabel, "YLABEL", "Y axis label (Intensity)", &PlotSettings::YLabelText},
}};

namespace {

// |v| up to one millionth (the doubles nearest to +-1e-6, inclusive) counts as zero and is replaced
// by 0.00001, always positive.
constexpr double kNearZeroBound = 0.000001;
constexpr double kNearZeroReplacement = 0.00001;

} // namespace

FieldTexts DefaultFieldTexts(char decimalSeparator)
{
    FieldTexts texts;
    for (const ParameterInfo& info : kParameterTable) {
        std::string text = info.defaultText;
        // With ',' as separator "-10.0" becomes "-10,0", which ParseReal is later given together
        // with the same separator. The settings below are whole numbers and need no such change.
        std::replace(text.begin(), text.end(), '.', decimalSeparator);
        texts[info.id] = std::move(text);
    }
    for (const SettingInfo& info : kSettingTable)
        texts[info.id] = info.defaultText;
    return texts;
}

// Names must match exactly, case included. The text is stored unparsed, so a bad number shows only
// when the fields are read or checked.
bool AssignFieldText(FieldTexts& texts, std::string_view name, std::string_view text)
{
    for (const ParameterInfo& info : kParameterTable)
        if (name == info.name) {
            texts[info.id] = text;
            return true;
        }
    for (const SettingInfo& info : kSettingTable)
        if (name == info.name) {
            texts[info.id] = text;
            return true;
        }
    return false;
}

double StoreRealInDouble(long double value)
{
    // ParseReal never delivers these; a caller that does is told the same as for an overflow.
    if (std::isnan(value))
        throw FloatingPointError(kInvalidOperationMessage);
    if (std::isinf(value))
        throw FloatingPointError(kOverflowMessage);
    // Floating-point status flags stay set until cleared, so those left by earlier arithmetic must
    // go before this value is narrowed.
    ClearFloatingPointFlags();
    return StoreChecked(value);
}

void StoreParameterFromField(SimulationParameters& parameters, ParameterId id, std::string_view text,
                             char decimalSeparator)
{
    if (text.empty())
        return;
    const ParameterInfo& info = kParameterTable[static_cast<int>(id)];
    // Conversion ends before the member is touched, which is why a throw leaves the old value in
    // place.
    double value = StoreRealInDouble(ParseReal(text, decimalSeparator));
    if (info.nearZeroRule && value >= -kNearZeroBound && value <= kNearZeroBound)
        value = kNearZeroReplacement;
    parameters.*info.member = value;
}

void StoreSettingFromField(PlotSettings& settings, SettingId id, std::string_view text)
{
    if (text.empty())
        return;
    settings.*kSettingTable[static_cast<int>(id)].member = ParseInteger(text);
}

void CopyPlotText(PlotSettings& settings, PlotTextId id, std::string_view text)
{
    settings.*kPlotTextTable[static_cast<int>(id)].member = std::string(text);
}

// Not all-or-nothing: if AJB, the third text, fails, FNORM and WO are already new while everything
// from AJB on is old.
void ReadParameterFields(SimulationParameters& parameters, PlotSettings& settings, const FieldTexts& texts,
                         char decimalSeparator)
{
    for (const ParameterInfo& info : kParameterTable)
        parameters.*info.member = StoreRealInDouble(ParseReal(texts[info.id], decimalSeparator));
    for (const SettingInfo& info : kSettingTable)
        settings.*info.member = ParseInteger(texts[info.id]);
}

// Keep its order and conversions in step with ReadParameterFields, or the two will disagree on
// which text fails first.
std::optional<UnreadableField> FirstUnreadableField(const FieldTexts& texts, char decimalSeparator)
{
    for (const ParameterInfo& info : kParameterTable) {
        try {
            static_cast<void>(StoreRealInDouble(ParseReal(texts[info.id], decimalSeparator)));
        } catch (const VelqError& error) {
            // The name points into the constant table and stays valid; the message is copied into
            // a string because the exception ends with this handler.
            return UnreadableField{info.name, error.what()};
        }
    }
    for (const SettingInfo& info : kSettingTable) {
        try {
            static_cast<void>(ParseInteger(texts[info.id]));
        } catch (const VelqError& error) {
            return UnreadableField{info.name, error.what()};
        }
    }
    return std::nullopt;
}

} // namespace velq
