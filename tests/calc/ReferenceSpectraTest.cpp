// The model against spectra computed independently (the same equations assembled separately and
// solved with a general LU solver in double precision): every matrix entry, both observation modes
// and the sweep must agree within the reference's tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "CalcFixtures.h"
#include "ReferenceCases.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"

namespace velq {
namespace {

using testing::BoxesSelecting;
using testing::FreshState;
using testing::kReferenceCases;
using testing::RecordingMessages;
using testing::ReferenceCase;

// Runs whole sweeps through Calculate and compares what they leave in the state with text files
// under VELQ_REFERENCE_DIR. The parameterised test takes one entry of kReferenceCases at a time,
// reads its spectrum with this function and checks it point by point. The matrix test runs one
// named case and then rebuilds the first point's entries in the same state, so its sweep must come
// first: the rebuild reads the frequency and derived quantities which the sweep stored.
std::vector<std::pair<double, double>> ReadReferenceSpectrum(const std::string& name)
{
    std::ifstream in(std::string(VELQ_REFERENCE_DIR) + "/" + name);
    std::vector<std::pair<double, double>> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        // Under a global locale with a decimal comma, "0.5,1.25" would be misread; the classic one
        // ends the first number at the comma, which the char then takes.
        fields.imbue(std::locale::classic());
        double f = 0, v = 0;
        char comma = 0;
        fields >> f >> comma >> v;
        points.emplace_back(f, v);
    }
    return points;
}

class ReferenceSpectrum : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceSpectrum, AgreesWithTheIndependentCalculation)
{
    const ReferenceCase& c = GetParam();
    const std::string file = std::string(c.name) + ".csv";
    const auto reference = ReadReferenceSpectrum(file);
    // A file that cannot be opened reads as no points and is caught by this count, which also
    // keeps reference[k] in range below.
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.points));

    auto state = FreshState();
    RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, testing::TextsWith(c.fields), BoxesSelecting(c.selected, false), messages, ""),
              SweepOutcome::Completed);
    // PointCount is the index of the last point: a sweep of 401 points leaves 400.
    ASSERT_EQ(state->calc.PointCount + 1, c.points);

    // The intensity tolerance scales with the peak, not with each value, so points near a zero
    // crossing are not held to a vanishing error: a peak of 50 allows 5e-8 everywhere.
    double largest = 0;
    for (const auto& point : reference)
        largest = std::max(largest, std::fabs(point.second));
    for (int k = 0; k < c.points; ++k) {
        EXPECT_NEAR(state->calc.SpectrumFrequency[k], reference[k].first, 1e-9) << file << " point " << k;
        EXPECT_NEAR(state->calc.SpectrumIntensity[k], reference[k].second, 1e-9 * largest) << file << " point " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(AllCases, ReferenceSpectrum, ::testing::ValuesIn(kReferenceCases), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest allows no hyphen in a parameter name: "dipolar-scalar" becomes "dipolarscalar".
    // Names must still differ without their hyphens.
    std::erase(name, '-');
    return name;
});

const ReferenceCase& CaseNamed(std::string_view name)
{
    for (const ReferenceCase& c : kReferenceCases)
        if (c.name == name)
            return c;
    // An unknown name ends the whole test program, as there is no case to return a reference to.
    std::abort();
}

TEST(ReferenceMatrix, EveryEntryOfTheDipolarScalarCaseAtItsFirstPoint)
{
    auto state = FreshState();
    RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, testing::TextsWith(CaseNamed("dipolar-scalar").fields), CheckBoxStates{}, messages, ""),
              SweepOutcome::Completed);
    // The matrix keeps the last point's entries; rewrite those of the first point.
    SetFrequencyEntries(state->calc.SpectrumFrequency[0], state->inputs.parameters, state->calc.derived,
                        state->calc.EquationMatrix);

    std::ifstream in(std::string(VELQ_REFERENCE_DIR) + "/dipolar-scalar-matrix.txt");
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        int row = 0, column = 0;
        double expected = 0;
        fields >> row >> column >> expected;
        const double actual = state->calc.EquationMatrix[row][column];
        // A relative tolerance would be zero here, so equality is asked for outright; -0 passes
        // too.
        if (expected == 0)
            EXPECT_EQ(actual, 0.0) << "C[" << row << "," << column << "]";
        else
            EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected)) << "C[" << row << "," << column << "]";
        ++entries;
    }
    // 17 rows by 17 columns, numbered from 1; an absent or truncated file fails here.
    EXPECT_EQ(entries, 289);
}

} // namespace
} // namespace velq
