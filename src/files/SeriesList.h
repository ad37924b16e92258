#pragma once
// A series list: the spectra of a variable-temperature study, one a line with its temperature and
// values of its own, and, as the window saves it, how the study is fitted, so that it can be opened
// again where it was left.
//
//     VELQ series list 2
//     # file              temperature   own values (optional)
//     "vt/ab-250.dx"      250  +-0.5    RT=0.3
//     "vt/ab 260.dx"      -13.15C
//     "vt/ab-270.jdx"                   # the temperature of the file's ##TEMPERATURE or ##$TE
//     parameter  AJB    shared
//     parameter  RT     per-spectrum  0  -
//     range      -40:-5
//     eyring     no
//     coalescence 292.5
//     set        DECIMAL=.
//     set        AJB=0.5
//     ...
//
// Spectrum lines:
// - Fields are separated by blanks or tabs. A file name with blanks, tabs, '#', quotes or line
//   breaks is written in double quotes, where a double quote of the name is written twice ("a""b"
//   is a"b) and everything else, line breaks too, stands for itself; VELQ quotes every name it
//   writes. A relative name is relative to the list's folder.
// - The temperature is in kelvin, or in degrees Celsius with a "C" after it (with or without a
//   blank); "K" may follow a kelvin value. Its standard uncertainty in kelvin may follow in a field
//   of its own, "+-0.5" (or "\u00b10.5"). Own values are NAME=NUMBER (the start of a per-spectrum
//   unknown, or a fixed parameter that differs for this spectrum). Numbers take '.' or ',' as the
//   decimal mark.
// - '#' starts a comment where a field could start; blank lines are skipped; a CR before the LF is
//   accepted.
//
// A list whose first line is "VELQ series list 2" also keeps the study, in lines that start with a
// keyword (a file of that name is then written in quotes):
// - parameter NAME ROLE LOWER UPPER: the role of one of the 17 parameters, fixed, shared or
//   per-spectrum, with its bounds ("-" for none); a parameter not named is fixed without bounds;
// - range LO:HI: a fit range in Hz (one line each; none, every point is fitted);
// - eyring yes|no: RT from the Eyring form, dH and dS fitted;
// - coalescence KELVIN: where dG is reported besides 298.15 K (none: estimated from the fit);
// - set NAME=TEXT: one line of the parameter set (ParameterSet.h) the study starts from, the main
//   window's fields as typed.
// A list without that first line is a list of spectra only (the format of version 1).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/ParameterSet.h"

namespace velq {

inline constexpr std::string_view kSeriesListFirstLine = "VELQ series list 2";
// A list far longer than any series, refused before it is read.
inline constexpr std::size_t kMaxSeriesListBytes = 1 << 20;

// One spectrum line.
struct SeriesListEntry {
    std::string file; // as written
    std::string path; // to open: file, relative to the list's folder
    std::size_t line = 0;
    std::optional<double> temperature; // K
    std::vector<std::pair<std::string, double>> own;
    std::optional<double> temperatureError; // K, the standard uncertainty: "+-0.5" after the temperature
};

// How a parameter takes part in the fit of a series.
enum class SeriesRole { Fixed, Shared, PerSpectrum };

struct SeriesParameterChoice {
    std::string name; // "RT"
    SeriesRole role = SeriesRole::Fixed;
    std::optional<double> lower;
    std::optional<double> upper;
};

// Everything besides the spectra that a study needs to be fitted again as it was.
struct SeriesStudy {
    std::vector<SeriesParameterChoice> parameters; // in the order written
    std::vector<std::pair<double, double>> ranges; // Hz, (low, high) as given, either end first
    bool eyring = false;
    std::optional<double> coalescenceTemperature; // K
    // The start parameters, observation and plot texts; none: the window's fields as they are.
    std::optional<ParameterSet> start;
};

struct SeriesList {
    std::vector<SeriesListEntry> entries;
    std::optional<SeriesStudy> study; // none for a list of spectra only
};

// A temperature as a list gives it, in kelvin: a number in kelvin, or in degrees Celsius with "C" after
// it ("26.85C", "26.85 C"); "K" may follow a kelvin value; '.' or ',' as the decimal mark. None for a
// text that is not one. The window's series table takes its temperatures by the same rule.
std::optional<double> ParseSeriesTemperature(std::string_view text);
// What such a temperature is, for the messages that refuse one.
inline constexpr std::string_view kSeriesTemperatureForm = "a number in kelvin, or in degrees Celsius with C after it";

// "fixed", "shared", "per-spectrum": the words of the list.
const char* SeriesRoleWord(SeriesRole role);

// The list's entries and study; folder is the list's folder ("" for the current one) and
// localeSeparator the reader's, to which the set's number texts are converted. Throws
// FileFormatError naming the list and the line: an unclosed quote, a temperature that is not a
// number, a value that is not NAME=NUMBER, a list without any spectrum; in the study, an unknown
// keyword or parameter, a parameter named twice, a role, bound, range, Eyring choice or coalescence
// temperature that is not one, or a set line the parameter set refuses.
SeriesList ParseSeriesList(std::string_view content, const std::string& listName, const std::string& folder,
                           char localeSeparator);

// ReadRegularFile (at most kMaxSeriesListBytes) and ParseSeriesList, relative names taken from the
// list's folder: throws FileAccessError or FileFormatError.
SeriesList ReadSeriesList(const std::string& path, char localeSeparator);

// The list's text: the first line of version 2 and the study when there is one, the entries' files
// as written (each in quotes), their temperatures and own values as the shortest texts that read
// back to the same doubles. Throws std::invalid_argument for a set whose separator is neither '.'
// nor ','.
std::string SeriesListText(const SeriesList& list);

// SeriesListText written with WriteFileAtomically: throws FileAccessError.
void WriteSeriesList(const std::string& path, const SeriesList& list);

} // namespace velq
