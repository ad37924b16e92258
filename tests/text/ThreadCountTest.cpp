// VELQ_THREADS: one rule for the sweep and the fit.
#include <gtest/gtest.h>

#include "text/ThreadCount.h"

namespace velq {
namespace {

TEST(ThreadCount, AWholePositiveNumberAtMostTheMost)
{
    // "0256" must give 256, so a leading zero stays decimal (octal would be 174); 999 is capped to
    // 256, yet the eleven-digit text gives 0.
    const struct {
        const char* text;
        // 0 stands for no usable count, including null text.
        int count;
    } cases[] = {{nullptr, 0}, {"", 0},   {"1", 1},   {"3", 3},   {"0256", 256},     {"257", kMostThreads},
                 {"999", 256}, {"0", 0},  {"-3", 0},  {"+3", 0},  {" 3", 0},         {"3 ", 0},
                 {"2.5", 0},   {"4x", 0}, {"0x4", 0}, {"abc", 0}, {"99999999999", 0}};
    // EXPECT_EQ lets later rows run after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(ParseThreadCount(c.text), c.count) << (c.text ? c.text : "(not set)");
}

} // namespace
} // namespace velq
