/*
 * Turns a processed 1D spectrum from an experiment folder, a pdata folder, a 1r file or a zip into
 * frequencies in Hz, intensities and metadata. The entry points find the experiment and pdata
 * folders, ReadProcessed collects the file contents through an ExperimentSource, and
 * ParseBrukerProcessed decodes them without touching the source, so disk and zip share one route.
 * Folder strings are prefixes throughout, either empty or ending in a slash, and file names are
 * appended to them directly. Input that cannot be read ends in an exception whose message says
 * what was found.
 */
#include "files/BrukerReader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "files/BrukerParameters.h"
#include "files/FileErrors.h"
#include "files/SafeFile.h"
#include "files/TextEncoding.h"
#include "files/ZipArchive.h"
#include "text/Blanks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

namespace fs = std::filesystem;

// The largest 1r: kMaxSpectrumPoints values of 64 bits.
constexpr std::size_t kMaxDataBytes = kMaxSpectrumPoints * 8;
// A title is a line or two; a larger file is no title.
constexpr std::size_t kMaxTitleBytes = 1 << 20;

// ---------------------------------------------------------------------------------------------
// Decoding

// The value at point i of the 1r: a 32-bit integer or a 64-bit IEEE real in the file's byte order.
double StoredValue(std::string_view data, std::size_t i, bool real64, bool bigEndian)
{
    // There is no bounds check here: the caller must know that data holds (i + 1) * width bytes.
    // ParseBrukerProcessed compares the sizes before its loop. The memcpy avoids any need for the
    // data to be aligned.
    const std::size_t width = real64 ? 8 : 4;
    unsigned char bytes[8];
    std::memcpy(bytes, data.data() + i * width, width);
    // The bytes are turned round only when the file's order differs from the machine's. Big-endian
    // 00 00 01 00 becomes 00 01 00 00 on a little-endian machine and reads as 256 there.
    if (bigEndian != (std::endian::native == std::endian::big))
        std::reverse(bytes, bytes + width);
    if (real64) {
        double value = 0;
        std::memcpy(&value, bytes, 8);
        return value;
    }
    // Every 32-bit integer fits a double exactly, so the return loses nothing.
    std::int32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The title file's text on one line: its lines joined by blanks.
std::string TitleLine(std::string_view title)
{
    const std::string text = Utf8FromUtf8OrLatin1(WithoutByteOrderMark(title));
    std::string line;
    std::size_t start = 0;
    // The end of the text counts as a line end, so a last line without one is still taken. A CR LF
    // pair yields an empty part between its two characters, which is skipped below.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view part = Trimmed(std::string_view(text).substr(start, end - start));
        if (!part.empty()) {
            if (!line.empty())
                line += ' ';
            line += part;
        }
        start = end + 1;
    }
    // Tabs and other control characters become blanks. Without the cast, the bytes of a multi-byte
    // UTF-8 character could be negative as char and would be overwritten too.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    return line;
}

// ---------------------------------------------------------------------------------------------
// Where the files of an experiment come from: a folder on the disk or a zip archive. Paths are
// relative to the source: a folder's paths are the disk's, a zip's the names of its entries.

class ExperimentSource {
public:
    virtual ~ExperimentSource() = default;
    virtual bool HasFile(const std::string& path) const = 0;
    virtual std::string Read(const std::string& path, std::size_t maxBytes) const = 0;
    // The file as the messages name it.
    virtual std::string NameOf(const std::string& path) const = 0;
    // The numbers N of the folders <experiment>pdata/N, ascending.
    virtual std::vector<long long> PdataNumbers(const std::string& experiment) const = 0;
};

// At most nine digits, so std::stoll on an accepted name cannot overflow. Folders with other names
// are passed over without an error.
bool IsProcessingNumber(std::string_view name)
{
    return !name.empty() && name.size() <= 9 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Holds no state; a relative path is taken from the current directory.
class DiskSource : public ExperimentSource {
public:
    bool HasFile(const std::string& path) const override
    {
        // With the error_code form a missing or unreachable path answers false instead of
        // throwing.
        std::error_code error;
        return fs::is_regular_file(fs::status(path, error));
    }
    std::string Read(const std::string& path, std::size_t maxBytes) const override
    {
        return ReadRegularFile(NameOf(path), maxBytes);
    }
    // Folds the "../../" that leads from a pdata folder to its experiment:
    // "run/pdata/1/../../acqus" is named "run/acqus".
    std::string NameOf(const std::string& path) const override { return fs::path(path).lexically_normal().string(); }
    std::vector<long long> PdataNumbers(const std::string& experiment) const override
    {
        std::vector<long long> numbers;
        std::error_code error;
        // A missing pdata folder sets the error and gives an empty list, so ReadExperiment can go
        // on to say what the experiment does hold.
        for (fs::directory_iterator entry(experiment + "pdata", error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (IsProcessingNumber(name) && entry->is_directory(error))
                numbers.push_back(std::stoll(name));
        }
        // A directory is listed in no particular order. The sort is on numbers, so 2 comes before
        // 10.
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
};

// A zip's entries without the copies macOS adds (__MACOSX/..., ._name) and without folders.
bool IsMacResourceCopy(std::string_view name)
{
    return name.starts_with("__MACOSX/") || name.starts_with("._") || name.find("/._") != std::string_view::npos;
}

// Answers from a set of entry names collected once in the constructor. Names are compared
// literally and no path is normalised, so a prefix must be spelt as the archive spells it.
class ZipSource : public ExperimentSource {
public:
    ZipSource(std::string_view bytes, const std::string& path) : archive_(bytes, path), path_(path)
    {
        // Folder entries end in a slash and are left out, so HasFile is true for files only.
        for (const std::string& name : archive_.Names())
            if (!name.empty() && name.back() != '/' && !IsMacResourceCopy(name))
                files_.insert(name);
    }
    bool HasFile(const std::string& path) const override { return files_.count(path) != 0; }
    std::string Read(const std::string& path, std::size_t maxBytes) const override
    {
        return archive_.Read(path, maxBytes);
    }
    std::string NameOf(const std::string& path) const override { return path_ + ":" + path; }
    std::vector<long long> PdataNumbers(const std::string& experiment) const override
    {
        // Every file below pdata/N yields the same N; the set keeps one of each and holds them in
        // ascending order.
        std::set<long long> numbers;
        const std::string prefix = experiment + "pdata/";
        for (const std::string& name : files_) {
            if (!name.starts_with(prefix))
                continue;
            const std::string_view rest = std::string_view(name).substr(prefix.size());
            const std::size_t slash = rest.find('/');
            // The slash must follow the number: "pdata/1/procs" gives 1, while a file called
            // "pdata/1" gives nothing.
            if (slash != std::string_view::npos && IsProcessingNumber(rest.substr(0, slash)))
                numbers.insert(std::stoll(std::string(rest.substr(0, slash))));
        }
        return {numbers.begin(), numbers.end()};
    }
    const std::unordered_set<std::string>& Files() const { return files_; }

private:
    ZipArchive archive_;
    std::string path_;
    std::unordered_set<std::string> files_;
};

[[noreturn]] void RefuseTwoDimensional(const std::string& source, const std::string& found)
{
    ThrowFileFormatError(source, 0,
                         "this is 2D data (" + found +
                             "), and VELQ reads 1D spectra; open a 1D experiment, or a row or projection "
                             "stored as a 1D spectrum (a 1r) in a pdata folder of its own");
}

[[noreturn]] void RefuseRawData(const std::string& source)
{
    ThrowFileFormatError(source, 0,
                         "raw data only (an fid and no processed spectrum pdata/N/1r): process the spectrum first "
                         "(Fourier transform, phase and reference it in TopSpin), then open it again");
}

// The processed spectrum in the pdata folder, with the experiment's acqus where there is one.
MeasuredSpectrum ReadProcessed(const ExperimentSource& files, const std::string& experiment, const std::string& pdata,
                               const std::string& source)
{
    // Checked before the 1r, so a folder that holds both kinds of file is refused as 2D.
    for (const char* twoDimensional : {"2rr", "proc2s"})
        if (files.HasFile(pdata + twoDimensional))
            RefuseTwoDimensional(source, files.NameOf(pdata + twoDimensional));
    // An fid in the experiment means the data were never processed here, which earns a more useful
    // message than a missing file.
    if (!files.HasFile(pdata + "1r")) {
        if (files.HasFile(experiment + "fid"))
            RefuseRawData(source);
        ThrowFileFormatError(source, 0, "no processed spectrum (" + files.NameOf(pdata + "1r") + " is missing)");
    }
    if (!files.HasFile(pdata + "procs"))
        ThrowFileFormatError(files.NameOf(pdata + "procs"), 0,
                             "missing: the processing parameters of the spectrum beside it are needed to read it");
    BrukerProcessedFiles read;
    read.source = source;
    read.procsName = files.NameOf(pdata + "procs");
    read.procs = files.Read(pdata + "procs", kMaxBrukerParameterFileBytes);
    read.dataName = files.NameOf(pdata + "1r");
    read.data = files.Read(pdata + "1r", kMaxDataBytes);
    // The name is filled in even when there is no acqus, because ParseBrukerProcessed quotes it in
    // its warning. The contents stay unset then, and that is how it tells the two cases apart.
    read.acqusName = files.NameOf(experiment + "acqus");
    if (files.HasFile(experiment + "acqus"))
        read.acqus = files.Read(experiment + "acqus", kMaxBrukerParameterFileBytes);
    if (files.HasFile(pdata + "title"))
        read.title = files.Read(pdata + "title", kMaxTitleBytes);
    return ParseBrukerProcessed(read);
}

// The experiment's first processed 1D spectrum: the lowest pdata/N that holds a 1r.
MeasuredSpectrum ReadExperiment(const ExperimentSource& files, const std::string& experiment, const std::string& source)
{
    const std::vector<long long> numbers = files.PdataNumbers(experiment);
    // The first pass looks only for a 1r, so an experiment with a 2rr in pdata/1 and a 1r in
    // pdata/2 is read from pdata/2. The 2D files matter only when no folder has a 1r.
    for (const long long n : numbers) {
        const std::string pdata = experiment + "pdata/" + std::to_string(n) + "/";
        if (files.HasFile(pdata + "1r"))
            return ReadProcessed(files, experiment, pdata, source);
    }
    for (const long long n : numbers) {
        const std::string pdata = experiment + "pdata/" + std::to_string(n) + "/";
        for (const char* twoDimensional : {"2rr", "proc2s"})
            if (files.HasFile(pdata + twoDimensional))
                RefuseTwoDimensional(source, files.NameOf(pdata + twoDimensional));
    }
    // Next come the raw 2D files, ahead of the fid, so a 2D experiment is not answered with the
    // advice to process it.
    for (const char* twoDimensional : {"ser", "acqu2s"})
        if (files.HasFile(experiment + twoDimensional))
            RefuseTwoDimensional(source, files.NameOf(experiment + twoDimensional));
    if (files.HasFile(experiment + "fid"))
        RefuseRawData(source);
    ThrowFileFormatError(source, 0, "no processed spectrum (no pdata/N folder with a 1r)");
}

// One of these is enough. An experiment without a spectrum is accepted too, so that ReadExperiment
// can explain what is wrong with it. The folder must already end in a slash.
bool IsExperimentFolder(const DiskSource& disk, const std::string& folder)
{
    std::error_code error;
    return fs::is_directory(fs::status(folder + "pdata", error)) || disk.HasFile(folder + "acqus") ||
           disk.HasFile(folder + "fid") || disk.HasFile(folder + "ser");
}

// The 2D files count as well, so such a folder reaches the 2D message of ReadProcessed.
bool IsPdataFolder(const DiskSource& disk, const std::string& folder)
{
    for (const char* file : {"1r", "procs", "2rr", "proc2s"})
        if (disk.HasFile(folder + file))
            return true;
    return false;
}

// An empty path stays empty, since a slash added to it would name the root folder.
std::string AsFolder(const std::string& path)
{
    return path.empty() || path.back() == '/' ? path : path + "/";
}

} // namespace

MeasuredSpectrum ParseBrukerProcessed(const BrukerProcessedFiles& files)
{
    // All parameters and the data size are checked before the arrays are allocated, so a wildly
    // large SI ends in a message and not in a huge allocation.
    const BrukerParameters procs(files.procs, files.procsName);
    const long long size = procs.RequiredInteger("SI", "the number of points", 1, 1'000'000'000'000LL);
    const double sf = procs.RequiredNumber("SF", "the spectrometer frequency in MHz");
    const double offset = procs.RequiredNumber("OFFSET", "the shift of the first point in ppm");
    const double width = procs.RequiredNumber("SW_p", "the spectral width in Hz");
    const bool bigEndian = procs.RequiredInteger("BYTORDP", "the byte order of the data", 0, 1) == 1;
    // These three may be missing: the data are then 32-bit integers, unscaled and complete. The
    // range for DTYPP lets 1 through so that it gets its own message below. The limits on NC_proc
    // keep the later cast to int in range.
    const long long type = procs.Integer("DTYPP", 0, 2).value_or(0);
    const long long exponent = procs.Integer("NC_proc", -1000, 1000).value_or(0);
    const long long strip = procs.Integer("STSI", 0, size).value_or(0);
    if (!(sf > 0))
        procs.Refuse("SF", "the spectrometer frequency must be above 0 MHz");
    if (!(width > 0))
        procs.Refuse("SW_p", "the spectral width must be above 0 Hz");
    if (type == 1)
        procs.Refuse("DTYPP", "the data are 32-bit integers (0) or 64-bit reals (2)");

    // STSI is the number of points stored when only a strip was kept; 0 or a value equal to SI
    // means all of them. With SI=32768 and STSI=16384, 16384 points are read, which as 32-bit
    // integers are 65536 bytes.
    const auto count = static_cast<std::size_t>(strip > 0 && strip < size ? strip : size);
    if (count > kMaxSpectrumPoints)
        procs.Refuse(strip > 0 && strip < size ? "STSI" : "SI",
                     "more than " + std::to_string(kMaxSpectrumPoints) + " points, the most a spectrum may have");
    if (count < 2)
        procs.Refuse("SI", "a spectrum needs at least two points");
    const bool real64 = type == 2;
    const std::size_t bytes = count * (real64 ? 8 : 4);
    // The size must match exactly, neither shorter nor longer. This check is what lets StoredValue
    // read each point without one of its own.
    if (files.data.size() != bytes)
        ThrowFileFormatError(files.dataName, 0,
                             "holds " + std::to_string(files.data.size()) + " bytes, but " +
                                 (strip > 0 && strip < size ? "STSI=" : "SI=") + std::to_string(count) + " points of " +
                                 (real64 ? "64-bit reals (DTYPP=2)" : "32-bit integers (DTYPP=0)") + " in " +
                                 files.procsName + " make " + std::to_string(bytes));

    MeasuredSpectrum spectrum;
    spectrum.frequency.resize(count);
    spectrum.intensity.resize(count);
    // ppm[i] = OFFSET - i SW_p / (SF SI), so Hz[i] = OFFSET SF - i SW_p / SI.
    const long double first = static_cast<long double>(offset) * sf;
    // The width spans all SI points, so the step divides by SI even when a strip is stored. With
    // SF=400, OFFSET=10, SW_p=8000 and SI=4, first is 4000 and step 2000, giving 4000, 2000, 0 and
    // -2000 Hz. The axis therefore descends.
    const long double step = static_cast<long double>(width) / static_cast<long double>(size);
    for (std::size_t i = 0; i < count; ++i) {
        // A stored 3 with NC_proc=-2 becomes 0.75. The test below catches both a NaN or infinity
        // among stored reals and a value that overflows in the scaling.
        const double value = std::ldexp(StoredValue(files.data, i, real64, bigEndian), static_cast<int>(exponent));
        if (!std::isfinite(value))
            ThrowFileFormatError(files.dataName, 0,
                                 "point " + std::to_string(i) + " is not a finite number (times 2^NC_proc)");
        spectrum.intensity[i] = value;
        spectrum.frequency[i] = static_cast<double>(first - static_cast<long double>(i) * step);
    }
    // The axis is a straight line, so when both ends are finite the points between them are too.
    if (!std::isfinite(spectrum.frequency.front()) || !std::isfinite(spectrum.frequency.back()))
        procs.Refuse("OFFSET", "the axis reaches beyond the range of the program's numbers");

    SpectrumMetadata& meta = spectrum.meta;
    meta.sourceFile = files.source;
    meta.format = "Bruker processed 1D (1r)";
    meta.dataType = "NMR SPECTRUM";
    meta.xUnits = "PPM";
    meta.observeFrequencyMHz = sf;
    meta.ppmScale = PpmScale{sf, 0, 0, "procs OFFSET: the first point at " + FormatShortest(offset) + " ppm"};
    meta.nucleus = procs.String("AXNUC").value_or("");
    if (files.title)
        meta.title = TitleLine(*files.title);
    // A missing acqus costs only the temperature and a warning, but one that is present must
    // parse: a malformed file or a TE that is not a number throws. A TE of 0 or below leaves the
    // temperature unset.
    if (files.acqus) {
        const BrukerParameters acqus(*files.acqus, files.acqusName);
        // The procs value has priority; NUC1 is used when AXNUC is missing or an empty string.
        if (meta.nucleus.empty())
            meta.nucleus = acqus.String("NUC1").value_or("");
        // TE is the sample temperature the spectrometer's unit regulated to, in kelvin.
        if (const std::optional<double> te = acqus.Number("TE"); te && *te > 0)
            meta.temperature = Temperature{*te, Temperature::Unit::Kelvin, "acqus TE"};
    } else {
        spectrum.warnings.push_back("no acqus in the experiment folder (" + files.acqusName +
                                    "): the sample temperature is not known");
    }
    return spectrum;
}

// A zip begins with the header of its first entry, or with the end record when it has no entries.
bool LooksLikeZip(std::string_view bytes)
{
    return bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

bool IsBrukerFolder(const std::string& path)
{
    const DiskSource disk;
    std::error_code error;
    const std::string folder = AsFolder(path);
    // False for a folder that merely contains experiments, although ReadBrukerFolder answers such
    // a folder with a list of them.
    return fs::is_directory(fs::status(path, error)) &&
           (IsExperimentFolder(disk, folder) || IsPdataFolder(disk, folder));
}

MeasuredSpectrum ReadBrukerFolder(const std::string& path)
{
    const DiskSource disk;
    const std::string folder = AsFolder(path);
    std::error_code error;
    if (!fs::is_directory(fs::status(path, error)))
        throw FileAccessError("'" + path + "' is not a folder");
    // Tested before the pdata form, so a folder that matches both is read as an experiment.
    if (IsExperimentFolder(disk, folder))
        return ReadExperiment(disk, folder, path);
    // The experiment lies two levels above pdata/N, hence the "../../" prefix for its acqus and
    // fid.
    if (IsPdataFolder(disk, folder))
        return ReadProcessed(disk, folder + "../../", folder, path);
    // A folder of experiments, as a spectrometer's data folder is: name a few.
    std::vector<std::string> experiments;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
        if (entry->is_directory(error) && IsExperimentFolder(disk, AsFolder(entry->path().string())))
            experiments.push_back(entry->path().filename().string());
    // Sorted so that the message does not depend on the order in which the disk lists the folders.
    std::sort(experiments.begin(), experiments.end());
    if (experiments.empty())
        ThrowFileFormatError(path, 0, "not a Bruker experiment folder (no acqus, fid or pdata/N/1r in it)");
    std::string list;
    // Five names at most: six experiments show the first five and then "...".
    for (std::size_t i = 0; i < experiments.size() && i < 5; ++i)
        list += (i > 0 ? ", " : "") + experiments[i];
    if (experiments.size() > 5)
        list += ", ...";
    ThrowFileFormatError(path, 0, "a folder of Bruker experiments (" + list + "); open one of them");
}

MeasuredSpectrum ReadBruker1r(const std::string& path)
{
    const DiskSource disk;
    const fs::path file(path);
    // A bare file name has no parent path, so "." stands for the current folder; left empty, the
    // prefix would still work but this one is explicit.
    const std::string folder = AsFolder(file.has_parent_path() ? file.parent_path().string() : ".");
    return ReadProcessed(disk, folder + "../../", folder, path);
}

MeasuredSpectrum ParseBrukerZip(std::string_view bytes, const std::string& path)
{
    const ZipSource zip(bytes, path);
    // The experiment folders inside: where an acqus, fid or ser lies, or what holds a pdata folder.
    std::set<std::string> experiments;
    std::set<std::string> loneProcessed; // pdata folders zipped without their experiment
    for (const std::string& name : zip.Files()) {
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        const std::string_view file = std::string_view(name).substr(folder.size());
        // For "run/10/pdata/1/1r" this is 7, which makes the experiment "run/10/". The slash test
        // below keeps a folder such as "mypdata/" from counting, and position 0 gives the empty
        // prefix of the archive's top level.
        const std::size_t pdata = name.rfind("pdata/");
        // An acqus and the files under pdata of one experiment insert the same prefix, so the
        // set's size is the number of experiments.
        if (file == "acqus" || file == "fid" || file == "ser" || file == "acqu2s")
            experiments.insert(folder);
        else if (pdata != std::string::npos && (pdata == 0 || name[pdata - 1] == '/'))
            experiments.insert(name.substr(0, pdata));
        else if (file == "1r" || file == "procs")
            loneProcessed.insert(folder);
    }
    if (experiments.size() > 1) {
        std::string list;
        // The length is tested before each name is added, so the list can run past 200 characters
        // by its last name.
        for (auto it = experiments.begin(); it != experiments.end() && list.size() < 200; ++it)
            list += (list.empty() ? "" : ", ") + (it->empty() ? std::string("the top folder") : *it);
        ThrowFileFormatError(path, 0,
                             "holds more than one experiment (" + list + "); a zip of one experiment folder is read");
    }
    if (experiments.size() == 1)
        return ReadExperiment(zip, *experiments.begin(), path);
    // Entry names are matched literally, so this "../../" prefix finds no acqus in an ordinary
    // archive, and the spectrum is read with the warning about the temperature.
    if (loneProcessed.size() == 1)
        return ReadProcessed(zip, *loneProcessed.begin() + "../../", *loneProcessed.begin(), path);
    ThrowFileFormatError(path, 0, "holds no Bruker experiment (an acqus, fid or pdata/N/1r)");
}

} // namespace velq
