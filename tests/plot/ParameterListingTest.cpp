// The printed parameter listing: the thirteen lines exactly as printed, from the parameters held at
// the moment of printing, and where they stand on the page.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CalcFixtures.h"
#include "RecordingSurface.h"
#include "calc/Calculate.h"
#include "plot/ParameterListing.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

// Each test starts from a state filled by a default Calculate, because the derived values in the
// listing read constants such as PI that Calculate leaves there.
class ParameterListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::RecordingMessages messages;
        // A fatal failure in SetUp keeps the test body from running, so no listing is compared
        // against a half-calculated state.
        ASSERT_EQ(Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, ""), SweepOutcome::Completed);
    }

    std::unique_ptr<testing::ModelState> state = std::make_unique<testing::ModelState>();
};

TEST_F(ParameterListingTest, DefaultParametersRightAfterCalculate)
{
    // The number before each text is its row k on the page, not its index: rows 2, 4, 8, 12, 14
    // and 17 are skipped and stay blank. The squares are divided by 2 pi, so FA = 0.1 gives 0.1 *
    // 0.1 / 6.28318 = 1.5916E-03.
    const ParameterListing expected = {{
        {0, "Normalisation Factor = 1:  Centre Frequency =0"},
        {1, "Frequency Min. =-10:  Max. =10:  Increment =0.01"},
        {3, "Chemical Shift =5  Hz:  Jab scalar coupling =2  Hz"},
        {5, "Radio Frequency Field =0.1  nT   : GAMA(proton)*B1/2Pi = 4.2577E-03 Hz"},
        {6, "Phase Error =0  % dispersion mode"},
        {7, "Spectrometer Window =0.01  Hz"},
        {9, "Random Field at nucleus A =0.1  rad -1/2 sec -1/2    :     FA*FA=1.5916E-03 Hz"},
        {10, "Correlation of Random Fields at A&B =1"},
        {11, "Asymmetry of random fields at A&B =0"},
        {13, "AB Exchange mean residence time =1000  secs."},
        {15, "Scalar II field (Quadrupolar) at nucleus A =0  rad -1/2 sec -1/2    :     QA*QA=0.0000E+00 Hz"},
        {16, "Ratio of scalar couplings to quadrupolar nucleus =1"},
        {18, "Dipolar Field =0  rad -1/2 sec -1/2    :     D*D=0.0000E+00 Hz"},
    }};
    const ParameterListing listing = ParameterListingLines(*state);
    for (int n = 0; n < kListingLineCount; ++n)
        EXPECT_EQ(listing[n], expected[n]) << "line " << n;
}

TEST_F(ParameterListingTest, ShowsTheParametersAsHeldNowInTheUsersSeparator)
{
    // Edited after the Calculate: the listing follows the store, the derived values use the PI of the
    // last Calculate (0.2 * 0.2 / 6.28318 = 0.0063662...).
    state->inputs.parameters.DIPOLE = 0.2;
    // A thousand times the default 0.1 nT, so the product goes from 4.2577E-03 to 4.2577E+00.
    state->inputs.parameters.RFF = 100;
    // The sign shows in the plain value but drops out of the square: 0.25 / 6.28318 = 3.9789E-02.
    state->inputs.parameters.QA = -0.5;
    // The separator is read when the lines are formed, for the plain values as well as those with
    // an exponent.
    state->separator = ',';
    const ParameterListing listing = ParameterListingLines(*state);
    EXPECT_EQ(listing[3].text, "Radio Frequency Field =100  nT   : GAMA(proton)*B1/2Pi = 4,2577E+00 Hz");
    EXPECT_EQ(listing[10].text,
              "Scalar II field (Quadrupolar) at nucleus A =-0,5  rad -1/2 sec -1/2    :     QA*QA=3,9789E-02 Hz");
    EXPECT_EQ(listing[12].text, "Dipolar Field =0,2  rad -1/2 sec -1/2    :     D*D=6,3662E-03 Hz");
    EXPECT_EQ(listing[1].text, "Frequency Min. =-10:  Max. =10:  Increment =0,01");
}

TEST_F(ParameterListingTest, LinesStandBelowEachOtherAtTheirRows)
{
    // An A4 page at 600 dpi: x0 = 248, LineStep = 210.
    const PlotFrame frame = ComputePlotFrame(*state, 4961, 7016, false);
    ASSERT_EQ(frame.OffsetX, 248);
    ASSERT_EQ(frame.LineStep, 210);
    RecordingSurface surface;
    const ParameterListing listing = ParameterListingLines(*state);
    DrawParameterListing(surface, frame, listing);
    ASSERT_EQ(surface.Operations().size(), 13u);
    // x is x0 plus a tenth of the width, 4961 div 10 = 496. A line stands at 350 + k * LineStep,
    // so the last one, index 12 but k 18, stands at 350 + 3780 = 4130.
    EXPECT_EQ(surface.Operations().front(), DrawOperation::Text(248 + 496, 350, listing[0].text));
    EXPECT_EQ(surface.Operations()[1], DrawOperation::Text(744, 350 + 210, listing[1].text));
    EXPECT_EQ(surface.Operations().back(), DrawOperation::Text(744, 350 + 18 * 210, listing[12].text));
}

TEST_F(ParameterListingTest, ValueBeyondTheDoubleRangeLeavesThePageBlank)
{
    state->inputs.parameters.FA = 1e200; // FA * FA / 2 pi does not fit a double
    const PlotFrame frame = ComputePlotFrame(*state, 4961, 7016, false);
    RecordingSurface surface;
    try {
        DrawPrintedPage(surface, *state, frame, true);
        ADD_FAILURE() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), kOverflowMessage);
    }
    // The lines must be formed before the first drawing call; otherwise the plot or the lines
    // above the failing one would already be on the page.
    EXPECT_TRUE(surface.Operations().empty());

    RecordingSurface withoutListing;
    DrawPrintedPage(withoutListing, *state, frame, false);
    EXPECT_FALSE(withoutListing.Operations().empty()) << "the values are only formed for the listing";
}

} // namespace
} // namespace velq
