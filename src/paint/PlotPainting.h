#pragma once
// The plot on Qt's devices: the screen plot on a painter (the plot window, a PNG image) and the
// printed page on a printer (a real printer or a PDF file), and the figures of a fit or a series on
// PDF pages or a PNG. The arithmetic is the model's (ComputePlotFrame, DrawSpectrumPlot,
// DrawPrintedPage, DrawFigure); these functions only supply the surface (and, for the print and the
// exports, plot arrays of their own).
//
// Every file is drawn in memory first and checked (a PDF that the writer or the painter reports as
// failed, a PNG that the encoder refused), and only then saved with WriteFileAtomically: a full disk
// or a kill leaves the old file, and a link at the name is replaced, never written through. A
// failure throws VelqError (FileAccessError for the saving: "Cannot save '<file>': <reason>").
#include <span>
#include <string>
#include <vector>

#include "plot/EyringPlot.h"
#include "plot/Figure.h"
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
// no page printed; a printer that cannot start throws too. A printer that prints to a PDF file (the
// print dialog's "Print to File") gets the same page saved as every export is.
void PrintSpectrumPage(QPrinter& printer, const PlotSource& source, bool normalise, bool printParameters);

// The plot exports. The screen plot on a W by H image with a white background, written as PNG;
// the printed page on an A4 PDF at the printer resolution.
inline constexpr int kExportImageDotsPerInch = 96;
void WriteScreenPlotPng(const PlotSource& source, const std::string& file, int W, int H, bool normalise);
void WritePrintedPagePdf(const PlotSource& source, const std::string& file, bool normalise, bool printParameters);

// Figures (Figure.h): each on an A4 landscape PDF page at kFigurePdfDotsPerInch, or one on a W by H
// image with a white background at kExportImageDotsPerInch, written as PNG. Every layout is formed
// before anything is drawn, so figures that cannot be drawn leave no file; no figure at all is an
// error too.
inline constexpr int kFigurePdfDotsPerInch = 1200;
void WriteFiguresPdf(std::span<const Figure> figures, char decimalSeparator, const std::string& file);
void WriteFigurePng(const Figure& figure, int W, int H, char decimalSeparator, const std::string& file);

// The figures of a fitted temperature series in one PDF (SeriesFigures): the Eyring plot (page.title
// its title) when it has a rate to draw, then one page per spectrum with its measured, fitted and
// residual curves under the spectrum's title.
struct SeriesOverlayPage {
    std::string title; // "ab-270.dx, 270 K"
    std::vector<OverlayPoint> points;
};
void WriteSeriesPlotPdf(std::span<const EyringPlotPoint> eyring, std::span<const SeriesOverlayPage> spectra,
                        OverlayPage page, const std::string& file);

} // namespace velq
