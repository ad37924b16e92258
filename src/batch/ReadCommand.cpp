/*
 * Reads one spectrum completely, then describes it on standard error and writes its points to
 * standard output, so a pipe receives only data lines. Because reading ends before any printing
 * starts, a file that cannot be read leaves standard output empty.
 */
#include "batch/ReadCommand.h"

#include <cstdio>
#include <string>
#include <utility>

#include "batch/CommandLine.h"
#include "files/MeasuredSpectrum.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// What the file says about the spectrum, one "name: value" line each, the empty ones left out.
void DescribeSpectrum(const MeasuredSpectrum& spectrum, std::FILE* out)
{
    const SpectrumMetadata& meta = spectrum.meta;
    // front() and back() need at least one point, so the spectrum passed in must not be empty.
    std::fprintf(out, "file: %s\npoints: %zu, from %s Hz to %s Hz\n", meta.sourceFile.c_str(),
                 spectrum.frequency.size(), FormatShortest(spectrum.frequency.front()).c_str(),
                 FormatShortest(spectrum.frequency.back()).c_str());
    // The table holds pointers, so no text is copied, and its order is the order of the printed
    // lines.
    const std::pair<const char*, const std::string*> texts[] = {
        {"format", &meta.format}, {"title", &meta.title}, {"data type", &meta.dataType}, {"nucleus", &meta.nucleus},
        {"origin", &meta.origin}, {"owner", &meta.owner}, {"x units", &meta.xUnits}};
    for (const auto& [name, text] : texts)
        if (!text->empty())
            std::fprintf(out, "%s: %s\n", name, text->c_str());
    if (meta.observeFrequencyMHz)
        std::fprintf(out, "observe frequency: %s MHz\n", FormatShortest(*meta.observeFrequencyMHz).c_str());
    if (meta.ppmScale)
        std::fprintf(out, "ppm scale: %s\n", PpmScaleText(spectrum, '.').c_str());
    if (meta.temperature)
        std::fprintf(out, "temperature: %s %s\n", FormatShortest(meta.temperature->value).c_str(),
                     meta.temperature->unit == Temperature::Unit::Kelvin ? "K" : "degrees C");
    for (const std::string& warning : spectrum.warnings)
        std::fprintf(out, "warning: %s\n", warning.c_str());
}

} // namespace

int RunReadSpectrum(const std::string& path)
{
    MeasuredSpectrum spectrum;
    try {
        spectrum = ReadMeasuredSpectrum(path);
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    DescribeSpectrum(spectrum, stderr);
    std::string lines;
    // Forty bytes a line is only an estimate that saves reallocations; longer lines still fit
    // because the string grows.
    lines.reserve(spectrum.frequency.size() * 40);
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        lines += FormatShortest(spectrum.frequency[i]) + ',' + FormatShortest(spectrum.intensity[i]) + '\n';
    // The flush forces buffered bytes out now, so a full disk or similar failure is reported here
    // and not lost after kCompleted has been returned.
    if (std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size() || std::fflush(stdout) != 0) {
        std::fputs("velq-batch: could not write the spectrum to standard output\n", stderr);
        return kCalculationError;
    }
    return kCompleted;
}

} // namespace velq
