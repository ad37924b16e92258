/*
 * Checks how a list of command-line words becomes either a batch request or an error text, without
 * starting the program. The tests go through Parse, which fixes the decimal separator to a point
 * so that the outcome does not hang on the machine's locale. Accepted lines are then read field by
 * field from the request; the refused ones stand together in a table near the end and must give an
 * error text and no request.
 */
#include <gtest/gtest.h>

#include "batch/BatchArguments.h"

namespace velq {
namespace {

BatchParseResult Parse(std::vector<std::string> arguments)
{
    return ParseBatchArguments(arguments, '.');
}

TEST(BatchArguments, FieldsKeepTheWindowDefaultsUnlessNamed)
{
    // One unknown name refuses the whole line, although the three arguments before it are accepted
    // in the next call. The name begins with TITLE, which is a known name, so matching by prefix
    // would wrongly let it through.
    const auto result = Parse({"FMIN=-4", "AJB=", "PENSIZE=$A", "TITLE_NOT_A_FIELD=1"});
    EXPECT_FALSE(result.request);
    EXPECT_NE(result.error.find("TITLE_NOT_A_FIELD"), std::string::npos);

    const auto ok = Parse({"FMIN=-4", "AJB=", "PENSIZE=$A", "DELTA=a=b"});
    ASSERT_TRUE(ok.request);
    const FieldTexts& texts = ok.request->texts;
    EXPECT_EQ(texts[ParameterId::FMIN], "-4");
    EXPECT_EQ(texts[ParameterId::AJB], "") << "an empty TEXT is the empty field";
    EXPECT_EQ(texts[ParameterId::DELTA], "a=b") << "split at the first equals sign";
    // The parser keeps the typed text and converts nothing: $A stays two characters here, though
    // ParseInteger would read it as 10.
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
    // Runs over every component, so a box left checked by mistake fails as surely as one that is
    // missing.
    for (int k = 0; k < kDensityComponentCount; ++k) {
        const std::string name = kDensityComponentNames[k];
        EXPECT_EQ(boxes.density[k], name == "P11" || name == "P23Im" || name == "P14Re") << name;
    }
    // The word none still turns the mode on, with no component checked. That differs from leaving
    // --select out, and from an empty list, which is refused below.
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

TEST(BatchArguments, PlotChoosesFormatSizeBoxesAndTexts)
{
    const auto png = Parse(
        {"--plot", "out/Spectrum.PNG", "--size", "640x480", "--normalise", "TITLE=AB quartet", "YLABEL=", "FMIN=-4"});
    ASSERT_TRUE(png.request) << png.error;
    ASSERT_TRUE(png.request->plot);
    EXPECT_EQ(png.request->plot->file, "out/Spectrum.PNG");
    EXPECT_EQ(png.request->plot->format, PlotFormat::Png);
    EXPECT_EQ(png.request->plot->width, 640);
    EXPECT_EQ(png.request->plot->height, 480);
    EXPECT_TRUE(png.request->boxes.normalise);
    EXPECT_FALSE(png.request->boxes.printParams);
    // Plot texts are optional values: an empty text typed by the user must stay distinct from one
    // that was never given.
    const auto& texts = png.request->plotTexts;
    EXPECT_EQ(texts[static_cast<int>(PlotTextId::Title)], "AB quartet");
    EXPECT_EQ(texts[static_cast<int>(PlotTextId::YLabel)], "") << "typed empty";
    EXPECT_FALSE(texts[static_cast<int>(PlotTextId::XLabel)]) << "never typed";
    EXPECT_EQ(png.request->texts[ParameterId::FMIN], "-4");

    // --print-params stands before --plot here, so whether it fits the plot can only be judged
    // once all arguments are read.
    const auto pdf = Parse({"--print-params", "--plot", "page.pdf"});
    ASSERT_TRUE(pdf.request) << pdf.error;
    EXPECT_EQ(pdf.request->plot->format, PlotFormat::Pdf);
    EXPECT_TRUE(pdf.request->boxes.printParams);
    EXPECT_FALSE(pdf.request->boxes.normalise);

    const auto defaults = Parse({"--plot", "a.png"});
    ASSERT_TRUE(defaults.request);
    EXPECT_EQ(defaults.request->plot->width, 1024);
    EXPECT_EQ(defaults.request->plot->height, 768);
    EXPECT_FALSE(Parse({}).request->plot);
}

TEST(BatchArguments, UsageErrors)
{
    // Names and components are case-sensitive, hence p11 and title=x. The size 99999999999x1 does
    // not fit 32 bits and must be refused, not wrapped into the permitted range.
    const std::vector<std::vector<std::string>> bad = {
        {"--out"},
        {"--select"},
        {"--select", ""},
        {"--select", "P11,"},
        {"--select", "P11,P55"},
        {"--select", "p11"},
        {"--frobnicate"},
        {"FMIN"},
        {"=3"},
        {"fmin=3"},
        {"-5"},
        {"--out", ""},
        // The plot: a known ending, a size of 1 to 10000 digits-only pixels a side for a PNG, the
        // listing only on the PDF page, and no plot options without a plot.
        {"--plot"},
        {"--plot", "a.gif"},
        {"--plot", "png"},
        {"--plot", "a.png", "--size"},
        {"--plot", "a.png", "--size", "0x5"},
        {"--plot", "a.png", "--size", "10001x5"},
        {"--plot", "a.png", "--size", "10x"},
        {"--plot", "a.png", "--size", "+10x10"},
        {"--plot", "a.png", "--size", "10X10"},
        {"--plot", "a.png", "--size", "99999999999x1"},
        {"--plot", "a.pdf", "--size", "10x10"},
        {"--plot", "a.png", "--print-params"},
        {"--size", "10x10"},
        {"--normalise"},
        {"--print-params"},
        {"title=x"}};
    for (const auto& arguments : bad) {
        const auto result = Parse(arguments);
        EXPECT_FALSE(result.request) << ::testing::PrintToString(arguments);
        EXPECT_FALSE(result.error.empty()) << ::testing::PrintToString(arguments);
    }
    EXPECT_TRUE(Parse({"--help"}).request->help);
}

} // namespace
} // namespace velq
