#pragma once
// The printed page: the plot with the printer's details, then, when asked, the listing of the
// seventeen simulation parameters and four values derived from them, over the upper left of the plot.
#include <array>
#include <string>

#include "plot/DrawingSurface.h"
#include "plot/PlotFrame.h"

namespace velq {

struct ListingLine {
    int k = 0; // row: the line's top is at H div 20 + k * LineStep
    std::string text;
    friend bool operator==(const ListingLine&, const ListingLine&) = default;
};
inline constexpr int kListingLineCount = 13;
using ParameterListing = std::array<ListingLine, kListingLineCount>;

// The thirteen lines from the parameters as they are held now (not necessarily those of the last
// Calculate) and the PI and GAMA of the last Calculate. The four derived values are computed in
// extended precision and rounded once to double; one beyond the double range throws
// FloatingPointError("Floating point overflow").
ParameterListing ParameterListingLines(const SimulationParameters& parameters, const DerivedQuantities& derived,
                                       char decimalSeparator);

// Draws the lines at x = x0 + W div 10, in the font size currently set.
void DrawParameterListing(DrawingSurface& surface, const PlotFrame& frame, const ParameterListing& listing);

// One printed page: DrawSpectrumPlot with PrinterPlotDetails, then the font size FONTSCALE, then the
// listing when printParameters is set. The listing is formed before anything is drawn, so an error
// in it leaves the page blank.
void DrawPrintedPage(DrawingSurface& surface, const PlotSource& source, const PlotArrays& arrays,
                     const PlotFrame& frame, bool printParameters);

} // namespace velq
