#include <gtest/gtest.h>

#include "batch/BatchArguments.h"

namespace velq {
namespace {

BatchParseResult Parse(std::vector<std::string> arguments) { return ParseBatchArguments(arguments); }

TEST(BatchArguments, FieldsKeepTheWindowDefaultsUnlessNamed)
{
    const auto result = Parse({"FMIN=-4", "AJB=", "PENSIZE=$A", "TITLE_NOT_A_FIELD=1"});
    EXPECT_FALSE(result.request);
    EXPECT_NE(result.error.find("TITLE_NOT_A_FIELD"), std::string::npos);

    const auto ok = Parse({"FMIN=-4", "AJB=", "PENSIZE=$A", "DELTA=a=b"});
    ASSERT_TRUE(ok.request);
    const FieldTexts& texts = ok.request->texts;
    EXPECT_EQ(texts[ParameterId::FMIN], "-4");
    EXPECT_EQ(texts[ParameterId::AJB], "") << "an empty TEXT is the empty field";
    EXPECT_EQ(texts[ParameterId::DELTA], "a=b") << "split at the first equals sign";
    EXPECT_EQ(texts[SettingId::PENSIZE], "$A");
    EXPECT_EQ(texts[ParameterId::FMAX], "10.0");
    EXPECT_FALSE(ok.request->boxes.densityMatrixSelect);
    EXPECT_FALSE(ok.request->boxes.specDump);
    EXPECT_FALSE(ok.request->outDir);
}

TEST(BatchArguments, SelectChoosesDensityMatrixMode)
{
    const auto some = Parse({"--select", "P11,P23Im,P14Re"});
    ASSERT_TRUE(some.request);
    const CheckBoxStates& boxes = some.request->boxes;
    EXPECT_TRUE(boxes.densityMatrixSelect);
    for (int k = 0; k < kDensityComponentCount; ++k) {
        const std::string name = kDensityComponentNames[k];
        EXPECT_EQ(boxes.density[k], name == "P11" || name == "P23Im" || name == "P14Re") << name;
    }
    const auto none = Parse({"--select", "none"});
    ASSERT_TRUE(none.request);
    EXPECT_TRUE(none.request->boxes.densityMatrixSelect);
    for (bool checked : none.request->boxes.density)
        EXPECT_FALSE(checked);
}

TEST(BatchArguments, OutTurnsTheDumpOn)
{
    const auto result = Parse({"--out", "/some/where", "WO=1"});
    ASSERT_TRUE(result.request);
    EXPECT_EQ(result.request->outDir, "/some/where");
    EXPECT_TRUE(result.request->boxes.specDump);
}

TEST(BatchArguments, UsageErrors)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--out"}, {"--select"}, {"--select", ""}, {"--select", "P11,"}, {"--select", "P11,P55"},
        {"--select", "p11"}, {"--frobnicate"}, {"FMIN"}, {"=3"}, {"fmin=3"}, {"-5"}, {"--out", ""}};
    for (const auto& arguments : bad) {
        const auto result = Parse(arguments);
        EXPECT_FALSE(result.request) << arguments[0];
        EXPECT_FALSE(result.error.empty()) << arguments[0];
    }
    EXPECT_TRUE(Parse({"--help"}).request->help);
}

} // namespace
} // namespace velq
