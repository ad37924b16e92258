#pragma once
// The tab-separated table of a fitted series, the file that velq-batch --series --save-series and the
// Compare and Fit window's "Export Results..." both write.
#include <string>

#include "fit/Series.h"

namespace velq {

// "." decimals, the shortest texts that read back to the same doubles, "nan" for an error that is not
// known: a header line and one line per spectrum
//     file  temperature_K  k_per_s  k_error  NAME  NAME_error ...  scale  scale_error  baseline  baseline_error
// (NAME for each per-spectrum parameter), a blank line, then "name<TAB>value<TAB>standard error" lines:
// dH_kJ_per_mol, dS_J_per_mol_K, dG298_kJ_per_mol, then Tc_K and dGc_kJ_per_mol when there is a
// coalescence temperature, then each shared parameter by its name.
std::string SeriesTableText(const SeriesResult& result);

} // namespace velq
