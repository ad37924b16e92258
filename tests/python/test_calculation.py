"""velq.calculate and velq.simulate against velq-batch: the same spectrum, the same errors."""
import ctypes
import platform
import threading

import numpy
import pytest

import velq
from batch_tool import run_batch, spectrum_lines

# (texts, select) as velq.calculate takes them; velq-batch gets NAME=TEXT and --select.
CALCULATIONS = {
    "defaults": ({}, None),
    "quartet": ({"AJB": "4", "DELTA": "6", "FA": "0.5", "DV": "0.05", "FMIN": "-12", "FMAX": "12", "FINC": "0.08"}, None),
    "exchange, dispersion": ({"RT": "0.05", "PHASE": "30", "WO": "1.5", "FINC": "0.05"}, None),
    "populations": ({"RFF": "50", "FINC": "0.1"}, ["P11", "P22", "P12Re"]),
    "nothing observed": ({"FINC": "0.5"}, []),
}


def batch_arguments(texts, select):
    arguments = [f"{name}={text}" for name, text in texts.items()]
    if select is not None:
        arguments += ["--select", ",".join(select) or "none"]
    return arguments


@pytest.mark.parametrize("texts, select", CALCULATIONS.values(), ids=CALCULATIONS.keys())
def test_calculate_gives_the_batch_tools_spectrum(texts, select):
    run = run_batch(*batch_arguments(texts, select))
    assert run.returncode == 0, run.stderr
    frequencies, intensities = velq.calculate(select=select, **texts)
    assert frequencies.dtype == intensities.dtype == numpy.float64
    assert spectrum_lines(frequencies, intensities) == run.stdout


def test_out_writes_the_diagnostic_files_as_the_batch_tool_does(tmp_path):
    mine, batchs = tmp_path / "module", tmp_path / "batch"
    mine.mkdir()
    batchs.mkdir()
    velq.calculate(out=mine, AJB="3", FINC="0.1")
    assert run_batch("AJB=3", "FINC=0.1", "--out", str(batchs)).returncode == 0
    for name in ("NMR.CSV", "NMR.LOG"):
        assert (mine / name).read_bytes() == (batchs / name).read_bytes()


def test_simulate_is_calculate_bit_for_bit_at_the_sweeps_frequencies():
    # A sweep whose repeated additions are exact in binary, so that its frequencies are known here.
    sweep = {"FMIN": "-8", "FMAX": "8", "FINC": "0.0625"}
    grid = numpy.arange(-128, 130) / 16  # FMAX is passed once: the sweep has 258 points
    for texts, numbers, select in [
        ({"AJB": "3.25", "DELTA": "7.5", "RT": "0.02", "PHASE": "25"}, {"AJB": 3.25, "DELTA": 7.5, "RT": 0.02, "PHASE": 25}, None),
        ({"FA": "0.75", "QA": "0.5", "DIPOLE": "0.125"}, {"FA": 0.75, "QA": 0.5, "DIPOLE": 0.125}, ["P11", "P14Im"]),
    ]:
        _, calculated = velq.calculate(select=select, **sweep, **texts)
        simulated = velq.simulate(grid, select=select, **numbers)
        assert simulated.view(numpy.uint64).tolist() == calculated.view(numpy.uint64).tolist()


def test_simulate_keeps_the_frequencies_shape_and_takes_sequences():
    grid = numpy.linspace(-5, 5, 12)
    flat = velq.simulate(grid, AJB=3)
    assert velq.simulate(grid.reshape(3, 4), AJB=3).tolist() == flat.reshape(3, 4).tolist()
    assert velq.simulate(list(grid), AJB=numpy.float32(3)).tolist() == flat.tolist()


# (texts, the exception class)
ERRORS = {
    "not a number": ({"AJB": "2,5"}, velq.ConversionError),
    "division by zero": ({"RT": "0"}, velq.FloatingPointError),
    "overflow": ({"DELTA": "1e400"}, velq.FloatingPointError),
    "bad setting": ({"PENSIZE": "thick"}, velq.ConversionError),
    "too many points": ({"FINC": "0.0001"}, velq.Error),
    "too few points": ({"FMIN": "5", "FMAX": "-5"}, velq.Error),
}


@pytest.mark.parametrize("texts, error", ERRORS.values(), ids=ERRORS.keys())
def test_calculate_raises_the_batch_tools_message(texts, error):
    run = run_batch(*batch_arguments(texts, None))
    assert run.returncode in (1, 3) and run.stdout == b""
    with pytest.raises(error) as raised:
        velq.calculate(**texts)
    assert isinstance(raised.value, velq.Error)
    assert str(raised.value) + "\n" == run.stderr.decode()


def test_simulate_raises_the_models_floating_point_error():
    with pytest.raises(velq.FloatingPointError, match=r"^Floating point division by zero\.$"):
        velq.simulate([0.0, 1.0], RT=0)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: velq.calculate(AJB=4.0), TypeError),
        (lambda: velq.calculate(AJBB="4"), TypeError),
        (lambda: velq.calculate(select=["P11", "P99"]), ValueError),
        (lambda: velq.simulate([0.0], AJB="4"), TypeError),
        (lambda: velq.simulate([0.0], TITLE=1.0), TypeError),
    ],
    ids=["number for a text", "unknown field", "unknown component", "text for a number", "not a parameter"],
)
def test_wrong_arguments_are_python_errors(call, error):
    with pytest.raises(error):
        call()


def test_two_threads_simulating_at_once_give_what_each_gives_alone():
    grid = numpy.linspace(-20, 20, 40001)
    cases = [{"AJB": 3.0, "RT": 0.01}, {"DELTA": 9.0, "FA": 0.4, "PHASE": 50.0}]
    alone = [velq.simulate(grid, **parameters) for parameters in cases]
    together = [None, None]
    start = threading.Barrier(2)

    def simulate(k):
        start.wait()
        together[k] = velq.simulate(grid, **cases[k])

    threads = [threading.Thread(target=simulate, args=(k,)) for k in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for k in range(2):
        assert together[k].view(numpy.uint64).tolist() == alone[k].view(numpy.uint64).tolist()


def test_the_results_do_not_depend_on_velq_threads(monkeypatch):
    grid = numpy.linspace(-10, 10, 6001)
    results = []
    for threads in ("1", "2", "3"):
        monkeypatch.setenv("VELQ_THREADS", threads)
        results.append(velq.simulate(grid, AJB=2.5, RT=0.03).view(numpy.uint64).tolist())
        results.append(velq.calculate(FINC="0.001", AJB="2.5")[1].view(numpy.uint64).tolist())
    assert results[0::2] == [results[0]] * 3 and results[1::2] == [results[1]] * 3


@pytest.mark.skipif(platform.system() != "Linux" or platform.machine() != "x86_64", reason="glibc's x86-64 constants")
def test_each_call_runs_in_the_models_floating_point_environment_and_gives_pythons_back():
    libm = ctypes.CDLL("libm.so.6")
    FE_UPWARD, FE_TONEAREST = 0x800, 0
    FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW = 0x01, 0x04, 0x08
    ERRORS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW
    grid = numpy.linspace(-10, 10, 2001)
    nearest = velq.simulate(grid, AJB=3.0, RT=0.02)
    _, calculated = velq.calculate(AJB="3", RT="0.02")
    # Python's own environment: rounding upward, and a flag of its own arithmetic raised. The model
    # clears the flags when it starts and raises its own.
    libm.fesetround(FE_UPWARD)
    libm.feclearexcept(ERRORS)
    libm.feraiseexcept(FE_OVERFLOW)
    try:
        upward = velq.simulate(grid, AJB=3.0, RT=0.02)
        _, calculated_upward = velq.calculate(AJB="3", RT="0.02")
        for call in (lambda: velq.simulate(grid, RT=0), lambda: velq.calculate(RT="0")):
            with pytest.raises(velq.FloatingPointError):
                call()
        environment = libm.fegetround(), libm.fetestexcept(ERRORS)
    finally:
        libm.fesetround(FE_TONEAREST)
        libm.feclearexcept(ERRORS)
    assert environment == (FE_UPWARD, FE_OVERFLOW)
    assert upward.view(numpy.uint64).tolist() == nearest.view(numpy.uint64).tolist()
    assert calculated_upward.view(numpy.uint64).tolist() == calculated.view(numpy.uint64).tolist()


def test_the_arrays_are_the_calculations_own_storage_and_outlive_the_call():
    frequencies, intensities = velq.calculate()
    assert not frequencies.flags.owndata and frequencies.base is intensities.base
    del frequencies
    assert intensities.max() == velq.calculate()[1].max()


def test_every_function_tells_its_parameters_and_units():
    assert velq.__version__.count(".") >= 1
    assert velq.simulate.__doc__.startswith("simulate(frequencies, *, select=None, **parameters)")
    for name in ("FNORM", "AJB", "DELTA", "RT", "DIPOLE", "Hz", "nT", " s "):
        assert name in velq.simulate.__doc__ and name in velq.calculate.__doc__
    for function in (velq.read_spectrum, velq.read_parameters, velq.write_parameters):
        assert function.__doc__.startswith(function.__name__ + "(path")
