/*
 * Turns the arguments of one command into CommandOptions with a single loop over a table.
 * ReadCommandLine looks each argument up in kOptions, checks the row's command bits, takes the
 * following argument as the value where the row wants one, and hands it to the row's store
 * function. That function parses the text and writes its member of CommandOptions, or sets the
 * error and returns false, which ends the reading. Arguments that match no row go to
 * StoreAssignment as NAME=TEXT. Values are judged here one option at a time, apart from duplicate
 * names within one parameter list.
 */
#include "batch/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "batch/BatchArguments.h"
#include "fit/FitTexts.h"
#include "text/Errors.h"

namespace velq {

namespace {

// The commands an option belongs to.
enum : unsigned {
    // The bit is the enumerator's value, so Calculate, Fit and Series give 1, 2 and 4.
    // ReadCommandLine forms its mask the same way and CommandsOf tests the bits by index into
    // kCommands, so the enumerators and that array must keep the same order.
    kCalculate = 1u << static_cast<int>(BatchCommand::Calculate),
    kFit = 1u << static_cast<int>(BatchCommand::Fit),
    kSeries = 1u << static_cast<int>(BatchCommand::Series),
    kEveryCommand = kCalculate | kFit | kSeries,
};

constexpr int kMostIterations = 100000; // --max-iterations

// Stores an option's value ("" for an option without one); false with the usage error.
using Store = bool (*)(CommandOptions& options, const std::string& value, std::string& error);

// One row of kOptions. The loop in ReadCommandLine applies the general rules from these fields, so
// a store function has only the form of its own value to check.
struct OptionInfo {
    std::string_view name;
    unsigned commands;
    // When true, the next argument is consumed whatever it looks like, even with a leading "-";
    // that is how "--start-dH -5" gets its negative number.
    bool takesValue;
    // What the value is, for "<name> needs <needs>" when it is missing, or empty where that is refused.
    const char* needs;
    // When false, an empty value still reaches the store function, which decides: StoreSeed
    // refuses it, while StoreText keeps it as an empty text, as for --plot and --size.
    bool emptyRefused;
    bool collects; // given again, its values add up
    Store store;
};

// How each command treats what the table leaves open.
struct CommandInfo {
    std::string_view option; // the command's option, "" for the Calculate
    bool repeatsRefused;     // a second value of an option that does not collect is an error (else the last counts)
    bool helpFirst;          // --help anywhere answers with the usage, whatever else is on the line
    bool plotTexts;          // TITLE=, XLABEL=, YLABEL= besides the fields
};

// Indexed by the value of BatchCommand, so a new command needs its row at the matching position.
// The first row's empty option can never equal an argument that was found in kOptions.
constexpr std::array<CommandInfo, 3> kCommands = {{
    {"", false, false, true},
    {"--fit", true, true, false},
    {"--series", true, true, false},
}};

// The member pointer is a template argument, so each table row gets a plain function of type Store
// without code of its own. Assigning overwrites, which is what makes the last value count where
// repeats are allowed.
template <auto Member> bool StoreText(CommandOptions& options, const std::string& value, std::string&)
{
    options.*Member = value;
    return true;
}

template <auto Member> bool StoreFlag(CommandOptions& options, const std::string&, std::string&)
{
    options.*Member = true;
    return true;
}

template <auto Box> bool StoreBox(CommandOptions& options, const std::string&, std::string&)
{
    options.boxes.*Box = true;
    return true;
}

// One item of --vary or --shared: NAME, or NAME:LO:HI with either bound empty, the bounds read as the
// window reads a bound.
bool ParseVariedItem(std::string_view option, std::string_view item, std::vector<VariedParameter>& list,
                     std::string& error)
{
    const std::string said = std::string(option) + " " + std::string(item);
    VariedParameter parameter;
    // Without a colon, find gives npos and substr(0, npos) takes the whole item as the name; the
    // same npos later skips the reading of bounds.
    const std::size_t first = item.find(':');
    parameter.name = std::string(item.substr(0, first));
    // An empty name comes from an empty value or a stray comma, as in "a,,b" or "a,".
    if (parameter.name.empty()) {
        error = std::string(option) + " needs the names of the parameters to fit";
        return false;
    }
    if (FindFittable(parameter.name) == nullptr) {
        error = "'" + parameter.name + "' in " + std::string(option) + " cannot be fitted: the fitted parameters are " +
                FittableNames();
        return false;
    }
    // Once a first colon is there, exactly one more is required: "NAME:1:5" leaves "1:5" and
    // splits into 1 and 5, while "NAME:1" and "NAME:1:2:3" are refused.
    if (first != std::string_view::npos) {
        const std::string_view bounds = item.substr(first + 1);
        const std::size_t second = bounds.find(':');
        if (second == std::string_view::npos || bounds.find(':', second + 1) != std::string_view::npos) {
            error = said + ": bounds are given as NAME:LO:HI, either of them may be empty";
            return false;
        }
        // Each text is paired with the address of the bound it belongs to, so one body reads both
        // and the error quotes the side that failed.
        for (const auto& [text, bound] : {std::pair{bounds.substr(0, second), &parameter.lower},
                                          std::pair{bounds.substr(second + 1), &parameter.upper}}) {
            try {
                *bound = ParseBound(text, parameter.name.c_str(), kCommandLineSeparator);
            } catch (const VelqError&) {
                error = said + ": the bound '" + std::string(text) + "' is not a finite number";
                return false;
            }
        }
        // Tested only when both bounds are given. The comparison is strict, so "NAME:5:5" is
        // refused too.
        if (parameter.lower && parameter.upper && !(*parameter.lower < *parameter.upper)) {
            error = said + ": the lower bound of " + parameter.name + " must lie below its upper bound";
            return false;
        }
    }
    // The list already holds the items of earlier uses of the same option, so a name repeated
    // across two --vary options is caught as well. --vary and --shared fill separate lists, which
    // are not compared with each other here.
    if (std::any_of(list.begin(), list.end(), [&](const VariedParameter& v) { return v.name == parameter.name; })) {
        error = parameter.name + " is varied twice";
        return false;
    }
    list.push_back(std::move(parameter));
    return true;
}

// Splits the value at commas and appends item by item. Items before a faulty one are already in
// the list when false is returned; ReadCommandLine then gives up the whole CommandOptions, so a
// half-filled list does not reach its caller.
template <auto List, const char* Option>
bool StoreVaried(CommandOptions& options, const std::string& value, std::string& error)
{
    std::string_view list = value;
    while (true) {
        const std::size_t comma = list.find(',');
        if (!ParseVariedItem(Option, list.substr(0, comma), options.*List, error))
            return false;
        if (comma == std::string_view::npos)
            return true;
        // Drops the item and its comma: "a,b:1:2" leaves "b:1:2", whose search finds no comma and
        // ends the loop. After a trailing comma an empty item remains, which ParseVariedItem
        // refuses.
        list.remove_prefix(comma + 1);
    }
}

// Appends to the ranges already stored, so repeated --range options add up. A value that gives no
// range and one that throws end in the same usage error.
bool StoreRanges(CommandOptions& options, const std::string& value, std::string& error)
{
    try {
        const std::vector<FrequencyRange> given = ParseFitRanges(value, kCommandLineSeparator);
        if (!given.empty()) {
            options.ranges.insert(options.ranges.end(), given.begin(), given.end());
            return true;
        }
    } catch (const VelqError&) {
    }
    error = "--range needs LO:HI, two finite numbers in Hz, not '" + value + "'";
    return false;
}

bool StoreSelection(CommandOptions& options, const std::string& value, std::string& error)
{
    return SelectComponents(options.boxes, value, error);
}

// A whole number of iterations, 1 to kMostIterations, in decimal digits only.
bool StoreIterations(CommandOptions& options, const std::string& value, std::string& error)
{
    int iterations = 0;
    // from_chars alone would accept a leading minus, so the digits are checked first. Leading
    // zeros pass: "007" is 7.
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Does not throw: a number too large for int sets fault, and "12x" stops with end at the "x".
    // Each must be tested, since "12x" still yields 12 without a fault.
    const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), iterations);
    if (!digits || fault != std::errc() || end != value.data() + value.size() || iterations < 1 ||
        iterations > kMostIterations) {
        error = "--max-iterations needs a whole number from 1 to " + std::to_string(kMostIterations) + ", not '" +
                value + "'";
        return false;
    }
    options.maxIterations = iterations;
    return true;
}

// A whole number in decimal digits only, from low to high.
bool ReadWholeNumber(const std::string& value, long long low, long long high, long long& number)
{
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), number);
    return digits && fault == std::errc() && end == value.data() + value.size() && number >= low && number <= high;
}

bool StoreStarts(CommandOptions& options, const std::string& value, std::string& error)
{
    long long starts = 0;
    if (!ReadWholeNumber(value, 1, kMostStarts, starts)) {
        error = "--starts needs a whole number from 1 to " + std::to_string(kMostStarts) + ", not '" + value + "'";
        return false;
    }
    options.starts = static_cast<int>(starts);
    return true;
}

// --errors covariance, profile or montecarlo:N.
bool StoreErrors(CommandOptions& options, const std::string& value, std::string& error)
{
    // The colon is part of the prefix: "montecarlo:200" leaves "200" to be read, while a bare
    // "montecarlo" falls through to the error.
    constexpr std::string_view kMonteCarlo = "montecarlo:";
    long long replicas = 0;
    if (value == "covariance") {
        options.errors = ErrorMethod::Covariance;
    } else if (value == "profile") {
        options.errors = ErrorMethod::Profile;
    } else if (value.starts_with(kMonteCarlo) &&
               ReadWholeNumber(value.substr(kMonteCarlo.size()), 2, kMostMonteCarloReplicas, replicas)) {
        options.errors = ErrorMethod::MonteCarlo;
        // Set in this branch alone, so the count has a meaning only when errors is MonteCarlo.
        options.replicas = static_cast<std::size_t>(replicas);
    } else {
        error = "--errors needs covariance, profile or montecarlo:N (N refits, 2 to " +
                std::to_string(kMostMonteCarloReplicas) + "), not '" + value + "'";
        return false;
    }
    return true;
}

bool StoreSeed(CommandOptions& options, const std::string& value, std::string& error)
{
    // Read here and not through ReadWholeNumber, whose long long ends at 9223372036854775807,
    // about half the range a seed may have. Zero is a valid seed; the optional in CommandOptions
    // tells it from no seed given.
    std::uint64_t seed = 0;
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (!digits || fault != std::errc() || end != value.data() + value.size()) {
        error = "--seed needs a whole number from 0 to 18446744073709551615, not '" + value + "'";
        return false;
    }
    options.seed = seed;
    return true;
}

bool StoreNoiseRange(CommandOptions& options, const std::string& value, std::string& error)
{
    try {
        const std::vector<FrequencyRange> given = ParseFitRanges(value, kCommandLineSeparator);
        // Exactly one range, and one of non-zero width: unlike --range, this option neither
        // collects ranges nor accepts equal ends.
        if (given.size() == 1 && given[0].low != given[0].high) {
            options.noiseRange = given[0];
            return true;
        }
    } catch (const VelqError&) {
    }
    error = "--noise-range needs LO:HI, two different finite numbers in Hz, not '" + value + "'";
    return false;
}

// --temperature-error: the standard uncertainty of every temperature, 0 K or more.
bool StoreTemperatureError(CommandOptions& options, const std::string& value, std::string& error)
{
    // Starts out of range, so a text that throws reaches the same refusal below as a negative
    // number does.
    double kelvin = -1;
    try {
        kelvin = ReadNumberText(value, kCommandLineSeparator);
    } catch (const VelqError&) {
    }
    // Written as a negated comparison so that NaN, for which every ordering comparison is false,
    // is refused too. Infinity passes the first test and is caught by isfinite.
    if (!(kelvin >= 0) || !std::isfinite(kelvin)) {
        error = "--temperature-error needs a standard uncertainty of 0 K or more, not '" + value + "'";
        return false;
    }
    options.temperatureError = kelvin;
    return true;
}

// --derivatives: exact (the pole form's, or the adjoint's), or central differences of the elimination.
bool StoreDerivatives(CommandOptions& options, const std::string& value, std::string& error)
{
    if (value != "exact" && value != "central") {
        error = "--derivatives needs exact or central, not '" + value + "'";
        return false;
    }
    options.derivatives = value == "exact" ? Derivatives::Exact : Derivatives::Central;
    return true;
}

// Any number ReadNumberText accepts is stored, of either sign; no range is applied. If it throws,
// the member stays unset, and What completes the message with the unit expected.
template <auto Member, const char* Option, const char* What>
bool StoreNumber(CommandOptions& options, const std::string& value, std::string& error)
{
    try {
        options.*Member = ReadNumberText(value, kCommandLineSeparator);
        return true;
    } catch (const VelqError&) {
        error = std::string(Option) + " needs " + What + ", not '" + value + "'";
        return false;
    }
}

// --coalescence: a temperature above 0 K.
bool StoreCoalescence(CommandOptions& options, const std::string& value, std::string& error)
{
    // Zero is itself refused below, so a text that cannot be read leaves a value that leads to the
    // usage error.
    double kelvin = 0;
    try {
        kelvin = ReadNumberText(value, kCommandLineSeparator);
    } catch (const VelqError&) {
    }
    if (!(kelvin > 0)) {
        error = "--coalescence needs a temperature above 0 K, not '" + value + "'";
        return false;
    }
    options.coalescenceTemperature = kelvin;
    return true;
}

// Named arrays because a string literal cannot be a template argument; StoreVaried and StoreNumber
// take the address of one of these to name their option in messages.
constexpr char kVary[] = "--vary";
constexpr char kShared[] = "--shared";
constexpr char kStartEnthalpy[] = "--start-dH";
constexpr char kStartEntropy[] = "--start-dS";
constexpr char kKilojoules[] = "a number in kJ/mol";
constexpr char kEntropyUnit[] = "a number in J/(mol K)";

constexpr const char* kValue = "a value";
constexpr const char* kFile = "a file";

using O = CommandOptions;
// To add an option, give CommandOptions a member and add a row here; the loop needs no change. The
// columns are the name, the commands, takesValue, needs, emptyRefused, collects and the store
// function. A row that collects needs a store function that appends, otherwise a repeat would
// silently overwrite.
constexpr OptionInfo kOptions[] = {
    {"--help", kEveryCommand, false, "", false, false, StoreFlag<&O::help>},
    {"-h", kEveryCommand, false, "", false, false, StoreFlag<&O::help>},
    {"--fit", kFit, true, "the file of the measured spectrum", true, false, StoreText<&O::measuredFile>},
    {"--series", kSeries, true, kValue, true, false, StoreText<&O::listFile>},
    {"--vary", kFit | kSeries, true, kValue, false, true, StoreVaried<&O::varied, kVary>},
    {"--shared", kSeries, true, kValue, false, true, StoreVaried<&O::shared, kShared>},
    {"--range", kFit | kSeries, true, kValue, false, true, StoreRanges},
    {"--eyring", kSeries, false, "", false, false, StoreFlag<&O::eyring>},
    {"--coalescence", kSeries, true, kValue, false, false, StoreCoalescence},
    {"--start-dH", kSeries, true, kValue, false, false, StoreNumber<&O::startEnthalpy, kStartEnthalpy, kKilojoules>},
    {"--start-dS", kSeries, true, kValue, false, false, StoreNumber<&O::startEntropy, kStartEntropy, kEntropyUnit>},
    {"--max-iterations", kFit | kSeries, true, kValue, false, false, StoreIterations},
    {"--starts", kFit, true, kValue, false, false, StoreStarts},
    {"--errors", kFit, true, kValue, false, false, StoreErrors},
    {"--seed", kFit, true, kValue, false, false, StoreSeed},
    {"--noise-range", kFit, true, kValue, false, false, StoreNoiseRange},
    {"--temperature-error", kSeries, true, kValue, false, false, StoreTemperatureError},
    {"--json", kFit | kSeries, true, kFile, true, false, StoreText<&O::jsonFile>},
    {"--derivatives", kFit | kSeries, true, kValue, false, false, StoreDerivatives},
    {"--select", kCalculate | kFit, true, kValue, false, false, StoreSelection},
    {"--out", kCalculate, true, "a folder", true, false, StoreText<&O::outDir>},
    {"--plot", kEveryCommand, true, kValue, false, false, StoreText<&O::plotFile>},
    {"--size", kCalculate | kFit, true, kValue, false, false, StoreText<&O::size>},
    {"--normalise", kCalculate, false, "", false, false, StoreBox<&CheckBoxStates::normalise>},
    {"--print-params", kCalculate, false, "", false, false, StoreBox<&CheckBoxStates::printParams>},
    {"--params", kEveryCommand, true, kFile, true, false, StoreText<&O::paramsFile>},
    {"--save-params", kCalculate | kFit, true, kFile, true, false, StoreText<&O::saveParamsFile>},
    {"--jcamp", kCalculate, true, kFile, true, false, StoreText<&O::jcampFile>},
    {"--read", kCalculate, true, kFile, true, false, StoreText<&O::readFile>},
    {"--residual", kFit, true, kFile, true, false, StoreText<&O::residualFile>},
    {"--save-series", kSeries, true, kFile, true, false, StoreText<&O::saveSeriesFile>},
};

// Matches the whole argument exactly, so "--out=dir" finds nothing and is then refused by
// StoreAssignment for its leading "-". The pointer refers into kOptions and also serves as the
// option's identity when repeats are looked for.
const OptionInfo* FindOption(std::string_view name)
{
    for (const OptionInfo& option : kOptions)
        if (option.name == name)
            return &option;
    return nullptr;
}

// "--fit or --series": the commands that take an option the Calculate does not.
std::string CommandsOf(const OptionInfo& option)
{
    std::string names;
    // Starts at 1 to pass over the Calculate, which has no option to name. It is called only for
    // options the Calculate does not take, so at least one name is found.
    for (std::size_t c = 1; c < kCommands.size(); ++c)
        if ((option.commands & (1u << c)) != 0)
            names += (names.empty() ? "" : " or ") + std::string(kCommands[c].option);
    return names;
}

bool IsHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// NAME=TEXT of a field, or of a plot text where the command takes them.
bool StoreAssignment(const std::string& argument, const CommandInfo& command, CommandOptions& options,
                     std::string& error)
{
    // Only the first "=" separates, so "TITLE=a=b" gives the text "a=b". An argument that starts
    // with "=" has no name and is refused.
    const std::size_t equals = argument.find('=');
    if (argument.starts_with("-") || equals == std::string::npos || equals == 0) {
        error = "unknown argument '" + argument + "'";
        return false;
    }
    const std::string name = argument.substr(0, equals);
    // A throwaway set of fields: assigning an empty text to it shows whether the name is known,
    // without touching the request. The text itself is not examined here.
    FieldTexts scratch;
    const bool plotText = command.plotTexts && std::any_of(kPlotTextTable.begin(), kPlotTextTable.end(),
                                                           [&](const PlotTextInfo& info) { return name == info.name; });
    if (!AssignFieldText(scratch, name, "") && !plotText) {
        error = "unknown name '" + name + "'";
        return false;
    }
    options.assignments.emplace_back(name, argument.substr(equals + 1));
    return true;
}

} // namespace

std::optional<CommandOptions> ReadCommandLine(BatchCommand command, const std::vector<std::string>& arguments,
                                              std::string& error)
{
    const CommandInfo& info = kCommands[static_cast<int>(command)];
    const unsigned mask = 1u << static_cast<int>(command);
    CommandOptions options;
    // Looks at every argument before any is interpreted, so "--fit --help" asks for the usage and
    // does not name a file. For the Calculate, --help is an ordinary row, and an error elsewhere
    // on the line is still reported.
    if (info.helpFirst && std::any_of(arguments.begin(), arguments.end(), IsHelp)) {
        options.help = true;
        return options;
    }
    std::vector<const OptionInfo*> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const OptionInfo* option = FindOption(argument);
        if (option == nullptr) {
            if (!StoreAssignment(argument, info, options, error))
                return std::nullopt;
            continue;
        }
        // The message depends on the command. In a Calculate, "--fit" is told it must be the first
        // argument, while "--range" gets "--range needs --fit or --series"; in a fit or series,
        // the option is said not to apply.
        if ((option->commands & mask) == 0) {
            if (command != BatchCommand::Calculate)
                error = argument + " does not apply to " + std::string(info.option);
            else if (std::any_of(kCommands.begin(), kCommands.end(),
                                 [&](const CommandInfo& other) { return other.option == argument; }))
                error = argument + " must be the first argument";
            else
                error = argument + " needs " + CommandsOf(*option);
            return std::nullopt;
        }
        // Compares rows, not values, so the same value given twice is refused as well. Rows that
        // collect are exempt because their store functions append.
        if (info.repeatsRefused && !option->collects && std::find(given.begin(), given.end(), option) != given.end()) {
            error = argument + " is given twice";
            return std::nullopt;
        }
        given.push_back(option);
        std::string value;
        if (option->takesValue) {
            if (i + 1 >= arguments.size() || (option->emptyRefused && arguments[i + 1].empty())) {
                error = argument + " needs " + option->needs;
                return std::nullopt;
            }
            // Advancing i here keeps the value from being looked up as an argument of its own in
            // the next round.
            value = arguments[++i];
        }
        if (!option->store(options, value, error))
            return std::nullopt;
    }
    return options;
}

} // namespace velq
