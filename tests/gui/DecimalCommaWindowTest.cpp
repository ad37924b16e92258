// The main window where the user's locale writes a decimal comma: the fields start with texts that
// read back as the numbers they stand for, so the first Calculate on them completes.
#include <QLineEdit>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GuiFixtures.h"
#include "calc/Calculate.h"

namespace velq::test {
namespace {

class DecimalCommaWindowTest : public MainWindowFixture {
public:
    DecimalCommaWindowTest() : MainWindowFixture(',') { ShowActiveWindow(); }

    std::string TextOf(const std::string& field) { return Find<QLineEdit>(field.c_str())->text().toStdString(); }
};

TEST_F(DecimalCommaWindowTest, FieldsShowCommasAndTheFirstCalculateCompletes)
{
    EXPECT_EQ(TextOf("FNORMt"), "1,0");
    EXPECT_EQ(TextOf("FINCt"), "0,01");
    EXPECT_EQ(TextOf("FMINt"), "-10,0");
    EXPECT_EQ(TextOf("RTt"), "1000,0");
    for (const ParameterInfo& info : kParameterTable) {
        std::string expected = info.defaultText;
        std::replace(expected.begin(), expected.end(), '.', ',');
        EXPECT_EQ(TextOf(std::string(info.name) + "t"), expected);
    }
    EXPECT_EQ(TextOf("FONTTITLEt"), "14") << "integers have no separator";

    // Leaving a field stores its text as the number it shows.
    Focus("FINCt");
    PressTab();
    EXPECT_EQ(state_->inputs.parameters.FINC, 0.01);

    Click("Calculate");
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Information(CompletionMessage(2000))));
    EXPECT_EQ(state_->calc.PointCount, 2000);
    EXPECT_EQ(state_->inputs.parameters.FNORM, 1.0);
    EXPECT_EQ(state_->inputs.parameters.FMIN, -10.0);
    EXPECT_EQ(state_->inputs.parameters.RT, 1000.0);
    EXPECT_EQ(state_->calc.SpectrumFrequency[0], -10.0);
}

} // namespace
} // namespace velq::test
