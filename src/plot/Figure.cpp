/*
 * Treats a fit overlay and an Eyring plot as one kind of picture, choosing the layout or drawing
 * function by the figure's kind. Checking and drawing build the page in the same way, so a figure
 * that passes the check is drawn with the layout that was checked. A series becomes an ordered
 * list of such figures.
 */
#include "plot/Figure.h"

#include <algorithm>
#include <utility>

namespace velq {

OverlayPage PageOf(const Figure& figure, OverlayPage page)
{
    page.title = figure.title;
    page.note = figure.note;
    return page;
}

void CheckFigure(const Figure& figure, const OverlayPage& page)
{
    if (figure.kind == FigureKind::EyringPlot)
        ComputeEyringPlotLayout(figure.eyring, PageOf(figure, page));
    else
        ComputeFitOverlayLayout(figure.overlay, PageOf(figure, page));
}

void DrawFigure(DrawingSurface& surface, const Figure& figure, const OverlayPage& page)
{
    if (figure.kind == FigureKind::EyringPlot)
        DrawEyringPlot(surface, figure.eyring, PageOf(figure, page));
    else
        DrawFitOverlay(surface, figure.overlay, PageOf(figure, page));
}

std::vector<Figure> SeriesFigures(std::vector<EyringPlotPoint> eyring, const std::string& eyringTitle,
                                  std::vector<Figure> spectra, const std::string& whyNoRates)
{
    // Asked before the points are moved into the figure. With neither a drawable rate nor a
    // spectrum the list is empty.
    const bool anyRate = std::any_of(eyring.begin(), eyring.end(), IsDrawable);
    std::vector<Figure> figures;
    if (anyRate)
        figures.push_back({FigureKind::EyringPlot, eyringTitle, "", {}, std::move(eyring)});
    else if (!spectra.empty())
        spectra.front().note = "No Eyring plot: " + whyNoRates;
    for (Figure& spectrum : spectra)
        figures.push_back(std::move(spectrum));
    return figures;
}

} // namespace velq
