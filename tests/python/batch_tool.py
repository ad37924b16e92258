"""What the tests of the Python module share: velq-batch to compare with, the program's five-digit
number format read independently of the module, and the test files."""
import os
import subprocess

BATCH = os.environ["VELQ_BATCH"]
JCAMP_DIR = os.environ["VELQ_JCAMP_DIR"]
BRUKER_DIR = os.environ["VELQ_BRUKER_DIR"]


def run_batch(*arguments):
    """velq-batch with the C locale, so that its numbers use "." as Python's do."""
    environment = dict(os.environ, LC_ALL="C")
    return subprocess.run([BATCH, *arguments], capture_output=True, env=environment, check=False)


def exponent5(value):
    """A number as NMR.CSV and velq-batch write it: five significant digits, taken by rounding half up
    from the value's correctly rounded 18 digits, "E", a sign and at least two exponent digits; zero,
    of either sign, is 0.0000E+00."""
    if value == 0:
        return "0.0000E+00"
    mantissa, exponent = f"{abs(value):.17e}".split("e")
    digits = mantissa.replace(".", "")
    kept = int(digits[:5]) + (digits[5] >= "5")
    exponent = int(exponent)
    if kept == 100000:
        kept, exponent = 10000, exponent + 1
    kept = str(kept)
    sign = "-" if value < 0 else ""
    return f"{sign}{kept[0]}.{kept[1:]}E{'-' if exponent < 0 else '+'}{abs(exponent):02d}"


def spectrum_lines(frequencies, intensities):
    """The spectrum as velq-batch prints it: one frequency,intensity line each, CR LF."""
    return b"".join(f"{exponent5(f)},{exponent5(y)}\r\n".encode() for f, y in zip(frequencies, intensities))
