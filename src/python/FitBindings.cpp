// velq.fit and velq.FitResult, velq.fit_series and velq.SeriesResult: the fits of velq-batch --fit and
// --series, with the same requests, results, reports and JSON.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/CommandLine.h"
#include "batch/FitRun.h"
#include "batch/ReportJson.h"
#include "batch/SeriesCommand.h"
#include "files/MeasuredSpectrum.h"
#include "files/ParameterSet.h"
#include "files/SeriesList.h"
#include "fit/Fit.h"
#include "fit/Series.h"
#include "python/Bindings.h"
#include "python/ModelCall.h"
#include "python/ParameterNames.h"
#include "python/Spectrum.h"
#include "text/NumberText.h"

namespace velq::python {

namespace py = pybind11;

namespace {

// Numbers given in Python become field texts with a point, and these texts are read back with the
// same separator whatever the locale.
constexpr char kDecimalSeparator = '.';
// Marks numbers that were not computed, so that arrays keep their full shape instead of leaving
// entries out.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A fit's result with what it was asked, for its report and its JSON.
struct PythonFitResult {
    FitResult result;
    // The start values as numbers, after the texts were read. The request they come from is gone
    // when report() or to_json() is called, so they are kept here.
    SimulationParameters start;
    std::string measuredName; // as the report names it
    ReportInputs inputs;
};

// Like PythonFitResult, but without start values: the series report is made from the result and
// the list's name.
struct PythonSeriesResult {
    SeriesResult result;
    // The path of the list file, or "the given spectra" when the entries came from Python.
    std::string listName;
    ReportInputs inputs;
};

// A measured spectrum from a velq.Spectrum, a path, or a pair (frequencies, intensities); its name for
// the report, empty for arrays.
MeasuredSpectrum SpectrumOf(py::handle given, const char* function, std::string& name)
{
    // The three forms are told apart by type, and whatever is neither a Spectrum nor a tuple or
    // list is taken for a path. A two-row numpy array is thus not read as a pair; it has to be
    // given as (a[0], a[1]).
    if (py::isinstance<Spectrum>(given)) {
        const MeasuredSpectrum& measured = given.cast<const Spectrum&>().measured;
        name = measured.meta.sourceFile;
        // Returned as a copy, so the fit does not depend on the Python object staying alive.
        return measured;
    }
    if (py::isinstance<py::tuple>(given) || py::isinstance<py::list>(given)) {
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(given);
        if (py::len(pair) != 2 && py::len(pair) != 3)
            throw py::value_error(std::string(function) +
                                  "(): a spectrum as a sequence is (frequencies, intensities) or (frequencies, "
                                  "intensities, standard deviations)");
        MeasuredSpectrum measured;
        // The numbers are copied out of Python one by one, so lists and numpy arrays both work,
        // and later changes to them do not reach the fit.
        measured.frequency = py::cast<std::vector<double>>(pair[0]);
        measured.intensity = py::cast<std::vector<double>>(pair[1]);
        if (py::len(pair) == 3)
            measured.sigma = py::cast<std::vector<double>>(pair[2]);
        // An empty sigma means no standard deviations, so its length counts only when it has
        // entries: 100 frequencies with 100 intensities and 99 deviations are refused. The later
        // code indexes all three by the same i and relies on this.
        if (measured.frequency.size() != measured.intensity.size() ||
            (!measured.sigma.empty() && measured.sigma.size() != measured.frequency.size()))
            throw py::value_error(std::string(function) + "(): the arrays of the spectrum differ in length");
        // The callers put a description of their own in place of the empty name.
        name.clear();
        return measured;
    }
    // name is set before the file is read, so the report names the path as the caller gave it.
    name = PathFromPython(given);
    return CallModel([&] { return ReadMeasuredSpectrum(name); });
}

// The number of a keyword argument as a field text: the shortest text that reads back to it.
std::string NumberText(py::handle value)
{
    // 0.1 becomes "0.1", not the long decimal expansion of the stored double, and reading that
    // text gives the same double again. An int is converted to double first.
    return FormatShortest(py::cast<double>(value));
}

// The start set: the window's defaults, or the set of `params` (a path, or a dict as read_parameters
// gives), with the entries of `start` over it (str texts as typed, numbers, bool boxes).
ParameterSet StartSetOf(py::handle params, py::handle start, const char* function,
                        std::optional<std::string>& paramsPath)
{
    ParameterSet set = DefaultParameterSet(kDecimalSeparator);
    // Writes the entries of one dict over the set. It is used for params and then for start, so
    // both accept the same names and the same kinds of value.
    auto assign = [&](py::handle entries) {
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(entries)) {
            if (!py::isinstance<py::str>(key))
                throw py::type_error(std::string(function) + "(): the names of the start values must be str");
            const std::string name = py::cast<std::string>(key);
            // In Python bool is a subclass of int, so it must be ruled out first; otherwise True
            // for a box would be turned into a number's text.
            const bool number = !py::isinstance<py::bool_>(value) &&
                                (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value));
            // Numbers are passed on as texts because a set holds texts. A str goes through exactly
            // as typed and a bool stays a bool for the boxes.
            const py::object text =
                number ? py::object(py::str(NumberText(value))) : py::reinterpret_borrow<py::object>(value);
            if (!AssignParameterSetEntry(set, name, text, function))
                throw py::value_error(std::string(function) + "(): '" + name +
                                      "' is not a name of a parameter set; the names are " + kParameterSetNamesText);
        }
    };
    // A dict is laid over the defaults, while a path replaces the whole set with the file's. The
    // path is also handed back through paramsPath, which stays empty for a dict or None.
    if (py::isinstance<py::dict>(params)) {
        assign(params);
    } else if (!params.is_none()) {
        paramsPath = PathFromPython(params);
        set = CallModel([&] { return ReadParameterSet(*paramsPath, kDecimalSeparator); });
    }
    // Applied after params, so start wins: params={"RT": "1"} with start={"RT": 0.05} begins from
    // "0.05".
    if (!start.is_none()) {
        if (!py::isinstance<py::dict>(start))
            throw py::type_error(std::string(function) + "(): start must be a dict of names and values");
        assign(start);
    }
    return set;
}

// The varied parameters: a list of names or one str of names separated by commas, with bounds from
// a dict of name: (low, high), None for an open end.
std::vector<VariedParameter> VariedOf(py::handle names, py::handle bounds, const char* function, const char* what)
{
    // Order is kept: the varied parameters come out in the order the caller named them. Names are
    // not compared with the parameter table here.
    std::vector<VariedParameter> varied;
    if (names.is_none())
        return varied;
    std::vector<std::string> list;
    // A str has to be handled before the general case, because iterating over "RT" would give the
    // names "R" and "T".
    if (py::isinstance<py::str>(names)) {
        std::string text = py::cast<std::string>(names);
        // For "RT,DELTA" (8 characters) start is 0, then 3, then 9, which ends the loop, and the
        // pieces are "RT" and "DELTA". Blanks are not trimmed and stay part of a name.
        for (std::size_t start = 0; start <= text.size();) {
            // Without a further comma find returns npos, and min turns that into the end of the
            // text, so the last name needs no case of its own.
            const std::size_t comma = std::min(text.find(',', start), text.size());
            // Skips empty pieces, so "RT,,AJB" and a trailing comma add no nameless parameter.
            if (comma > start)
                list.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
    } else {
        // Accepts whatever Python can iterate over, such as a list, a tuple or a generator of
        // names.
        for (const py::handle name : py::iter(names))
            list.push_back(py::cast<std::string>(name));
    }
    // Both bounds start unset; the loop below fills in the ends that bounds gives.
    for (const std::string& name : list)
        varied.push_back({name, std::nullopt, std::nullopt});
    if (bounds.is_none())
        return varied;
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(bounds)) {
        const std::string name = py::cast<std::string>(key);
        auto at = std::find_if(varied.begin(), varied.end(), [&](const VariedParameter& v) { return v.name == name; });
        // Not an error at this point: fit_series calls this twice with the same bounds, once per
        // list. With DELTA shared and RT per spectrum, bounds for RT are skipped in the first call
        // and used in the second. CheckBoundsNamed afterwards refuses a name that neither list
        // has.
        if (at == varied.end())
            continue; // the bounds of a parameter another list varies
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
        if (py::len(pair) != 2)
            throw py::value_error(std::string(function) + "(): the bounds of " + name + " are (low, high)");
        // None leaves the end unset, so (0, None) sets the lower bound to 0 and no upper one. An
        // explicit 0 is thus different from None.
        if (!pair[0].is_none())
            at->lower = py::cast<double>(pair[0]);
        if (!pair[1].is_none())
            at->upper = py::cast<double>(pair[1]);
    }
    (void)what;
    return varied;
}

// Every name of bounds must be varied by one of the lists.
void CheckBoundsNamed(py::handle bounds, const std::vector<std::vector<VariedParameter>*>& lists, const char* function)
{
    // Takes all the lists at once, which VariedOf cannot do since it sees one list per call.
    // Without this check a misspelt name in bounds would be dropped in silence and the fit would
    // run without the bound.
    if (bounds.is_none())
        return;
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(bounds)) {
        const std::string name = py::cast<std::string>(key);
        bool found = false;
        for (const std::vector<VariedParameter>* list : lists)
            for (const VariedParameter& v : *list)
                found = found || v.name == name;
        if (!found)
            throw py::value_error(std::string(function) + "(): bounds for " + name + ", which is not varied");
    }
}

std::vector<FrequencyRange> RangesOf(py::handle ranges)
{
    // None gives an empty list, the same as no ranges on the command line.
    std::vector<FrequencyRange> list;
    if (ranges.is_none())
        return list;
    for (const py::handle range : py::iter(ranges)) {
        // Each range must have exactly two numbers or the cast fails. The order of the two is not
        // checked here.
        const auto pair = py::cast<std::pair<double, double>>(range);
        list.push_back({pair.first, pair.second});
    }
    return list;
}

// errors=: "auto", "covariance", "profile" or "montecarlo:N", as velq-batch --errors takes them.
void ErrorsOf(const std::string& text, FitCommandRequest& request)
{
    // Answered directly, leaving request.replicas at its default; the other methods go through the
    // command line's reader.
    if (text == "auto" || text == "automatic") {
        request.errors = ErrorMethod::Automatic;
        return;
    }
    std::string error;
    // Runs the text through velq-batch's own option reader, so that "montecarlo:N" follows the
    // same syntax and limits in both places. The reader's message is not passed on; the ValueError
    // below lists the Python spellings instead.
    const std::optional<CommandOptions> read = ReadCommandLine(BatchCommand::Fit, {"--errors", text}, error);
    if (!read || !read->errors)
        throw py::value_error("fit(): errors must be \"auto\", \"covariance\", \"profile\" or \"montecarlo:N\", not '" +
                              text + "'");
    request.errors = *read->errors;
    request.replicas = read->replicas;
}

// The member pointer chooses the field, so one function serves both values and errors. The array
// is in the order of names and is a new copy at each access.
py::array_t<double> Column(const std::vector<FittedValue>& values, double FittedValue::*member)
{
    std::vector<double> column;
    for (const FittedValue& value : values)
        column.push_back(value.*member);
    return ArrayOwning(std::move(column));
}

// The intervals as an n by 2 array: an open end is -inf or +inf, an interval that was not computed nan.
py::array_t<double> Intervals(const std::vector<FittedValue>& values, ValueInterval FittedValue::*member)
{
    // Filled row by row, low then high: two values give low0, high0, low1, high1, which the shape
    // (2, 2) turns into one row per value.
    std::vector<double> ends;
    for (const FittedValue& value : values) {
        const ValueInterval& interval = value.*member;
        // Availability is tested first, because an interval that was never computed has no ends
        // either and would otherwise come out as -inf to +inf, a claim that the value is
        // undetermined.
        ends.push_back(!value.intervalsAvailable ? kNotANumber : interval.low ? *interval.low : -kInfinity);
        ends.push_back(!value.intervalsAvailable ? kNotANumber : interval.high ? *interval.high : kInfinity);
    }
    return ArrayOwning(std::move(ends), {static_cast<py::ssize_t>(values.size()), 2});
}

py::list Names(const std::vector<FittedValue>& values)
{
    py::list names;
    for (const FittedValue& value : values)
        names.append(value.name);
    return names;
}

// Shared by the single fit and the series: both results can be passed as a FitSummary, so a key
// added here appears in both statistics dicts.
py::dict StatisticsOf(const FitSummary& summary)
{
    py::dict statistics;
    statistics["points"] = summary.usedPoints;
    statistics["fitted_values"] = summary.fittedValues;
    statistics["noise"] = summary.noise;
    statistics["noise_source"] = summary.noiseSource;
    statistics["chi_square"] = summary.chiSquare;
    statistics["reduced_chi_square"] = summary.reducedChiSquare;
    statistics["aic"] = summary.aic;
    statistics["bic"] = summary.bic;
    statistics["rms_residual"] = summary.rmsResidual;
    statistics["residual_autocorrelation"] = summary.residualAutocorrelation;
    statistics["residual_runs"] = summary.runs;
    statistics["expected_runs"] = summary.expectedRuns;
    statistics["runs_deviation"] = summary.runsDeviation;
    statistics["iterations"] = summary.iterations;
    statistics["rejected_steps"] = summary.rejectedSteps;
    statistics["error_method"] = ErrorMethodText(summary.errorMethod);
    return statistics;
}

// Works in two stages. First the Python arguments are checked and copied into a FitCommandRequest,
// a parameter set and a measured spectrum, the same inputs velq-batch --fit uses; then one
// CallModel runs the fit on that C++ data. Argument errors are thus raised before any fitting
// starts.
std::shared_ptr<PythonFitResult> Fit(py::handle spectrum, py::handle vary, py::handle start, py::handle bounds,
                                     py::handle ranges, int starts, const std::string& errors, py::handle seed,
                                     py::handle noiseRange, py::handle select, int maxIterations, py::handle params)
{
    constexpr const char* function = "fit";
    FitCommandRequest request;
    request.varied = VariedOf(vary, bounds, function, "vary");
    // Covers vary=None, an empty list and a str with nothing but commas.
    if (request.varied.empty())
        throw py::value_error("fit(): vary names no parameter to fit");
    CheckBoundsNamed(bounds, {&request.varied}, function);
    request.ranges = RangesOf(ranges);
    // Checked here because the request is filled directly and does not pass through the command
    // line's reader, as errors does.
    if (starts < 1 || starts > kMostStarts)
        throw py::value_error("fit(): starts must be from 1 to " + std::to_string(kMostStarts));
    request.starts = starts;
    ErrorsOf(errors, request);
    // Without a seed the request keeps its default. The type is unsigned with 64 bits, so a
    // negative or larger int is refused by the cast.
    if (!seed.is_none())
        request.seed = py::cast<std::uint64_t>(seed);
    if (!noiseRange.is_none()) {
        const auto pair = py::cast<std::pair<double, double>>(noiseRange);
        request.noiseRange = FrequencyRange{pair.first, pair.second};
    }
    if (maxIterations < 1)
        throw py::value_error("fit(): max_iterations must be 1 or more");
    request.maxIterations = maxIterations;
    ParameterSet set = StartSetOf(params, start, function, request.paramsFile);
    // Comes after the set has been put together, so that select acts on the boxes that params and
    // start have left.
    SelectObservation(select, set.boxes, function);
    std::string name;
    // Reads a file if the caller gave a path. This has a model call of its own and so must stay
    // outside the one below.
    const MeasuredSpectrum measured = SpectrumOf(spectrum, function, name);
    request.measuredFile = name;
    auto result = std::make_shared<PythonFitResult>();
    // Arrays have no name, so the report gets this phrase, while request.measuredFile stays empty
    // for them.
    result->measuredName = name.empty() ? "the given spectrum" : name;
    // The lock is released in here, so the lambda must not touch a Python object; all it uses are
    // the C++ copies made above. An exception leaves the function before result is returned, so
    // Python never sees a half-filled one.
    CallModel([&] {
        const FitRequest fit = FitRequestOf(request, set, measured, kDecimalSeparator);
        result->result = FitSpectrum(fit);
        result->start = fit.start;
        result->inputs = FitReportInputs(request, set);
    });
    return result;
}

// A series' spectra from the entries: (spectrum or path, temperature K) pairs, optionally with a dict
// of the spectrum's own values as a third item.
std::vector<SeriesSpectrum> SeriesSpectraOf(py::handle entries)
{
    // Copies the Python entries into the form the series fit takes, reading files as it meets
    // paths. An error in a later entry throws away the spectra read so far.
    std::vector<SeriesSpectrum> spectra;
    std::size_t index = 0;
    for (const py::handle entry : py::iter(entries)) {
        const py::sequence items = py::reinterpret_borrow<py::sequence>(entry);
        if (py::len(items) < 2 || py::len(items) > 3)
            throw py::value_error(
                "fit_series(): each entry is (spectrum, temperature_K) or (spectrum, temperature_K, own)");
        SeriesSpectrum spectrum;
        std::string name;
        const MeasuredSpectrum measured = SpectrumOf(items[0], "fit_series", name);
        // Spectra from arrays are named by their place among all the entries, counted from 1:
        // arrays given after one path are "spectrum 2".
        spectrum.name = name.empty() ? "spectrum " + std::to_string(index + 1) : name;
        spectrum.temperature = py::cast<double>(items[1]);
        // Shown by the result as temperature_sources; here the temperature came from the caller,
        // even when the spectrum's own file states one.
        spectrum.temperatureSource = "the entries";
        // Gathers the three parallel vectors into one record per point. A spectrum without
        // standard deviations gets 0 for each, so 0 stands for "none given".
        for (std::size_t i = 0; i < measured.frequency.size(); ++i)
            spectrum.measured.push_back(
                {measured.frequency[i], measured.intensity[i], measured.sigma.empty() ? 0 : measured.sigma[i]});
        // The optional third item holds start values for this spectrum alone. They are numbers,
        // not field texts, and their names are not checked here.
        if (py::len(items) == 3)
            for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(items[2]))
                spectrum.own.emplace_back(py::cast<std::string>(key), py::cast<double>(value));
        // The reading's warnings travel with the spectrum, since measured itself ends with this
        // pass of the loop.
        spectrum.warnings = measured.warnings;
        spectra.push_back(std::move(spectrum));
        ++index;
    }
    return spectra;
}

// Serves two kinds of input. A path to a list file is turned into a request by the code velq-batch
// --series uses; entries given in Python are turned into one here. The command is filled for both,
// because the report's inputs are made from it.
std::shared_ptr<PythonSeriesResult> FitSeriesOf(py::handle entries, py::handle shared, py::handle perSpectrum,
                                                bool eyring, py::handle start, py::handle bounds, py::handle ranges,
                                                py::handle coalescence, double temperatureError, py::handle startDH,
                                                py::handle startDS, int maxIterations, py::handle select,
                                                py::handle params)
{
    constexpr const char* function = "fit_series";
    SeriesCommandRequest command;
    command.shared = VariedOf(shared, bounds, function, "shared");
    command.perSpectrum = VariedOf(perSpectrum, bounds, function, "per_spectrum");
    CheckBoundsNamed(bounds, {&command.shared, &command.perSpectrum}, function);
    // Remembers whether the caller chose the roles, before the defaults below fill the lists and
    // make that impossible to tell.
    command.rolesGiven = !command.shared.empty() || !command.perSpectrum.empty();
    if (!command.rolesGiven) {
        // The defaults apply when neither list was given. Naming one list switches them off for
        // both: shared=["DELTA"] alone leaves per_spectrum empty. In the Eyring form RT is left
        // out, because the rates then follow from dH and dS.
        command.shared = {{"AJB", std::nullopt, std::nullopt}, {"DELTA", std::nullopt, std::nullopt}};
        if (!eyring)
            command.perSpectrum = {{"RT", std::nullopt, std::nullopt}};
    }
    command.eyring = eyring;
    command.ranges = RangesOf(ranges);
    // Left unset when None, as are the two start values below, so that the fit can tell "not
    // given" from a number.
    if (!coalescence.is_none())
        command.coalescenceTemperature = py::cast<double>(coalescence);
    if (!startDH.is_none())
        command.startEnthalpy = py::cast<double>(startDH);
    if (!startDS.is_none())
        command.startEntropy = py::cast<double>(startDS);
    if (maxIterations < 1)
        throw py::value_error("fit_series(): max_iterations must be 1 or more");
    command.maxIterations = maxIterations;
    command.temperatureError = temperatureError;
    // params comes first and start over it, as for fit; a path given as params is also noted in
    // the command.
    ParameterSet set = StartSetOf(params, start, function, command.paramsFile);
    SelectObservation(select, set.boxes, function);
    // The texts given here, which a list's saved study takes over its own start set, as velq-batch's
    // NAME=TEXT.
    for (const py::handle given : {params, start})
        if (py::isinstance<py::dict>(given))
            for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(given)) {
                // Collects the names given as dicts with the text the finished set holds. A name
                // in both params and start is added twice, but each time with the same final text,
                // so the order does no harm. Settings, plot texts and boxes match no row of
                // kParameterTable and are passed over.
                const std::string name = py::cast<std::string>(key);
                for (const ParameterInfo& info : kParameterTable)
                    if (name == info.name)
                        command.fieldArguments.emplace_back(name, set.texts[info.id]);
            }

    auto result = std::make_shared<PythonSeriesResult>();
    // A str or an object with __fspath__, such as pathlib.Path, is the list file. The str test
    // must come before the iteration over entries, since a str can be iterated too.
    const bool fromList = py::isinstance<py::str>(entries) || py::hasattr(entries, "__fspath__");
    std::vector<SeriesSpectrum> spectra;
    if (fromList) {
        command.listFile = PathFromPython(entries);
        result->listName = command.listFile;
    } else {
        // Done before the model call, because the entries are Python objects and because reading a
        // path makes a model call of its own.
        spectra = SeriesSpectraOf(entries);
        result->listName = "the given spectra";
    }
    CallModel([&] {
        SeriesRequest request;
        if (fromList) {
            // The command carries all that the caller gave, so the list file's own statements and
            // the arguments are brought together in one place.
            request = SeriesRequestOf(command, kDecimalSeparator);
            // The boxes come from the list's request unless the caller asked for components;
            // replacing them without this test would discard that choice with the defaults of set.
            if (!select.is_none())
                request.boxes = set.boxes;
        } else {
            // Moved, not copied: the spectra are not needed here again.
            request.spectra = std::move(spectra);
            request.shared = command.shared;
            request.perSpectrum = command.perSpectrum;
            request.eyring = eyring;
            request.ranges = command.ranges;
            request.coalescenceTemperature = command.coalescenceTemperature;
            // The command holds kJ/mol and the request J/mol, so start_dH=50 becomes 50000. The
            // entropy is in J/(mol K) on both sides and is passed on unchanged.
            if (command.startEnthalpy)
                request.startEnthalpy = *command.startEnthalpy * 1000;
            request.startEntropy = command.startEntropy;
            request.control.maxIterations = maxIterations;
            request.temperatureError = temperatureError;
            request.decimalSeparator = kDecimalSeparator;
            request.boxes = set.boxes;
            // SpecDump may be on in the set; it is switched off for the many model runs of a fit.
            request.boxes.specDump = false;
            const ModelFloatingPointScope modelEnvironment;
            // Floating-point status flags stay set until they are cleared, so flags left by
            // earlier arithmetic are removed before the fields are read.
            ClearFloatingPointFlags();
            // Filled by ReadParameterFields along with the parameters and then dropped; the fit
            // has no plot.
            PlotSettings settings;
            ReadParameterFields(request.start, settings, set.texts, kDecimalSeparator);
        }
        result->result = FitSeries(request);
        // Needs the finished result as well as the command, so it comes after the fit.
        result->inputs = SeriesReportInputs(command, result->result);
        // Entries from Python may be arrays with no file behind them, so the JSON's inputs list no
        // files for them.
        if (!fromList)
            result->inputs.files.clear();
    });
    return result;
}

// The signature in this text is written by hand. The real defaults of starts and max_iterations
// are kDefaultStarts and FitControl's, set in BindFits, so a change of either has to be repeated
// here.
constexpr const char* kFitDoc =
    R"doc(fit(spectrum, vary, *, start=None, bounds=None, ranges=None, starts=5, errors="auto", seed=None,
    noise_range=None, select=None, max_iterations=50, params=None) -> FitResult

Fits the model to a measured spectrum as velq-batch --fit does: measured ~ scale * model + baseline,
the scale and baseline in closed form, the varied parameters within their physical domains (RT, DV,
RFF, FA, QA, DIPOLE >= 0; COREL and ASYM from -1 to 1) unless bounds say otherwise.

spectrum        a velq.Spectrum, a path (any file read_spectrum reads), or (frequencies_Hz, intensities)
                or (frequencies_Hz, intensities, standard_deviations): points with standard deviations
                of their own (also a third column of a two-column file) are weighted by them
vary            the parameters to fit: a list of names, or one str "RT,DELTA,AJB"; the fittable names
                are WO AJB DELTA RFF PHASE DV FA COREL ASYM RT QA RJQ DIPOLE
start           dict of start values over the window's defaults: numbers (Hz, s, nT, ... in the
                parameters' units), field texts as str, or boxes as bool
bounds          dict name: (low, high), None for an open end; replaces the physical domain's bound
ranges          list of (low_Hz, high_Hz): fit only the points inside them
starts          local fits from the most promising points of a search over RT (and DELTA, AJB around
                their starts); 1 fits from the start values only
errors          "auto" (profile intervals up to 4 varied parameters), "covariance", "profile" or
                "montecarlo:N" (N refits of the fitted curve with its residuals drawn again)
seed            int: the Monte Carlo draws' seed, to repeat a run
noise_range     (low_Hz, high_Hz) of a signal-free range: the noise the errors and chi-square assume
select          density-matrix components to observe, as calculate(select=...)
max_iterations  of each local fit
params          a parameter set (path, or dict as read_parameters gives) to start from

Releases the interpreter's lock while it fits, on VELQ_THREADS threads (every core without it).
Raises velq.Error (or a subclass) with the program's message, the file named where there is one.)doc";

// Describes the properties that BindFits defines. The dots in the list of statistics stand for
// further keys, among them local_fits and search_points.
constexpr const char* kFitResultDoc = R"doc(The result of velq.fit.

names         the fitted values' names: the varied parameters, then "scale" and "baseline"
values, errors                numpy arrays in the order of names (errors: standard errors, or the
                              Monte Carlo spread; nan where there are none)
intervals68, intervals95      numpy (n, 2): the ends of the 68 % and 95 % intervals; an open end is
                              -inf or +inf, an interval not computed nan
covariance, correlation       numpy (n, n)
statistics    dict: points, fitted_values, noise, noise_source, chi_square, reduced_chi_square, aic,
              bic, rms_residual, residual_runs, expected_runs, runs_deviation, iterations, ...
warnings      list of str: what the spectrum does not determine, values on bounds, residuals that are
              not noise
frequencies, measured, fitted, residual, used   numpy arrays of every measured point
parameters    dict of the 17 parameters at the fitted values
minima        list of dict: the distinct minima of the starts (values, cost, delta_chi_square)
converged, termination, iterations
value(name), error(name)      one value
report()      the text of velq-batch --fit;  to_json()  the object of velq-batch --fit --json)doc";

// As with fit, the defaults shown here are copies of those in BindFits. start_dH is in kJ/mol,
// unlike the dH of the result.
constexpr const char* kFitSeriesDoc =
    R"doc(fit_series(entries, *, shared=None, per_spectrum=None, eyring=False, start=None, bounds=None,
    ranges=None, coalescence=None, temperature_error=0, start_dH=None, start_dS=None, max_iterations=50,
    select=None, params=None) -> SeriesResult

Fits a variable-temperature series as velq-batch --series does: the shared parameters one value for
the series, the per-spectrum ones one each, every spectrum its own scale and baseline; the rates
k = 1/RT per spectrum and the weighted Eyring line, or with eyring=True dH and dS fitted directly.

entries         a series list file (path), or a list of (spectrum, temperature_K) pairs, each spectrum
                a velq.Spectrum, a path or (frequencies_Hz, intensities), with an optional third item:
                a dict of the spectrum's own start values ({"RT": 0.05})
shared          names with one value for the series (default AJB, DELTA)
per_spectrum    names fitted per spectrum (default RT, none with eyring=True)
start, bounds, ranges, select, max_iterations, params   as for fit()
coalescence     K: where dG is reported besides 298.15 K (default: where k = pi DELTA / sqrt 2)
temperature_error  K: the temperatures' standard uncertainty, carried into dH and dS
start_dH, start_dS  start values of the Eyring form, kJ/mol and J/(mol K)

Raises velq.Error (or a subclass) with the program's message, the list's line named where there is one.)doc";

// Units matter here: dH comes back in J/mol although start_dH is given in kJ/mol, so a result must
// be divided by 1000 before it is used as a start value.
constexpr const char* kSeriesResultDoc = R"doc(The result of velq.fit_series.

files, temperatures, temperature_sources   each spectrum's name, temperature (K) and where it came from
rates, rate_errors      numpy arrays: k (1/s) and its standard error at each temperature
per_spectrum            dict name: (values, errors) numpy arrays, the scale and baseline among them
shared                  dict name: (value, error)
activation              dict or None: dH and dH_error (J/mol), dS and dS_error (J/(mol K)),
                        dG298 and dG298_error, harmonic_mean_temperature, dG_harmonic_mean and its
                        error, Tc and Tc_error (K) and dG_Tc and dG_Tc_error where there is one,
                        correlation (of dH and dS)
statistics, warnings, converged, termination
report()      the text of velq-batch --series;  to_json()  the object of velq-batch --series --json)doc";

} // namespace

void BindFits(py::module_& module)
{
    // No constructor is bound; a FitResult comes from fit alone. The properties compute their
    // arrays and dicts from the stored result at each access, so changing one in Python does not
    // alter the result, and code that uses one in a loop does better to keep it in a variable.
    py::class_<PythonFitResult, std::shared_ptr<PythonFitResult>>(module, "FitResult", kFitResultDoc)
        .def_property_readonly("names", [](const PythonFitResult& r) { return Names(r.result.values); })
        .def_property_readonly("values",
                               [](const PythonFitResult& r) { return Column(r.result.values, &FittedValue::value); })
        .def_property_readonly("errors",
                               [](const PythonFitResult& r) { return Column(r.result.values, &FittedValue::error); })
        .def_property_readonly(
            "intervals68",
            [](const PythonFitResult& r) { return Intervals(r.result.values, &FittedValue::interval68); })
        .def_property_readonly(
            "intervals95",
            [](const PythonFitResult& r) { return Intervals(r.result.values, &FittedValue::interval95); })
        .def_property_readonly(
            "correlation",
            [](const PythonFitResult& r) {
                const std::size_t n = r.result.values.size();
                std::vector<double> c = r.result.correlation;
                // The shape below promises n * n numbers. If the fit left no correlation matrix,
                // the empty copy is filled up with nan, which for 4 values makes 16.
                c.resize(n * n, kNotANumber);
                return ArrayOwning(std::move(c), {static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
            })
        .def_property_readonly(
            "covariance",
            [](const PythonFitResult& r) {
                const std::vector<FittedValue>& v = r.result.values;
                const std::size_t n = v.size();
                // Not stored by the fit but rebuilt from the correlation and the standard errors.
                // It begins as all nan and stays so when the correlation matrix is absent, which
                // the size test in the loop finds out.
                std::vector<double> c(n * n, kNotANumber);
                // Errors of 0.2 and 0.5 with a correlation of 0.5 give 0.5 * 0.2 * 0.5 = 0.05. On
                // the diagonal the correlation is 1, which leaves the square of the error.
                for (std::size_t i = 0; i < n && r.result.correlation.size() == n * n; ++i)
                    for (std::size_t j = 0; j < n; ++j)
                        c[i * n + j] = r.result.Correlation(i, j) * v[i].error * v[j].error;
                return ArrayOwning(std::move(c), {static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
            })
        .def_property_readonly("statistics",
                               [](const PythonFitResult& r) {
                                   // Adds the three counts of the search over several starts,
                                   // which a series does not have. Thus "iterations" comes from
                                   // the summary, while "total_iterations" is a count of its own.
                                   py::dict s = StatisticsOf(r.result);
                                   s["local_fits"] = r.result.localFits;
                                   s["search_points"] = r.result.searchPoints;
                                   s["total_iterations"] = r.result.totalIterations;
                                   return s;
                               })
        .def_property_readonly("warnings", [](const PythonFitResult& r) { return r.result.warnings; })
        .def_property_readonly("frequencies",
                               [](const PythonFitResult& r) {
                                   // This and the next four arrays walk the same points in the
                                   // same order, so index i means the same point in all of them.
                                   // Points left out of the fit are included; the used array tells
                                   // them apart.
                                   std::vector<double> f;
                                   for (const FittedPoint& p : r.result.points)
                                       f.push_back(p.frequency);
                                   return ArrayOwning(std::move(f));
                               })
        .def_property_readonly("measured",
                               [](const PythonFitResult& r) {
                                   std::vector<double> f;
                                   for (const FittedPoint& p : r.result.points)
                                       f.push_back(p.measured);
                                   return ArrayOwning(std::move(f));
                               })
        .def_property_readonly("fitted",
                               [](const PythonFitResult& r) {
                                   std::vector<double> f;
                                   for (const FittedPoint& p : r.result.points)
                                       f.push_back(p.fitted);
                                   return ArrayOwning(std::move(f));
                               })
        .def_property_readonly("residual",
                               [](const PythonFitResult& r) {
                                   std::vector<double> f;
                                   for (const FittedPoint& p : r.result.points)
                                       f.push_back(p.residual);
                                   return ArrayOwning(std::move(f));
                               })
        .def_property_readonly("used",
                               [](const PythonFitResult& r) {
                                   // Written straight into a numpy array, because
                                   // std::vector<bool> packs its bits and has no run of bool
                                   // values that an array could take over.
                                   py::array_t<bool> used(static_cast<py::ssize_t>(r.result.points.size()));
                                   // Access without a bounds check; the loop runs to the same size
                                   // the array was made with.
                                   auto out = used.mutable_unchecked<1>();
                                   for (std::size_t i = 0; i < r.result.points.size(); ++i)
                                       out(static_cast<py::ssize_t>(i)) = r.result.points[i].used;
                                   return used;
                               })
        .def_property_readonly("parameters",
                               [](const PythonFitResult& r) {
                                   py::dict d;
                                   // Goes through the whole table, so parameters that were not
                                   // varied are included with the values the fit held them at.
                                   for (const ParameterInfo& info : kParameterTable)
                                       d[info.name] = r.result.parameters.*info.member;
                                   return d;
                               })
        .def_property_readonly("minima",
                               [](const PythonFitResult& r) {
                                   py::list list;
                                   for (const FitMinimum& m : r.result.minima) {
                                       py::dict d, values;
                                       // A minimum stores bare numbers, so the names are taken
                                       // from the result by position: m.values[j] belongs to
                                       // values[j]. The two lists must keep the same order, and a
                                       // minimum must not have more values than the result.
                                       for (std::size_t j = 0; j < m.values.size(); ++j)
                                           values[py::str(r.result.values[j].name)] = m.values[j];
                                       d["values"] = values;
                                       d["cost"] = m.cost;
                                       // Together with cost this lets a caller see how close a
                                       // second minimum comes to the best one.
                                       d["delta_chi_square"] = m.deltaChiSquare;
                                       d["converged"] = m.converged;
                                       d["starts"] = m.starts;
                                       list.append(d);
                                   }
                                   return list;
                               })
        .def_property_readonly("converged", [](const PythonFitResult& r) { return r.result.converged; })
        .def_property_readonly(
            "termination", [](const PythonFitResult& r) { return std::string(TerminationText(r.result.termination)); })
        .def_property_readonly("iterations", [](const PythonFitResult& r) { return r.result.iterations; })
        .def(
            "value", [](const PythonFitResult& r, const std::string& name) { return r.result.Value(name).value; },
            py::arg("name"), "The fitted value of that name.")
        .def(
            "error", [](const PythonFitResult& r, const std::string& name) { return r.result.Value(name).error; },
            py::arg("name"), "The error of the value of that name.")
        .def(
            "report", [](const PythonFitResult& r) { return FitReportText(r.result, r.start, r.measuredName); },
            "The report as velq-batch --fit prints it.")
        .def(
            "to_json", [](const PythonFitResult& r) { return FitJsonText(r.result, r.start, r.inputs); },
            "The report as JSON, as velq-batch --fit --json writes it.")
        .def("__repr__", [](const PythonFitResult& r) {
            // Gives a line such as "<velq.FitResult converged, RT ..., scale ..., baseline ...>",
            // each value with 6 significant digits and a point whatever the locale.
            std::string text = "<velq.FitResult " + std::string(r.result.converged ? "converged" : "not converged");
            for (const FittedValue& v : r.result.values)
                text += ", " + v.name + " " + FormatSignificant(v.value, 6, '.');
            return text + ">";
        });

    // As with FitResult, no constructor is bound and the properties build new objects at each
    // access. The lists and arrays per spectrum share one order, that of result.spectra, so
    // files[i], temperatures[i] and rates[i] belong together.
    py::class_<PythonSeriesResult, std::shared_ptr<PythonSeriesResult>>(module, "SeriesResult", kSeriesResultDoc)
        .def_property_readonly("files",
                               [](const PythonSeriesResult& r) {
                                   std::vector<std::string> names;
                                   for (const SeriesSpectrumResult& s : r.result.spectra)
                                       names.push_back(s.name);
                                   return names;
                               })
        .def_property_readonly("temperatures",
                               [](const PythonSeriesResult& r) {
                                   std::vector<double> t;
                                   for (const SeriesSpectrumResult& s : r.result.spectra)
                                       t.push_back(s.temperature);
                                   return ArrayOwning(std::move(t));
                               })
        .def_property_readonly("temperature_sources",
                               [](const PythonSeriesResult& r) {
                                   std::vector<std::string> t;
                                   for (const SeriesSpectrumResult& s : r.result.spectra)
                                       t.push_back(s.temperatureSource);
                                   return t;
                               })
        .def_property_readonly("rates",
                               [](const PythonSeriesResult& r) {
                                   // One rate per spectrum, in the order of temperatures and not
                                   // sorted by them.
                                   std::vector<double> k;
                                   for (const SeriesSpectrumResult& s : r.result.spectra)
                                       k.push_back(s.rate.value);
                                   return ArrayOwning(std::move(k));
                               })
        .def_property_readonly("rate_errors",
                               [](const PythonSeriesResult& r) {
                                   std::vector<double> k;
                                   for (const SeriesSpectrumResult& s : r.result.spectra)
                                       k.push_back(s.rate.error);
                                   return ArrayOwning(std::move(k));
                               })
        .def_property_readonly("per_spectrum",
                               [](const PythonSeriesResult& r) {
                                   py::dict d;
                                   // Needed before front(), which must not be called on an empty
                                   // vector.
                                   if (r.result.spectra.empty())
                                       return d;
                                   // The names are taken from the first spectrum, and each is then
                                   // looked up by name in all of them. This relies on every
                                   // spectrum having the same fitted values, though not on their
                                   // order.
                                   for (const FittedValue& first : r.result.spectra.front().values) {
                                       // Turned from one list per spectrum into one pair of arrays
                                       // per name: three spectra give, for "RT", three values and
                                       // three errors.
                                       std::vector<double> values, errors;
                                       for (const SeriesSpectrumResult& s : r.result.spectra) {
                                           values.push_back(s.Value(first.name).value);
                                           errors.push_back(s.Value(first.name).error);
                                       }
                                       d[py::str(first.name)] = py::make_tuple(ArrayOwning(std::move(values)),
                                                                               ArrayOwning(std::move(errors)));
                                   }
                                   return d;
                               })
        .def_property_readonly("shared",
                               [](const PythonSeriesResult& r) {
                                   // Plain numbers here, not arrays as in per_spectrum, because a
                                   // shared parameter has one value for the whole series.
                                   py::dict d;
                                   for (const FittedValue& v : r.result.shared)
                                       d[py::str(v.name)] = py::make_tuple(v.value, v.error);
                                   return d;
                               })
        .def_property_readonly("activation",
                               [](const PythonSeriesResult& r) -> py::object {
                                   // The result is None, not an empty dict, when there are no
                                   // activation parameters, so callers have to test for it before
                                   // they index. The lambda names py::object as its return type
                                   // because it returns either None or a dict.
                                   if (!r.result.activation)
                                       return py::none();
                                   const SeriesActivation& a = *r.result.activation;
                                   py::dict d;
                                   d["dH"] = a.parameters.enthalpy;
                                   d["dH_error"] = a.parameters.EnthalpyError();
                                   d["dS"] = a.parameters.entropy;
                                   d["dS_error"] = a.parameters.EntropyError();
                                   // The covariance divided by the product of both standard
                                   // errors: 9900 with errors of 2000 and 5 gives 9900 / 10000 =
                                   // 0.99.
                                   d["correlation"] = a.parameters.covariance /
                                                      (a.parameters.EnthalpyError() * a.parameters.EntropyError());
                                   d["dG298"] = a.gibbsAtStandard.value;
                                   d["dG298_error"] = a.gibbsAtStandard.error;
                                   d["harmonic_mean_temperature"] = a.harmonicMeanTemperature;
                                   d["dG_harmonic_mean"] = a.gibbsAtHarmonicMean.value;
                                   d["dG_harmonic_mean_error"] = a.gibbsAtHarmonicMean.error;
                                   // Without a coalescence temperature these four keys are missing
                                   // altogether rather than None, so a caller should test for "Tc"
                                   // in the dict.
                                   if (a.coalescence) {
                                       d["Tc"] = a.coalescence->temperature.value;
                                       d["Tc_error"] = a.coalescence->temperature.error;
                                       d["dG_Tc"] = a.coalescence->gibbsEnergy.value;
                                       d["dG_Tc_error"] = a.coalescence->gibbsEnergy.error;
                                   }
                                   return d;
                               })
        .def_property_readonly("statistics", [](const PythonSeriesResult& r) { return StatisticsOf(r.result); })
        .def_property_readonly("warnings", [](const PythonSeriesResult& r) { return r.result.warnings; })
        .def_property_readonly("converged", [](const PythonSeriesResult& r) { return r.result.converged; })
        .def_property_readonly(
            "termination",
            [](const PythonSeriesResult& r) { return std::string(TerminationText(r.result.termination)); })
        .def(
            "report", [](const PythonSeriesResult& r) { return SeriesReportText(r.result, r.listName); },
            "The report as velq-batch --series prints it.")
        .def(
            "to_json", [](const PythonSeriesResult& r) { return SeriesJsonText(r.result, r.inputs); },
            "The report as JSON, as velq-batch --series --json writes it.")
        .def("__repr__", [](const PythonSeriesResult& r) {
            return "<velq.SeriesResult of " + std::to_string(r.result.spectra.size()) + " spectra, " +
                   (r.result.converged ? "converged" : "not converged") + ">";
        });

    // pybind11 matches these names to the C++ parameters by position alone. Many of them are plain
    // handles, so two names in the wrong order would compile and swap the arguments unnoticed.
    // None as a default reaches Fit as a handle whose is_none() is true, which is how "not given"
    // is recognised.
    module.def("fit", &Fit, py::arg("spectrum"), py::arg("vary"), py::kw_only(), py::arg("start") = py::none(),
               py::arg("bounds") = py::none(), py::arg("ranges") = py::none(), py::arg("starts") = kDefaultStarts,
               py::arg("errors") = "auto", py::arg("seed") = py::none(), py::arg("noise_range") = py::none(),
               py::arg("select") = py::none(), py::arg("max_iterations") = FitControl{}.maxIterations,
               py::arg("params") = py::none(), kFitDoc);
    // The same care with the order applies, above all for start_dH and start_dS, which stand side
    // by side with the same type. kw_only makes everything after entries a keyword, so a new
    // option can be added without breaking existing calls.
    module.def("fit_series", &FitSeriesOf, py::arg("entries"), py::kw_only(), py::arg("shared") = py::none(),
               py::arg("per_spectrum") = py::none(), py::arg("eyring") = false, py::arg("start") = py::none(),
               py::arg("bounds") = py::none(), py::arg("ranges") = py::none(), py::arg("coalescence") = py::none(),
               py::arg("temperature_error") = 0.0, py::arg("start_dH") = py::none(), py::arg("start_dS") = py::none(),
               py::arg("max_iterations") = FitControl{}.maxIterations, py::arg("select") = py::none(),
               py::arg("params") = py::none(), kFitSeriesDoc);
}

} // namespace velq::python
