#pragma once
#include "text/Errors.h"

namespace velq {

// A fit that cannot start or cannot go on: a bad request (no points, an unknown parameter name, a
// start value outside its bounds) or a model that cannot be computed at the start values.
class FitError : public VelqError {
public:
    using VelqError::VelqError;
};

} // namespace velq
