#!/usr/bin/python3
"""Every pixel of a table of small spiral stimuli against a reference written apart from the core.

kestravel-render draws each stimulus of STIMULI below (8- and 16-bit PGM, float32 NPY) with every
vector kernel this processor runs, and each pixel must equal the value this script computes from
the definition of a pixel (docs/spiral.md, "Order of operations") with mpmath, sharing no code
with the core:

  - an extended operation (+ - * / sqrt) is done at 64 bits of significand, rounded to nearest
    with ties to even, as mpmath rounds every operation at its working precision;
  - a value held as a double is that value rounded once more, to 53 bits;
  - an elementary function (sin, cos, tan, atan, ln) is evaluated at 300 bits and rounded to 64,
    its exact value rounded once;
  - 8 and 16 bits are round(v * (2^B - 1)) with ties to even, float32 is v rounded once to 24 bits.

The stimuli are chosen where the last bits decide: radial bars, whose symmetry rays give
v * 255 = 127.5 +- 1e-14 so that the sign of a rounding error picks the byte (and a logarithmic
spiral's points on those rays at r = a, where ln(r/a) = 0); odd and even sizes; fractional
centres; logarithmic spirals from k and from phi; Archimedean spirals; a phase of 90 degrees; 1, 2
and 3 samples per pixel; the centre fade with its raised cosine.

    independent_reference.py --render build/test/render/kestravel-render

A mismatch names the stimulus, its command line, the kernel, the pixel, both values and the
reference's value before rounding, and exits 1.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

import mpmath
import numpy
from mpmath import mp, mpf

# ---- Rounding ---------------------------------------------------------------------------------

EXTENDED_BITS = 64
DOUBLE_BITS = 53
FLOAT32_BITS = 24
# Far more than the last bit of an extended result needs: the value rounded from 300 bits is
# the exact value rounded, short of a case within 2^-230 of a rounding midpoint.
EXACT_BITS = 300

mp.prec = EXTENDED_BITS  # every mpf operation below is one rounded extended operation


def rounded_to(bits, x):
    """x rounded once to `bits` bits of significand, to nearest, ties to even."""
    with mp.workprec(bits):
        return +x


def held_double(x):
    """An extended value held as a double."""
    return rounded_to(DOUBLE_BITS, x)


def elementary(function, x):
    """function(x) correctly rounded to extended: evaluated far beyond 64 bits, then rounded."""
    with mp.workprec(EXACT_BITS):
        exact = function(x)
    return +exact


def extended_literal(text):
    """A long double literal: the decimal text rounded once to extended."""
    with mp.workprec(EXACT_BITS):
        exact = mpf(text)
    return +exact


PI = extended_literal("3.141592653589793238462643383279502884")
HALF_PI_DOUBLE = mpf(1.5707963267948966)  # the doubles the angle takes on the vertical axis
THREE_HALVES_PI_DOUBLE = mpf(4.71238898038469)


def nearest_even_integer(q):
    """round(q), halves to the even neighbour (q is non-negative and exact in mpmath)."""
    whole = mpmath.floor(q)
    rest = q - whole  # exact: the fraction bits of q
    if rest > 0.5 or (rest == 0.5 and int(whole) % 2 == 1):
        whole += 1
    return int(whole)


# ---- The stimuli ------------------------------------------------------------------------------

# Each stimulus is its command-line options as text (the reference reads the same texts as the
# renderer: Python's float() and the renderer both round the decimal text once to a double), and
# the output: "pgm8", "pgm16" or "npy". Options not given take the renderer's defaults.
STIMULI = [
    # Radial bars: the symmetry rays of n = 4 (axes and diagonals), 3 and 6 (axes), 8.
    (dict(size="40x30", n="4", phi="0", supersample="1", fade_centre="off"), "pgm8"),
    (dict(size="41x31", n="-4", phi="0", supersample="1", fade_centre="off"), "pgm8"),
    (dict(size="17x17", n="3", phi="0", supersample="1", fade_centre="off"), "pgm8"),
    (dict(size="16x16", n="6", phi="0", supersample="2", fade_centre="off"), "pgm8"),
    (dict(size="16x16", n="4", phi="0", supersample="3"), "pgm8"),
    (dict(size="41x31", n="8", phi="0", supersample="2"), "pgm16"),
    (dict(size="40x30", n="4", phi="0", center="20.5,15.25", supersample="1",
          fade_centre="off"), "pgm8"),
    (dict(size="40x30", n="4", phi="0", phase="90", supersample="1", fade_centre="off"), "pgm8"),
    (dict(size="17x17", n="-3", phi="0", phase="90", supersample="2"), "pgm16"),
    # Logarithmic spirals, from k and from phi.
    (dict(size="40x30", n="3", k="0.15", supersample="1", fade_centre="off"), "pgm8"),
    (dict(size="41x31", n="-2", k="-0.2", center="20.5,15.25", supersample="2"), "pgm16"),
    (dict(size="17x17", n="4", k="0.1", phase="90", supersample="3"), "pgm8"),
    (dict(size="40x30", n="4", phi="30", mean="0.6", contrast="0.3", supersample="1"), "pgm8"),
    # At r = a, ln(r/a) = 0 exactly: (0, +-5) and (-5, 0) from the centre are on rays of the bars.
    (dict(size="17x17", n="4", k="0.15", a="5", supersample="1", fade_centre="off"), "pgm8"),
    # Archimedean spirals.
    (dict(type="archimedes", size="40x30", n="1", a="2", supersample="1"), "pgm8"),
    (dict(type="archimedes", size="17x17", n="-3", a="2", supersample="3", fade_centre="off"),
     "pgm16"),
    (dict(type="archimedes", size="41x31", n="2", a="2.5", center="20.5,15.25", phase="90",
          supersample="2", background="0.3", fade_edge="2.5"), "pgm8"),
    # Float32: the extended value rounded once.
    (dict(size="16x16", n="4", phi="0", supersample="1", fade_centre="off"), "npy"),
    (dict(size="40x30", n="3", k="0.15", phase="90", supersample="2"), "npy"),
    (dict(type="archimedes", size="17x17", n="1", a="2", supersample="1"), "npy"),
]

DEFAULTS = dict(type="log", n="3", a="10", phase="0", mean="0.5", contrast="1",
                fade_centre="on", fade_edge="3", max_frequency="0.475")


def command_options(options, output):
    """The renderer's options for a stimulus, without -o."""
    words = []
    for key, value in options.items():
        words += ["--" + key.replace("_", "-"), value]
    if output == "pgm16":
        words += ["--bits", "16"]
    return words


def file_name(output):
    return "stimulus.npy" if output == "npy" else "stimulus.pgm"


def label(options, output):
    return " ".join(command_options(options, output)) + " -o " + file_name(output)


# ---- The model: what the options resolve to ---------------------------------------------------

class Model:
    """The derived values a sample needs, each as the renderer holds it."""

    def __init__(self, options):
        given = dict(DEFAULTS, **options)
        self.width, self.height = (int(side) for side in given["size"].split("x"))
        self.supersample = int(given["supersample"])
        self.n = int(given["n"])
        self.a = mpf(float(given["a"]))
        self.law, self.k = phase_law(given, self.n)
        centre = given.get("center")
        if centre:
            self.centre_x, self.centre_y = (mpf(float(c)) for c in centre.split(","))
        else:
            self.centre_x, self.centre_y = mpf(self.width // 2), mpf(self.height // 2)
        self.phase0 = held_double(mpf(math.fmod(float(given["phase"]), 360.0)) * PI / 180)
        self.mean = mpf(float(given["mean"]))
        self.contrast = mpf(float(given["contrast"]))
        self.background = mpf(float(given.get("background", given["mean"])))
        self.fade_edge = mpf(float(given["fade_edge"]))
        self.alias_radius = None
        if given["fade_centre"] == "on":
            self.alias_radius = alias_radius(self, mpf(float(given["max_frequency"])))


def phase_law(given, n):
    """("logarithmic", k), ("archimedean", None) or ("radial", None); k held as a double."""
    if given["type"] == "archimedes":
        return "archimedean", None
    if "k" in given:
        return "logarithmic", mpf(float(given["k"]))
    if "phi" in given:
        phi = float(given["phi"])
        if phi == 0:
            return "radial", None
        if phi in (90, -90) or n == 0:
            raise ValueError("rings are not in the table")  # k would be the default
        slope = n * elementary(mpmath.tan, mpf(phi) * PI / 180)
        return "logarithmic", held_double(1 / slope)
    return "logarithmic", held_double(extended_literal("0.1"))


def alias_radius(model, max_frequency):
    """Where the local frequency falls to max_frequency, held as a double."""
    two_pi_f = 2 * PI * max_frequency
    n = mpf(model.n)
    if model.law == "logarithmic":
        inverse_k = 1 / model.k
        gradient = elementary(mpmath.sqrt, inverse_k * inverse_k + n * n)
        return held_double(gradient / two_pi_f)
    if model.law == "radial":
        return held_double(abs(n) / two_pi_f)
    inverse_a = 1 / model.a
    square = two_pi_f * two_pi_f - inverse_a * inverse_a
    return held_double(abs(n) / elementary(mpmath.sqrt, square))


# ---- A sample and a pixel ---------------------------------------------------------------------

def sample_coordinate(pixel, centre, sub, supersample):
    """pixel - centre + (sub + 1/2) / S - 1/2, from the left."""
    offset = (sub + mpf(0.5)) / supersample
    return mpf(pixel) - centre + offset - mpf(0.5)


def radius(x, y):
    return held_double(elementary(mpmath.sqrt, x * x + y * y))


def angle(x, y):
    """The polar angle, held as a double; pi is added in extended before it is held."""
    if x > 0:
        return held_double(elementary(mpmath.atan, y / x))
    if x < 0:
        return held_double(elementary(mpmath.atan, y / x) + PI)
    return HALF_PI_DOUBLE if y > 0 else THREE_HALVES_PI_DOUBLE


def phase(model, r, theta):
    turn = model.n * theta
    if model.law == "logarithmic":
        return elementary(mpmath.ln, r / model.a) * (1 / model.k) + turn + model.phase0
    if model.law == "archimedean":
        return r / model.a + turn + model.phase0
    return turn + model.phase0


def raised_cosine(d, edge):
    """1 at d <= 0, 0 at d >= edge, (1 + cos(pi d / edge)) / 2 between."""
    if d <= 0:
        return mpf(1)
    if d >= edge:
        return mpf(0)
    return mpf(0.5) * (1 + elementary(mpmath.cos, PI * d / edge))


def centre_fade(model, r):
    start = model.alias_radius
    if r <= start:
        return mpf(0)
    return raised_cosine(start + model.fade_edge - r, model.fade_edge)


def sample_value(model, r, theta):
    """v = w L + (1 - w) b; L is 0 at the centre itself."""
    luminance = mpf(0)
    if r != 0:
        profile = elementary(mpmath.sin, phase(model, r, theta))
        luminance = model.mean * (1 + model.contrast * profile)
    w = mpf(1)
    if model.alias_radius is not None:
        w = w * centre_fade(model, r)
    return w * luminance + (1 - w) * model.background


def reference_image(model):
    """Every pixel's value before output rounding: rows of samples top to bottom, each left to
    right, summed in extended and divided by S^2."""
    s_count = model.supersample
    xs = [[sample_coordinate(i, model.centre_x, s, s_count) for s in range(s_count)]
          for i in range(model.width)]
    image = []
    for j in range(model.height):
        ys = [sample_coordinate(j, model.centre_y, t, s_count) for t in range(s_count)]
        row = []
        for i in range(model.width):
            total = mpf(0)
            for y in ys:
                for x in xs[i]:
                    r = radius(x, y)
                    total += sample_value(model, r, mpf(0) if r == 0 else angle(x, y))
            row.append(total / (s_count * s_count))
        image.append(row)
    return image


def output_value(v, output):
    """What the file holds for the extended value v."""
    if output == "npy":
        return float(rounded_to(FLOAT32_BITS, v))
    top = 255 if output == "pgm8" else 65535
    return nearest_even_integer(v * top)


# ---- The renderer's files ---------------------------------------------------------------------

def read_pgm(path):
    """A binary PGM (P5) as rows of integers; 16-bit values are big-endian."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1  # the one whitespace byte before the raster
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P5" or maxval not in (255, 65535):
        raise ValueError(f"{path}: not an 8- or 16-bit P5 PGM ({magic!r}, maxval {maxval})")
    dtype = numpy.dtype(">u2") if maxval == 65535 else numpy.dtype("u1")
    raster = numpy.frombuffer(data, dtype=dtype, offset=at)
    if raster.size != width * height:
        raise ValueError(f"{path}: {raster.size} values for {width} x {height}")
    return maxval, raster.reshape(height, width)


def read_image(path, output):
    if output == "npy":
        array = numpy.load(path)
        if array.dtype != numpy.dtype("<f4"):
            raise ValueError(f"{path}: dtype {array.dtype}, not little-endian float32")
        return array
    maxval, array = read_pgm(path)
    expected = 255 if output == "pgm8" else 65535
    if maxval != expected:
        raise ValueError(f"{path}: maxval {maxval}, not {expected}")
    return array


EMULATOR = []  # a program the renderer runs under (--emulator), e.g. qemu-aarch64


def render(renderer, options, output, kernel, directory):
    path = os.path.join(directory, file_name(output))
    if os.path.exists(path):
        os.remove(path)
    command = EMULATOR + [renderer, "spiral"] + command_options(options, output) + [
        "-o", path, "--no-sidecar"]
    done = subprocess.run(command, capture_output=True, text=True,
                          env=dict(os.environ, KESTRAVEL_KERNEL=kernel))
    if done.returncode != 0:
        raise SystemExit(f"independent_reference: exit {done.returncode} from "
                         f"{' '.join(command[len(EMULATOR) + 1:])}:\n{done.stderr}")
    return read_image(path, output)


def runnable_kernels(renderer):
    """The kernels the renderer draws with here (it refuses one the processor lacks): x86-64's
    vector kernels, or "plain" on a processor that has none."""
    kernels = []
    with tempfile.TemporaryDirectory(prefix="kestravel-kernel-") as directory:
        for kernel in ("avx512", "avx2", "sse2", "plain"):
            done = subprocess.run(EMULATOR + [renderer, "spiral", "--size", "4", "-o", "k.pgm"],
                                  cwd=directory, capture_output=True, text=True,
                                  env=dict(os.environ, KESTRAVEL_KERNEL=kernel))
            if done.returncode == 0:
                kernels.append(kernel)
            elif "KESTRAVEL_KERNEL" not in done.stdout + done.stderr:  # the JSON line says it
                raise SystemExit(f"independent_reference: the renderer failed: "
                                 f"{done.stdout}{done.stderr}")
    return kernels


# ---- The comparison ---------------------------------------------------------------------------

SHOWN = 10  # mismatches listed per stimulus and kernel


def mismatches(image, reference, output):
    """One line per pixel whose value is not the reference's."""
    top = {"pgm8": 255, "pgm16": 65535, "npy": 1}[output]
    lines = []
    for j, row in enumerate(reference):
        for i, v in enumerate(row):
            expected = output_value(v, output)
            actual = image[j, i].item()
            if actual != expected:
                lines.append(f"  pixel [{i},{j}]: renderer {actual!r}, reference {expected!r} "
                             f"(v = {mpmath.nstr(v, 25)}, v * {top} = {mpmath.nstr(v * top, 25)} "
                             f"before rounding)")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", required=True, help="the kestravel-render executable")
    parser.add_argument("--emulator", metavar="PROGRAM", default="",
                        help="run the renderer under this program (qemu-aarch64 for a "
                             "cross-built one)")
    options = parser.parse_args()
    renderer = os.path.abspath(options.render)
    EMULATOR[:] = options.emulator.split()

    started = time.monotonic()
    kernels = runnable_kernels(renderer)
    if not kernels:
        raise SystemExit("independent_reference: the renderer runs no kernel here")
    failures = 0
    pixels = 0
    with tempfile.TemporaryDirectory(prefix="kestravel-reference-") as directory:
        for stimulus, output in STIMULI:
            reference = reference_image(Model(stimulus))
            pixels += len(reference) * len(reference[0])
            for kernel in kernels:
                image = render(renderer, stimulus, output, kernel, directory)
                if image.shape != (len(reference), len(reference[0])):
                    raise SystemExit(f"{label(stimulus, output)}: shape {image.shape}")
                lines = mismatches(image, reference, output)
                if lines:
                    failures += 1
                    print(f"independent_reference: {len(lines)} pixels differ with kernel "
                          f"{kernel}: {label(stimulus, output)}", file=sys.stderr)
                    print("\n".join(lines[:SHOWN]), file=sys.stderr)
    seconds = time.monotonic() - started
    checked = f"{len(STIMULI)} stimuli ({pixels} pixels) with kernels {', '.join(kernels)}"
    if failures:
        print(f"independent_reference: {failures} drawings of {checked} differ "
              f"({seconds:.1f} s)", file=sys.stderr)
        return 1
    print(f"independent_reference: every pixel of {checked} matches ({seconds:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
