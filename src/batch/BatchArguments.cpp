/*
 * Turns the argument list of velq-batch into one BatchRequest or an error text.
 * ParseBatchArguments has ReadCommandLine split the list into options, copies these into the
 * request, lays the NAME=TEXT assignments over the default texts and then checks which options may
 * stand together. SelectComponents and ParsePlotRequest each read the value of one option and
 * report through a bool and an error string. What they fill may be partly changed when they return
 * false, so a caller must drop it then.
 */
#include "batch/BatchArguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace velq {

// The limits and defaults are written out by hand here: 1024x768 and 10000 repeat
// kDefaultPlotWidth, kDefaultPlotHeight and kLargestPlotSide, so a change to those constants must
// be made in this text too.
const char* const kBatchUsage =
    "usage: velq-batch [--out DIR] [--select LIST] [--plot FILE [--size WxH] [--normalise]\n"
    "                  [--print-params]] [--params FILE] [--save-params FILE] [--jcamp FILE]\n"
    "                  [NAME=TEXT ...]\n"
    "       velq-batch --read FILE\n"
    "       velq-batch --fit MEASURED --vary NAME[:LO:HI],... [--range LO:HI ...] [--params FILE]\n"
    "                  [--select LIST] [--max-iterations N] [--starts N] [--errors METHOD [--seed S]]\n"
    "                  [--noise-range LO:HI] [--save-params FILE] [--residual FILE] [--json FILE]\n"
    "                  [--plot FILE [--size WxH]] [--derivatives exact|central] [NAME=TEXT ...]\n"
    "       velq-batch --series LIST ...   (velq-batch --series --help tells the rest)\n"
    "  Runs one Calculate on the given field texts; fields not named keep the window's default texts.\n"
    "  NAME: FNORM WO AJB DELTA FMIN FMAX FINC RFF PHASE DV FA COREL ASYM RT QA RJQ DIPOLE\n"
    "        PENSIZE FONTTITLE FONTAXIS FONTSCALE XOFFSET YOFFSET\n"
    "        TITLE XLABEL YLABEL (the plot texts; without them the plot has none)\n"
    "  --select LIST  observe the density-matrix components in LIST (comma-separated: P11 P22 P33 P44\n"
    "                 P12Im P13Im P24Im P34Im P12Re P13Re P24Re P34Re P14Re P14Im P23Re P23Im), or none\n"
    "  --out DIR      write DIR/NMR.CSV and DIR/NMR.LOG (DIR must exist); without it, --plot and\n"
    "                 --jcamp the spectrum lines go to standard output\n"
    "  --plot FILE    draw the spectrum into FILE.png (the plot window's picture, white background)\n"
    "                 or FILE.pdf (the printed page on A4)\n"
    "  --size WxH     the PNG's size in pixels (default 1024x768, at most 10000 a side)\n"
    "  --normalise    normalise the plotted intensity to its largest value\n"
    "  --print-params list the parameters on the PDF page\n"
    "  --params FILE  start from the parameter set saved in FILE (field texts, plot texts, boxes);\n"
    "                 NAME=TEXT and --select override it\n"
    "  --save-params FILE  save the set used, after the overrides, as a parameter set the window opens\n"
    "  --jcamp FILE   write the computed spectrum to FILE as JCAMP-DX\n"
    "  --read FILE    print the measured spectrum in FILE as frequency,intensity lines in Hz; what\n"
    "                 the file says goes to standard error. FILE: JCAMP-DX; Bruker processed 1D (an\n"
    "                 experiment folder, its pdata/N folder, its 1r, or a zip of one experiment);\n"
    "                 NMRPipe 1D; or two columns (frequency in Hz, intensity), told apart by content\n"
    "  --fit MEASURED fit the model to the measured spectrum in MEASURED (any FILE --read reads) as\n"
    "                 scale * spectrum + baseline, from the field texts (defaults, --params, NAME=TEXT)\n"
    "                 and the observation of --select or the set; prints the fitted values with their\n"
    "                 standard errors, the fit statistics and the correlations (numbers with \".\")\n"
    "  --vary LIST    with --fit: the parameters to fit, comma-separated, each NAME or NAME:LO:HI with\n"
    "                 either bound left empty (RT::0.1, RT:1e-4:); NAME one of\n"
    "                 WO AJB DELTA RFF PHASE DV FA COREL ASYM RT QA RJQ DIPOLE; may be repeated\n"
    "  --range LO:HI  with --fit: fit the points from LO to HI Hz only; may be repeated, or hold several\n"
    "                 pairs separated by blanks (the points of any range); without it every point\n"
    "  --max-iterations N  with --fit: stop each local fit after N iterations (default 50)\n"
    "  --starts N     with --fit: search the exchange time over its decades (and DELTA and AJB around\n"
    "                 their starts) and refine the N most promising starts, the given one among them\n"
    "                 (default 5); 1 fits from the given start only\n"
    "  --errors METHOD  with --fit: covariance, profile (68 % and 95 % intervals from the profile of\n"
    "                 the cost, the default up to 4 varied parameters) or montecarlo:N (N refits of the\n"
    "                 fitted curve with its residuals drawn again; --seed S repeats a run)\n"
    "  --noise-range LO:HI  with --fit: the noise from the scatter of this signal-free range, for the\n"
    "                 errors and the chi-square (without it, from the residuals)\n"
    "  --json FILE    with --fit: the report as JSON (inputs with their SHA-256, values, errors,\n"
    "                 intervals, correlations, statistics, warnings)\n"
    "  --derivatives exact|central  with --fit: the Jacobian from the model's exact derivatives\n"
    "                 (default), or by central differences of the elimination, the check\n"
    "  --save-params FILE  with --fit: the start set with the fitted values, for the window or --params\n"
    "  --residual FILE     with --fit: frequency,measured,fitted,residual,used lines (a header first)\n"
    "  --plot FILE    with --fit: the measured spectrum (black), the fitted curve (blue) and the\n"
    "                 residual (a strip below) as FILE.png (--size) or FILE.pdf (A4 landscape)\n"
    "  --vary, --range: numbers read as the window reads them, with \".\" whatever the locale\n"
    "  exit status: 0 completed (with --fit: converged), 1 an error ended the calculation, the fit,\n"
    "               the plot or a file, 2 bad usage, 3 sweep refused, 4 the fit did not converge\n";

namespace {

// Returns false and leaves the request alone when the name is not in kPlotTextTable. A name given
// twice keeps its last text.
bool AssignPlotText(BatchRequest& request, std::string_view name, std::string_view text)
{
    for (const PlotTextInfo& info : kPlotTextTable)
        if (name == info.name) {
            // The slot is chosen by the id, not by the row in the table, so the table may be
            // reordered. An empty text still fills the optional, which keeps TITLE= distinct from
            // no TITLE at all.
            request.plotTexts[static_cast<int>(info.id)] = std::string(text);
            return true;
        }
    return false;
}

// Only the characters of text are lowered, so ending must be passed in lower case: "A.PNG" matches
// ".png", but nothing matches ".PNG".
bool EndsWithIgnoringCase(std::string_view text, std::string_view ending)
{
    // The length test must come first: for a text shorter than the ending, text.end() minus the
    // ending's size would point before the text. The cast to unsigned char is needed because
    // tolower is undefined for negative char values other than EOF.
    return text.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

// A side of 1 to kLargestPlotSide pixels, in decimal digits only.
bool ParseSide(std::string_view text, int& side)
{
    // from_chars alone would accept a minus sign, so the characters are tested beforehand. all_of
    // is true for an empty text, hence the separate test for it.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // A number too large for int, such as 99999999999, comes back as an error and leaves side
    // unchanged. One that fits but exceeds the limit, such as 20000, is stored in side before the
    // next line refuses it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    return error == std::errc() && end == text.data() + text.size() && side >= 1 && side <= kLargestPlotSide;
}

// Splits at the first lower-case x: "800x600" gives 800 and 600, "800X600" has no separator and
// fails, and "800x600x2" fails because "600x2" is not all digits. The width is already stored when
// the height turns out to be bad.
bool ParseSize(std::string_view text, PlotRequest& plot)
{
    const std::size_t x = text.find('x');
    return x != std::string_view::npos && ParseSide(text.substr(0, x), plot.width) &&
           ParseSide(text.substr(x + 1), plot.height);
}

} // namespace

bool SelectComponents(CheckBoxStates& boxes, std::string_view list, std::string& error)
{
    // Earlier ticks are cleared first, so the list replaces a selection instead of adding to it.
    // Density-matrix mode stays on even for "none", which is how WithParameterSet can tell that
    // choice from no --select at all.
    boxes.densityMatrixSelect = true;
    boxes.density.fill(false);
    // "none" counts only as the whole list; inside a list, as in "P11,none", it is looked up like
    // a component name.
    if (list == "none")
        return true;
    if (list.empty()) {
        error = "--select needs a list of components, or none";
        return false;
    }
    // Takes one name per pass. For "P11,P23Re" the first comma is at 3, so P11 is ticked and four
    // characters are removed; the second pass finds no comma, substr takes the whole rest, and the
    // loop ends after P23Re. A trailing comma leaves an empty name for one more lookup. Naming a
    // component twice just ticks it again.
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool found = false;
        for (int k = 0; k < kDensityComponentCount; ++k)
            if (name == kDensityComponentNames[k]) {
                boxes.density[k] = true;
                found = true;
            }
        if (!found) {
            error = "unknown density-matrix component '" + std::string(name) + "'";
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

bool ParsePlotRequest(const std::string& file, const std::optional<std::string>& size, PlotRequest& plot,
                      std::string& error)
{
    // The name is stored before its ending is judged, and the format must be known before --size
    // can be checked against it.
    plot.file = file;
    if (EndsWithIgnoringCase(plot.file, ".png")) {
        plot.format = PlotFormat::Png;
    } else if (EndsWithIgnoringCase(plot.file, ".pdf")) {
        plot.format = PlotFormat::Pdf;
    } else {
        error = "--plot needs a file name ending in .png or .pdf, not '" + plot.file + "'";
        return false;
    }
    if (size && plot.format != PlotFormat::Png) {
        error = "--size applies to a PNG plot; the PDF page is A4";
        return false;
    }
    // Without --size the width and height stay as the caller passed them, which for a fresh
    // PlotRequest means the defaults.
    if (size && !ParseSize(*size, plot)) {
        error = "--size needs WIDTHxHEIGHT in pixels, 1 to " + std::to_string(kLargestPlotSide) + " each, not '" +
                *size + "'";
        return false;
    }
    return true;
}

// result.request is assigned only at the very end, so each early return hands back an error
// without a request. The first failing check decides the message.
BatchParseResult ParseBatchArguments(const std::vector<std::string>& arguments, char decimalSeparator)
{
    BatchParseResult result;
    // ReadCommandLine writes its message straight into result.error, so a failure there needs
    // nothing added.
    std::optional<CommandOptions> options = ReadCommandLine(BatchCommand::Calculate, arguments, result.error);
    if (!options)
        return result;
    BatchRequest request;
    request.help = options->help;
    request.texts = DefaultFieldTexts(decimalSeparator);
    request.boxes = options->boxes;
    request.outDir = options->outDir;
    request.paramsFile = options->paramsFile;
    request.saveParamsFile = options->saveParamsFile;
    request.jcampFile = options->jcampFile;
    request.readFile = options->readFile;
    // Fields are tried first, and a name AssignFieldText refuses goes on to the plot texts. Field
    // assignments are also recorded in their order, because WithParameterSet replaces all texts by
    // those of the saved set and must then apply the assignments again.
    for (const auto& [name, text] : options->assignments) {
        if (AssignFieldText(request.texts, name, text))
            request.fieldArguments.emplace_back(name, text);
        else
            AssignPlotText(request, name, text);
    }

    // Reading a spectrum computes nothing, so any other argument would be ignored without a word.
    if (request.readFile && !request.help && arguments.size() != 2) {
        // The two arguments allowed are --read and its FILE. With --help the count does not
        // matter.
        result.error = "--read FILE takes no other arguments";
        return result;
    }

    // The plot is built in a local object and moved into the request only after its checks, so a
    // half-filled one never gets there.
    if (options->plotFile) {
        PlotRequest plot;
        if (!ParsePlotRequest(*options->plotFile, options->size, plot, result.error))
            return result;
        if (request.boxes.printParams && plot.format != PlotFormat::Pdf) {
            result.error = "--print-params applies to a PDF plot";
            return result;
        }
        request.plot = std::move(plot);
    } else if (options->size || request.boxes.normalise || request.boxes.printParams) {
        // These options have an effect only on a plot. When several are given without --plot, the
        // message names just the first in this order: --size, --normalise, --print-params.
        result.error = std::string(options->size             ? "--size"
                                   : request.boxes.normalise ? "--normalise"
                                                             : "--print-params") +
                       " needs --plot";
        return result;
    }
    // The box for the diagnostic files follows --out alone, whatever the copied boxes held.
    // WithParameterSet and ParameterSetOfRequest keep the same rule.
    request.boxes.specDump = request.outDir.has_value();
    result.request = std::move(request);
    return result;
}

} // namespace velq
