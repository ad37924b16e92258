#pragma once
// The exceptions of the module: velq.Error for every error of the program, with one subclass per
// kind the model tells apart, each carrying the program's own message (the error box's text, which
// names the file, and the line where there is one).
#include <string_view>

namespace velq::python {

// Raises velq.Error with the message exactly as given, for a message the program shows in its
// information box rather than its error box (a refused sweep). The interpreter's lock must be held.
[[noreturn]] void RaiseError(std::string_view message);

} // namespace velq::python
