#pragma once
// The environment variable VELQ_THREADS, read by every part of the program that spreads its work over
// threads (the Calculate sweep, the fit's simulations), by one rule.
#include <cstdint>

namespace velq {

inline constexpr const char* kThreadCountVariable = "VELQ_THREADS";
// More threads than this are never started, whatever is asked.
inline constexpr int kMostThreads = 256;

// The count VELQ_THREADS gives (text is its value, or null when it is not set): a whole number of
// decimal digits only, from 1 up, counts above kMostThreads taken as kMostThreads; 0 for anything
// else (no sign, no blanks, nothing beyond the int range), which leaves the choice to the caller.
int ParseThreadCount(const char* text);

} // namespace velq
