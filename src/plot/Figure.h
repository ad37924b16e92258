#pragma once
// One picture of a fit or of a series, as a page of a PDF or a PNG shows it: the overlay of a measured
// spectrum with its fit (FitOverlay.h) or the Eyring plot of a series' rates (EyringPlot.h), with its
// title and, when there is something the reader must know, a note under the title. The window's
// exports and velq-batch's hand-over to the plot export both carry figures, so that they draw the
// same pages.
#include <span>
#include <string>
#include <vector>

#include "plot/DrawingSurface.h"
#include "plot/EyringPlot.h"
#include "plot/FitOverlay.h"
#include "plot/PlotKit.h"

namespace velq {

enum class FigureKind { FitOverlay, EyringPlot };

struct Figure {
    FigureKind kind = FigureKind::FitOverlay;
    std::string title;
    std::string note;
    std::vector<OverlayPoint> overlay;   // a fit overlay's points
    std::vector<EyringPlotPoint> eyring; // an Eyring plot's points
};

// The page with the figure's title and note.
OverlayPage PageOf(const Figure& figure, OverlayPage page);

// Forms the figure's layout on the page, which throws VelqError for a figure that cannot be drawn:
// so a file is started only for figures that all can be.
void CheckFigure(const Figure& figure, const OverlayPage& page);
void DrawFigure(DrawingSurface& surface, const Figure& figure, const OverlayPage& page);

// The figures of a fitted temperature series: the Eyring plot first, then each spectrum's overlay.
// Where no rate can be drawn (RT held fixed, say), the Eyring plot is left out and the first
// spectrum's note says "No Eyring plot: " and whyNoRates.
std::vector<Figure> SeriesFigures(std::vector<EyringPlotPoint> eyring, const std::string& eyringTitle,
                                  std::vector<Figure> spectra, const std::string& whyNoRates);

} // namespace velq
