#pragma once
// velq-batch --series: a variable-temperature series fitted from the command line (fit/Series.h).
//
//     velq-batch --series LIST [--shared NAMES] [--vary NAMES] [--eyring] [--range LO:HI ...]
//                [--params FILE] [NAME=TEXT ...] [--coalescence KELVIN]
//                [--start-dH KJ_PER_MOL] [--start-dS J_PER_MOL_K] [--max-iterations N]
//                [--save-series OUT.tsv] [--plot OUT.pdf]
//
// - LIST: one spectrum per line, "file [temperature] [NAME=NUMBER ...]" (files/SeriesList.h): the
//   temperature in K, or in degrees Celsius with C after it; without one, the file's own
//   (##TEMPERATURE, ##$TE). NAME=NUMBER gives that spectrum's own start or fixed value (RT=0.02).
//   Relative file names are relative to LIST's folder. A list the window saved keeps its study (the
//   roles and bounds, the Eyring choice, the ranges, Tc and the start set); the options below
//   replace what they name of it: --shared, --vary and --eyring the roles and the Eyring choice
//   together, --range the ranges, --params the start set.
// - --shared NAMES: comma-separated parameters with one value for the whole series (AJB,DELTA,DV);
//   --vary NAMES: parameters fitted per spectrum (RT,FA); each NAME or NAME:LO:HI with either bound
//   empty, as --fit takes them; both may be repeated. Without either (and without a study), AJB and
//   DELTA are shared and RT is fitted per spectrum (no RT with --eyring). RT fitted per spectrum has
//   the lower bound 0 unless one is given.
// - --eyring: RT at each temperature from dH and dS, which are fitted instead (RT then in neither
//   list). They start from --start-dH and --start-dS, else from the straight line through the start
//   rates 1/RT of the spectra.
// - --range LO:HI: fit only the points from LO to HI Hz (repeatable; all points without it).
// - --params FILE, NAME=TEXT: the start parameters and the observation, as velq-batch reads them
//   (NAME=TEXT with the locale's decimal separator, over the set's texts).
// The options are read by the table of CommandLine.h, as those of --fit and of the Calculate.
// - --coalescence KELVIN: dG is reported at that temperature too; without it at the temperature
//   where k = pi |DELTA| / sqrt 2 by the fitted activation parameters, when DELTA is one for the series.
// - --save-series OUT.tsv: tab-separated text, "." decimals (the shortest texts that read back to
//   the same doubles, "nan" for an error that is not known): a header line and one line per spectrum
//       file  temperature_K  k_per_s  k_error  NAME  NAME_error ...  scale  scale_error  baseline  baseline_error
//   (NAME for each per-spectrum parameter), a blank line, then "name<TAB>value<TAB>standard error"
//   lines: dH_kJ_per_mol, dS_J_per_mol_K, dG298_kJ_per_mol, then Tc_K and dGc_kJ_per_mol when there
//   is a coalescence temperature, then each shared parameter by its name.
// - --plot OUT.pdf: the Eyring plot on page 1 (left out, with a note on the next page, when the series
//   has no rates, as with RT held fixed), then one page per spectrum with its measured, fitted and
//   residual curves, drawn by velq-plot-export (batch/PlotHandOver.h). --plot OUT.png: the first of
//   these pages, the Eyring plot, on a 1024 by 768 image.
//
// Standard output gets the table of temperatures, rates k with their errors and the per-spectrum
// parameters, then the shared parameters, dH, dS, dG(298.15 K) and dG at coalescence with their
// errors, and the fit's statistics; numbers with "." whatever the locale. Messages go to standard
// error.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/CommandLine.h"
#include "batch/ReportJson.h"
#include "fit/Fit.h"
#include "fit/Series.h"
#include "fit/SeriesTable.h" // SeriesTableText, the text of --save-series

namespace velq {

inline constexpr const char* kSeriesOption = "--series";

// The exit statuses, those of velq-batch --fit.
enum SeriesExitStatus {
    kSeriesConverged = 0,
    kSeriesError = 1,        // the fit could not start, or a file could not be read or written
    kSeriesUsageError = 2,   // the command line is wrong
    kSeriesNotConverged = 4, // the results of the last iteration are printed and written
};

struct SeriesCommandRequest {
    bool help = false;
    std::string listFile;
    std::vector<VariedParameter> shared;      // --shared
    std::vector<VariedParameter> perSpectrum; // --vary
    bool rolesGiven = false; // --shared or --vary was given; without, shared and perSpectrum hold the defaults
    bool eyring = false;
    std::vector<FrequencyRange> ranges;
    std::optional<std::string> paramsFile;
    std::vector<std::pair<std::string, std::string>> fieldArguments; // NAME=TEXT in the order given
    std::optional<double> coalescenceTemperature;                    // K
    std::optional<double> startEnthalpy;                             // kJ/mol as typed
    std::optional<double> startEntropy;                              // J/(mol K)
    int maxIterations = FitControl{}.maxIterations;
    Derivatives derivatives = FitControl{}.derivatives; // --derivatives
    std::optional<std::string> saveSeriesFile;
    std::optional<std::string> plotFile;
    std::optional<std::string> jsonFile;    // --json: the report as JSON
    std::optional<double> temperatureError; // --temperature-error, K
};

using SeriesParseResult = ParseResult<SeriesCommandRequest>;

// The arguments after the program name, starting with "--series". Reads no file. A usage error is
// anything the command line alone shows to be wrong (ReadCommandLine): an unknown or repeated option,
// an unknown name, a name that cannot be fitted, shared and per spectrum at once, or twice; RT in a
// list with --eyring; a bound, range, temperature or start value that is not a number ("." decimals);
// nothing to fit.
SeriesParseResult ParseSeriesArguments(const std::vector<std::string>& arguments);

extern const char* const kSeriesUsage;

// The series the command asks for: the list's spectra and its study where it keeps one (as the
// window saved it), with what the command line says over it, the start values as Calculate reads
// them. Reads the list, its spectra and --params: throws VelqError.
SeriesRequest SeriesRequestOf(const SeriesCommandRequest& command, char separator);

// What the JSON report says the series was asked: the list and each spectrum with their digests,
// the parameter texts given, the roles, ranges and choices.
ReportInputs SeriesReportInputs(const SeriesCommandRequest& command, const SeriesResult& result);

// The report on standard output, for the series of listFile.
std::string SeriesReportText(const SeriesResult& result, const std::string& listFile);

// velq-batch --series: parses the arguments (after the program name, starting with "--series"),
// reads the start parameters and the list with its spectra, fits the series, prints the report to
// standard output and writes the files asked for; messages and warnings go to standard error.
// decimalSeparator is the locale's, for the NAME=TEXT texts and the parameter set. Returns
// kSeriesConverged, kSeriesNotConverged, kSeriesError or kSeriesUsageError (the usage printed; --help
// prints it on standard output and returns kSeriesConverged). plotExportProgram draws --plot
// (velq-batch stays free of Qt); without it --plot is an error.
int RunSeriesCommand(const std::vector<std::string>& arguments, char decimalSeparator,
                     const std::string& plotExportProgram = "");

} // namespace velq
