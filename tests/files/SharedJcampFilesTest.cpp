// The reader on JCAMP-DX files as other programs write them: every file of the manifest gives the
// number of points and the frequency range the manifest states, or is refused with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"

namespace velq {
namespace {

struct ManifestLine {
    std::string file;
    std::string npoints; // a count, or "reject"
    double xminHz = 0;
    double xmaxHz = 0;
};

std::vector<ManifestLine> ReadManifest()
{
    std::ifstream in(std::string(VELQ_JCAMP_DIR) + "/MANIFEST.tsv");
    std::vector<ManifestLine> lines;
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestLine entry;
        std::string xmin, xmax;
        std::getline(fields, entry.file, '\t');
        std::getline(fields, entry.npoints, '\t');
        std::getline(fields, xmin, '\t');
        std::getline(fields, xmax, '\t');
        if (entry.npoints != "reject") {
            entry.xminHz = std::stod(xmin); // the manifest is plain "C" text
            entry.xmaxHz = std::stod(xmax);
        }
        lines.push_back(entry);
    }
    return lines;
}

std::string PathOf(const std::string& file)
{
    return std::string(VELQ_JCAMP_DIR) + "/" + file;
}

// What the files get wrong that the reader mends, as the user is told.
std::vector<std::string> ExpectedWarnings(const std::string& file)
{
    if (file == "chemspectra_1H.edit.jdx")
        return {"the X values at the line starts are point numbers (counting down from 65536), not X values; the "
                "axis is built from ##FIRSTX, ##LASTX and the number of values"};
    if (file.starts_with("lancashire_o0"))
        return {"line 11: ##.SHIFT REFERENCE=INTERNAL, TMS, 0, 0 names a point the spectrum does not have (its "
                "points are 1 to 8192); it is not used"};
    return {};
}

TEST(SharedJcampFiles, TheManifestListsEveryFile)
{
    EXPECT_EQ(ReadManifest().size(), 8u);
}

TEST(SharedJcampFiles, EachFileAsTheManifestSays)
{
    for (const ManifestLine& entry : ReadManifest()) {
        SCOPED_TRACE(entry.file);
        if (entry.npoints == "reject") {
            try {
                ReadMeasuredSpectrum(PathOf(entry.file));
                ADD_FAILURE() << "read, but the manifest says it is refused";
            } catch (const FileFormatError& error) {
                EXPECT_NE(std::string(error.what()).find(PathOf(entry.file)), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("FID"), std::string::npos) << error.what();
            }
            continue;
        }
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(PathOf(entry.file));
        ASSERT_EQ(std::to_string(spectrum.frequency.size()), entry.npoints);
        ASSERT_EQ(spectrum.intensity.size(), spectrum.frequency.size());
        const auto [low, high] = std::minmax_element(spectrum.frequency.begin(), spectrum.frequency.end());
        const double tolerance = std::max(1e-3, 1e-6 * std::abs(entry.xmaxHz - entry.xminHz));
        EXPECT_NEAR(*low, entry.xminHz, tolerance);
        EXPECT_NEAR(*high, entry.xmaxHz, tolerance);
        EXPECT_EQ(spectrum.warnings, ExpectedWarnings(entry.file));
    }
}

// The tallest point within 0.05 ppm of a shift, on the file's own chemical-shift scale.
double TallestPpmNear(const MeasuredSpectrum& spectrum, double ppm)
{
    const PpmScale& scale = *spectrum.meta.ppmScale;
    double best = 0, tallest = -1e300;
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i) {
        const double shift = scale.PpmOf(spectrum.frequency[i]);
        if (std::abs(shift - ppm) < 0.05 && spectrum.intensity[i] > tallest) {
            tallest = spectrum.intensity[i];
            best = shift;
        }
    }
    return best;
}

// The amide's two NCH2 signals where the data set reports them: the file's Hz count from its last
// point, and its shift reference puts the first point at 9.007667 ppm.
TEST(SharedJcampFiles, FormylpiperidineTripletsAtTheirShifts)
{
    const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(PathOf("nmrdataset1_N-formylpiperidine_1h.dx"));
    ASSERT_TRUE(spectrum.meta.ppmScale);
    EXPECT_EQ(spectrum.meta.ppmScale->source, "##.SHIFT REFERENCE: point 1 at 9.007667 ppm");
    EXPECT_NEAR(TallestPpmNear(spectrum, 3.27), 3.27, 0.005);
    EXPECT_NEAR(TallestPpmNear(spectrum, 3.12), 3.12, 0.005);
    // Hz over the observe frequency alone puts every line 0.276 ppm lower.
    EXPECT_NEAR(spectrum.meta.ppmScale->PpmOf(1000) - 1000 / 600.242786217, 0.27632, 1e-5);
}

TEST(SharedJcampFiles, WhereEachChemicalShiftScaleComesFrom)
{
    const struct {
        const char* file;
        const char* source;
    } kCases[] = {
        {"chemspectra_1H.edit.jdx", "##.SHIFT REFERENCE: point 1 at 16.01277 ppm"},
        {"jcampconverter_chloroethanol_difdup.dx", "Bruker's ##$OFFSET: the first point at 12.31284 ppm"},
        {"lancashire_o01.jdx", "Hz / ##.OBSERVE FREQUENCY (the file gives no reference: 0 Hz is taken as 0 ppm)"},
        {"pyjcamp_2Methyl1Propanol.jdx", "the file's X values in ppm"},
    };
    for (const auto& c : kCases) {
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(PathOf(c.file));
        ASSERT_TRUE(spectrum.meta.ppmScale) << c.file;
        EXPECT_EQ(spectrum.meta.ppmScale->source, c.source) << c.file;
    }
}

TEST(SharedJcampFiles, TheSameSpectrumInAffnSqzAndNtuplesDecodesToTheSameNumbers)
{
    const MeasuredSpectrum affn = ReadMeasuredSpectrum(PathOf("lancashire_o01.jdx"));
    const MeasuredSpectrum sqz = ReadMeasuredSpectrum(PathOf("lancashire_o04.jdx"));
    const MeasuredSpectrum ntuples = ReadMeasuredSpectrum(PathOf("lancashire_o06.jdx"));
    EXPECT_EQ(sqz.intensity, affn.intensity);
    EXPECT_EQ(sqz.frequency, affn.frequency);
    // The NTUPLES file has the real page's own factor and four-decimal FIRST and LAST.
    EXPECT_EQ(ntuples.intensity, affn.intensity);
    ASSERT_EQ(ntuples.frequency.size(), affn.frequency.size());
    for (std::size_t i = 0; i < affn.frequency.size(); ++i)
        ASSERT_NEAR(ntuples.frequency[i], affn.frequency[i], 1e-4) << i;
    // The first ordinate of o01 is 37, times YFACTOR 1.267406.
    EXPECT_EQ(affn.intensity[0], 37 * 1.267406);
}

// FIRSTY is the writer's own statement of the first intensity: the decoding starts where it says.
TEST(SharedJcampFiles, FirstIntensityIsFirstY)
{
    const struct {
        const char* file;
        double firstY;
    } kCases[] = {
        {"lancashire_o01.jdx", 46.894020},
        {"lancashire_o04.jdx", 46.894020},
        {"jcampconverter_chloroethanol_difdup.dx", -10247},
        {"nmrdataset1_N-formylpiperidine_1h.dx", 2435},
        {"pyjcamp_2Methyl1Propanol.jdx", 9201}, // its writer rounds FIRSTY: 2598 * 3.540457 is 9198.1
    };
    for (const auto& c : kCases)
        EXPECT_NEAR(ReadMeasuredSpectrum(PathOf(c.file)).intensity[0], c.firstY, 1e-3 * std::abs(c.firstY)) << c.file;
}

TEST(SharedJcampFiles, MetadataOfABrukerFile)
{
    const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(PathOf("jcampconverter_chloroethanol_difdup.dx"));
    EXPECT_EQ(spectrum.meta.title, "107-07-3");
    EXPECT_EQ(spectrum.meta.nucleus, "^1H");
    EXPECT_EQ(spectrum.meta.observeFrequencyMHz, 400.1321303162);
    ASSERT_TRUE(spectrum.meta.temperature);
    EXPECT_EQ(spectrum.meta.temperature->value, 296.7);
    EXPECT_EQ(spectrum.meta.temperature->unit, Temperature::Unit::Kelvin);
    EXPECT_EQ(spectrum.meta.xUnits, "HZ");
    EXPECT_EQ(spectrum.meta.owner, "root");
    EXPECT_TRUE(spectrum.warnings.empty());
}

} // namespace
} // namespace velq
