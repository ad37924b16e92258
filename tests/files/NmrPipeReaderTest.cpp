// NMRPipe 1D spectra: a header written by hand word by word, in either byte order, real and complex,
// and each header that is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BrukerFixtures.h"
#include "CalcFixtures.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/NmrPipeReader.h"

namespace velq {
namespace {

// A 1D frequency-domain header: 4 real points, 400 Hz wide, the last at -100 Hz, 500 MHz, "1H";
// the points lie at 200, 100, 0 and -100 Hz. Words given replace those.
std::string PipeFile(const std::vector<float>& data, const std::map<int, float>& words = {}, bool swap = false)
{
    // 512 words of 4 bytes make a header of 2048 bytes; the data follow directly.
    std::vector<float> header(512, 0.0f);
    header[2] = 2.345f; // FDFLTORDER
    header[9] = 1;      // FDDIMCOUNT
    header[99] = 4;     // FDSIZE
    header[100] = 400;  // FDF2SW
    header[101] = -100; // FDF2ORIG
    header[106] = 1;    // FDQUADFLAG: real
    header[119] = 500;  // FDF2OBS
    header[220] = 1;    // FDF2FTFLAG: frequency domain
    // Applied after the defaults, so a test names only the words it changes, by their index.
    for (const auto& [index, value] : words)
        header[static_cast<std::size_t>(index)] = value;
    // The flag is true when the bytes are to be big-endian: with swap on a little-endian machine,
    // without swap on a big-endian one. Swap thus means the order opposite to the machine running
    // the test.
    std::string bytes = testing::StoredBytes(header, swap == (std::endian::native == std::endian::little));
    // Word 16 starts at byte 64. The label goes in after the conversion, since swapping its words
    // would reverse the characters.
    std::memcpy(bytes.data() + 16 * 4, "1H\0\0\0\0\0\0", 8); // FDF2LABEL: characters, in no byte order
    return bytes + testing::StoredBytes(data, swap == (std::endian::native == std::endian::little));
}

// Gives the message of a refusal, or a text no refusal has, so that a file wrongly accepted shows
// up as a readable mismatch. Only FileFormatError is caught; another exception fails the test by
// itself.
std::string ErrorOf(const std::string& bytes)
{
    try {
        ParseNmrPipeSpectrum(bytes, "a.ft1");
    } catch (const FileFormatError& error) {
        return error.what();
    }
    return "(read without error)";
}

TEST(NmrPipeReader, RealDataInEitherByteOrder)
{
    for (const bool swap : {false, true}) {
        const std::string bytes = PipeFile({1, -2.5f, 3, 4}, {}, swap);
        ASSERT_TRUE(LooksLikeNmrPipe(bytes));
        const MeasuredSpectrum spectrum = ParseNmrPipeSpectrum(bytes, "a.ft1");
        // These values are exact in float, so the widened doubles can be compared for equality.
        EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, -2.5, 3, 4})) << swap;
        // The step is the width over the number of points, not of intervals: 400 / 4 = 100 Hz,
        // counted back from the last point at -100 Hz.
        EXPECT_EQ(spectrum.frequency, (std::vector<double>{200, 100, 0, -100})) << swap;
        EXPECT_EQ(spectrum.meta.observeFrequencyMHz, 500.0);
        EXPECT_EQ(spectrum.meta.nucleus, "1H");
        EXPECT_EQ(spectrum.meta.format, "NMRPipe");
        ASSERT_TRUE(spectrum.meta.ppmScale);
        // 200 Hz / 500 MHz = 0.4 ppm, with 0 Hz at 0 ppm.
        EXPECT_EQ(spectrum.meta.ppmScale->PpmOf(200), 0.4);
    }
}

TEST(NmrPipeReader, ComplexDataGiveTheirRealPart)
{
    // With FDQUADFLAG 0, FDSIZE still says 4 while 8 values follow: four real parts, then four
    // imaginary ones. A 9 in the result would mean the two blocks were mixed.
    const MeasuredSpectrum spectrum = ParseNmrPipeSpectrum(PipeFile({1, 2, 3, 4, 9, 9, 9, 9}, {{106, 0}}), "a.ft1");
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, 2, 3, 4}));
}

TEST(NmrPipeReader, OpenedByContentWhateverItsName)
{
    testing::ScratchFolder folder;
    // *.dat is a pattern of the two-column format, so the content must decide over the name.
    testing::WriteFile(folder / "spectrum.dat", PipeFile({1, 2, 3, 4}));
    EXPECT_EQ(ReadMeasuredSpectrum(folder / "spectrum.dat").meta.format, "NMRPipe");
}

// One refused file and the complete message expected for it. The name becomes part of the test's
// name, so it must be unique and made of letters and digits.
struct FaultCase {
    const char* name;
    std::string bytes;
    const char* message;
};

// Apart from NoHeader, each case departs from the valid file of PipeFile in one thing, so only one
// check can refuse it. Three values give 2048 + 3 * 4 = 2060 bytes where four need 2064. Points
// are counted from 0 in messages: the infinite second value is point 1.
const FaultCase kFaults[] = {
    {"NoHeader", std::string(100, '\0'),
     "'a.ft1': not an NMRPipe file (its header must begin with 0 and the byte-order mark 2.345)"},
    {"TwoDimensions", PipeFile({1, 2, 3, 4}, {{9, 2}}),
     "'a.ft1': NMRPipe data of FDDIMCOUNT=2 dimensions; VELQ reads 1D spectra (export a 1D row or projection with "
     "nmrPipe)"},
    {"TimeDomain", PipeFile({1, 2, 3, 4}, {{220, 0}}),
     "'a.ft1': NMRPipe time-domain data (an FID, FDF2FTFLAG=0); process it into a spectrum with nmrPipe first"},
    {"SizeAgainstTheFile", PipeFile({1, 2, 3}),
     "'a.ft1': holds 2060 bytes, but the header's FDSIZE=4 real points make 2064"},
    {"SizeNotACount", PipeFile({1, 2, 3, 4}, {{99, 2.5f}}),
     "'a.ft1': FDSIZE=2.5 is not a number of points from 2 to 10000000"},
    {"OddQuadFlag", PipeFile({1, 2, 3, 4}, {{106, 3}}),
     "'a.ft1': FDQUADFLAG=3 is neither 1 (real data) nor 0 (complex data)"},
    {"NoWidth", PipeFile({1, 2, 3, 4}, {{100, 0}}), "'a.ft1': FDF2SW=0: the spectral width must be above 0 Hz"},
    {"NoObserveFrequency", PipeFile({1, 2, 3, 4}, {{119, -1}}),
     "'a.ft1': FDF2OBS=-1: the observe frequency must be above 0 MHz"},
    {"InfiniteValue", PipeFile({1, INFINITY, 3, 4}), "'a.ft1': point 1 is not a finite number"},
};

class NmrPipeFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(NmrPipeFaults, RefusedNamingTheFile)
{
    EXPECT_EQ(ErrorOf(GetParam().bytes), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, NmrPipeFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The table a file dialog's filter is built from, and the filter.
TEST(SpectrumFileFormats, EveryReaderWithItsPatterns)
{
    std::vector<std::string> names;
    for (const SpectrumFileFormat& format : SpectrumFileFormats())
        names.push_back(format.name);
    // The order counts too: the filter below lists the formats in this order, after an entry that
    // joins all their patterns and before the one for all files.
    EXPECT_EQ(names, (std::vector<std::string>{"JCAMP-DX", "Bruker processed 1D", "NMRPipe 1D", "Two columns"}));
    EXPECT_EQ(SpectrumFileFilter(),
              "Spectra (*.jdx *.dx *.jcamp 1r *.zip *.ft *.ft1 *.ft2 *.csv *.txt *.tsv *.dat);;JCAMP-DX (*.jdx *.dx "
              "*.jcamp);;Bruker processed 1D (1r *.zip);;NMRPipe 1D (*.ft *.ft1 *.ft2);;Two columns (*.csv *.txt "
              "*.tsv *.dat);;All files (*)");
}

} // namespace
} // namespace velq
