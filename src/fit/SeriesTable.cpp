/*
 * Builds one text in two blocks: a header with a row per spectrum, then name, value and error
 * lines for the quantities shared by the whole series. The rows look up values by name in the
 * order the header was written, so header and rows must change together. Numbers all pass through
 * FormatShortest, and nothing is written to disk here.
 */
#include "fit/SeriesTable.h"

#include <limits>
#include <vector>

#include "text/NumberText.h"

namespace velq {

namespace {

// Divides enthalpy and Gibbs energies only, so 50000 prints as 50; entropy stays in joules.
constexpr double kJoulesPerKilojoule = 1000;

} // namespace

std::string SeriesTableText(const SeriesResult& result)
{
    // One list drives both header and rows, which keeps each value under its own name.
    const std::vector<std::string> perSpectrum = result.PerSpectrumNames();
    std::string text = "file\ttemperature_K\tk_per_s\tk_error";
    for (const std::string& name : perSpectrum)
        text += "\t" + name + "\t" + name + "_error";
    text += "\tscale\tscale_error\tbaseline\tbaseline_error\n";
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        text += spectrum.name + "\t" + FormatShortest(spectrum.temperature) + "\t" +
                FormatShortest(spectrum.rate.value) + "\t" + FormatShortest(spectrum.rate.error);
        for (const std::string& name : perSpectrum)
            text +=
                "\t" + FormatShortest(spectrum.Value(name).value) + "\t" + FormatShortest(spectrum.Value(name).error);
        // Same order as the fixed header ending above.
        for (const char* name : {"scale", "baseline"})
            text +=
                "\t" + FormatShortest(spectrum.Value(name).value) + "\t" + FormatShortest(spectrum.Value(name).error);
        text += "\n";
    }
    text += "\n";
    auto line = [&](const std::string& name, double value, double error) {
        text += name + "\t" + FormatShortest(value) + "\t" + FormatShortest(error) + "\n";
    };
    constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
    if (result.activation) {
        const SeriesActivation& activation = *result.activation;
        const ActivationParameters& a = activation.parameters;
        line("dH_kJ_per_mol", a.enthalpy / kJoulesPerKilojoule, a.EnthalpyError() / kJoulesPerKilojoule);
        line("dS_J_per_mol_K", a.entropy, a.EntropyError());
        line("dG298_kJ_per_mol", activation.gibbsAtStandard.value / kJoulesPerKilojoule,
             activation.gibbsAtStandard.error / kJoulesPerKilojoule);
        if (activation.coalescence) {
            line("Tc_K", activation.coalescence->temperature.value, activation.coalescence->temperature.error);
            line("dGc_kJ_per_mol", activation.coalescence->gibbsEnergy.value / kJoulesPerKilojoule,
                 activation.coalescence->gibbsEnergy.error / kJoulesPerKilojoule);
        }
    } else {
        // Without an activation result these three lines still appear, as nan, so a reader finds
        // them in either case; the coalescence lines are simply absent.
        for (const char* name : {"dH_kJ_per_mol", "dS_J_per_mol_K", "dG298_kJ_per_mol"})
            line(name, kNotANumber, kNotANumber);
    }
    // Enthalpy and entropy are skipped because the dH and dS lines already stand for them.
    for (const FittedValue& value : result.shared)
        if (value.name != kEnthalpyName && value.name != kEntropyName)
            line(value.name, value.value, value.error);
    return text;
}

} // namespace velq
