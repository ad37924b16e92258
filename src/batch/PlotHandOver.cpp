/*
 * Hands figures to the plot export program as a tab-separated text table and reports how it went.
 * FiguresTableText writes the table and ParseFiguresTable reads it back, both by the record names
 * "figure", "note", "point" and "rate". DrawFiguresWithExport puts the program's arguments
 * together; RunExport starts it with a pipe as its standard input, writes the table, closes the
 * pipe and waits for the exit status. FiguresOfSeries makes the figures for the result of a
 * series.
 */
#include "batch/PlotHandOver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "files/FileErrors.h"
#include "fit/Eyring.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

struct FigureKindName {
    FigureKind kind;
    std::string_view name;
};
// Writer and reader both look kinds up here. A kind without an entry would be written as an empty
// name, which ParseFiguresTable then refuses.
constexpr FigureKindName kFigureKinds[] = {{FigureKind::FitOverlay, "overlay"}, {FigureKind::EyringPlot, "eyring"}};

// A text with its tabs, line ends and backslashes escaped, so that it stays one field of one line.
void AppendText(std::string& table, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '\\':
            table += "\\\\";
            break;
        case '\t':
            table += "\\t";
            break;
        case '\n':
            table += "\\n";
            break;
        case '\r':
            table += "\\r";
            break;
        default:
            table += c;
        }
    }
}

void AppendNumbers(std::string& table, std::initializer_list<double> values)
{
    for (double value : values) {
        // std::to_chars without a precision writes the shortest text that reads back to the same
        // double, at most 24 characters, and ignores the locale.
        char buffer[32];
        table += '\t';
        table.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
}

// Reads the fields of one line of the table, naming the source and the line in its errors.
class TableLine {
public:
    // Keeps views into line and a reference to source, so both must outlive the object.
    TableLine(std::string_view line, const std::string& source, std::size_t number) : source_(source), number_(number)
    {
        std::size_t from = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', from)) {
            fields_.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        // What follows the last tab is a field even when it is empty. So there is at least one
        // field, and Record can read the first without a test.
        fields_.push_back(line.substr(from));
    }

    std::string_view Record() const { return fields_[0]; }

    void ExpectFields(std::size_t count) const
    {
        // The record name sits in fields_[0] and is not counted: a "point" line with its five
        // fields has six entries.
        if (fields_.size() != count + 1)
            Fail("'" + std::string(Record()) + "' takes " + std::to_string(count) + " tab-separated fields, not " +
                 std::to_string(fields_.size() - 1));
    }

    double Number(std::size_t i) const
    {
        double value = 0;
        // The index is not tested here or in Text, so ExpectFields must come first. Index 1 is the
        // first field after the record name.
        const std::string_view field = fields_[i];
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || error != std::errc() || end != field.data() + field.size())
            Fail(QuotedExcerpt(field) + " is not a number");
        return value;
    }

    std::string Text(std::size_t i) const
    {
        std::string text;
        const std::string_view field = fields_[i];
        for (std::size_t k = 0; k < field.size(); ++k) {
            if (field[k] != '\\') {
                text += field[k];
                continue;
            }
            // Undoes AppendText: a backslash and the character after it become one character. A
            // backslash at the very end of the field yields '\0' here and so falls into the
            // default case, which throws.
            const char next = k + 1 < field.size() ? field[++k] : '\0';
            switch (next) {
            case '\\':
                text += '\\';
                break;
            case 't':
                text += '\t';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            default:
                Fail("a backslash must be followed by \\, t, n or r");
            }
        }
        return text;
    }

    [[noreturn]] void Fail(const std::string& what) const { ThrowFileFormatError(source_, number_, what); }

private:
    const std::string& source_;
    std::size_t number_;
    std::vector<std::string_view> fields_;
};

// Writes the whole table into the pipe; false when the export closed its end before reading it all
// (it has failed, and says why), or on another failure.
bool WriteToPipe(int fd, std::string_view text)
{
    // A reader that has gone gives EPIPE here instead of ending velq-batch with SIGPIPE.
    struct sigaction ignore = {}, previous = {};
    // The setting holds for the whole process, so the previous action is put back below. It is
    // made only after the export has been started, because a program inherits ignored signals from
    // the one that starts it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    bool written = true;
    while (!text.empty() && written) {
        // A pipe may take only part of the text at once, so the rest is kept for the next round.
        // An interrupted call is repeated; any other failure ends the loop.
        const ssize_t n = write(fd, text.data(), text.size());
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            written = false;
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return written;
}

// The export program, run with the table on its standard input, and waited for.
int RunExport(const std::string& program, std::vector<std::string> arguments, std::string_view table)
{
    // The pointers lead into the strings of arguments, which must stay unchanged until the program
    // has been started. The null pointer added below marks the end of the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    // With O_CLOEXEC the export does not inherit the pipe's two descriptors. If it held a copy of
    // the writing end, it would never see the end of its input. The duplicate made on standard
    // input does not carry the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "velq-batch: cannot hand the plot to %s: %s\n", program.c_str(), std::strerror(errno));
        return kCalculationError;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The reading end must be closed here before the table is written. While this process held it
    // open, a write after the export's death would block on a full pipe and not fail with EPIPE.
    close(pipeEnds[0]);
    // posix_spawn returns the error number and need not set errno, hence strerror(spawned).
    if (spawned != 0) {
        close(pipeEnds[1]);
        std::fprintf(stderr, "velq-batch: cannot run %s for --plot: %s\n", program.c_str(), std::strerror(spawned));
        return kCalculationError;
    }
    const bool handedOver = WriteToPipe(pipeEnds[1], table);
    // Saved at once, since the calls below can change errno. It means something only when
    // handedOver is false.
    const int writeError = errno;
    // Closing gives the export the end of its input. This must happen before waitpid, or each
    // process would wait for the other.
    close(pipeEnds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            std::fprintf(stderr, "velq-batch: lost %s: %s\n", program.c_str(), std::strerror(errno));
            return kCalculationError;
        }
    // Success takes both an exit status of kCompleted and a table written in full. Below, an end
    // without an exit status and an incomplete table get a message; for any other status the
    // export has given its own.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCompleted && handedOver)
        return kCompleted;
    if (!WIFEXITED(status))
        std::fprintf(stderr, "velq-batch: %s ended without drawing the plot\n", program.c_str());
    else if (WEXITSTATUS(status) == kCompleted) // it drew, but not all of what it was given
        std::fprintf(stderr, "velq-batch: cannot hand the plot to %s: %s\n", program.c_str(),
                     std::strerror(writeError));
    return kCalculationError;
}

} // namespace

std::string FiguresTableText(std::span<const Figure> figures)
{
    std::string table(kFiguresTableFirstLine);
    table += '\n';
    for (const Figure& figure : figures) {
        table += "figure\t";
        for (const FigureKindName& kind : kFigureKinds)
            if (kind.kind == figure.kind)
                table += kind.name;
        table += '\t';
        AppendText(table, figure.title);
        table += '\n';
        // An empty note gets no line, and the reader leaves the note empty when it finds none.
        if (!figure.note.empty()) {
            table += "note\t";
            AppendText(table, figure.note);
            table += '\n';
        }
        // Both lists are written whatever the kind, but the reader accepts "point" only in an
        // overlay and "rate" only in an Eyring plot. A figure must therefore fill only the list of
        // its own kind.
        for (const OverlayPoint& p : figure.overlay) {
            table += "point";
            AppendNumbers(table, {p.frequency, p.measured, p.fitted, p.residual});
            table += p.used ? "\t1\n" : "\t0\n";
        }
        for (const EyringPlotPoint& p : figure.eyring) {
            table += "rate";
            AppendNumbers(table, {p.inverseTemperature, p.y, p.error, p.line});
            table += '\n';
        }
    }
    return table;
}

std::vector<Figure> ParseFiguresTable(std::string_view text, const std::string& source)
{
    std::vector<Figure> figures;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (number == 1) {
            if (line != kFiguresTableFirstLine)
                ThrowFileFormatError(source, 1, "the first line must be '" + std::string(kFiguresTableFirstLine) + "'");
            continue;
        }
        // Empty lines are skipped but still counted, so the line in a message is the real one.
        if (line.empty())
            continue;
        const TableLine fields(line, source, number);
        const std::string_view record = fields.Record();
        if (record == "figure") {
            fields.ExpectFields(2);
            const std::string kind = fields.Text(1);
            const auto known = std::find_if(std::begin(kFigureKinds), std::end(kFigureKinds),
                                            [&](const FigureKindName& k) { return k.name == kind; });
            if (known == std::end(kFigureKinds))
                fields.Fail("a figure is 'overlay' or 'eyring', not " + QuotedExcerpt(kind));
            figures.push_back({known->kind, fields.Text(2), "", {}, {}});
            continue;
        }
        // The other records belong to the figure last begun; without this test figures.back()
        // would be called on an empty vector.
        if (figures.empty())
            fields.Fail(QuotedExcerpt(record) + " before the first figure");
        Figure& figure = figures.back();
        if (record == "note") {
            fields.ExpectFields(1);
            figure.note = fields.Text(1);
        } else if (record == "point" && figure.kind == FigureKind::FitOverlay) {
            fields.ExpectFields(5);
            // Compared as text and not as a number, so "1.0" is refused.
            const std::string_view used = line.substr(line.rfind('\t') + 1);
            if (used != "0" && used != "1")
                fields.Fail("the last field of a point is 1 (used) or 0");
            figure.overlay.push_back(
                {fields.Number(1), fields.Number(2), fields.Number(3), fields.Number(4), used == "1"});
        } else if (record == "rate" && figure.kind == FigureKind::EyringPlot) {
            fields.ExpectFields(4);
            figure.eyring.push_back({fields.Number(1), fields.Number(2), fields.Number(3), fields.Number(4)});
        } else {
            fields.Fail("no " + QuotedExcerpt(record) + " in this figure");
        }
    }
    if (figures.empty())
        ThrowFileFormatError(source, 0, "no figure");
    return figures;
}

std::vector<Figure> FiguresOfSeries(const SeriesResult& result, const std::string& listFile, char decimalSeparator)
{
    // x = 1/T, y = ln(k h / (kB T)) with its error d ln k = dk / k, and the fitted line's y there,
    // (dS - dH / T) / R.
    std::vector<EyringPlotPoint> eyring;
    for (const EyringPoint& point : EyringPointsOf(result)) {
        // Stays NaN when the series gave no activation parameters, so the rates are still handed
        // over, just without a fitted line.
        double line = kNotANumber;
        if (result.activation) {
            const ActivationParameters& a = result.activation->parameters;
            line = (a.entropy - a.enthalpy / point.temperature) / kGasConstant;
        }
        // Temperature and rate must be above 0 for these to be finite. A rate of 200 with an error
        // of 10 gives an error of 0.05 on the logarithmic axis.
        eyring.push_back({1 / point.temperature, std::log(point.rate * kPlanck / (kBoltzmann * point.temperature)),
                          point.rateError / point.rate, line});
    }
    std::vector<Figure> spectra;
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        // The decimal separator affects only this title; the numbers of the table are written with
        // "." in any case.
        Figure figure{FigureKind::FitOverlay,
                      spectrum.name + ", " + FormatGeneral15(spectrum.temperature, decimalSeparator) + " K",
                      "",
                      {},
                      {}};
        for (const FittedPoint& p : spectrum.points)
            figure.overlay.push_back({p.frequency, p.measured, p.fitted, p.residual, p.used});
        spectra.push_back(std::move(figure));
    }
    const std::string whyNoRates =
        result.activationNote.empty() ? "the series has no rate to draw" : result.activationNote;
    return SeriesFigures(std::move(eyring),
                         "Eyring plot of " + listFile + (result.converged ? "" : " (did not converge)"),
                         std::move(spectra), whyNoRates);
}

int DrawFiguresWithExport(const std::string& program, const PlotRequest& plot, std::span<const Figure> figures)
{
    if (program.empty()) {
        std::fputs("velq-batch: no plot export program to draw --plot\n", stderr);
        return kCalculationError;
    }
    // The program's own path comes first because the list becomes the argv of the new process,
    // where entry 0 is the program.
    std::vector<std::string> arguments = {program, kFiguresOption, "--plot", plot.file};
    if (plot.format == PlotFormat::Png) {
        // Only a PNG gets a size, written like "1200x800", and only its first figure is handed
        // over; other formats receive them all. std::min keeps the call valid for an empty span,
        // where first(1) would be undefined.
        arguments.insert(arguments.end(), {"--size", std::to_string(plot.width) + "x" + std::to_string(plot.height)});
        figures = figures.first(std::min<std::size_t>(figures.size(), 1));
    }
    return RunExport(program, std::move(arguments), FiguresTableText(figures));
}

} // namespace velq
