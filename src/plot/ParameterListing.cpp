#include "plot/ParameterListing.h"

#include <algorithm>
#include <cstdint>

#include "calc/FloatingPoint.h"
#include "shell/NumberText.h"

namespace velq {

namespace {

// The four values in hertz printed beside the fields they come from. The conversions use the
// five-decimal PI of the calculation, like every conversion between Hz and rad/s.
enum class DerivedValue { RFFieldFrequency, FATerm, QATerm, DipoleTerm };
constexpr int kDerivedValueCount = 4;

struct DerivedValues {
    std::array<double, kDerivedValueCount> value{};
    double operator[](DerivedValue which) const { return value[static_cast<int>(which)]; }
};

DerivedValues ComputeDerivedValues(const SimulationParameters& p, const DerivedQuantities& derived)
{
    const long double twoPi = 2.0L * derived.PI;
    const long double GAMA = derived.GAMA;
    DerivedValues values;
    // The RF field B1 in nT as the nutation frequency gamma * B1 / 2 pi.
    values.value[0] = StoreChecked(((GAMA * p.RFF) * 1e-9L) / twoPi);
    // The random-field, scalar and dipolar terms: the squared field strength as a rate, in Hz.
    values.value[1] = StoreChecked((static_cast<long double>(p.FA) * p.FA) / twoPi);
    values.value[2] = StoreChecked((static_cast<long double>(p.QA) * p.QA) / twoPi);
    values.value[3] = StoreChecked((static_cast<long double>(p.DIPOLE) * p.DIPOLE) / twoPi);
    return values;
}

// One piece of a line: a fixed text, a parameter in FormatGeneral15 or a derived value in FormatExponent5.
struct Piece {
    enum class Kind { End, Literal, General, Exponent };
    Kind kind = Kind::End;
    const char* literal = nullptr;
    double SimulationParameters::*parameter = nullptr;
    DerivedValue derived = DerivedValue::RFFieldFrequency;
};

constexpr Piece L(const char* text)
{
    return Piece{Piece::Kind::Literal, text, nullptr, {}};
}
constexpr Piece G(double SimulationParameters::*parameter)
{
    return Piece{Piece::Kind::General, nullptr, parameter, {}};
}
constexpr Piece E(DerivedValue which)
{
    return Piece{Piece::Kind::Exponent, nullptr, nullptr, which};
}

struct ListingRow {
    int k;
    std::array<Piece, 6> pieces;
};

using P = SimulationParameters;

// The pieces of each line, concatenated with nothing between them; runs of spaces are part of the
// texts. Rows 2, 4, 8, 12, 14 and 17 stay empty.
const std::array<ListingRow, kListingLineCount> kListingRows = {{
    {0, {L("Normalisation Factor = "), G(&P::FNORM), L(":  Centre Frequency ="), G(&P::WO)}},
    {1, {L("Frequency Min. ="), G(&P::FMIN), L(":  Max. ="), G(&P::FMAX), L(":  Increment ="), G(&P::FINC)}},
    {3, {L("Chemical Shift ="), G(&P::DELTA), L("  Hz"), L(":  Jab scalar coupling ="), G(&P::AJB), L("  Hz")}},
    {5,
     {L("Radio Frequency Field ="), G(&P::RFF), L("  nT"), L("   : GAMA(proton)*B1/2Pi = "),
      E(DerivedValue::RFFieldFrequency), L(" Hz")}},
    {6, {L("Phase Error ="), G(&P::PHASE), L("  % dispersion mode")}},
    {7, {L("Spectrometer Window ="), G(&P::DV), L("  Hz")}},
    {9,
     {L("Random Field at nucleus A ="), G(&P::FA), L("  rad -1/2 sec -1/2    :     FA*FA="), E(DerivedValue::FATerm),
      L(" Hz")}},
    {10, {L("Correlation of Random Fields at A&B ="), G(&P::COREL)}},
    {11, {L("Asymmetry of random fields at A&B ="), G(&P::ASYM)}},
    {13, {L("AB Exchange mean residence time ="), G(&P::RT), L("  secs.")}},
    {15,
     {L("Scalar II field (Quadrupolar) at nucleus A ="), G(&P::QA), L("  rad -1/2 sec -1/2    :     QA*QA="),
      E(DerivedValue::QATerm), L(" Hz")}},
    {16, {L("Ratio of scalar couplings to quadrupolar nucleus ="), G(&P::RJQ)}},
    {18,
     {L("Dipolar Field ="), G(&P::DIPOLE), L("  rad -1/2 sec -1/2    :     D*D="), E(DerivedValue::DipoleTerm),
      L(" Hz")}},
}};

} // namespace

ParameterListing ParameterListingLines(const VelqState& state)
{
    ClearFloatingPointFlags();
    const DerivedValues derived = ComputeDerivedValues(state.parameters, state.derived);
    const char separator = state.decimalSeparator;
    ParameterListing listing;
    for (std::size_t n = 0; n < kListingRows.size(); ++n) {
        const ListingRow& row = kListingRows[n];
        ListingLine& line = listing[n];
        line.k = row.k;
        for (const Piece& piece : row.pieces) {
            switch (piece.kind) {
            case Piece::Kind::End:
                break;
            case Piece::Kind::Literal:
                line.text += piece.literal;
                break;
            case Piece::Kind::General:
                line.text += FormatGeneral15(state.parameters.*piece.parameter, separator);
                break;
            case Piece::Kind::Exponent:
                line.text += FormatExponent5(derived[piece.derived], separator);
                break;
            }
        }
    }
    return listing;
}

void DrawParameterListing(DrawingSurface& surface, const PlotFrame& frame, const ParameterListing& listing)
{
    const auto coordinate = [](std::int64_t value) {
        return static_cast<int>(std::clamp<std::int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
    };
    const int x = coordinate(std::int64_t{frame.OffsetX} + frame.W / 10);
    for (const ListingLine& line : listing)
        surface.DrawText(x, coordinate(frame.H / 20 + std::int64_t{line.k} * frame.LineStep), line.text);
}

void DrawPrintedPage(DrawingSurface& surface, const VelqState& state, const PlotFrame& frame, bool printParameters)
{
    ParameterListing listing;
    if (printParameters)
        listing = ParameterListingLines(state);
    DrawSpectrumPlot(surface, state, frame, PrinterPlotDetails(state.plotSettings));
    surface.SetFontSize(state.plotSettings.FONTSCALE);
    if (printParameters)
        DrawParameterListing(surface, frame, listing);
}

} // namespace velq
