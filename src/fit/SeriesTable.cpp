/*
 * Turns a finished series fit into one tab-separated string, grown from top to bottom. The names
 * of the per-spectrum parameters are gathered once and drive both the header and the rows, which
 * keeps headings and columns aligned. The summary lines below the blank line append to the same
 * string through one lambda. Energies are divided by 1000 on the way out, while entropy and
 * temperatures keep their units.
 */
#include "fit/SeriesTable.h"

#include <charconv>
#include <limits>
#include <vector>

namespace velq {

namespace {

constexpr double kJoulesPerKilojoule = 1000;

// The shortest text that reads back to the same double, whatever the locale.
std::string ExactNumber(double value)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot run out and the error code needs no look.
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The per-spectrum parameters' names: each spectrum's values less scale and baseline.
std::vector<std::string> PerSpectrumNames(const SeriesResult& result)
{
    std::vector<std::string> names;
    if (result.spectra.empty())
        return names;
    // The first spectrum speaks for the whole series: the others must hold values of the same
    // names, because the rows look each one up by name.
    for (const FittedValue& value : result.spectra.front().values)
        if (value.name != "scale" && value.name != "baseline")
            names.push_back(value.name);
    return names;
}

} // namespace

std::string SeriesTableText(const SeriesResult& result)
{
    const std::vector<std::string> perSpectrum = PerSpectrumNames(result);
    std::string text = "file\ttemperature_K\tk_per_s\tk_error";
    for (const std::string& name : perSpectrum)
        text += "\t" + name + "\t" + name + "_error";
    text += "\tscale\tscale_error\tbaseline\tbaseline_error\n";
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        text += spectrum.name + "\t" + ExactNumber(spectrum.temperature) + "\t" + ExactNumber(spectrum.rate.value) +
                "\t" + ExactNumber(spectrum.rate.error);
        for (const std::string& name : perSpectrum)
            text += "\t" + ExactNumber(spectrum.Value(name).value) + "\t" + ExactNumber(spectrum.Value(name).error);
        for (const char* name : {"scale", "baseline"})
            text += "\t" + ExactNumber(spectrum.Value(name).value) + "\t" + ExactNumber(spectrum.Value(name).error);
        text += "\n";
    }
    text += "\n";
    auto line = [&](const std::string& name, double value, double error) {
        text += name + "\t" + ExactNumber(value) + "\t" + ExactNumber(error) + "\n";
    };
    constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
    if (result.activation) {
        const SeriesActivation& activation = *result.activation;
        const ActivationParameters& a = activation.parameters;
        // An enthalpy of 50000 J/mol with an error of 1200 is written as 50 and 1.2.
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
        // These three lines appear even without activation parameters, so a reader finds them in
        // every table; the coalescence lines are left out instead.
        for (const char* name : {"dH_kJ_per_mol", "dS_J_per_mol_K", "dG298_kJ_per_mol"})
            line(name, kNotANumber, kNotANumber);
    }
    // An Eyring fit lists dH and dS among its shared values too; they already have their lines
    // above, so they are skipped here.
    for (const FittedValue& value : result.shared)
        if (value.name != kEnthalpyName && value.name != kEntropyName)
            line(value.name, value.value, value.error);
    return text;
}

} // namespace velq
