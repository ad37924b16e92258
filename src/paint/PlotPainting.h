#pragma once
// The plot on Qt's devices: the screen plot on a painter (the plot window, a PNG image) and the
// printed page on a printer (a real printer or a PDF file). The arithmetic is the model's
// (ComputePlotFrame, DrawSpectrumPlot, DrawPrintedPage); these functions only supply the surface
// (and, for the print and the exports, plot arrays of their own).
#include <span>
#include <string>
#include <vector>

#include "plot/EyringPlot.h"
#include "plot/FitOverlay.h"
#include "plot/PlotFrame.h"

class QPainter;
class QPrinter;

namespace velq {

// The frame for a W by H area, then the plot with the screen details. A frame error throws before
// anything is drawn.
void DrawScreenPlot(QPainter& painter, const PlotSource& source, PlotArrays& arrays, int W, int H, bool normalise);

// One page on the printer: the frame for the printable area, the plot with the printer details and,
// when printParameters is set, the parameter listing. Everything that can fail is worked out before
// the job starts, so a frame error (or a listing value out of range) throws with no job started and
// no page printed; a printer that cannot start throws too.
void PrintSpectrumPage(QPrinter& printer, const PlotSource& source, bool normalise, bool printParameters);

// The plot exports. The screen plot on a W by H image with a white background, written as PNG;
// the printed page on an A4 PDF at the printer resolution. Both throw VelqError on failure.
inline constexpr int kExportImageDotsPerInch = 96;
void WriteScreenPlotPng(const PlotSource& source, const std::string& file, int W, int H, bool normalise);
void WritePrintedPagePdf(const PlotSource& source, const std::string& file, bool normalise, bool printParameters);

// The picture of a fit (DrawFitOverlay): on a page.W by page.H image with a white background at
// kExportImageDotsPerInch, written as PNG; or on an A4 landscape PDF page at 1200 dpi (page.W and
// page.H are then the page's). The layout is formed before anything is created, so points that cannot
// be drawn leave no file; both throw VelqError on failure.
inline constexpr int kOverlayPdfDotsPerInch = 1200;
void WriteFitOverlayPng(std::span<const OverlayPoint> points, OverlayPage page, const std::string& file);
void WriteFitOverlayPdf(std::span<const OverlayPoint> points, OverlayPage page, const std::string& file);

// The pictures of a fitted temperature series in one PDF, A4 landscape at kOverlayPdfDotsPerInch:
// page 1 the Eyring plot (DrawEyringPlot, page.title its title), then one page per spectrum with its
// measured, fitted and residual curves (DrawFitOverlay, the spectrum's title). Every layout is formed
// before the file is created, so data that cannot be drawn leave no file; throws VelqError on failure.
struct SeriesOverlayPage {
    std::string title; // "ab-270.dx, 270 K"
    std::vector<OverlayPoint> points;
};
void WriteSeriesPlotPdf(std::span<const EyringPlotPoint> eyring, std::span<const SeriesOverlayPage> spectra,
                        OverlayPage page, const std::string& file);

} // namespace velq
