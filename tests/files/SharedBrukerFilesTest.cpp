// The reader on Bruker experiments as spectrometers store them (the shared test data, MIT): every
// entry of the manifest reads to its number of points, its frequency range, its spectrometer frequency,
// temperature and tallest line, or is refused where the manifest marks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"

namespace velq {
namespace {

struct ManifestLine {
    std::string path;
    std::string points; // a count, or "reject"
    double hzLow = 0, hzHigh = 0, megahertz = 0, kelvin = 0;
    std::string notes;
};

double Number(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    return value;
}

std::vector<ManifestLine> ReadManifest()
{
    std::ifstream in(std::string(VELQ_BRUKER_DIR) + "/MANIFEST.tsv");
    std::vector<ManifestLine> lines;
    std::string line;
    std::getline(in, line); // the column names
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        fields.resize(7);
        ManifestLine entry{fields[0], fields[1], 0, 0, 0, 0, fields[6]};
        if (entry.points != "reject") {
            entry.hzLow = Number(fields[2]);
            entry.hzHigh = Number(fields[3]);
            entry.megahertz = Number(fields[4]);
            entry.kelvin = Number(fields[5]);
        }
        lines.push_back(entry);
    }
    return lines;
}

class SharedBrukerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(std::string(VELQ_BRUKER_DIR) + "/MANIFEST.tsv"))
            << "the Bruker test experiments are not at " << VELQ_BRUKER_DIR;
    }
};

TEST_F(SharedBrukerFiles, TheManifestListsEveryEntry)
{
    EXPECT_EQ(ReadManifest().size(), 6u);
}

TEST_F(SharedBrukerFiles, EachEntryAsTheManifestSays)
{
    for (const ManifestLine& entry : ReadManifest()) {
        SCOPED_TRACE(entry.path);
        const std::string path = std::string(VELQ_BRUKER_DIR) + "/" + entry.path;
        if (entry.points == "reject") {
            try {
                ReadMeasuredSpectrum(path);
                ADD_FAILURE() << "read, but the manifest says it is refused";
            } catch (const FileFormatError& error) {
                const std::string message = error.what();
                EXPECT_EQ(message.rfind("'" + path + "'", 0), 0u) << message;
                EXPECT_NE(message.find("process the spectrum first"), std::string::npos) << message;
            }
            continue;
        }
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(path);
        ASSERT_EQ(std::to_string(spectrum.frequency.size()), entry.points);
        const auto [low, high] = std::minmax_element(spectrum.frequency.begin(), spectrum.frequency.end());
        EXPECT_NEAR(*low, entry.hzLow, 1e-5);
        EXPECT_NEAR(*high, entry.hzHigh, 1e-5);
        EXPECT_EQ(spectrum.meta.observeFrequencyMHz, entry.megahertz);
        ASSERT_TRUE(spectrum.meta.temperature);
        EXPECT_EQ(spectrum.meta.temperature->InKelvin(), entry.kelvin);
        EXPECT_EQ(spectrum.meta.format, "Bruker processed 1D (1r)");
        EXPECT_EQ(spectrum.meta.nucleus, "1H");
        EXPECT_TRUE(spectrum.warnings.empty());
        // The tallest line where the manifest puts it ("tallest line 1539.01 Hz"), to its two decimals.
        const std::size_t stated = entry.notes.find("tallest line ");
        ASSERT_NE(stated, std::string::npos);
        const auto tallest = std::max_element(spectrum.intensity.begin(), spectrum.intensity.end());
        EXPECT_NEAR(spectrum.frequency[static_cast<std::size_t>(tallest - spectrum.intensity.begin())],
                    Number(entry.notes.substr(stated + 13)), 0.005);
        // Hz count from 0 ppm: the ppm scale is Hz over the spectrometer frequency.
        ASSERT_TRUE(spectrum.meta.ppmScale);
        EXPECT_NEAR(spectrum.meta.ppmScale->PpmOf(*high) * entry.megahertz, entry.hzHigh, 1e-6);
    }
}

TEST_F(SharedBrukerFiles, TheSameExperimentFromItsFolderItsPdataAndIts1r)
{
    const std::string experiment = std::string(VELQ_BRUKER_DIR) + "/coffee/20";
    const MeasuredSpectrum whole = ReadMeasuredSpectrum(experiment);
    for (const std::string& path : {experiment + "/pdata/1", experiment + "/pdata/1/1r"}) {
        const MeasuredSpectrum part = ReadMeasuredSpectrum(path);
        EXPECT_EQ(part.intensity, whole.intensity) << path;
        EXPECT_EQ(part.frequency, whole.frequency) << path;
        EXPECT_EQ(part.meta.title, whole.meta.title) << path;
    }
    EXPECT_EQ(whole.meta.title, "COFFEE_meoh_pilot1 COFFEE_calctemp {C:\\Bruker\\TOPSPIN} COFFEE 2");
    // NC_proc = -8: the largest stored integer, YMAX_p = 459242043 in the procs, over 256.
    EXPECT_EQ(*std::max_element(whole.intensity.begin(), whole.intensity.end()), 459242043.0 / 256);
}

} // namespace
} // namespace velq
