/*
 * Builds the text lines of the parameter listing and draws them over the printed plot. A constant
 * table describes each line as a sequence of pieces: fixed text, a parameter reached through a
 * member pointer, or a derived value in hertz. The listing function computes the derived values
 * first, then walks the table and joins each row's pieces into one string with its row number.
 * Drawing needs only those finished strings and the plot frame, so number formatting and its
 * errors stay apart from the surface calls.
 */
#include "plot/ParameterListing.h"

#include <algorithm>
#include <cstdint>

#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// The four values in hertz printed beside the fields they come from. The conversions use the
// five-decimal PI of the calculation, like every conversion between Hz and rad/s.
enum class DerivedValue { RFFieldFrequency, FATerm, QATerm, DipoleTerm };
// Must match the number of DerivedValue enumerators, because an enumerator's position is used
// directly as an array index without a range check.
constexpr int kDerivedValueCount = 4;

struct DerivedValues {
    std::array<double, kDerivedValueCount> value{};
    double operator[](DerivedValue which) const { return value[static_cast<int>(which)]; }
};

// Fills the slots by number, so the order of the assignments must follow the order of
// DerivedValue. Squaring drops the sign of a field: FA = -3 gives 9 / 2 pi, about 1.432 Hz, the
// same as FA = 3.
DerivedValues ComputeDerivedValues(const SimulationParameters& p, const DerivedQuantities& derived)
{
    const long double twoPi = 2.0L * derived.PI;
    // Held as long double so that the whole product with RFF is formed in that type and rounded
    // only when it is stored.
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
    // End is the default, so the unused places of a row with fewer than six pieces add no text.
    Kind kind = Kind::End;
    const char* literal = nullptr;
    // A member pointer rather than a value, so the constant table serves whichever parameters
    // object is passed in.
    double SimulationParameters::*parameter = nullptr;
    DerivedValue derived = DerivedValue::RFFieldFrequency;
};

constexpr Piece Text(const char* text)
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
    // The row on the page, not the index in the table: the third entry has k = 3 because row 2
    // stays empty.
    int k;
    std::array<Piece, 6> pieces;
};

using P = SimulationParameters;

// The pieces of each line, concatenated with nothing between them; runs of spaces are part of the
// texts. Rows 2, 4, 8, 12, 14 and 17 stay empty.
const std::array<ListingRow, kListingLineCount> kListingRows = {{
    {0, {Text("Normalisation Factor = "), G(&P::FNORM), Text(":  Centre Frequency ="), G(&P::WO)}},
    {1, {Text("Frequency Min. ="), G(&P::FMIN), Text(":  Max. ="), G(&P::FMAX), Text(":  Increment ="), G(&P::FINC)}},
    {3, {Text("Chemical Shift ="), G(&P::DELTA), Text("  Hz"), Text(":  Jab scalar coupling ="), G(&P::AJB), Text("  Hz")}},
    {5,
     {Text("Radio Frequency Field ="), G(&P::RFF), Text("  nT"), Text("   : GAMA(proton)*B1/2Pi = "),
      E(DerivedValue::RFFieldFrequency), Text(" Hz")}},
    {6, {Text("Phase Error ="), G(&P::PHASE), Text("  % dispersion mode")}},
    {7, {Text("Spectrometer Window ="), G(&P::DV), Text("  Hz")}},
    {9,
     {Text("Random Field at nucleus A ="), G(&P::FA), Text("  rad -1/2 sec -1/2    :     FA*FA="), E(DerivedValue::FATerm),
      Text(" Hz")}},
    {10, {Text("Correlation of Random Fields at A&B ="), G(&P::COREL)}},
    {11, {Text("Asymmetry of random fields at A&B ="), G(&P::ASYM)}},
    {13, {Text("AB Exchange mean residence time ="), G(&P::RT), Text("  secs.")}},
    {15,
     {Text("Scalar II field (Quadrupolar) at nucleus A ="), G(&P::QA), Text("  rad -1/2 sec -1/2    :     QA*QA="),
      E(DerivedValue::QATerm), Text(" Hz")}},
    {16, {Text("Ratio of scalar couplings to quadrupolar nucleus ="), G(&P::RJQ)}},
    {18,
     {Text("Dipolar Field ="), G(&P::DIPOLE), Text("  rad -1/2 sec -1/2    :     D*D="), E(DerivedValue::DipoleTerm),
      Text(" Hz")}},
}};

} // namespace

ParameterListing ParameterListingLines(const SimulationParameters& parameters, const DerivedQuantities& constants,
                                       char separator)
{
    // Flags left by earlier arithmetic must not count as errors of the conversions that follow.
    ClearFloatingPointFlags();
    const DerivedValues derived = ComputeDerivedValues(parameters, constants);
    ParameterListing listing;
    for (std::size_t n = 0; n < kListingRows.size(); ++n) {
        const ListingRow& row = kListingRows[n];
        ListingLine& line = listing[n];
        line.k = row.k;
        for (const Piece& piece : row.pieces) {
            switch (piece.kind) {
            case Piece::Kind::End:
                // Leaves only the switch; the loop goes on over the remaining padding, which adds
                // nothing either.
                break;
            case Piece::Kind::Literal:
                line.text += piece.literal;
                break;
            case Piece::Kind::General:
                line.text += FormatGeneral15(parameters.*piece.parameter, separator);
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
    const int x = CoordinateFromInteger(std::int64_t{frame.OffsetX} + frame.W / 10);
    // Widening k makes the product and the sum 64-bit before the conversion to a coordinate. With
    // H = 1000 and LineStep = 30, row 18 stands at 50 + 540 = 590.
    for (const ListingLine& line : listing)
        surface.DrawText(x, CoordinateFromInteger(frame.H / 20 + std::int64_t{line.k} * frame.LineStep), line.text);
}

void DrawPrintedPage(DrawingSurface& surface, const PlotSource& source, const PlotArrays& arrays,
                     const PlotFrame& frame, bool printParameters)
{
    ParameterListing listing;
    if (printParameters)
        listing = ParameterListingLines(source.parameters, source.calc.derived, source.decimalSeparator);
    // The plot comes first so that the listing's text lies on top of it.
    DrawSpectrumPlot(surface, source, arrays, frame, PrinterPlotDetails(source.settings));
    surface.SetFontSize(source.settings.FONTSCALE);
    if (printParameters)
        DrawParameterListing(surface, frame, listing);
}

} // namespace velq
