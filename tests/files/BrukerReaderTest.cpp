// Bruker processed 1D data: the parameter files, the 1r in each of its forms, and experiments opened
// as folders, pdata folders, 1r files and zip archives, with every refusal naming its file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "BrukerZip.h"
#include "CalcFixtures.h"
#include "files/BrukerParameters.h"
#include "files/BrukerReader.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"

namespace velq {
namespace {

using testing::ProcsText;
using testing::ScratchFolder;
using testing::StoredBytes;

// Runs the given read and returns the text of the VelqError it throws, so that a refusal can be
// compared as a string. Another kind of exception is not caught and fails the test. A read that
// succeeds returns a fixed text that matches no expected message.
template <typename Read> std::string ErrorOf(Read read)
{
    try {
        read();
    } catch (const VelqError& error) {
        return error.what();
    }
    return "(read without error)";
}

// ---------------------------------------------------------------------------------------------
// Parameter files

TEST(BrukerParameters, ValuesStringsArraysAndComments)
{
    // One text carries the awkward forms together: a byte order mark before ##TITLE=, CRLF and LF
    // line ends, an array over several lines, a label without '=', a Latin-1 byte, and a label
    // after ##END=.
    const std::string text = "\xEF\xBB\xBF##TITLE= Parameter file\r\n"
                             "##$SW= 20.55 $$ ppm\r\n"
                             "##$SW_p= 8223.68\r\n"
                             "##$AXNUC= <1H>\r\n"
                             "##$TI= <a $$ b>\r\n"
                             "##$AMP= (0..3)\r\n100 100\r\n90 80\r\n"
                             "##$CONTENT\r\n"
                             "##$SW= 99\r\n"
                             "##$NAME= <Ethanol in D\xF6>\n"
                             "##END=\n##$AFTER= 1\n";
    const BrukerParameters parameters(text, "procs");
    EXPECT_EQ(parameters.Number("SW"), 20.55); // the first of a label given twice; case counts
    EXPECT_EQ(parameters.Number("SW_p"), 8223.68);
    EXPECT_EQ(parameters.String("AXNUC"), "1H");
    // Inside angle brackets $$ is part of the string and starts no comment.
    EXPECT_EQ(parameters.String("TI"), "a $$ b");
    EXPECT_EQ(parameters.Text("AMP"), "(0..3) 100 100 90 80");
    EXPECT_EQ(parameters.String("NAME"), "Ethanol in D\xC3\xB6"); // Latin-1 read as such
    EXPECT_FALSE(parameters.Text("CONTENT"));
    EXPECT_FALSE(parameters.Text("AFTER"));
    // Number answers an absent label with an empty result; RequiredNumber, used in the next test,
    // throws instead.
    EXPECT_FALSE(parameters.Number("MISSING"));
}

TEST(BrukerParameters, FaultsNameFileLineAndLabel)
{
    const BrukerParameters parameters("##TITLE= p\n##$SI= abc\n##$BYTORDP= 2\n##$ODD= 4\x01\n", "procs");
    EXPECT_EQ(ErrorOf([&] { parameters.Number("SI"); }), "'procs' line 2: ##$SI= must be a number, not 'abc'");
    EXPECT_EQ(ErrorOf([&] { parameters.Integer("BYTORDP", 0, 1); }),
              "'procs' line 3: ##$BYTORDP= must be a whole number from 0 to 1, not '2'");
    // The control byte 0x01 appears as '?' in the message instead of being passed on.
    EXPECT_EQ(ErrorOf([&] { parameters.Number("ODD"); }), "'procs' line 4: ##$ODD= must be a number, not '4?'");
    // An absent label has no line to name, so the message gives the file alone and explains the
    // label with the words passed in.
    EXPECT_EQ(ErrorOf([&] { parameters.RequiredNumber("SF", "the spectrometer frequency in MHz"); }),
              "'procs': no ##$SF= (the spectrometer frequency in MHz); the parameter file is incomplete");
    EXPECT_EQ(ErrorOf([] { BrukerParameters("1 2 3\n", "procs"); }),
              "'procs' line 1: not a Bruker parameter file (it must begin with ##TITLE=, not '1 2 3')");
    EXPECT_EQ(ErrorOf([] { BrukerParameters("", "procs"); }),
              "'procs': not a Bruker parameter file (no ##TITLE= label)");
}

// ---------------------------------------------------------------------------------------------
// The 1r decoded

BrukerProcessedFiles Files(const std::string& procs, const std::string& data)
{
    // Builds the reader's input in memory, so the decoding tests need no folder on disk; the names
    // are there for the messages. acqus is filled in because its absence adds a warning, and
    // BrukerDecodes expects none. title stays unset for the caller.
    BrukerProcessedFiles files;
    files.source = "exp";
    files.procsName = "exp/pdata/1/procs";
    files.procs = procs;
    files.dataName = "exp/pdata/1/1r";
    files.data = data;
    files.acqusName = "exp/acqus";
    files.acqus = testing::AcqusText();
    return files;
}

struct DecodeCase {
    const char* name;
    std::map<std::string, std::string> procs;
    std::string data;
    std::vector<double> intensity;
    // In Hz: the first point lies at OFFSET times SF, and the step down is SW_p / SI.
    std::vector<double> frequency;
};

// With the defaults the first point is 10 ppm * 400 MHz = 4000 Hz and the step 800 / 4 = 200 Hz.
// StoredStrip has SI=8, so its step is 800 / 8 = 100 Hz, and STSR=2 does not move the first point.
// NcProcScales multiplies by 2^-2: 4 becomes 1 and 1 becomes 0.25. The first two cases hold the
// two ends of the 32-bit range, where a wrong sign or byte order would show.
const DecodeCase kDecodes[] = {
    {"Int32LittleEndian",
     {},
     StoredBytes<std::int32_t>({1, -2, 3, 2147483647}, false),
     {1, -2, 3, 2147483647},
     {4000, 3800, 3600, 3400}},
    {"Int32BigEndian",
     {{"BYTORDP", "1"}},
     StoredBytes<std::int32_t>({1, -2, 3, -2147483647 - 1}, true),
     {1, -2, 3, -2147483648.0},
     {4000, 3800, 3600, 3400}},
    {"Real64LittleEndian",
     {{"DTYPP", "2"}},
     StoredBytes<double>({0.5, -1e300, 3, 4}, false),
     {0.5, -1e300, 3, 4},
     {4000, 3800, 3600, 3400}},
    {"Real64BigEndian",
     {{"DTYPP", "2"}, {"BYTORDP", "1"}},
     StoredBytes<double>({0.5, -2, 3, 4}, true),
     {0.5, -2, 3, 4},
     {4000, 3800, 3600, 3400}},
    // The stored integers times 2^NC_proc.
    {"NcProcScales",
     {{"NC_proc", "-2"}},
     StoredBytes<std::int32_t>({4, -8, 1, 0}, false),
     {1, -2, 0.25, 0},
     {4000, 3800, 3600, 3400}},
    {"NcProcUpwards",
     {{"NC_proc", "3"}},
     StoredBytes<std::int32_t>({1, 2, 3, 4}, false),
     {8, 16, 24, 32},
     {4000, 3800, 3600, 3400}},
    // A stored strip of 4 of the 8 points: OFFSET is its first point, the spacing the whole transform's.
    {"StoredStrip",
     {{"SI", "8"}, {"STSI", "4"}, {"STSR", "2"}},
     StoredBytes<std::int32_t>({1, 2, 3, 4}, false),
     {1, 2, 3, 4},
     {4000, 3900, 3800, 3700}},
    {"NoStripLabels",
     {{"STSI", ""}, {"STSR", ""}, {"NC_proc", ""}, {"DTYPP", ""}},
     StoredBytes<std::int32_t>({1, 2, 3, 4}, false),
     {1, 2, 3, 4},
     {4000, 3800, 3600, 3400}},
};

class BrukerDecodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BrukerDecodes, ValuesAndAxis)
{
    const DecodeCase& c = GetParam();
    const MeasuredSpectrum spectrum = ParseBrukerProcessed(Files(ProcsText(c.procs), c.data));
    EXPECT_EQ(spectrum.intensity, c.intensity);
    EXPECT_EQ(spectrum.frequency, c.frequency);
    EXPECT_TRUE(spectrum.warnings.empty());
}

// GoogleTest builds the test names from this, so the names in a table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BrukerDecodes, ::testing::ValuesIn(kDecodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrukerReader, MetadataFromProcsAcqusAndTitle)
{
    BrukerProcessedFiles files = Files(ProcsText({{"AXNUC", ""}}), StoredBytes<std::int32_t>({1, 2, 3, 4}, false));
    files.acqus = testing::AcqusText("300.25", "<13C>");
    // A Latin-1 title of two lines: it comes out as UTF-8 on one line, without the blanks around
    // the line breaks.
    files.title = "Ethanol in D\xF6\r\n  second line \n";
    const MeasuredSpectrum spectrum = ParseBrukerProcessed(files);
    const SpectrumMetadata& meta = spectrum.meta;
    EXPECT_EQ(meta.title, "Ethanol in D\xC3\xB6 second line");
    EXPECT_EQ(meta.nucleus, "13C"); // NUC1 where procs has no AXNUC
    ASSERT_TRUE(meta.temperature);
    EXPECT_EQ(meta.temperature->value, 300.25);
    EXPECT_EQ(meta.temperature->unit, Temperature::Unit::Kelvin);
    // This is SF from procs, not the BF1 or SFO1 of acqus, which are 400.13 and 400.1318.
    EXPECT_EQ(meta.observeFrequencyMHz, 400.0);
    EXPECT_EQ(meta.format, "Bruker processed 1D (1r)");
    EXPECT_EQ(meta.sourceFile, "exp");
    ASSERT_TRUE(meta.ppmScale);
    EXPECT_EQ(meta.ppmScale->source, "procs OFFSET: the first point at 10 ppm");
    EXPECT_EQ(meta.ppmScale->PpmOf(spectrum.frequency[1]), 9.5);

    // Without acqus the spectrum is still read. The nucleus is now given nowhere either, but the
    // one expected warning speaks of the temperature alone.
    files.acqus.reset();
    EXPECT_EQ(ParseBrukerProcessed(files).warnings,
              (std::vector<std::string>{"no acqus in the experiment folder (exp/acqus): the sample temperature is "
                                        "not known"}));
}

struct FaultCase {
    const char* name;
    std::map<std::string, std::string> procs;
    // Empty where the parameters alone are at fault: their message must come before any complaint
    // about the length of the data.
    std::string data;
    const char* message;
};

// The line numbers follow from ProcsText: four header lines, then the labels in the sorted order
// of its map, from AXNUC on 5 to SW_p on 14. A label added to its defaults moves the later ones.
// The byte counts are points times width: STSI=6 with 32-bit integers makes 24. Points in these
// messages count from 0. In ScaledBeyondTheDoubles 2147483647 * 2^1000 is close to 2^1031, above
// the doubles' limit near 2^1024, while the other three points stay finite.
const FaultCase kFaults[] = {
    {"ShortData",
     {},
     StoredBytes<std::int32_t>({1, 2, 3}, false),
     "'exp/pdata/1/1r': holds 12 bytes, but SI=4 points of 32-bit integers (DTYPP=0) in exp/pdata/1/procs make 16"},
    {"RealsWhereIntegersAreSaid",
     {{"DTYPP", "2"}},
     StoredBytes<std::int32_t>({1, 2, 3, 4}, false),
     "'exp/pdata/1/1r': holds 16 bytes, but SI=4 points of 64-bit reals (DTYPP=2) in exp/pdata/1/procs make 32"},
    {"StripLongerThanTheData",
     {{"SI", "8"}, {"STSI", "6"}},
     StoredBytes<std::int32_t>({1, 2, 3, 4}, false),
     "'exp/pdata/1/1r': holds 16 bytes, but STSI=6 points of 32-bit integers (DTYPP=0) in exp/pdata/1/procs make "
     "24"},
    {"NoSize",
     {{"SI", ""}},
     "",
     "'exp/pdata/1/procs': no ##$SI= (the number of points); the parameter file is incomplete"},
    {"NoOffset",
     {{"OFFSET", ""}},
     "",
     "'exp/pdata/1/procs': no ##$OFFSET= (the shift of the first point in ppm); the parameter file is incomplete"},
    {"ZeroFrequency",
     {{"SF", "0"}},
     "",
     "'exp/pdata/1/procs' line 10: ##$SF= is '0'; the spectrometer frequency must be above 0 MHz"},
    {"NegativeWidth",
     {{"SW_p", "-5"}},
     "",
     "'exp/pdata/1/procs' line 14: ##$SW_p= is '-5'; the spectral width must be above 0 Hz"},
    {"UnknownDataType",
     {{"DTYPP", "1"}},
     "",
     "'exp/pdata/1/procs' line 7: ##$DTYPP= is '1'; the data are 32-bit integers (0) or 64-bit reals (2)"},
    {"UnknownByteOrder",
     {{"BYTORDP", "2"}},
     "",
     "'exp/pdata/1/procs' line 6: ##$BYTORDP= must be a whole number from 0 to 1, not '2'"},
    {"SizeNotANumber", {{"SI", "32k"}}, "", "'exp/pdata/1/procs' line 11: ##$SI= must be a number, not '32k'"},
    {"TooManyPoints",
     {{"SI", "20000000"}, {"STSI", "0"}},
     "",
     "'exp/pdata/1/procs' line 11: ##$SI= is '20000000'; more than 10000000 points, the most a spectrum may have"},
    {"OnePoint",
     {{"SI", "1"}, {"STSI", "1"}},
     "",
     "'exp/pdata/1/procs' line 11: ##$SI= is '1'; a spectrum needs at least two points"},
    {"NotANumberStored",
     {{"DTYPP", "2"}},
     StoredBytes<double>({1, NAN, 3, 4}, false),
     "'exp/pdata/1/1r': point 1 is not a finite number (times 2^NC_proc)"},
    {"ScaledBeyondTheDoubles",
     {{"NC_proc", "1000"}},
     StoredBytes<std::int32_t>({2147483647, 2, 3, 4}, false),
     "'exp/pdata/1/1r': point 0 is not a finite number (times 2^NC_proc)"},
};

class BrukerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BrukerFaults, RefusedNamingTheFile)
{
    const FaultCase& c = GetParam();
    EXPECT_EQ(ErrorOf([&] { ParseBrukerProcessed(Files(ProcsText(c.procs), c.data)); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, BrukerFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Folders, 1r files and zip archives

TEST(BrukerReader, ExperimentPdataFolderAndTheFileGiveTheSameSpectrum)
{
    ScratchFolder folder;
    testing::ExperimentFiles files = testing::ProcessedExperiment();
    // A second processing with other data: the lowest number holding a 1r is the experiment's.
    files["pdata/3/procs"] = ProcsText();
    // Nines here make a wrong choice of processing visible in the intensities.
    files["pdata/3/1r"] = StoredBytes<std::int32_t>({9, 9, 9, 9}, false);
    files["pdata/2/title"] = "no spectrum here";
    testing::WriteExperiment(folder / "exp", files);
    // The paths name the same data at three levels, the experiment also with a slash at its end.
    // From pdata/1 and its 1r the reader has to find acqus two folders further up.
    for (const std::string& path :
         {folder / "exp", folder / "exp/", folder / "exp/pdata/1", folder / "exp/pdata/1/1r"}) {
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(path);
        EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, -2, 3, 4})) << path;
        EXPECT_EQ(spectrum.frequency, (std::vector<double>{4000, 3800, 3600, 3400})) << path;
        EXPECT_EQ(spectrum.meta.title, "hand made") << path;
        // The temperature stands in acqus alone, so this shows that the file was found; the ASSERT
        // ends the test before an empty value is dereferenced.
        ASSERT_TRUE(spectrum.meta.temperature) << path;
        EXPECT_EQ(spectrum.meta.temperature->value, 298.5) << path;
        EXPECT_EQ(spectrum.meta.sourceFile, path);
    }
    EXPECT_TRUE(IsBrukerFolder(folder / "exp"));
    EXPECT_TRUE(IsBrukerFolder(folder / "exp/pdata/1"));
    EXPECT_FALSE(IsBrukerFolder(folder.path()));
}

struct FolderCase {
    const char* name;
    std::vector<std::string> removed; // files of ProcessedExperiment left out
    testing::ExperimentFiles added;   // and files added
    const char* opened;               // the path opened, in the scratch folder
    const char* message;              // after "'<scratch>/"
};

// RawDataOnly removes the three pdata files, so no pdata folder is written, while
// RawDataWithAnEmptyPdata keeps procs and title; both give the same message.
// TwoDimensionalPdataOpened leaves the 1r in place, so a 2rr beside it is enough for a refusal.
// NotAnExperiment goes by way of exp/.., which shows that the message repeats the path as opened.
// The 2D messages stop at the bracket, since a prefix is compared.
const FolderCase kFolders[] = {
    {"RawDataOnly",
     {"pdata/1/1r", "pdata/1/procs", "pdata/1/title"},
     {},
     "exp",
     "exp': raw data only (an fid and no processed spectrum pdata/N/1r): process the spectrum first (Fourier "
     "transform, phase and reference it in TopSpin), then open it again"},
    {"RawDataWithAnEmptyPdata",
     {"pdata/1/1r"},
     {},
     "exp",
     "exp': raw data only (an fid and no processed spectrum pdata/N/1r): process the spectrum first (Fourier "
     "transform, phase and reference it in TopSpin), then open it again"},
    {"TwoDimensionalProcessed",
     {"pdata/1/1r"},
     {{"pdata/1/2rr", "x"}, {"pdata/1/proc2s", "##TITLE=x\n"}},
     "exp",
     "exp': this is 2D data ("},
    {"TwoDimensionalRaw",
     {"pdata/1/1r", "fid"},
     {{"ser", "x"}, {"acqu2s", "##TITLE=x\n"}},
     "exp",
     "exp': this is 2D data ("},
    {"TwoDimensionalPdataOpened", {}, {{"pdata/1/2rr", "x"}}, "exp/pdata/1", "exp/pdata/1': this is 2D data ("},
    {"MissingProcs", {"pdata/1/procs"}, {}, "exp", "exp/pdata/1/procs': missing: the processing parameters"},
    {"NotAnExperiment",
     {},
     {{"other/readme.txt", "x"}},
     "exp/../other",
     "exp/../other': not a Bruker experiment folder (no acqus, fid or pdata/N/1r in it)"},
};

class BrukerFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(BrukerFolders, RefusedWithTheReason)
{
    const FolderCase& c = GetParam();
    ScratchFolder folder;
    testing::ExperimentFiles files = testing::ProcessedExperiment();
    for (const std::string& name : c.removed)
        files.erase(name);
    testing::WriteExperiment(folder / "exp", files);
    // Names under other/ go beside the experiment, the rest into it.
    for (const auto& [name, content] : c.added)
        testing::WriteFile(name.starts_with("other/") ? folder / name : folder / ("exp/" + name), content);
    const std::string message = ErrorOf([&] { ReadMeasuredSpectrum(folder / c.opened); });
    // rfind with position 0 can match at the start alone, so this tests for a prefix; without a
    // match it gives npos and the whole message is printed.
    EXPECT_EQ(message.rfind("'" + folder.path() + "/" + c.message, 0), 0u) << message;
}

INSTANTIATE_TEST_SUITE_P(Table, BrukerFolders, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrukerReader, AFolderOfExperimentsNamesThem)
{
    ScratchFolder folder;
    // The expected list is 20, 21, 3: sorted as text, not by number.
    for (const char* name : {"20", "21", "3"})
        testing::WriteExperiment(folder / ("data/" + std::string(name)), testing::ProcessedExperiment());
    testing::WriteFile(folder / "data/notes.txt", "x");
    EXPECT_EQ(ErrorOf([&] { ReadMeasuredSpectrum(folder / "data"); }),
              "'" + folder.path() + "/data': a folder of Bruker experiments (20, 21, 3); open one of them");
}

TEST(BrukerReader, TheFilesOfAnExperimentOpenedOneByOne)
{
    ScratchFolder folder;
    testing::WriteExperiment(folder / "exp", testing::ProcessedExperiment());
    testing::WriteFile(folder / "exp/pdata/1/2rr", "x");
    // The experiment holds a processed spectrum, yet an fid opened by name is refused and not
    // replaced by it.
    EXPECT_EQ(ErrorOf([&] { ReadMeasuredSpectrum(folder / "exp/fid"); }),
              "'" + folder.path() +
                  "/exp/fid': raw data only (an fid is the signal before processing): process the spectrum first, "
                  "then open the experiment folder or its pdata/N/1r");
    EXPECT_EQ(ErrorOf([&] { ReadMeasuredSpectrum(folder / "exp/pdata/1/2rr"); }),
              "'" + folder.path() + "/exp/pdata/1/2rr': this is 2D data (2rr), and VELQ reads 1D spectra");
}

// Writes exp.zip in the folder and returns its path. The name is fixed and WriteZip truncates, so
// a second call with the same folder replaces the first archive: check one before making the next.
std::string ZipOf(const testing::ExperimentFiles& entries, const ScratchFolder& folder)
{
    testing::WriteZip(folder / "exp.zip", entries);
    return folder / "exp.zip";
}

// Puts the files under a folder of the archive. The prefix is joined as it is, so it must end in a
// slash or be empty.
testing::ExperimentFiles Inside(const std::string& prefix, const testing::ExperimentFiles& files)
{
    testing::ExperimentFiles entries;
    for (const auto& [name, content] : files)
        entries[prefix + name] = content;
    return entries;
}

TEST(BrukerReader, ZipOfAnExperimentAtAnyDepth)
{
    // The empty prefix puts acqus at the root of the archive; the others place the experiment one
    // and three folders down.
    for (const std::string prefix : {"", "10/", "study/strychnine/10/"}) {
        ScratchFolder folder;
        testing::ExperimentFiles entries = Inside(prefix, testing::ProcessedExperiment());
        // The resource copies macOS puts beside every file are no experiment.
        entries["__MACOSX/" + prefix + "._acqus"] = "junk";
        // A file in pdata, where numbered folders are expected; it must not be taken for a
        // processing.
        entries[prefix + "pdata/._1"] = "junk";
        const std::string path = ZipOf(entries, folder);
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(path);
        EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, -2, 3, 4})) << prefix;
        EXPECT_EQ(spectrum.meta.title, "hand made") << prefix;
        EXPECT_EQ(spectrum.meta.sourceFile, path);
        ASSERT_TRUE(spectrum.meta.temperature);
    }
}

TEST(BrukerReader, ZipsThatAreRefused)
{
    ScratchFolder folder;
    testing::ExperimentFiles two = Inside("a/", testing::ProcessedExperiment());
    two.merge(Inside("b/", testing::ProcessedExperiment()));
    const std::string twoPath = ZipOf(two, folder);
    EXPECT_EQ(ErrorOf([&] { ReadMeasuredSpectrum(twoPath); }),
              "'" + twoPath + "': holds more than one experiment (a/, b/); a zip of one experiment folder is read");

    testing::ExperimentFiles raw = Inside("1/", testing::ProcessedExperiment());
    raw.erase("1/pdata/1/1r");
    const std::string rawPath = ZipOf(raw, folder);
    EXPECT_NE(ErrorOf([&] { ReadMeasuredSpectrum(rawPath); }).find("raw data only"), std::string::npos);

    const std::string nothing = ZipOf({{"readme.txt", "x"}}, folder);
    EXPECT_EQ(ErrorOf([&] { ReadMeasuredSpectrum(nothing); }),
              "'" + nothing + "': holds no Bruker experiment (an acqus, fid or pdata/N/1r)");

    // The four bytes are the signature of a local file header, but no central directory follows,
    // so the archive cannot be opened.
    testing::WriteFile(folder / "fake.zip", std::string("PK\x03\x04", 4) + "not really a zip");
    EXPECT_EQ(ErrorOf([&] {
                  ReadMeasuredSpectrum(folder / "fake.zip");
              }).rfind("'" + folder.path() + "/fake.zip': not a zip archive that can be read (", 0),
              0u);
}

// The size the central directory gives an entry, rewritten in the archive's bytes.
std::string WithStatedSize(std::string zip, const std::string& entry, std::uint32_t size)
{
    // A central directory header: its signature, the uncompressed size at byte 24, the name at 46.
    const std::string signature("PK\x01\x02", 4);
    // Other entries have headers with the same signature, so the name is compared too, and a
    // mismatch moves the search on past those 4 bytes.
    std::size_t at = zip.find(signature);
    while (at != std::string::npos && zip.compare(at + 46, entry.size(), entry) != 0)
        at = zip.find(signature, at + 4);
    if (at == std::string::npos)
        throw std::runtime_error("no central directory entry " + entry);
    // Zip stores numbers with the low byte first: 8 becomes 08 00 00 00, and 0xFFFFFFF0 becomes F0
    // FF FF FF.
    for (int k = 0; k < 4; ++k)
        zip[at + 24 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
    return zip;
}

TEST(BrukerReader, ADecompressionBombIsRefusedBeforeUnpacking)
{
    ScratchFolder folder;
    const std::string path = ZipOf(Inside("1/", testing::ProcessedExperiment()), folder);
    // ReadWholeFile has returned before WriteFile opens the same path, so the archive is not
    // emptied under the read. 0xFFFFFFF0 is 4294967280, just below 0xFFFFFFFF, which the zip
    // format keeps as the mark of a Zip64 size.
    testing::WriteFile(path, WithStatedSize(testing::ReadWholeFile(path), "1/pdata/1/1r", 0xFFFFFFF0u));
    // The limit of 80000000 bytes equals 10000000 points, the most a spectrum may have, at 8 bytes
    // each. The stated size alone decides, since the entry really holds 16 bytes.
    EXPECT_EQ(ErrorOf([&] { ReadMeasuredSpectrum(path); }),
              "'" + path +
                  "': the entry '1/pdata/1/1r' would unpack to 4294967280 bytes, more than the 80000000 it may "
                  "have");
    // An entry that holds more than its directory states is damaged, whatever it unpacks to.
    testing::WriteFile(path, WithStatedSize(testing::ReadWholeFile(path), "1/pdata/1/1r", 8));
    // The 1r holds four 32-bit integers, 16 bytes, against the 8 now stated.
    const std::string damaged = ErrorOf([&] { ReadMeasuredSpectrum(path); });
    EXPECT_EQ(damaged.rfind("'" + path + "': the entry '1/pdata/1/1r' ", 0), 0u) << damaged;
}

} // namespace
} // namespace velq
