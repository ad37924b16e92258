// The sweep on several threads leaves, bit for bit, what the sweep on one thread leaves: every stored
// point (and the old values beyond the last one stored), OMEGA, the equation and working matrices as
// the last point or the failing one left them, NMR.CSV and NMR.LOG, the information box, and the
// error with its message when the sweep fails part way. The sweep on one thread is the reference;
// every case runs on several thread counts, more threads than points among them.
//
// The machinery that shares out the points is also driven directly, with points that fail or leave
// flags behind on purpose: the first failure in sweep order ends the hand-over whichever thread meets
// it, and every thread computes in the model's floating-point environment with its own flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

#include "CalcFixtures.h"
#include "ReferenceCases.h"
#include "calc/SweepWorkers.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using testing::FieldOverrides;
using testing::RecordingMessages;
using testing::ScratchFolder;

// ---------------------------------------------------------------------------------------------------------------------
// One Calculate and everything it leaves behind

constexpr double kOldPoint = 777;
constexpr double kOldEntry = 555;
constexpr double kOldOMEGA = -333;
constexpr std::int32_t kOldPointCount = 1234;

struct SweepRecord {
    std::unique_ptr<testing::ModelState> state;
    SweepOutcome outcome = SweepOutcome::Completed;
    std::string error; // the message, empty when the command completed
    bool floatingPointError = false;
    std::vector<std::string> shown;
    std::string csv;
    std::string log;
    int trappedFlagsLeft = 0;

    const CalculationState& calc() const { return state->calc; }
};

// The state of an earlier command, with marker values wherever this one may write.
std::unique_ptr<testing::ModelState> StateOfAnEarlierCommand()
{
    auto state = testing::FreshState();
    for (auto& row : state->calc.EquationMatrix)
        row.fill(kOldEntry);
    for (auto& row : state->calc.WorkMatrix)
        row.fill(kOldEntry);
    state->calc.SpectrumFrequency.fill(kOldPoint);
    state->calc.SpectrumIntensity.fill(kOldPoint);
    state->calc.OMEGA = kOldOMEGA;
    state->calc.PointCount = kOldPointCount;
    return state;
}

SweepRecord RunSweep(FieldOverrides fields, CheckBoxStates boxes, int threads)
{
    ScratchFolder folder;
    SweepRecord r;
    r.state = StateOfAnEarlierCommand();
    RecordingMessages messages;
    boxes.specDump = true;
    try {
        r.outcome = Calculate(r.state->inputs, r.state->calc, testing::TextsWith(fields), boxes,
                              CalculateContext{messages, folder.path(), '.', threads});
    } catch (const FloatingPointError& error) {
        r.error = error.what();
        r.floatingPointError = true;
    } catch (const VelqError& error) {
        r.error = error.what();
    }
    r.trappedFlagsLeft = std::fetestexcept(kTrappedExceptions);
    r.shown = messages.shown;
    r.csv = testing::ReadWholeFile(folder / "NMR.CSV");
    r.log = testing::ReadWholeFile(folder / "NMR.LOG");
    return r;
}

// How many leading points the command stored: the first marker left, or the capacity.
int StoredPoints(const CalculationState& calc)
{
    int stored = 0;
    while (stored < kSpectrumCapacity && calc.SpectrumFrequency[stored] != kOldPoint)
        ++stored;
    return stored;
}

std::string Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[32];
    std::snprintf(text, sizeof text, "%a (0x%016llx)", value, static_cast<unsigned long long>(bits));
    return text;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first entry whose bits differ, or an empty text.
std::string FirstDifference(const SpectrumArray& got, const SpectrumArray& expected)
{
    for (int k = 0; k < kSpectrumCapacity; ++k)
        if (!SameBits(got[k], expected[k]))
            return "point " + std::to_string(k) + ": " + Bits(got[k]) + ", expected " + Bits(expected[k]);
    return "";
}

std::string FirstDifference(const BorderedMatrix& got, const BorderedMatrix& expected)
{
    for (int i = 0; i <= kOrder; ++i)
        for (int j = 0; j <= kOrder; ++j)
            if (!SameBits(got[i][j], expected[i][j]))
                return "[" + std::to_string(i) + "][" + std::to_string(j) + "]: " + Bits(got[i][j]) + ", expected " +
                       Bits(expected[i][j]);
    return "";
}

// The line where two texts part, for a readable failure without printing whole files.
std::string FirstDifferentLine(const std::string& got, const std::string& expected)
{
    if (got == expected)
        return "";
    const auto gotLines = testing::CrLfLines(got);
    const auto expectedLines = testing::CrLfLines(expected);
    for (std::size_t n = 0; n < std::max(gotLines.size(), expectedLines.size()); ++n) {
        const std::string a = n < gotLines.size() ? gotLines[n] : "<none>";
        const std::string b = n < expectedLines.size() ? expectedLines[n] : "<none>";
        if (a != b)
            return "line " + std::to_string(n + 1) + ": \"" + a + "\", expected \"" + b + "\"";
    }
    return "same lines, different bytes";
}

void ExpectSameAsOnOneThread(const SweepRecord& got, const SweepRecord& reference)
{
    EXPECT_EQ(got.error, reference.error);
    EXPECT_EQ(got.floatingPointError, reference.floatingPointError);
    if (reference.error.empty()) {
        EXPECT_EQ(got.outcome, reference.outcome);
    }
    EXPECT_EQ(got.shown, reference.shown) << "the information box";
    EXPECT_EQ(got.calc().PointCount, reference.calc().PointCount);
    EXPECT_EQ(got.calc().CalculationDone, reference.calc().CalculationDone);
    EXPECT_EQ(got.calc().AllPopulationsFlag, reference.calc().AllPopulationsFlag);
    EXPECT_EQ(std::memcmp(&got.calc().derived, &reference.calc().derived, sizeof(DerivedQuantities)), 0);
    EXPECT_TRUE(SameBits(got.calc().OMEGA, reference.calc().OMEGA))
        << "OMEGA " << Bits(got.calc().OMEGA) << ", expected " << Bits(reference.calc().OMEGA);
    EXPECT_EQ(FirstDifference(got.calc().SpectrumFrequency, reference.calc().SpectrumFrequency), "") << "frequency";
    EXPECT_EQ(FirstDifference(got.calc().SpectrumIntensity, reference.calc().SpectrumIntensity), "") << "intensity";
    EXPECT_EQ(FirstDifference(got.calc().EquationMatrix, reference.calc().EquationMatrix), "") << "equation matrix";
    EXPECT_EQ(FirstDifference(got.calc().WorkMatrix, reference.calc().WorkMatrix), "") << "working matrix";
    EXPECT_EQ(FirstDifferentLine(got.csv, reference.csv), "") << "NMR.CSV";
    EXPECT_EQ(FirstDifferentLine(got.log, reference.log), "") << "NMR.LOG";
    EXPECT_EQ(got.trappedFlagsLeft, 0) << "no trapped flag left for the next command";
}

// More threads than cores, and more than points for the short sweeps.
constexpr int kThreadCounts[] = {2, 3, 7};

// ---------------------------------------------------------------------------------------------------------------------
// Completed sweeps

struct CompletedSweep {
    const char* name;
    FieldOverrides fields;
    std::initializer_list<DensityComponent> selected;
    bool densityModeWithNothingSelected;
    std::int32_t pointCount;
};

// Beyond the reference spectra: the largest sweep; a falling sweep; entries that are -0 (-PI AJB
// with AJB 0, -RFH without RF field), whose signs the solver keeps; nothing observed, where every
// signal is a zero.
const CompletedSweep kMoreSweeps[] = {
    {"largest", {{"FMIN", "0"}, {"FMAX", "2500"}, {"FINC", "0.1"}}, {}, false, 25000},
    {"falling", {{"FMIN", "10"}, {"FMAX", "-10"}, {"FINC", "-0.01"}}, {}, false, 2000},
    {"no-coupling-no-dipole", {{"AJB", "0"}, {"DIPOLE", "0"}, {"FINC", "0.05"}}, {}, false, 400},
    {"no-rf-field", {{"RFF", "0"}, {"PHASE", "20"}, {"FINC", "0.05"}}, {}, false, 400},
    {"nothing-observed", {{"FINC", "0.1"}}, {}, true, 200},
};

std::vector<CompletedSweep> CompletedSweeps()
{
    std::vector<CompletedSweep> sweeps;
    for (const testing::ReferenceCase& c : testing::kReferenceCases)
        sweeps.push_back({c.name, c.fields, c.selected, false, c.points - 1});
    sweeps.insert(sweeps.end(), std::begin(kMoreSweeps), std::end(kMoreSweeps));
    return sweeps;
}

class CompletedSweepOnThreads : public ::testing::TestWithParam<CompletedSweep> {};

TEST_P(CompletedSweepOnThreads, StoresWritesAndLeavesEveryBitAsOnOneThread)
{
    const CompletedSweep& c = GetParam();
    const CheckBoxStates boxes = testing::BoxesSelecting(c.selected, c.densityModeWithNothingSelected);
    const SweepRecord reference = RunSweep(c.fields, boxes, 1);
    ASSERT_EQ(reference.error, "");
    ASSERT_EQ(reference.calc().PointCount, c.pointCount);
    ASSERT_EQ(StoredPoints(reference.calc()), std::min(c.pointCount + 1, kSpectrumCapacity));
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ExpectSameAsOnOneThread(RunSweep(c.fields, boxes, threads), reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CompletedSweepOnThreads, ::testing::ValuesIn(CompletedSweeps()),
                         [](const ::testing::TestParamInfo<CompletedSweep>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// ---------------------------------------------------------------------------------------------------------------------
// Sweeps that fail part way

struct FailingSweep {
    const char* name;
    FieldOverrides fields;
    const char* message;
    int failingPoint; // the points before it are stored
};

// Each kind of error at a point inside the sweep, where the points on either side of it go to other
// threads. An invalid operation cannot arise at a sweep point: every entry is finite and every
// product of two doubles fits the extended range, so an infinity or a NaN comes only with an
// overflow or a division by zero, which the checks name first. It is driven through the machinery
// below. The walk of the frequencies can fail only at the second point: for a later point the
// frequency before it is already too large for its OMEGA.
const FailingSweep kFailingSweeps[] = {
    // Without RF field and window the double-quantum rows vanish at its resonance, 0 Hz: a zero pivot.
    {"zero pivot at the double-quantum resonance",
     {{"FMIN", "-100"}, {"FMAX", "100"}, {"FINC", "0.5"}, {"RFF", "0"}, {"DV", "0"}, {"FA", "0.5"}, {"COREL", "-2"}},
     kDivisionByZeroMessage,
     200},
    // Fields so strong that, near the centre of this wide sweep, the elimination's products leave the
    // double range, while far from it the offsets keep them small.
    {"elimination beyond the range at the sweep's centre",
     {{"FA", "1e79"}, {"RFF", "1e133"}, {"FMIN", "-1e71"}, {"FMAX", "1e71"}, {"FINC", "1e69"}},
     kOverflowMessage,
     100},
    // 2 OMEGA beyond the range in the double-quantum offset: the entries are written, OMEGA is not.
    {"double-quantum offset beyond the range",
     {{"FMIN", "1.4e307"}, {"FMAX", "1.5e307"}, {"FINC", "1e303"}},
     kOverflowMessage,
     306},
    // OMEGA itself beyond the range, with the lines placed there so that the offsets stay small:
    // nothing of the point is written.
    {"OMEGA beyond the range",
     {{"WO", "2.85e307"}, {"FMIN", "2.85e307"}, {"FMAX", "2.87e307"}, {"FINC", "1e303"}},
     kOverflowMessage,
     112},
    {"walk beyond the range at the second point",
     {{"WO", "2.8e307"}, {"FMIN", "2.8e307"}, {"FMAX", "1.79e308"}, {"FINC", "1.6e308"}},
     kOverflowMessage,
     1},
    {"first frequency beyond the range", {{"FMIN", "1e308"}, {"FMAX", "1e308"}}, kOverflowMessage, 0},
    {"zero pivot at the third point",
     {{"FMIN", "-2"}, {"FMAX", "2"}, {"FINC", "1"}, {"RFF", "0"}, {"DV", "0"}, {"FA", "0.5"}, {"COREL", "-2"}},
     kDivisionByZeroMessage,
     2},
};

class FailingSweepOnThreads : public ::testing::TestWithParam<FailingSweep> {};

TEST_P(FailingSweepOnThreads, StopsAtTheSamePointWithTheSameErrorAndState)
{
    const FailingSweep& c = GetParam();
    const SweepRecord reference = RunSweep(c.fields, CheckBoxStates{}, 1);
    ASSERT_EQ(reference.error, c.message);
    ASSERT_TRUE(reference.floatingPointError);
    ASSERT_EQ(StoredPoints(reference.calc()), c.failingPoint) << "the case fails where it says";
    ASSERT_GE(reference.calc().PointCount, c.failingPoint) << "the failing point is one of the sweep's";
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ExpectSameAsOnOneThread(RunSweep(c.fields, CheckBoxStates{}, threads), reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FailingSweepOnThreads, ::testing::ValuesIn(kFailingSweeps),
                         [](const ::testing::TestParamInfo<FailingSweep>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// ---------------------------------------------------------------------------------------------------------------------
// A full disk part way through the spectrum file, in a child process that limits its file size

// Runs body in a child process and returns what it wrote to the pipe, or "child ended abnormally".
std::string InChildProcess(const std::function<std::string()>& body)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& error) {
            text = std::string("exception ") + error.what();
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(channel[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally";
    return text;
}

// The bytes of everything the command leaves in the state, as text.
std::string StateBytes(const CalculationState& calc)
{
    std::string bytes;
    const auto append = [&](const void* p, std::size_t size) { bytes.append(static_cast<const char*>(p), size); };
    append(&calc.OMEGA, sizeof calc.OMEGA);
    append(&calc.PointCount, sizeof calc.PointCount);
    append(calc.EquationMatrix.data(), sizeof calc.EquationMatrix);
    append(calc.WorkMatrix.data(), sizeof calc.WorkMatrix);
    append(calc.SpectrumFrequency.data(), sizeof calc.SpectrumFrequency);
    append(calc.SpectrumIntensity.data(), sizeof calc.SpectrumIntensity);
    return bytes;
}

TEST(ParallelSweepFileFailure, ADiskFullInTheSweepStopsAtTheSamePointAsOnOneThread)
{
    // 4001 points make about 96 KB of spectrum lines: the 64 KB buffer is written out during the
    // sweep, beyond the limit, and that write fails.
    constexpr rlim_t kLimit = 10000;
    const FieldOverrides fields = {{"FINC", "0.005"}};
    std::map<int, std::string> reports;
    std::map<int, std::string> spectrumFiles;
    for (int threads : {1, 3}) {
        ScratchFolder folder;
        reports[threads] = InChildProcess([&] {
            std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            auto state = StateOfAnEarlierCommand();
            RecordingMessages messages;
            CheckBoxStates boxes;
            boxes.specDump = true;
            std::string error = "none";
            try {
                Calculate(state->inputs, state->calc, testing::TextsWith(fields), boxes,
                          CalculateContext{messages, folder.path(), '.', threads});
            } catch (const VelqError& e) {
                error = e.what();
            }
            return error + "\n" + std::to_string(StoredPoints(state->calc)) + "\n" +
                   std::to_string(messages.shown.size()) + "\n" + StateBytes(state->calc);
        });
        spectrumFiles[threads] = testing::ReadWholeFile(folder / "NMR.CSV");
    }
    const std::string& reference = reports[1];
    ASSERT_EQ(reference.substr(0, reference.find('\n')), "Disk full");
    const int stored = std::stoi(reference.substr(reference.find('\n') + 1));
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 4001) << "the sweep ended at the failing write";
    const std::string& got = reports[3];
    const std::size_t header = reference.find('\n', reference.find('\n', reference.find('\n') + 1) + 1);
    EXPECT_EQ(got.substr(0, header), reference.substr(0, header)) << "error, stored points, messages";
    const auto [differs, _] = std::mismatch(reference.begin(), reference.end(), got.begin(), got.end());
    EXPECT_TRUE(differs == reference.end() && got.size() == reference.size())
        << "the state differs from byte " << (differs - reference.begin()) - static_cast<std::ptrdiff_t>(header) - 1
        << " on (OMEGA, PointCount, the matrices, the spectrum arrays)";
    EXPECT_EQ(FirstDifferentLine(spectrumFiles[3], spectrumFiles[1]), "");
    EXPECT_LE(spectrumFiles[1].size(), kLimit);
}

// ---------------------------------------------------------------------------------------------------------------------
// The caller's floating-point environment

#if defined(__i386__) || defined(__x86_64__)
constexpr fpu_control_t kPrecisionBits = _FPU_EXTENDED; // the mask of the precision field
constexpr fpu_control_t kRoundingBits = _FPU_RC_ZERO;   // the mask of the rounding field

fpu_control_t X87ControlWord()
{
    fpu_control_t control;
    _FPU_GETCW(control);
    return control;
}

// Rounding upward, the x87 unit at 53 significand bits, and trapped flags raised: none of it may
// reach the model, on this thread or on the sweep's others.
class OddCallerEnvironment {
public:
    explicit OddCallerEnvironment(bool raiseFlags = true)
    {
        std::fegetenv(&saved_);
        std::fesetround(FE_UPWARD);
        fpu_control_t control = X87ControlWord();
        control = (control & ~kPrecisionBits) | _FPU_DOUBLE;
        _FPU_SETCW(control);
        if (raiseFlags)
            std::feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    }
    ~OddCallerEnvironment() { std::fesetenv(&saved_); }
    static bool StillInForce()
    {
        return std::fegetround() == FE_UPWARD && (X87ControlWord() & kPrecisionBits) == _FPU_DOUBLE;
    }

private:
    std::fenv_t saved_;
};

TEST(ParallelSweepEnvironment, TheCallersRoundingPrecisionAndFlagsReachNoThreadAndComeBack)
{
    const FieldOverrides fields = {{"FMIN", "-12"}, {"FMAX", "12"}, {"FINC", "0.01"}, {"DIPOLE", "0.2"}};
    const SweepRecord reference = RunSweep(fields, CheckBoxStates{}, 1);
    ASSERT_EQ(reference.error, "");
    // With the trapped flags raised, and without them (then only the modes differ).
    for (const auto& [threads, raiseFlags] : {std::pair{1, true}, {3, true}, {3, false}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads" + (raiseFlags ? ", flags raised" : ""));
        SweepRecord got;
        bool restored;
        {
            const OddCallerEnvironment odd(raiseFlags);
            got = RunSweep(fields, CheckBoxStates{}, threads);
            restored = OddCallerEnvironment::StillInForce();
        }
        EXPECT_TRUE(restored) << "the caller's rounding and precision are back";
        ExpectSameAsOnOneThread(got, reference);
    }
}
#endif

// ---------------------------------------------------------------------------------------------------------------------
// The spectrum's lines, formatted by the threads that compute the points

struct LinesRecord {
    SweepRecord sweep;
    std::string lines; // what velq-batch prints
};

// The texts with the separator in place of each decimal point.
FieldTexts TextsWithSeparator(const FieldOverrides& fields, char separator)
{
    FieldTexts texts = DefaultFieldTexts(separator);
    for (const auto& [name, text] : fields) {
        std::string typed = text;
        std::replace(typed.begin(), typed.end(), '.', separator);
        AssignFieldText(texts, name, typed);
    }
    return texts;
}

LinesRecord RunSweepWithLines(const FieldOverrides& fields, int threads, char separator)
{
    ScratchFolder folder;
    LinesRecord r;
    r.sweep.state = StateOfAnEarlierCommand();
    RecordingMessages messages;
    CheckBoxStates boxes;
    boxes.specDump = true;
    try {
        r.sweep.outcome = Calculate(r.sweep.state->inputs, r.sweep.state->calc, TextsWithSeparator(fields, separator),
                                    boxes, CalculateContext{messages, folder.path(), separator, threads, &r.lines});
    } catch (const FloatingPointError& error) {
        r.sweep.error = error.what();
        r.sweep.floatingPointError = true;
    }
    r.sweep.trappedFlagsLeft = std::fetestexcept(kTrappedExceptions);
    r.sweep.shown = messages.shown;
    r.sweep.csv = testing::ReadWholeFile(folder / "NMR.CSV");
    r.sweep.log = testing::ReadWholeFile(folder / "NMR.LOG");
    return r;
}

// A number of a line, read without the C library's locale: digits with this decimal separator.
double NumberOfLine(std::string text, char separator)
{
    std::replace(text.begin(), text.end(), separator, '.');
    double value = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct FormattedSweep {
    const char* name;
    FieldOverrides fields;
    int storedPoints; // the points with a line; the sweep fails at the next one when it has more
};

const FormattedSweep kFormattedSweeps[] = {
    {"largest", {{"FMIN", "0"}, {"FMAX", "2500"}, {"FINC", "0.1"}}, 25001},
    {"falling", {{"FMIN", "10"}, {"FMAX", "-10"}, {"FINC", "-0.01"}}, 2001},
    {"zero pivot at point 200",
     {{"FMIN", "-100"}, {"FMAX", "100"}, {"FINC", "0.5"}, {"RFF", "0"}, {"DV", "0"}, {"FA", "0.5"}, {"COREL", "-2"}},
     200},
    {"overflow at point 100",
     {{"FA", "1e79"}, {"RFF", "1e133"}, {"FMIN", "-1e71"}, {"FMAX", "1e71"}, {"FINC", "1e69"}},
     100},
};

class FormattedLinesOnThreads : public ::testing::TestWithParam<std::tuple<FormattedSweep, char>> {};

TEST_P(FormattedLinesOnThreads, AreTheLinesOfOneThreadToTheByteInTheFileAndInTheText)
{
    const auto& [c, separator] = GetParam();
    const LinesRecord reference = RunSweepWithLines(c.fields, 1, separator);
    // The text holds the lines of the stored points, the same bytes as NMR.CSV, each giving its point
    // to the five digits of the format.
    EXPECT_EQ(reference.lines, reference.sweep.csv);
    const std::vector<std::string> lines = testing::CrLfLines(reference.lines);
    ASSERT_EQ(static_cast<int>(lines.size()), c.storedPoints);
    ASSERT_EQ(StoredPoints(reference.sweep.calc()), c.storedPoints);
    const char field = separator == ',' ? ';' : ',';
    for (int k = 0; k < c.storedPoints; k += 97) {
        SCOPED_TRACE("line " + std::to_string(k) + ": " + lines[static_cast<std::size_t>(k)]);
        const std::string& line = lines[static_cast<std::size_t>(k)];
        ASSERT_EQ(std::count(line.begin(), line.end(), field), 1);
        const double frequency = reference.sweep.calc().SpectrumFrequency[k];
        const double intensity = reference.sweep.calc().SpectrumIntensity[k];
        EXPECT_NEAR(NumberOfLine(line.substr(0, line.find(field)), separator), frequency, 5e-5 * std::fabs(frequency));
        EXPECT_NEAR(NumberOfLine(line.substr(line.find(field) + 1), separator), intensity, 5e-5 * std::fabs(intensity));
    }
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const LinesRecord got = RunSweepWithLines(c.fields, threads, separator);
        ExpectSameAsOnOneThread(got.sweep, reference.sweep);
        EXPECT_EQ(FirstDifferentLine(got.lines, reference.lines), "") << "the text";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FormattedLinesOnThreads,
                         ::testing::Combine(::testing::ValuesIn(kFormattedSweeps), ::testing::Values('.', ',')),
                         [](const ::testing::TestParamInfo<std::tuple<FormattedSweep, char>>& info) {
                             std::string name;
                             for (const char* p = std::get<0>(info.param).name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name + (std::get<1>(info.param) == ',' ? "DecimalComma" : "DecimalPoint");
                         });

// ---------------------------------------------------------------------------------------------------------------------
// The machinery, driven directly

// Points that do a little arithmetic, record where and how they ran, and fail on purpose.
class ScriptedPoints final : public SweepPoints {
public:
    explicit ScriptedPoints(std::int32_t count)
        : computedBy(static_cast<std::size_t>(count)), flagsAtStart(static_cast<std::size_t>(count)),
          environmentAtStart(static_cast<std::size_t>(count))
    {
        for (auto& worker : computedBy)
            worker.store(-1);
    }

    std::int32_t failingPoint = -1;      // raises an invalid operation there
    std::int32_t pointLeavingAFlag = -1; // completes with the overflow flag raised
    std::int32_t failingDelivery = -1;   // Deliver throws there
    bool firstPointWaitsForAnotherThread = false;
    std::thread::id caller = std::this_thread::get_id();

    std::vector<std::atomic<int>> computedBy; // the worker number, -1 when not computed
    std::vector<std::atomic<int>> flagsAtStart;
    std::vector<std::atomic<bool>> environmentAtStart; // the model's rounding and precision
    std::vector<std::int32_t> delivered;
    bool deliveredOnAnotherThread = false;

    void Compute(int worker, std::int32_t k) override
    {
        flagsAtStart[static_cast<std::size_t>(k)] = std::fetestexcept(kTrappedExceptions);
        environmentAtStart[static_cast<std::size_t>(k)] = InModelEnvironment();
        computedBy[static_cast<std::size_t>(k)] = worker;
        if (firstPointWaitsForAnotherThread && worker == 0)
            WaitUntil([&] { return ComputedByAnotherThread(); });
        if (k == pointLeavingAFlag)
            std::feraiseexcept(FE_OVERFLOW);
        if (k == failingPoint) {
            // Until another thread has computed a point beyond this one, which must then be discarded.
            WaitUntil([&] { return ComputedBeyond(k); });
            volatile long double infinity = std::numeric_limits<long double>::infinity();
            volatile long double zero = 0;
            StoreChecked(infinity * zero);
        }
    }

    void Deliver(std::int32_t k) override
    {
        if (std::this_thread::get_id() != caller)
            deliveredOnAnotherThread = true;
        if (k == failingDelivery)
            throw FileError(101, "Disk full");
        delivered.push_back(k);
    }

    bool ComputedBeyond(std::int32_t k) const
    {
        for (std::size_t j = static_cast<std::size_t>(k) + 1; j < computedBy.size(); ++j)
            if (computedBy[j] >= 0)
                return true;
        return false;
    }

private:
    static bool InModelEnvironment()
    {
#if defined(__i386__) || defined(__x86_64__)
        const bool x87 = (X87ControlWord() & (kPrecisionBits | kRoundingBits)) == (_FPU_EXTENDED | _FPU_RC_NEAREST);
        const bool sse = (_mm_getcsr() & 0x8040) == 0; // no flush to zero, no denormals as zero
        return x87 && sse && std::fegetround() == FE_TONEAREST;
#else
        return std::fegetround() == FE_TONEAREST;
#endif
    }
    bool ComputedByAnotherThread() const
    {
        for (const auto& worker : computedBy)
            if (worker > 0)
                return true;
        return false;
    }
    template <typename Condition> static void WaitUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
};

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t end)
{
    std::vector<std::int32_t> points;
    for (std::int32_t k = first; k < end; ++k)
        points.push_back(k);
    return points;
}

TEST(SweepWorkers, AnInvalidOperationOnAnyThreadEndsTheHandOverThereAndDiscardsThePointsBeyond)
{
    constexpr std::int32_t kEnd = 400;
    ScriptedPoints points(kEnd);
    points.failingPoint = 237;
    points.pointLeavingAFlag = 100;
    points.firstPointWaitsForAnotherThread = true;
#if defined(__i386__) || defined(__x86_64__)
    const OddCallerEnvironment odd;
#endif
    const std::int32_t next = ComputeSweepPoints(points, 1, kEnd, 4);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_TRUE(OddCallerEnvironment::StillInForce());
#endif

    EXPECT_EQ(next, 237) << "the first point not delivered is the failing one";
    EXPECT_EQ(points.delivered, Range(1, 237)) << "every point before it, once each, in order";
    EXPECT_FALSE(points.deliveredOnAnotherThread);
    EXPECT_TRUE(points.ComputedBeyond(237)) << "the case computed a point beyond the failure";
    EXPECT_EQ(points.computedBy[0], -1) << "nothing before the first point";
    std::set<int> workers;
    for (std::int32_t k = 1; k < kEnd; ++k) {
        if (points.computedBy[static_cast<std::size_t>(k)] < 0)
            continue;
        workers.insert(points.computedBy[static_cast<std::size_t>(k)]);
        EXPECT_EQ(points.flagsAtStart[static_cast<std::size_t>(k)], 0) << "point " << k << " started with flags";
        EXPECT_TRUE(points.environmentAtStart[static_cast<std::size_t>(k)]) << "point " << k;
    }
    EXPECT_GE(workers.size(), 2u) << "the points were shared out";
    EXPECT_GE(points.computedBy[101], 0) << "the point after the one that left a flag was computed";
}

TEST(SweepWorkers, EveryPointIsDeliveredOnceInOrderForAnyNumberOfThreads)
{
    for (const auto& [first, end, threads] :
         {std::tuple{1, 2, 8}, {1, 4, 8}, {0, 1000, 2}, {5, 1006, 3}, {1, 25000, 2}, {1, 300, 1}}) {
        SCOPED_TRACE(std::to_string(end - first) + " points on " + std::to_string(threads) + " threads");
        ScriptedPoints points(end);
        EXPECT_EQ(ComputeSweepPoints(points, first, end, threads), end);
        EXPECT_EQ(points.delivered, Range(first, end));
    }
}

TEST(SweepWorkers, AFailedDeliveryEndsTheRunWithItsErrorAfterThePointsBefore)
{
    ScriptedPoints points(3000);
    points.failingDelivery = 1700;
    EXPECT_THROW(ComputeSweepPoints(points, 1, 3000, 3), FileError);
    EXPECT_EQ(points.delivered, Range(1, 1700));
}

// ---------------------------------------------------------------------------------------------------------------------
// The number of threads

struct ThreadCountCase {
    const char* what;
    std::int32_t points;
    int requested;
    const char* environment;
    unsigned hardware;
    int expected;
};

const ThreadCountCase kThreadCountCases[] = {
    {"the machine's cores for a large sweep", 25001, 0, nullptr, 2, 2},
    {"one thread for a small sweep", kSmallestParallelSweep - 1, 0, nullptr, 8, 1},
    {"the cores from the smallest parallel sweep on", kSmallestParallelSweep, 0, nullptr, 8, 8},
    {"one thread when the machine does not say", 25001, 0, nullptr, 0, 1},
    {"VELQ_THREADS", 25001, 0, "3", 2, 3},
    {"VELQ_THREADS=1: the sweep on one thread", 25001, 0, "1", 8, 1},
    {"VELQ_THREADS for a small sweep too", 500, 0, "4", 2, 4},
    {"a requested count before VELQ_THREADS", 25001, 1, "4", 2, 1},
    {"VELQ_THREADS not a whole number", 25001, 0, "2.5", 4, 4},
    {"VELQ_THREADS zero", 25001, 0, "0", 4, 4},
    {"VELQ_THREADS negative", 25001, 0, "-3", 4, 4},
    {"VELQ_THREADS with a blank", 25001, 0, " 3", 4, 4},
    {"VELQ_THREADS empty", 25001, 0, "", 4, 4},
    {"VELQ_THREADS beyond an int", 25001, 0, "99999999999", 4, 4},
    {"never more threads than points", 3, 8, nullptr, 2, 3},
    {"never more than the most", 25001, 100000, nullptr, 2, kMostSweepThreads},
    {"never more than the most from the machine", 25001, 0, nullptr, 100000, kMostSweepThreads},
};

// The machine's count, as the case says; asking for it is counted.
unsigned caseCores = 0;
int coresAsked = 0;
unsigned CaseCores()
{
    ++coresAsked;
    return caseCores;
}

TEST(SweepWorkers, ThreadCountFollowsTheRequestTheEnvironmentAndTheMachine)
{
    for (const ThreadCountCase& c : kThreadCountCases) {
        caseCores = c.hardware;
        EXPECT_EQ(SweepThreadCount(c.points, c.requested, c.environment, CaseCores), c.expected) << c.what;
    }
}

TEST(SweepWorkers, TheMachineIsAskedOnlyForALargeSweepWithoutAnyCountGiven)
{
    caseCores = 2;
    coresAsked = 0;
    SweepThreadCount(kSmallestParallelSweep - 1, 0, nullptr, CaseCores);
    SweepThreadCount(25001, 3, nullptr, CaseCores);
    SweepThreadCount(25001, 0, "3", CaseCores);
    EXPECT_EQ(coresAsked, 0);
    SweepThreadCount(kSmallestParallelSweep, 0, nullptr, CaseCores);
    EXPECT_EQ(coresAsked, 1);
}

} // namespace
} // namespace velq
