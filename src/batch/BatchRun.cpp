/*
 * Carries out one batch calculation and turns its outcome into the exit status.
 * RunBatchCalculation merges a saved parameter set into a copy of the request, passes the plot
 * texts to the settings, saves the set if asked, calculates, and then writes the results.
 * WithParameterSet and ParameterSetOfRequest convert between a request and a parameter set, and
 * must agree on how a plot text that was not given is represented.
 */
#include "batch/BatchRun.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "calc/Calculate.h"
#include "files/JcampWriter.h"
#include "files/ParameterSet.h"
#include "text/Errors.h"
#include "text/LineBreaks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// The information box of the window becomes a message on standard error, CR LF as line breaks.
class StandardErrorMessages final : public Messages {
public:
    void ShowInformation(const std::string& text) override
    {
        std::fputs(CrLfToLineFeeds(text).c_str(), stderr);
        std::fputc('\n', stderr);
    }
};

} // namespace

// inputs and calc belong to the caller and are filled here. A plot in the request only keeps the
// spectrum lines off standard output; it is not drawn in this function.
int RunBatchCalculation(const BatchRequest& request, StoredInputs& inputs, CalculationState& calc,
                        char decimalSeparator)
{
    StandardErrorMessages messages;
    // A copy, because the saved set may change texts and boxes while the caller's request is
    // const.
    BatchRequest used = request;
    SweepOutcome outcome;
    // Without a file to write, the spectrum's lines (those of NMR.CSV) go to standard output once the
    // Calculate has completed; the sweep formats them as it goes.
    const bool linesToStandardOutput = !request.outDir && !request.plot && !request.jcampFile;
    std::string lines;
    try {
        if (request.paramsFile) {
            const ParameterSet set = ReadParameterSet(*request.paramsFile, decimalSeparator);
            used = WithParameterSet(request, set);
            CheckParameterSetValues(set, used.texts, *request.paramsFile);
        }
        // Must come before the JCAMP output, which takes its title from these settings.
        ApplyPlotTexts(used, inputs.plotSettings);
        // Saved before the Calculate, so that a set whose texts fail can be mended and tried again.
        if (request.saveParamsFile)
            WriteParameterSet(*request.saveParamsFile, ParameterSetOfRequest(used, decimalSeparator));
        // The lines are collected only when they will be printed; otherwise a null pointer is
        // passed.
        outcome = Calculate(inputs, calc, used.texts, used.boxes,
                            CalculateContext{messages, used.outDir.value_or(""), decimalSeparator, 0,
                                             linesToStandardOutput ? &lines : nullptr});
        if (outcome == SweepOutcome::Completed && request.jcampFile)
            WriteJcampSpectrum(*request.jcampFile, calc, inputs.parameters, inputs.plotSettings.TitleText);
    } catch (const FileError& error) {
        // The window's message is the design's alone; here it says which of the two files it was.
        const std::string where = error.path().empty() ? "" : "'" + error.path() + "': ";
        std::fprintf(stderr, "%s%s\n", where.c_str(), ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    if (outcome != SweepOutcome::Completed)
        return kSweepRefused;
    // Output is buffered, so a full disk may show up only at the flush; both calls are checked
    // before success is reported.
    if (linesToStandardOutput &&
        (std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size() || std::fflush(stdout) != 0)) {
        std::fputs("velq-batch: could not write the spectrum to standard output\n", stderr);
        return kCalculationError;
    }
    return kCompleted;
}

// A text not given leaves its setting untouched, while one given as empty is copied.
void ApplyPlotTexts(const BatchRequest& request, PlotSettings& settings)
{
    for (const PlotTextInfo& info : kPlotTextTable)
        if (const auto& text = request.plotTexts[static_cast<int>(info.id)])
            CopyPlotText(settings, info.id, *text);
}

BatchRequest WithParameterSet(const BatchRequest& request, const ParameterSet& set)
{
    BatchRequest merged = request;
    // The set is now merged in, so the result no longer asks for the file.
    merged.paramsFile.reset();
    // The set replaces all texts, then the arguments go on top in their order: with RT 0.2 in the
    // set and RT=0.1 given, 0.1 is used.
    merged.texts = set.texts;
    for (const auto& [name, text] : request.fieldArguments)
        AssignFieldText(merged.texts, name, text);
    // True here means --select was given, even as none, and then the set's components are ignored.
    if (!request.boxes.densityMatrixSelect) {
        merged.boxes.densityMatrixSelect = set.boxes.densityMatrixSelect;
        merged.boxes.density = set.boxes.density;
    }
    // Either side can switch these on; the command line cannot switch off what the set has ticked.
    merged.boxes.normalise = request.boxes.normalise || set.boxes.normalise;
    merged.boxes.printParams = request.boxes.printParams || set.boxes.printParams;
    merged.boxes.specDump = request.outDir.has_value();
    for (const PlotTextInfo& info : kPlotTextTable) {
        const int k = static_cast<int>(info.id);
        // A set text equal to the default counts as not given and stays absent.
        if (!request.plotTexts[k] && set.plotTexts[k] != info.defaultText)
            merged.plotTexts[k] = set.plotTexts[k];
    }
    return merged;
}

// The reverse direction: an absent plot text is stored as its default, which WithParameterSet
// reads back as absent.
ParameterSet ParameterSetOfRequest(const BatchRequest& request, char decimalSeparator)
{
    ParameterSet set = DefaultParameterSet(decimalSeparator);
    set.texts = request.texts;
    set.boxes = request.boxes;
    set.boxes.specDump = request.outDir.has_value();
    for (const PlotTextInfo& info : kPlotTextTable)
        set.plotTexts[static_cast<int>(info.id)] =
            request.plotTexts[static_cast<int>(info.id)].value_or(info.defaultText);
    return set;
}

} // namespace velq
