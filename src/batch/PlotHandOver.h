#pragma once
// How velq-batch hands the figures of a fit or a series (plot/Figure.h) to velq-plot-export, which
// draws them with Qt: velq-batch itself stays free of Qt and starts at once. The figures go as one
// table through a pipe on the export's standard input: nothing is written beside the plot or in a
// temporary folder, so a crash leaves nothing behind, and a file-size limit (ulimit -f) touches only
// the plot itself:
//
//     velq-plot-export --figures --plot FILE.pdf|FILE.png [--size WxH]  < TABLE
//
// A PDF gets a page for every figure, a PNG the first figure (of a series, the Eyring plot). The
// table is tab-separated text, one record a line, after the line "velq figures 1":
//
//     figure  overlay|eyring  TITLE
//     note    TEXT                                             the figure's note, when it has one
//     point   FREQUENCY  MEASURED  FITTED  RESIDUAL  USED      a fit overlay's point; USED 1 or 0
//     rate    1/T  LN  LN_ERROR  LINE                          an Eyring plot's point, LN = ln(k h / (kB T))
//
// each point or rate belonging to the figure above it. Numbers are the shortest texts that read back
// to the same double, with ".", and "nan" where there is none; a tab, line end or backslash in a title
// or note is written \t, \n, \r or \\.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchArguments.h"
#include "fit/Series.h"
#include "plot/Figure.h"

namespace velq {

inline constexpr std::string_view kFiguresTableFirstLine = "velq figures 1";
inline constexpr const char* kFiguresOption = "--figures";

std::string FiguresTableText(std::span<const Figure> figures);

// Reads FiguresTableText back; source names the table in the messages. Throws FileFormatError naming
// the line for a first line that is not ours, an unknown record, a record with the wrong number of
// fields, a number that does not read, a point or rate before any figure, or no figure at all.
std::vector<Figure> ParseFiguresTable(std::string_view text, const std::string& source);

// The figures of a fitted series: the Eyring plot "Eyring plot of LIST" (marked when the fit did not
// converge) with the rates, their errors and the line of the activation parameters, then each
// spectrum's overlay "FILE, T K" (T with decimalSeparator). Without rates the Eyring plot is left out
// and the first spectrum's note says why (SeriesFigures).
std::vector<Figure> FiguresOfSeries(const SeriesResult& result, const std::string& listFile, char decimalSeparator);

// Runs the plot export (program) on the figures and waits for it; its own messages reach standard
// error. Returns kCompleted, or kCalculationError with the reason on standard error.
int DrawFiguresWithExport(const std::string& program, const PlotRequest& plot, std::span<const Figure> figures);

} // namespace velq
