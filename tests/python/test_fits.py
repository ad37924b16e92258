"""velq.fit and velq.fit_series against velq-batch --fit and --series: the same report and JSON for
the same input, errors naming the file, known parameters of synthetic spectra found again."""
import json
import math

import numpy
import pytest

import velq
from batch_tool import run_batch

KB, H, NA = 1.380649e-23, 6.62607015e-34, 6.02214076e23
R = NA * KB


def eyring_rate(dh, ds, t):
    """k = (kB T / h) exp(dS/R) exp(-dH/(R T)), written out here, not taken from the module."""
    return KB * t / H * math.exp(ds / R - dh / (R * t))


def noisy(frequencies, curve, scale, baseline, noise, seed):
    rng = numpy.random.default_rng(seed)
    return scale * curve + baseline + noise * abs(scale) * numpy.max(numpy.abs(curve)) * rng.standard_normal(len(curve))


def write_two_columns(path, frequencies, intensities):
    with open(path, "w") as out:
        for f, y in zip(frequencies, intensities):
            out.write(f"{f!r},{y!r}\n")


@pytest.fixture(name="quartet")
def quartet_file(tmp_path):
    """An exchanging AB quartet near coalescence (RT 0.06 s, 5 Hz apart, J 2 Hz) with 1 % noise."""
    f = numpy.linspace(-10, 10, 801)
    y = noisy(f, velq.simulate(f, RT=0.06, DV=0.5), 2.0, 0.1, 0.01, 3)
    path = tmp_path / "quartet.csv"
    write_two_columns(path, f, y)
    return path


def test_fit_is_the_batch_tools_fit(quartet, tmp_path):
    start = {"RT": "0.5", "DELTA": "5", "AJB": "2", "DV": "0.5"}
    result = velq.fit(str(quartet), "RT,DELTA,AJB", start=start)
    batch_json = tmp_path / "batch.json"
    run = run_batch("--fit", str(quartet), "--vary", "RT,DELTA,AJB", "--json", str(batch_json),
                    *(f"{name}={text}" for name, text in start.items()))
    assert run.returncode == 0, run.stderr
    assert result.report() == run.stdout.decode()
    mine, batchs = json.loads(result.to_json()), json.loads(batch_json.read_text())
    for key in ("parameters", "correlation", "statistics", "minima", "warnings", "inputs"):
        assert mine[key] == batchs[key], key
    # The arrays are the report's numbers, to the last bit.
    assert list(result.values) == [p["value"] for p in batchs["parameters"]]
    assert list(result.errors) == [p["error"] for p in batchs["parameters"]]
    assert result.names == ["RT", "DELTA", "AJB", "scale", "baseline"]
    assert result.intervals95.shape == (5, 2) and result.covariance.shape == (5, 5)
    assert numpy.allclose(numpy.diag(result.covariance), result.errors ** 2)
    assert numpy.allclose(result.measured - result.fitted, result.residual)


def test_fit_recovers_the_truth_from_arrays_and_a_rough_start():
    f = numpy.linspace(-12, 12, 1201)
    truth = {"AJB": 3.0, "DELTA": 7.0, "RT": 0.04, "DV": 0.3}
    y = noisy(f, velq.simulate(f, **truth), 1.5, -0.2, 0.01, 11)
    result = velq.fit((f, y), ["RT", "DELTA", "AJB"], start={"RT": 0.4, "DELTA": 6, "AJB": 2.5, "DV": 0.3})
    assert result.converged
    for name in ("RT", "DELTA", "AJB"):
        low, high = result.intervals95[result.names.index(name)]
        assert low <= truth[name] <= high, (name, low, high)
        assert abs(result.value(name) - truth[name]) < 4 * result.error(name)
    assert result.statistics["points"] == 1201
    assert "RT" in result.parameters and result.parameters["RT"] == result.value("RT")


def test_an_interval_open_above_is_infinite():
    f = numpy.linspace(-10, 10, 801)
    y = noisy(f, velq.simulate(f, RT=800.0, DV=0.5), 1, 0, 0.01, 4)
    result = velq.fit((f, y), "RT", start={"RT": 300.0, "DV": 0.5})
    low, high = result.intervals95[0]
    assert math.isinf(high) and high > 0
    assert 10 < low < 800
    assert any(w.startswith("The spectrum sets only a lower limit on RT") for w in result.warnings)


def test_fit_series_recovers_the_activation_parameters():
    dh, ds = 50000.0, -50.0
    f = numpy.linspace(-15, 15, 301)
    entries = []
    for i, t in enumerate((270.0, 280.0, 290.0, 300.0, 310.0)):
        rt = 1 / eyring_rate(dh, ds, t)
        y = noisy(f, velq.simulate(f, AJB=0.5, DELTA=8, FA=0.3, DV=0.05, RT=rt), 2 + 0.3 * i, 0.1 * i, 0.01, 20 + i)
        entries.append(((f, y), t, {"RT": rt * 1.3}))
    result = velq.fit_series(entries, start={"AJB": 0.5, "DELTA": 8, "FA": 0.3, "DV": 0.05})
    assert result.converged
    a = result.activation
    assert abs(a["dH"] - dh) < 3 * a["dH_error"]
    assert abs(a["dS"] - ds) < 3 * a["dS_error"]
    assert a["dG_harmonic_mean_error"] < a["dG298_error"] * 1.5
    assert list(result.temperatures) == [270.0, 280.0, 290.0, 300.0, 310.0]
    for k, dk, t in zip(result.rates, result.rate_errors, result.temperatures):
        assert abs(k - eyring_rate(dh, ds, t)) < 4 * dk
    report = json.loads(result.to_json())
    assert report["command"] == "series" and report["activation"]["dH"]["value"] == a["dH"]


def test_fit_series_of_a_list_is_the_batch_tools(tmp_path):
    f = numpy.linspace(-15, 15, 251)
    lines = []
    for i, t in enumerate((270, 285, 300)):
        rt = 1 / eyring_rate(50000.0, -50.0, t)
        y = noisy(f, velq.simulate(f, AJB=0.5, DELTA=8, FA=0.3, DV=0.05, RT=rt), 2, 0, 0.01, 40 + i)
        write_two_columns(tmp_path / f"s{i}.csv", f, y)
        lines.append(f"s{i}.csv {t} RT={rt * 1.2!r}")
    (tmp_path / "vt.txt").write_text("\n".join(lines) + "\n")
    result = velq.fit_series(tmp_path / "vt.txt", start={"FA": "0.3", "DV": "0.05"}, temperature_error=0.5)
    run = run_batch("--series", str(tmp_path / "vt.txt"), "FA=0.3", "DV=0.05", "--temperature-error", "0.5")
    assert run.returncode == 0, run.stderr
    assert result.report() == run.stdout.decode()
    assert result.temperature_sources == ["list"] * 3


ERRORS = {
    "a missing spectrum": (lambda p: velq.fit(p / "missing.csv", "DELTA"), velq.FileAccessError, "missing.csv"),
    "a spectrum that is not one": (lambda p: velq.fit(p / "bad.csv", "DELTA"), velq.FileFormatError, "bad.csv"),
    "a name that cannot be fitted": (lambda p: velq.fit(p / "good.csv", "FNORM"), velq.Error, "cannot be fitted"),
    "a start outside the domain": (lambda p: velq.fit(p / "good.csv", "RT", start={"RT": -1.0}), velq.Error,
                                   "physical domain"),
    "a list's bad line": (lambda p: velq.fit_series(p / "vt.txt"), velq.FileFormatError, "vt.txt' line 2"),
}


@pytest.mark.parametrize("call, error, named", ERRORS.values(), ids=ERRORS.keys())
def test_errors_raise_velq_errors_naming_the_file(tmp_path, call, error, named):
    f = numpy.linspace(-10, 10, 101)
    write_two_columns(tmp_path / "good.csv", f, velq.simulate(f))
    (tmp_path / "bad.csv").write_text("1,2\nthree,4\n")
    (tmp_path / "vt.txt").write_text("good.csv 300\ngood.csv warm\n")
    with pytest.raises(error) as raised:
        call(tmp_path)
    assert named in str(raised.value)


def test_wrong_arguments_are_python_errors():
    f = numpy.linspace(-10, 10, 101)
    with pytest.raises(ValueError):
        velq.fit((f, f[:-1]), "DELTA")
    with pytest.raises(ValueError):
        velq.fit((f, velq.simulate(f)), "DELTA", errors="bootstrap")
    with pytest.raises(ValueError):
        velq.fit((f, velq.simulate(f)), "DELTA", bounds={"AJB": (0, 5)})


def test_the_fits_say_their_parameters():
    for function in (velq.fit, velq.fit_series):
        doc = function.__doc__
        assert doc.startswith(function.__name__ + "(")
        for word in ("start", "bounds", "ranges", "max_iterations", "velq.Error"):
            assert word in doc, (function.__name__, word)
    assert "Hz" in velq.fit.__doc__ and "kJ/mol" in velq.fit_series.__doc__


def test_the_worked_example_runs(tmp_path):
    import os
    import subprocess
    import sys

    script = os.path.join(os.environ["VELQ_SOURCE_DIR"], "docs", "python", "fit_example.py")
    picture = tmp_path / "example.png"
    run = subprocess.run([sys.executable, script, str(picture)], capture_output=True, check=False, env=os.environ)
    assert run.returncode == 0, run.stderr.decode()
    out = run.stdout.decode()
    assert out.startswith("fit of the given spectrum: converged")
    assert "RT = 0.06" in out
    assert picture.stat().st_size > 10000
