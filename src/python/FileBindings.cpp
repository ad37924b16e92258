// velq.read_spectrum and velq.Spectrum, velq.read_parameters and velq.write_parameters.
#include <pybind11/numpy.h>

#include <memory>
#include <string>
#include <utility>

#include "files/MeasuredSpectrum.h"
#include "files/ParameterSet.h"
#include "python/Bindings.h"
#include "python/ModelCall.h"
#include "python/ParameterNames.h"
#include "python/Spectrum.h"

namespace velq::python {

namespace py = pybind11;

namespace {

// A set's texts in Python are written with '.', whatever the locale; a set typed with ',' is read
// with its number texts converted.
constexpr char kDecimalSeparator = '.';

// A read-only view of the spectrum's numbers that keeps the spectrum alive: a Spectrum is what its
// file holds.
py::array_t<double> ViewOf(const std::vector<double>& values, const py::object& spectrum)
{
    // Passing the Python object as the base makes numpy use the vector's memory in place and hold
    // a reference to the Spectrum. The vector must therefore not be resized once a view has been
    // given out; ReadSpectrum fills it before Python sees the object.
    py::array_t<double> view(static_cast<py::ssize_t>(values.size()), values.data(), spectrum);
    // Without this, Python code could write through the view into the Spectrum and change what
    // later views show.
    view.attr("flags").attr("writeable") = false;
    return view;
}

py::object OptionalNumber(const std::optional<double>& value)
{
    // Both branches are wrapped in py::object because the conditional operator needs one common
    // type.
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Builds the dict afresh from the stored values, so a caller who changes it does not change the
// Spectrum. Missing numbers become None, while missing texts stay as the strings the reader left.
py::dict MetadataOf(const MeasuredSpectrum& spectrum)
{
    const SpectrumMetadata& meta = spectrum.meta;
    py::dict metadata;
    metadata["title"] = TextToPython(meta.title);
    metadata["nucleus"] = TextToPython(meta.nucleus);
    metadata["observe_frequency_MHz"] = OptionalNumber(meta.observeFrequencyMHz);
    // The stored temperature is converted to kelvin here, whatever unit it was read in; without
    // one the key is still present, with the value None.
    metadata["temperature_K"] =
        OptionalNumber(meta.temperature ? std::optional<double>(meta.temperature->InKelvin()) : std::nullopt);
    metadata["format"] = TextToPython(meta.format);
    metadata["source_file"] = TextToPython(meta.sourceFile);
    // Gives the source of the scale, not the scale: the shifts themselves are the ppm property.
    // None here goes together with ppm being None.
    metadata["ppm_scale"] = meta.ppmScale ? py::object(TextToPython(meta.ppmScale->source)) : py::object(py::none());
    metadata["origin"] = TextToPython(meta.origin);
    metadata["owner"] = TextToPython(meta.owner);
    metadata["data_type"] = TextToPython(meta.dataType);
    metadata["x_units"] = TextToPython(meta.xUnits);
    py::list warnings;
    for (const std::string& warning : spectrum.warnings)
        warnings.append(TextToPython(warning));
    metadata["warnings"] = warnings;
    return metadata;
}

// Reads the file and works out the ppm axis once, so that the ppm property can hand out views of
// stored numbers like the other two arrays.
std::shared_ptr<Spectrum> ReadSpectrum(const py::object& path)
{
    // Converted before the model call, which should see C++ data alone.
    const std::string name = PathFromPython(path);
    auto spectrum = std::make_shared<Spectrum>();
    CallModel([&] {
        spectrum->measured = ReadMeasuredSpectrum(name);
        // Without a scale ppm stays empty, and the ppm property takes that emptiness as "no
        // scale". With one, ppm has one entry per frequency, in the same order.
        if (const auto& scale = spectrum->measured.meta.ppmScale) {
            spectrum->ppm.reserve(spectrum->measured.frequency.size());
            for (const double hz : spectrum->measured.frequency)
                spectrum->ppm.push_back(scale->PpmOf(hz));
        }
    });
    return spectrum;
}

py::dict ReadParameters(const py::object& path)
{
    const std::string name = PathFromPython(path);
    // The separator asks for number texts written with a point, so a set typed as "0,05" arrives
    // in Python as "0.05".
    const ParameterSet set = CallModel([&] { return ReadParameterSet(name, kDecimalSeparator); });
    return DictOfParameterSet(set);
}

// Checks and assigns every entry before the file is touched, so a wrong name or value raises with
// an existing file at that path left as it was.
void WriteParameters(const py::object& path, const py::dict& texts)
{
    const std::string name = PathFromPython(path);
    // Entries that texts does not name are written with the window's defaults; they are not taken
    // from a file already at that path.
    ParameterSet set = DefaultParameterSet(kDecimalSeparator);
    for (const auto& [key, value] : texts) {
        // The cast below would also accept bytes as a name, so the type is checked first.
        if (!py::isinstance<py::str>(key))
            throw py::type_error("write_parameters(): the names must be str");
        const std::string entry = py::cast<std::string>(key);
        // A false return means an unknown name, reported as a ValueError; a value of the wrong
        // type is reported by the assignment itself, which is why it is given the function's name.
        if (!AssignParameterSetEntry(set, entry, value, "write_parameters"))
            throw py::value_error("write_parameters(): '" + entry +
                                  "' is not a name of a parameter set; the names are " + kParameterSetNamesText);
    }
    CallModel([&] { WriteParameterSet(name, set); });
}

// The class's __doc__. The keys it lists for metadata are those MetadataOf sets; the two have to
// be changed together.
constexpr const char* kSpectrumDoc = R"doc(A measured spectrum as read_spectrum reads it from its file.

frequencies  numpy float64 array, Hz, in the file's order (a decreasing axis stays decreasing)
intensities  numpy float64 array of the same length
ppm          numpy float64 array, the spectrometer's chemical shift of every point, or None where the
             file gives no observe frequency
metadata     dict: title, nucleus, observe_frequency_MHz (float or None), temperature_K (float or
             None), format ("JCAMP-DX", "Bruker processed 1D (1r)", "NMRPipe", "two columns"),
             source_file, ppm_scale (where the ppm scale comes from, or None), origin, owner,
             data_type, x_units (as the file writes them), warnings (list of str: what the file got
             wrong in a way the reading could mend)

The arrays are read-only views of the spectrum's own storage; copy them to change them.)doc";

constexpr const char* kReadSpectrumDoc = R"doc(read_spectrum(path) -> Spectrum

Reads a measured spectrum, told apart by content, not by name, as velq-batch --read and the window
read it: a Bruker experiment folder, one of its pdata/N folders, its 1r file or a zip of one
experiment; an NMRPipe 1D file; JCAMP-DX 4.24, 5.x or 6.0; two columns of text (frequency in Hz and
intensity). Frequencies in Hz, every digit as velq-batch --read prints it.

path: str or os.PathLike.
Raises velq.FileAccessError (cannot be opened or read) or velq.FileFormatError (naming the file, the
line and what was expected).)doc";

constexpr const char* kReadParametersDoc = R"doc(read_parameters(path) -> dict

Reads a parameter set (.velq), as the window's "Open Parameters..." and velq-batch --params do. Returns
a dict in the order of the file: the 17 parameter texts, the six setting texts and the plot texts
TITLE, XLABEL and YLABEL as str (exactly as typed; number texts typed with "," come with "."), and the
20 boxes (DensityMatrixSelect, P12Im ... P23Im, PrintParams, SpecDump, Normalise) as bool.
calculate(**read_parameters(path)) computes the set's spectrum.

path: str or os.PathLike.
Raises velq.FileAccessError or velq.FileFormatError (naming the file, the line and the fault).)doc";

// The promise about the temporary name rests on WriteParameterSet, not on the binding.
constexpr const char* kWriteParametersDoc = R"doc(write_parameters(path, texts) -> None

Writes a parameter set (.velq) that the window and velq-batch --params open: the entries of texts (a
dict as read_parameters returns; str texts, bool boxes) over the window's defaults, texts exactly as
given, "." as the decimal point. The file is written under a temporary name and renamed, so a full
disk never leaves half a set.

path: str or os.PathLike.
Raises velq.FileAccessError when the file cannot be written, TypeError or ValueError for an entry that
is not a set's.)doc";

} // namespace

void BindFiles(py::module_& module)
{
    // Held by shared_ptr, the type ReadSpectrum returns. No constructor is bound, so Python gets a
    // Spectrum from read_spectrum and cannot make an empty one. The array properties take self as
    // a py::object, since ViewOf needs the Python object as the owner of the view, not just the
    // C++ reference.
    py::class_<Spectrum, std::shared_ptr<Spectrum>>(module, "Spectrum", kSpectrumDoc)
        .def_property_readonly(
            "frequencies",
            [](const py::object& self) { return ViewOf(self.cast<const Spectrum&>().measured.frequency, self); },
            "Frequencies, Hz (numpy float64, read-only).")
        .def_property_readonly(
            "intensities",
            [](const py::object& self) { return ViewOf(self.cast<const Spectrum&>().measured.intensity, self); },
            "Intensities (numpy float64, read-only).")
        .def_property_readonly(
            "ppm",
            [](const py::object& self) -> py::object {
                const Spectrum& spectrum = self.cast<const Spectrum&>();
                // Empty stands for "no scale in the file". A view of the empty vector would
                // instead look like a spectrum without points.
                return spectrum.ppm.empty() ? py::object(py::none()) : py::object(ViewOf(spectrum.ppm, self));
            },
            "Chemical shifts, ppm (numpy float64, read-only), or None without an observe frequency.")
        .def_property_readonly(
            "metadata", [](const Spectrum& spectrum) { return MetadataOf(spectrum.measured); },
            "What the file says about the spectrum (a new dict each time).")
        .def("__len__", [](const Spectrum& spectrum) { return spectrum.measured.frequency.size(); })
        .def("__repr__", [](const Spectrum& spectrum) {
            const MeasuredSpectrum& measured = spectrum.measured;
            // Python's own format does the quoting: !r puts the file name in quotes and escapes
            // characters such as line breaks.
            return py::str("<velq.Spectrum of {!r}: {} points, {}>")
                .format(TextToPython(measured.meta.sourceFile), measured.frequency.size(),
                        TextToPython(measured.meta.format));
        });
    // Bound after the class, so that pybind11 can write the Python name Spectrum in the function's
    // signature.
    module.def("read_spectrum", &ReadSpectrum, py::arg("path"), kReadSpectrumDoc);
    module.def("read_parameters", &ReadParameters, py::arg("path"), kReadParametersDoc);
    module.def("write_parameters", &WriteParameters, py::arg("path"), py::arg("texts"), kWriteParametersDoc);
}

} // namespace velq::python
