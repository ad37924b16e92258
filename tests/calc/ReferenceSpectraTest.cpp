// The model against spectra computed independently (the same equations assembled separately and
// solved with a general LU solver in double precision): every matrix entry, both observation modes
// and the sweep must agree within the reference's tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "CalcFixtures.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"

namespace velq {
namespace {

using testing::FreshState;
using testing::RecordingMessages;

struct ReferenceCase {
    const char* file;
    std::initializer_list<std::pair<const char*, const char*>> fields;
    std::initializer_list<DensityComponent> selected; // density-matrix mode when not empty
    int points;
};

const ReferenceCase kCases[] = {
    {"defaults.csv", {}, {}, 2001},
    {"dipolar-scalar.csv",
     {{"FMIN", "-12"}, {"FMAX", "12"}, {"FINC", "0.06"}, {"RFF", "1"}, {"DV", "0.2"}, {"FA", "0.3"}, {"QA", "0.5"},
      {"RJQ", "0.7"}, {"DIPOLE", "0.2"}},
     {},
     402},
    {"asymmetric-anticorrelated-phase.csv",
     {{"FNORM", "2"}, {"WO", "1.5"}, {"AJB", "-3"}, {"DELTA", "8"}, {"FMAX", "12"}, {"FINC", "0.05"}, {"RFF", "2"},
      {"PHASE", "30"}, {"DV", "0.3"}, {"FA", "0.5"}, {"COREL", "-0.6"}, {"ASYM", "0.4"}},
     {},
     441},
    {"fast-exchange-saturated.csv",
     {{"AJB", "4"}, {"DELTA", "6"}, {"FINC", "0.05"}, {"RFF", "5"}, {"DV", "0.1"}, {"FA", "0.2"}, {"RT", "0.01"}},
     {},
     401},
    {"density-matrix-select.csv",
     {{"FMIN", "-8"}, {"FMAX", "8"}, {"FINC", "0.04"}, {"RFF", "3"}, {"DV", "0.1"}, {"FA", "0.4"}, {"DIPOLE", "0.05"}},
     {DensityComponent::P14Re, DensityComponent::P23Im, DensityComponent::P22, DensityComponent::P13Re},
     401},
    {"all-populations.csv",
     {{"FMIN", "-8"}, {"FMAX", "8"}, {"FINC", "0.04"}, {"RFF", "20"}, {"DV", "0.5"}, {"FA", "0.3"}},
     {DensityComponent::P11, DensityComponent::P22, DensityComponent::P33, DensityComponent::P44,
      DensityComponent::P12Im},
     401},
};

std::vector<std::pair<double, double>> ReadReferenceSpectrum(const std::string& name)
{
    std::ifstream in(std::string(VELQ_REFERENCE_DIR) + "/" + name);
    std::vector<std::pair<double, double>> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        double f = 0, v = 0;
        char comma = 0;
        fields >> f >> comma >> v;
        points.emplace_back(f, v);
    }
    return points;
}

CheckBoxStates BoxesFor(const ReferenceCase& c)
{
    CheckBoxStates boxes;
    if (c.selected.size() != 0) {
        boxes.densityMatrixSelect = true;
        boxes.density.fill(false);
        for (DensityComponent component : c.selected)
            boxes[component] = true;
    }
    return boxes;
}

class ReferenceSpectrum : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceSpectrum, AgreesWithTheIndependentCalculation)
{
    const ReferenceCase& c = GetParam();
    const auto reference = ReadReferenceSpectrum(c.file);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.points));

    auto state = FreshState();
    RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, testing::TextsWith(c.fields), BoxesFor(c), messages, ""), SweepOutcome::Completed);
    ASSERT_EQ(state->calc.PointCount + 1, c.points);

    double largest = 0;
    for (const auto& point : reference)
        largest = std::max(largest, std::fabs(point.second));
    for (int k = 0; k < c.points; ++k) {
        EXPECT_NEAR(state->calc.SpectrumFrequency[k], reference[k].first, 1e-9) << c.file << " point " << k;
        EXPECT_NEAR(state->calc.SpectrumIntensity[k], reference[k].second, 1e-9 * largest) << c.file << " point " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(AllCases, ReferenceSpectrum, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

TEST(ReferenceMatrix, EveryEntryOfTheDipolarScalarCaseAtItsFirstPoint)
{
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, testing::TextsWith(kCases[1].fields), CheckBoxStates{}, messages, "");
    // The matrix keeps the last point's entries; rewrite those of the first point.
    SetFrequencyEntries(state->calc.SpectrumFrequency[0], state->inputs.parameters, state->calc.derived, state->calc.EquationMatrix);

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
        if (expected == 0)
            EXPECT_EQ(actual, 0.0) << "C[" << row << "," << column << "]";
        else
            EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected)) << "C[" << row << "," << column << "]";
        ++entries;
    }
    EXPECT_EQ(entries, 289);
}

} // namespace
} // namespace velq
