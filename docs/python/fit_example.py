"""A worked example of VELQ from Python: a spectrum near coalescence, fitted from a rough start, its
report printed, and the measured spectrum, the fit and the residual drawn with matplotlib.

    PYTHONPATH=build/python python3 docs/python/fit_example.py [OUT.png]

The spectrum is made here with the model and 1 % noise (an AB pair 5 Hz apart, J = 2 Hz, exchanging
with RT = 0.06 s); a measured file works the same way: velq.fit("spectrum.jdx", ...)."""
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy

import velq

frequencies = numpy.linspace(-10, 10, 2001)
truth = velq.simulate(frequencies, RT=0.06, DELTA=5, AJB=2, DV=0.5)
rng = numpy.random.default_rng(1)
measured = 3 * truth + 0.02 + 0.01 * 3 * truth.max() * rng.standard_normal(truth.size)

# From an exchange time a decade off: the search finds the minimum, the profile gives the intervals.
result = velq.fit((frequencies, measured), "RT,DELTA,AJB", start={"RT": 0.5, "DELTA": 5, "AJB": 2, "DV": 0.5})
print(result.report())
rt = result.names.index("RT")
low, high = result.intervals95[rt]
print(f"RT = {result.values[rt]:.5f} s, 95 % from {low:.5f} to {high:.5f} s")

figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 5), gridspec_kw={"height_ratios": [3, 1]})
top.plot(result.frequencies, result.measured, color="black", linewidth=0.8, label="measured")
top.plot(result.frequencies, result.fitted, color="tab:blue", linewidth=1.2, label="fit")
top.set_ylabel("intensity")
top.legend()
top.set_title(f"RT = {result.values[rt]:.4f} s (95 %: {low:.4f} to {high:.4f})")
bottom.plot(result.frequencies, result.residual, color="tab:red", linewidth=0.6)
bottom.set_xlabel("frequency (Hz)")
bottom.set_ylabel("residual")
bottom.invert_xaxis()  # high frequency on the left, as NMR spectra are drawn
figure.tight_layout()
figure.savefig(sys.argv[1] if len(sys.argv) > 1 else "fit-example.png", dpi=100)
