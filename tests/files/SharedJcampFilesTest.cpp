// The reader on JCAMP-DX files as other programs write them: every file of the manifest gives the
// number of points and the frequency range the manifest states, or is refused with its message.
#include <gtest/gtest.h>

#include <algorithm>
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
        for (const std::string& warning : spectrum.warnings)
            std::printf("  %s: warning: %s\n", entry.file.c_str(), warning.c_str());
    }
}

} // namespace
} // namespace velq
