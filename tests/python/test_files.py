"""velq.read_spectrum, read_parameters and write_parameters against velq-batch --read, --params and
--save-params: the same numbers to the last bit, the same metadata, the same messages."""
import os
import pathlib

import numpy
import pytest

import velq
from batch_tool import BRUKER_DIR, JCAMP_DIR, run_batch, spectrum_lines


def two_column_file(folder):
    path = folder / "quartet.csv"
    path.write_bytes(run_batch("AJB=4", "DELTA=6", "FINC=0.05").stdout)
    return path


def nmrpipe_file(folder):
    """A 1D NMRPipe spectrum of 64 real points, header words as NMRPipe's fdatap.h numbers them."""
    header = numpy.zeros(512, dtype="<f4")
    header[2] = 2.345  # FDFLTORDER: the byte order
    header[9] = 1  # FDDIMCOUNT
    header[99] = 64  # FDSIZE
    header[100] = 1200.0  # FDF2SW, Hz
    header[101] = -150.0  # FDF2ORIG, Hz
    header[106] = 1  # FDQUADFLAG: real
    header[119] = 400.13  # FDF2OBS, MHz
    header[220] = 1  # FDF2FTFLAG: frequency domain
    label = numpy.frombuffer(b"1H\0\0\0\0\0\0", dtype="<f4")
    header[16:18] = label
    data = numpy.sin(numpy.arange(64, dtype="<f4") / 5).astype("<f4")
    path = folder / "test.ft1"
    path.write_bytes(header.tobytes() + data.tobytes())
    return path


SPECTRA = {
    "JCAMP-DX with a temperature": lambda folder: pathlib.Path(JCAMP_DIR, "jcampconverter_chloroethanol_difdup.dx"),
    "JCAMP-DX with a warning": lambda folder: os.path.join(JCAMP_DIR, "lancashire_o01.jdx"),
    "two columns": two_column_file,
    "zipped Bruker experiment": lambda folder: os.path.join(BRUKER_DIR, "aspirin-1h-processed.zip"),
    "Bruker experiment folder": lambda folder: os.path.join(BRUKER_DIR, "coffee", "20"),
    "NMRPipe": nmrpipe_file,
}


def description(stderr):
    """velq-batch --read's lines about the spectrum, by name; the warnings as a list."""
    lines = [line.split(": ", 1) for line in stderr.decode().splitlines()]
    described = {name: value for name, value in lines if name != "warning"}
    described["warnings"] = [value for name, value in lines if name == "warning"]
    return described


def bits(values):
    return numpy.asarray(values, dtype=numpy.float64).view(numpy.uint64).tolist()


@pytest.mark.parametrize("make", SPECTRA.values(), ids=SPECTRA.keys())
def test_read_spectrum_gives_what_the_batch_tool_reads(make, tmp_path):
    path = make(tmp_path)
    run = run_batch("--read", str(path))
    assert run.returncode == 0, run.stderr
    spectrum = velq.read_spectrum(path)
    points = [line.split(",") for line in run.stdout.decode().splitlines()]
    assert len(spectrum) == len(points)
    assert bits(spectrum.frequencies) == bits([float(f) for f, _ in points])
    assert bits(spectrum.intensities) == bits([float(y) for _, y in points])

    expected = description(run.stderr)
    meta = spectrum.metadata
    assert meta["source_file"] == expected["file"] == str(path)
    for key, name in [("format", "format"), ("title", "title"), ("data_type", "data type"), ("nucleus", "nucleus"),
                      ("origin", "origin"), ("owner", "owner"), ("x_units", "x units"), ("warnings", "warnings")]:
        assert meta[key] == expected.get(name, ""), key
    observe = expected.get("observe frequency")
    assert meta["observe_frequency_MHz"] == (float(observe.removesuffix(" MHz")) if observe else None)
    temperature = expected.get("temperature", "").split(" ", 1)
    kelvin = {"K": float(temperature[0]), "degrees C": float(temperature[0]) + 273.15}.get(temperature[-1]) if temperature[0] else None
    assert meta["temperature_K"] == kelvin
    if "ppm scale" in expected:
        source, shifts = expected["ppm scale"].rsplit("; from ", 1)
        first, last = shifts.removesuffix(" ppm").split(" ppm to ")
        assert meta["ppm_scale"] == source
        assert bits(spectrum.ppm[[0, -1]]) == bits([float(first), float(last)])
    else:
        assert meta["ppm_scale"] is None and spectrum.ppm is None


def test_a_spectrums_arrays_are_read_only_views_that_keep_it_alive(tmp_path):
    frequencies = velq.read_spectrum(nmrpipe_file(tmp_path)).frequencies
    assert not frequencies.flags.writeable and isinstance(frequencies.base, velq.Spectrum)
    assert len(frequencies) == 64 and frequencies[0] > frequencies[-1]


def test_a_parameter_set_is_written_as_the_batch_tool_saves_it_and_read_back(tmp_path):
    components = ["P12Im", "P13Im", "P24Im", "P34Im", "P12Re", "P13Re", "P24Re", "P34Re",
                  "P11", "P22", "P33", "P44", "P14Re", "P14Im", "P23Re", "P23Im"]
    texts = {"AJB": "4", "DELTA": "6.5", "RT": "not yet", "PENSIZE": "3", "TITLE": "AB quartet\nat 300 K"}
    boxes = {"DensityMatrixSelect": True, **{name: name in ("P11", "P12Re") for name in components}}
    written = tmp_path / "written.velq"
    velq.write_parameters(written, {**texts, **boxes})
    saved = tmp_path / "saved.velq"
    run_batch(*[f"{name}={text}" for name, text in texts.items()], "--select", "P11,P12Re", "--save-params", str(saved))
    assert written.read_bytes() == saved.read_bytes()

    read = velq.read_parameters(str(written))
    assert len(read) == 17 + 6 + 3 + 20
    assert {name: read[name] for name in {**texts, **boxes}} == {**texts, **boxes}
    assert read["FNORM"] == "1.0" and read["Normalise"] is False


def test_calculate_of_a_read_set_gives_the_batch_tools_spectrum_of_it(tmp_path):
    # Typed on a desktop whose decimal separator is a comma: its number texts are read with ".".
    path = tmp_path / "german.velq"
    path.write_text("VELQ parameter set 1\nDECIMAL=,\nAJB=2,5\nDELTA=7,25\nFINC=0,02\nP12Re=1\nDensityMatrixSelect=1\n")
    texts = velq.read_parameters(path)
    assert (texts["AJB"], texts["DELTA"], texts["P12Re"]) == ("2.5", "7.25", True)
    run = run_batch("--params", str(path))
    assert run.returncode == 0, run.stderr
    assert spectrum_lines(*velq.calculate(**texts)) == run.stdout


def bad_jcamp(folder):
    path = folder / "bad.jdx"
    path.write_text("##TITLE=x\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##XUNITS=HZ\n##FIRSTX=0\n##LASTX=2\n"
                    "##NPOINTS=3\n##XYDATA=(X++(Y..Y))\n0 1 2 zz\n##END=\n")
    return path


def bad_set(folder):
    path = folder / "bad.velq"
    path.write_text("VELQ parameter set 1\nAJB=2\nFNROM=1\n")
    return path


# (make the file's path, the call, velq-batch's arguments for the same file, the exception class)
FILE_ERRORS = {
    "missing spectrum": (lambda folder: folder / "missing.jdx", velq.read_spectrum, ["--read"], velq.FileAccessError),
    "bad JCAMP-DX": (bad_jcamp, velq.read_spectrum, ["--read"], velq.FileFormatError),
    "raw Bruker data": (lambda folder: os.path.join(BRUKER_DIR, "aspirin-1h.zip"), velq.read_spectrum, ["--read"],
                        velq.FileFormatError),
    "missing set": (lambda folder: folder / "missing.velq", velq.read_parameters, ["--params"], velq.FileAccessError),
    "bad set": (bad_set, velq.read_parameters, ["--params"], velq.FileFormatError),
    "set in no folder": (lambda folder: folder / "none" / "a.velq", lambda path: velq.write_parameters(path, {}),
                         ["--save-params"], velq.FileAccessError),
}


@pytest.mark.parametrize("make, call, arguments, error", FILE_ERRORS.values(), ids=FILE_ERRORS.keys())
def test_file_errors_name_the_file_as_the_batch_tool_does(make, call, arguments, error, tmp_path):
    path = make(tmp_path)
    run = run_batch(*arguments, str(path))
    assert run.returncode == 1
    with pytest.raises(error) as raised:
        call(path)
    assert isinstance(raised.value, velq.Error)
    assert str(path) in str(raised.value)
    assert str(raised.value) + "\n" == run.stderr.decode()


def test_a_set_entry_of_the_wrong_kind_is_refused_before_anything_is_written(tmp_path):
    path = tmp_path / "a.velq"
    for entries, error in [({"AJB": 4}, TypeError), ({"P11": "1"}, TypeError), ({"FNROM": "1"}, ValueError)]:
        with pytest.raises(error):
            velq.write_parameters(path, entries)
    assert not path.exists()
