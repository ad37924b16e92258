// velq.calculate and velq.simulate.
#include <pybind11/numpy.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "calc/Calculate.h"
#include "files/ParameterSet.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "python/ModelCall.h"
#include "python/ParallelSimulation.h"
#include "python/ParameterNames.h"
#include "text/LineBreaks.h"

namespace velq::python {

namespace py = pybind11;

namespace {

// Number texts in Python are written with '.', whatever the locale.
constexpr char kDecimalSeparator = '.';

// Refuses a keyword the way Python itself does, with a TypeError, and adds the list of accepted
// names. It does not return, so the callers go on after it as if the name had been found.
[[noreturn]] void UnknownName(const char* function, const std::string& name, const char* names)
{
    throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name +
                         "'; the names are " + names);
}

// The information box's texts; a refused sweep's is the last.
class RecordedMessages final : public Messages {
public:
    // Keeps the text instead of opening a box, so that the caller can raise it as a Python
    // exception once the calculation has returned.
    void ShowInformation(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Lays the keywords over the default set, runs one sweep and hands its arrays to numpy without
// copying. Taking just py::kwargs makes pybind11 refuse positional arguments, as the signature in
// the docstring promises.
py::tuple CalculateFromTexts(const py::kwargs& arguments)
{
    ParameterSet set = DefaultParameterSet(kDecimalSeparator);
    std::optional<std::string> outFolder;
    py::object select = py::none();
    // select is remembered here and applied after the loop, so its effect does not depend on where
    // it stands among the keywords. out=None enters none of the branches and so means the same as
    // leaving it out.
    for (const auto& [key, value] : arguments) {
        const std::string name = py::cast<std::string>(key);
        if (name == "select")
            select = py::reinterpret_borrow<py::object>(value);
        else if (name == "out" && !value.is_none())
            outFolder = PathFromPython(value);
        else if (name != "out" && !AssignParameterSetEntry(set, name, value, "calculate"))
            UnknownName("calculate", name, kParameterSetNamesText);
    }
    // A copy, so that select and the dump setting below change this run and leave the set as it
    // was assembled.
    CheckBoxStates boxes = set.boxes;
    SelectObservation(select, boxes, "calculate");
    // The diagnostic files are written where out= names, as velq-batch --out writes them; a set's
    // SpecDump alone writes nothing.
    boxes.specDump = outFolder.has_value();

    // On the heap, because the state's spectrum arrays outlive this call inside the returned numpy
    // arrays: calc must be able to pass its ownership on. inputs is freed on return.
    auto inputs = std::make_unique<StoredInputs>();
    auto calc = std::make_unique<CalculationState>();
    RecordedMessages messages;
    // The Python values have been turned into C++ data by now. Keep Python objects out of the
    // lambda: the model may run without the interpreter's lock.
    const SweepOutcome outcome = CallModel([&] {
        return Calculate(*inputs, *calc, set.texts, boxes,
                         CalculateContext{messages, outFolder.value_or(""), kDecimalSeparator});
    });
    // A refused sweep has no spectrum to return. RaiseError throws, so the arrays below are built
    // for a completed sweep alone.
    if (outcome != SweepOutcome::Completed)
        RaiseError(CrLfToLineFeeds(messages.texts.back()));

    // Both arrays are views of the calculation's own spectrum arrays, which they keep alive.
    const py::ssize_t count = calc->PointCount + 1;
    // The arrays hold PointCount + 1 values, so a PointCount of 100 gives 101 points. The raw
    // pointer is taken now because calc gives it up below.
    CalculationState* state = calc.get();
    // The capsule is made while calc still owns the state: if making it throws, calc frees the
    // state. Afterwards the capsule's deleter owns it, and release() has to follow or the state
    // would be deleted twice.
    const py::capsule owner(state, [](void* owned) { delete static_cast<CalculationState*>(owned); });
    calc.release();
    // With owner as their base the arrays use the memory in place and each hold a reference to the
    // capsule. The state is deleted when the last of the two goes, so keeping one array keeps the
    // whole state in memory.
    return py::make_tuple(py::array_t<double>(count, state->SpectrumFrequency.data(), owner),
                          py::array_t<double>(count, state->SpectrumIntensity.data(), owner));
}

// Used for the error text alone. Which names are accepted is decided by kParameterTable, so a
// parameter added there must be added here by hand.
const char* const kParameterNamesText = "FNORM WO AJB DELTA FMIN FMAX FINC RFF PHASE DV FA COREL ASYM RT QA RJQ DIPOLE";

// c_style and forcecast make pybind11 turn a list, integers or a strided slice into contiguous
// doubles first, so the body can read the input as one flat run whatever its shape.
py::array_t<double> SimulateAt(const py::array_t<double, py::array::c_style | py::array::forcecast>& frequencies,
                               const py::kwargs& arguments)
{
    // One slot per row of kParameterTable, at the same index. An empty slot means not given, which
    // keeps an explicit 0 apart from a parameter left at its default.
    std::array<std::optional<double>, kParameterCount> given;
    CheckBoxStates boxes;
    for (const auto& [key, value] : arguments) {
        const std::string name = py::cast<std::string>(key);
        if (name == "select") {
            SelectObservation(value, boxes, "simulate");
            continue;
        }
        const auto info = std::find_if(kParameterTable.begin(), kParameterTable.end(),
                                       [&](const ParameterInfo& parameter) { return name == parameter.name; });
        if (info == kParameterTable.end())
            UnknownName("simulate", name, kParameterNamesText);
        // A number, not a text (calculate reads texts) nor a bool.
        if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || py::isinstance<py::bool_>(value))
            throw py::type_error("simulate(): " + name + " must be a number, not " +
                                 std::string(py::str(py::type::handle_of(value).attr("__name__"))));
        // PyFloat_AsDouble also takes an int or an object with __float__, such as a numpy scalar.
        // It reports failure by returning -1.0 with an error set, and -1.0 is also a valid value
        // (COREL=-1), so both have to be checked.
        const double number = PyFloat_AsDouble(value.ptr());
        if (number == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        // The distance from the start of the table is the slot: the third row of the table fills
        // given[2].
        given[static_cast<std::size_t>(info - kParameterTable.begin())] = number;
    }

    const std::span<const double> points(frequencies.data(), static_cast<std::size_t>(frequencies.size()));
    // Sized before the run, since the simulation fills it in place: intensities[i] belongs to
    // points[i].
    std::vector<double> intensities(points.size());
    CallModel([&] {
        // The parameters not given are those of the window's default texts, as Calculate reads them.
        SimulationParameters parameters;
        // ReadParameterFields fills plot settings as well; the model has no use for them here.
        PlotSettings unused;
        ReadParameterFields(parameters, unused, DefaultFieldTexts(kDecimalSeparator), kDecimalSeparator);
        // The given numbers go in after the defaults, straight into the parameter's member, so
        // they never pass through a text and keep all their digits.
        for (std::size_t k = 0; k < given.size(); ++k)
            if (given[k])
                parameters.*kParameterTable[k].member = *given[k];
        SimulateOnThreads(parameters, boxes, points, intensities);
    });
    // The result takes the shape of the input: frequencies of shape (2, 3) are computed as 6
    // points in row order and come back as 2 by 3.
    return ArrayOwning(std::move(intensities),
                       std::vector<py::ssize_t>(frequencies.shape(), frequencies.shape() + frequencies.ndim()));
}

// Becomes calculate.__doc__. The names in it are plain text that nothing compares with the tables
// the code uses, so a renamed or added field must be changed here too.
constexpr const char* kCalculateDoc = R"doc(calculate(*, select=None, out=None, **texts) -> (frequencies, intensities)

One Calculate, exactly as the window's Calculate button and velq-batch NAME=TEXT run it, from the
fields' texts. Returns two numpy float64 arrays of the sweep's points: the frequencies (Hz) and the
signal.

texts: NAME="TEXT" for the fields to change; every field not named keeps the window's default text.
  The 17 parameters (the text as typed, with "." as the decimal point, read by the window's rules):
    FNORM  intensity normalisation factor          WO     centre frequency, Hz
    AJB    scalar coupling J(AB), Hz               DELTA  chemical shift difference, Hz
    FMIN, FMAX, FINC  first and last frequency and step of the sweep, Hz
    RFF    radio-frequency field, nT               PHASE  percentage of dispersion in the signal
    DV     spectrometer window, Hz                 FA     random field at A (FA**2 a rate, 1/s)
    COREL  correlation of the random fields        ASYM   asymmetry of the random fields
    RT     mean residence time of the exchange, s  QA     scalar relaxation field at A
    RJQ    ratio of the couplings of B and A to the quadrupolar nucleus
    DIPOLE dipolar term (a rate, 1/s)
  The integer settings PENSIZE FONTTITLE FONTAXIS FONTSCALE XOFFSET YOFFSET (read as Calculate reads
  them), the plot texts TITLE XLABEL YLABEL, and the boxes of a parameter set as bool
  (DensityMatrixSelect, P12Im ... P23Im, PrintParams, SpecDump, Normalise) are accepted too, so that
  calculate(**read_parameters(path)) computes a saved set's spectrum.
select: the density-matrix components to observe, a list of names (P11 P22 P33 P44 P12Im P13Im P24Im
  P34Im P12Re P13Re P24Re P34Re P14Re P14Im P23Re P23Im), their names in one str separated by commas,
  or [] or "none" for none; it overrides the boxes. Without it the default observation.
out: a folder to write NMR.CSV and NMR.LOG into, as velq-batch --out writes them.

Raises velq.ConversionError or velq.FloatingPointError with the error box's text, velq.Error when the
sweep is refused (too many or too few points, with the program's message), velq.FileAccessError when
NMR.CSV or NMR.LOG cannot be written. The sweep runs on as many threads as VELQ_THREADS says (large
sweeps: every core), with results that do not depend on it.)doc";

// The default values in brackets are copies; the code takes them from DefaultFieldTexts, so a
// change there has to be repeated here.
constexpr const char* kSimulateDoc = R"doc(simulate(frequencies, *, select=None, **parameters) -> intensities

The model's signal at the given frequencies (Hz): for each, what Calculate stores when its sweep
passes that frequency, bit for bit. Returns a numpy float64 array of the frequencies' shape.

frequencies: an array (or sequence) of frequencies in Hz, any shape.
parameters: NAME=number for the parameters to change; the others keep the values of the window's
  default texts:
    FNORM  intensity normalisation factor (1.0)       WO     centre frequency, Hz (0)
    AJB    scalar coupling J(AB), Hz (2.0)            DELTA  chemical shift difference, Hz (5.0)
    RFF    radio-frequency field, nT (0.1)            PHASE  percentage of dispersion in the signal (0)
    DV     spectrometer window, Hz (0.01)             FA     random field at A, FA**2 a rate, 1/s (0.1)
    COREL  correlation of the random fields (1.0)     ASYM   asymmetry of the random fields (0)
    RT     mean residence time of the exchange, s (1000)
    QA     scalar relaxation field at A (0)           RJQ    ratio of the couplings of B and A to the
                                                             quadrupolar nucleus (1.0)
    DIPOLE dipolar term, a rate, 1/s (0)
  FMIN, FMAX and FINC are accepted and change nothing here. Numbers are used as they are, with no
  rounding of a text (calculate reads texts).
select: the density-matrix components to observe, as for calculate.

Raises velq.FloatingPointError where the model's arithmetic fails (the first failing frequency in
order, as on one thread). The points are shared among as many threads as VELQ_THREADS says (long
lists: every core); the interpreter's lock is released meanwhile.)doc";

} // namespace

void BindCalculation(py::module_& module)
{
    module.def("calculate", &CalculateFromTexts, kCalculateDoc);
    // frequencies can be given by position or by name; the remaining keywords reach SimulateAt as
    // its kwargs.
    module.def("simulate", &SimulateAt, py::arg("frequencies"), kSimulateDoc);
}

} // namespace velq::python
