#pragma once
// The command line of velq-batch: which fields hold which texts, which boxes are checked, and where
// the output goes. Parsing never exits or prints, so it can be tested and fuzzed on its own.
#include <optional>
#include <string>
#include <vector>

#include "shell/CheckBoxStates.h"
#include "shell/Parameters.h"

namespace velq {

struct BatchRequest {
    bool help = false;
    FieldTexts texts = DefaultFieldTexts();
    CheckBoxStates boxes;               // default observation mode unless --select is given
    std::optional<std::string> outDir;  // --out: the diagnostic files go there
};

struct BatchParseResult {
    std::optional<BatchRequest> request; // empty on a usage error
    std::string error;                   // what was wrong, for the usage message
};

BatchParseResult ParseBatchArguments(const std::vector<std::string>& arguments);

extern const char* const kBatchUsage;

} // namespace velq
