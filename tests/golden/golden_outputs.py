#!/usr/bin/python3
"""The SHA-256 of every picture in a broad table of jobs, compared with tests/golden/hashes.txt.

Every job below is run into a fresh temporary directory through the interfaces that scripts use:
kestravel-render's classic command line and batches (--draw k|phi|p, both types, BMP files),
`kestravel-render spiral` on its command line and in batches (PNG, PGM, BMP and NPY files, frames
and stacks), and the Python package's spiral(), frames(), draw() and save(). Then every picture
file written there (.bmp .png .pgm .npy, not the .json records) is hashed, and the list must
equal hashes.txt line for line: a changed byte anywhere fails, naming the files that differ, are
missing or are extra.

    golden_outputs.py --render build/test/render/kestravel-render [--python | --no-python]
                      [--kernel avx512|avx2|sse2] [--emulator PROGRAM] [--small SAMPLES]
                      [--keep DIR] [--update]

--python draws the Python outputs too (the package `kestravel` must be importable: PYTHONPATH
is build/<dir>/python); --no-python leaves them out and checks the rest (the sanitizer build has
no Python package). --keep DIR writes the files into DIR (new or empty) instead of a temporary
directory and leaves them there, to look at them.

--kernel draws everything with that vector kernel (KESTRAVEL_KERNEL); every kernel must give
the same files. A kernel this processor cannot run skips the check (exit status 77).

--emulator runs the renderer under a program, such as qemu-aarch64 for the aarch64 build
(cmake --preset aarch64): its files must be these same bytes. --small SAMPLES keeps only the
spiral batch lines that draw at most that many samples (an emulated plain draw is about a
thousand times slower than the vector kernels); the other outputs are left out of the check.

--update rewrites hashes.txt from this run's files. Use it only when a change of the pictures
is intended, from a -O2 build of the whole project (`cmake --build --preset test`), with
--python, and say in the commit why the pictures changed:

    /usr/bin/python3 tests/golden/golden_outputs.py \\
        --render build/test/render/kestravel-render --python --update

ctest runs it once per kernel as the tests `golden_outputs_<kernel>` (tests/golden/CMakeLists.txt).
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HASHES = os.path.join(HERE, "hashes.txt")
PICTURES = (".bmp", ".png", ".pgm", ".npy")
PYTHON_DIR = "python"


# ---- Names ----------------------------------------------------------------------------------

def slug(case):
    """A file name stem that spells the case: key=value pairs joined by '+'."""
    parts = []
    for key, value in case.items():
        text = "on" if value is True else "off" if value is False else str(value)
        text = "".join(c if c.isalnum() or c in ".,-x" else "_" for c in text)
        parts.append(f"{key}={text}")
    return "+".join(parts) if parts else "defaults"


def option_text(options):
    """A file name stem that spells command-line options: --size 40 --clip is size_40_clip."""
    return "_".join(o[2:] if o.startswith("--") else o for o in options)


# ---- Classic jobs: the window's three draw commands, 500 x 500 BMP files ---------------------

def classic_lines():
    """(name stem, batch line) for every classic job; the texts are the window's field texts."""
    cases = []
    # k-based, logarithmic: arms against tightness, from very tight (k 1/1000) to almost rings.
    for n in ("3", "0", "-3", "1", "12"):
        for k in ("100", "1", "-250", "577", "100000"):
            cases.append(dict(draw="k", type="bernoulli", n=n, k=k))
    for a in ("1", "999", "123456", "250000"):
        cases.append(dict(draw="k", type="bernoulli", a=a))
    cases.append(dict(draw="k", type="bernoulli", n="1000", k="-7"))
    # Field texts in other spellings: the same numbers read from signs, spaces and hexadecimal.
    for k in ("+100", "  100", "$64", "0x64", "X64"):
        cases.append(dict(draw="k", type="bernoulli", k=k))
    cases.append(dict(draw="k", type="bernoulli", n="$FFFFFFFD"))  # -3
    # k-based, Archimedean: k is only shown; n and a shape the picture.
    for n in ("3", "0", "-3", "1", "12"):
        for a in ("10000", "1000", "2500", "77777"):
            cases.append(dict(draw="k", type="archimedes", n=n, a=a))
    # phi-based: 0 radial bars, +-90 rings, n 0 rings (or twelve bars at 0), the rest arms.
    # (n -2 with phi 1 would give k -28.6 and p = 100 e^180, a fault: phi -1 instead.)
    for n, small in (("3", "1"), ("0", "1"), ("-2", "-1")):
        for phi in ("45", "30", "0", "90", "-90", "-45", small, "89", "73", "-30"):
            cases.append(dict(draw="phi", type="bernoulli", n=n, phi=phi))
    for n in ("3", "0"):
        for phi in ("0", "45", "90", "-90"):
            cases.append(dict(draw="phi", type="archimedes", n=n, phi=phi))
    # p-based: rings closer than 1 %, wider than 100 % (k < 0).
    for n in ("3", "-2"):
        for p in ("80", "50", "1", "99", "101", "150", "1000", "5"):
            cases.append(dict(draw="p", type="bernoulli", n=n, p=p))
    for p in ("80", "150"):
        cases.append(dict(draw="p", type="archimedes", p=p))
    return [(slug(c), c) for c in cases]


def classic_runs(render):
    """The classic jobs: one batch of all of them, one relying on the command line's defaults,
    and a few single jobs on the command line."""
    runs = []
    lines = []
    for stem, case in classic_lines():
        lines.append(dict(case, output=f"classic/{stem}.bmp"))
    runs.append(([render, "--batch", "-"], lines))

    # Defaults from the command line: phi-based, Archimedean, five arms, unless a line says so.
    defaults = [dict(phi="20"), dict(phi="-60", a="3000"), dict(type="bernoulli", phi="20"),
                dict(draw="k", k="50"), dict(draw="p", type="bernoulli", p="30", n=4),
                dict(type="bernoulli", n=0, phi=0)]
    lines = [dict(case, output=f"classic/defaults-phi-archimedes-n5+{slug(case)}.bmp")
             for case in defaults]
    runs.append(([render, "--draw", "phi", "--type", "archimedes", "--n", "5", "--batch", "-"],
                 lines))

    # Single jobs, options as a user types them.
    singles = [[], ["--draw", "phi", "--phi=-30"], ["--draw", "p", "--p", "40", "--n", "7"],
               ["--type", "archimedes", "--n=-4", "--a", "1500"],
               ["--draw", "phi", "--type", "bernoulli", "--n", "0", "--phi", "0"]]
    for options in singles:
        name = "classic/command-line+" + (option_text(options) or "defaults")
        runs.append(([render] + options + ["-o", name + ".bmp"], None))
    return runs


# ---- Spiral jobs ----------------------------------------------------------------------------

LOG = {"size": "40x30"}
ARCH = {"type": "archimedes", "size": "40x30", "a": "2"}


def vary(base, key, values, **also):
    return [dict(base, **also, **{key: v}) for v in values]


def spiral_cases():
    """(case, extensions) pairs: each case is drawn to a file of each extension given; "png16"
    and "pgm16" mean --bits 16."""
    png = ("png",)
    cases = []

    def add(items, formats=png):
        cases.extend((item, formats) for item in items)

    # Logarithmic, one option at a time.
    add(vary(LOG, "size", ["1", "1x1", "2x1", "1x9", "23x37", "64", "17x3", "3x17"]))
    add(vary(LOG, "center", ["0,0", "20.5,15.25", "-10,-10", "100,5", "39.999,29.001",
                             "0.001,-0.001", "-300,400"]))
    add(vary(LOG, "n", ["0", "1", "-1", "-3", "7", "50"]))
    add(vary(LOG, "a", ["0.5", "1", "33.3", "1000", "1e-3"]))
    add(vary(LOG, "k", ["0.1", "1", "-0.2", "5", "-0.05"]))
    add(vary(LOG, "phi", ["0", "90", "-90", "30", "-30", "45", "1", "-0.5"]))
    add(vary(LOG, "p", ["50", "80", "150", "10", "1", "1000"]))
    # Arms so tight that the centre fade would leave only the background: drawn without it.
    off = {"fade-centre": "off"}
    add(vary(LOG, "n", ["-1000", "100000"], **off))
    add(vary(LOG, "k", ["0.01", "1e-3"], **off))
    add(vary(LOG, "phi", ["89.9"], **off))
    add(vary(LOG, "p", ["99", "101"], **off))
    add(vary(LOG, "phase", ["-0", "90", "-90", "180", "360", "-360", "359.5", "45.25", "1e-9",
                            "-179.75"]))
    add(vary(LOG, "phi", ["0", "90"], n="0"))
    add(vary(LOG, "phi", ["0", "30"], n="-4"))
    # Luminance: mean, contrast, background and clipping.
    add([dict(LOG, mean="0.3", contrast="0.5"), dict(LOG, contrast="0"),
         dict(LOG, mean="0.25"), dict(LOG, mean="0", contrast="0"),
         dict(LOG, mean="1", contrast="0"),
         dict(LOG, mean="0.75", contrast="0.3", background="0"),
         dict(LOG, mean="0.8", clip=True), dict(LOG, contrast="1.5", clip=True),
         dict(LOG, contrast="10", clip=True), dict(LOG, mean="0.5", contrast="0.5", clip=True),
         dict(LOG, mean="-0.2", contrast="2", clip=True),
         dict(LOG, contrast="-1"), dict(LOG, background="1", aperture="12"),
         dict(LOG, background="0.1", inner="8,2", aperture="14,4", mean="0.6", contrast="0.4")])
    # Windows: aperture and annulus, with and without edges; the centre fade.
    add(vary(LOG, "aperture", ["15", "15,0", "15,5", "12.5,12.5", "100"]))
    add(vary(LOG, "aperture", ["3,1", "1.5,1", "8,0"], **off))
    add(vary(LOG, "inner", ["5", "5,0", "8,4", "0", "20,10"]))
    add(vary(LOG, "inner", ["1,1", "0"], **off))
    add(vary(LOG, "inner", ["4,2", "6"], aperture="14,3"))
    add(vary(LOG, "fade-centre", ["off", "on"]))
    add(vary(LOG, "fade-edge", ["0", "1", "10", "0.5"]))
    add(vary(LOG, "max-frequency", ["0.1", "0.25", "0.5", "1", "2"]))
    add(vary(LOG, "max-frequency", ["0.2"], **{"fade-edge": "6", "n": "8"}))
    add(vary(LOG, "supersample", ["1", "2", "3", "5", "8", "16"]))
    add(vary(LOG, "supersample", ["1", "7"], **off))

    # Archimedean, one option at a time.
    add([dict(ARCH), dict(ARCH, a="10")])
    add(vary(ARCH, "size", ["1", "37x23", "5x41", "64x16"]))
    add(vary(ARCH, "center", ["0,0", "-5.5,40.5", "13.25,7.75"]))
    add(vary(ARCH, "n", ["0", "1", "-2", "9", "-40"]))
    add(vary(ARCH, "a", ["0.4", "0.75", "5", "25", "400"]))
    add(vary(ARCH, "phase", ["-0", "-90", "270", "12.5"]))
    add(vary(ARCH, "aperture", ["14", "14,6", "9,0"]))
    add(vary(ARCH, "inner", ["4", "4,0", "3,9"], aperture="15,2"))
    add(vary(ARCH, "fade-centre", ["off"]))
    add(vary(ARCH, "max-frequency", ["0.1", "0.3", "2"]))
    add(vary(ARCH, "fade-edge", ["0", "8"]))
    add(vary(ARCH, "supersample", ["1", "3", "16"]))
    add([dict(ARCH, mean="0.4", contrast="0.6", background="0.9", aperture="13,5"),
         dict(ARCH, contrast="3", clip=True), dict(ARCH, mean="0.2", contrast="0.2")])

    # Every format and depth, on a few cases that differ in every way.
    everywhere = ("png", "png16", "pgm", "pgm16", "bmp", "npy")
    add([dict(size="37x23"),
         dict(size="23x37", n="-5", phi="30", phase="-45", supersample="2"),
         dict(size="31x31", p="150", n="2", aperture="14,4", inner="3,2", background="0.2"),
         dict(size="40x30", center="7.5,25.25", k="0.3", mean="0.4", contrast="1.2", clip=True),
         dict(size="29x17", phi="0", n="6", **{"fade-centre": "off"}, supersample="1"),
         dict(type="archimedes", size="33x21", a="1.5", n="4", phase="123.456", aperture="15,5"),
         dict(type="archimedes", size="20x40", a="0.5", n="-1", **{"max-frequency": "0.4"},
              supersample="5"),
         dict(size="1", n="0"),
         dict(size="3x2", center="-0.5,0.5", supersample="16"),
         dict(size="26x26", phase="-0", mean="0.5", contrast="0.999", **{"fade-edge": "7"})],
        everywhere)

    # A few larger pictures.
    add([dict(size="301x211", aperture="100,16", phase="30"),
         dict(type="archimedes", size="256", n="2", a="4", contrast="0.6", aperture="124,8"),
         dict(size="420x90", n="-7", p="40", inner="20,8", supersample="2", center="210.5,45")],
        ("png", "png16"))
    # The classic picture through the general command: the window's BMP, byte for byte.
    add([dict(size="500", supersample="1", **{"fade-centre": "off"}, k="0.1")], ("bmp",))
    return cases


FORMATS = {"png": ("png", None), "png16": ("png", "16"), "pgm": ("pgm", None),
           "pgm16": ("pgm", "16"), "bmp": ("bmp", None), "npy": ("npy", None)}


def spiral_file(stem, format_name):
    extension, bits = FORMATS[format_name]
    return (f"{stem}+bits=16" if bits else stem) + "." + extension, bits


def frame_cases():
    """Frame sets: a run of # for the frame number, or one .npy stack."""
    return [
        (dict(size="30x20", frames="4", **{"phase-step": "90"}), "drift_#.png"),
        (dict(size="30x20", frames="3", **{"phase-step": "-45"}, bits="16"), "drift_###.pgm"),
        (dict(size="24", frames="3", **{"phase-step": "120"}, n="-2", phi="20"), "drift_##.bmp"),
        (dict(size="24x16", frames="5", **{"phase-step": "72"}, phase="-10"), "stack.npy"),
        (dict(type="archimedes", size="21x13", a="3", frames="3", **{"phase-step": "-0.5"}),
         "stack.npy"),
        (dict(type="archimedes", size="21x13", a="3", frames="12", **{"phase-step": "30"},
              bits="16", aperture="9,3"), "drift_#.png"),
        (dict(size="17", frames="2", **{"phase-step": "180"}, phase="360"), "drift_#.png"),
        (dict(size="16x8", frames="1", **{"phase-step": "45"}), "single_#.png"),
    ]


def spiral_runs(render):
    runs = []
    lines = []
    for case, formats in spiral_cases():
        stem = "spiral/" + slug(case)
        for format_name in formats:
            name, bits = spiral_file(stem, format_name)
            if float(case.get("max-frequency", 0)) > 0.5:
                # A new job may no longer ask for aliasing frequencies; the pictures the original
                # code drew with them replay from its records (tests/golden/records), checked
                # against their sha256.
                record = os.path.join(HERE, "records", os.path.basename(name) + ".json")
                runs.append(([render, "spiral", "--replay", record, "--no-sidecar", "-o", name],
                             None))
                continue
            line = dict(case, output=name)
            if bits:
                line["bits"] = bits
            lines.append(line)
    for case, pattern in frame_cases():
        lines.append(dict(case, output=f"spiral/frames/{slug(case)}+{pattern}"))
    # JSON numbers and booleans in place of texts.
    typed = [dict(size=33, n=-2, phase=-0.0, k=0.25, clip=True, contrast=1.25),
             dict(size=33, type="archimedes", a=2.5, **{"fade-centre": False}, supersample=3),
             dict(size=33, aperture="15,4", **{"fade-centre": True, "fade-edge": 5.5}),
             dict(size=33, p=60, bits=16, center="16,16", phase=1e-3)]
    for case in typed:
        lines.append(dict(case, output=f"spiral/json-values+{slug(case)}.png"))
    runs.append(([render, "spiral", "--no-sidecar", "--batch", "-"], lines))

    # Defaults from the command line; a line's k, phi or p replaces the command line's.
    defaults = [dict(), dict(n="5"), dict(type="log", k="0.2"), dict(type="log", phi="10"),
                dict(size="19x11", phase="90"), dict(bits="8", a="6")]
    command = [render, "spiral", "--size", "36x20", "--type", "archimedes", "--a", "3",
               "--bits", "16", "--no-sidecar", "--batch", "-"]
    lines = [dict(case, output=f"spiral/defaults-arch-36x20-a3-16bit+{slug(case)}.png")
             for case in defaults]
    runs.append((command, lines))
    command = [render, "spiral", "--size", "30", "--phi", "40", "--aperture", "13,4",
               "--no-sidecar", "--batch", "-"]
    lines = [dict(case, output=f"spiral/defaults-phi40-ap13+{slug(case)}.pgm")
             for case in [dict(), dict(k="0.05"), dict(p="70"), dict(n="-6")]]
    runs.append((command, lines))

    # Single jobs on the command line, some with their record beside them (not hashed).
    singles = [
        ["--size", "48x36", "--aperture", "20,6", "--phase", "-90"],
        ["--size", "37x23", "--type", "archimedes", "--n", "-2", "--a", "1.25", "--clip",
         "--contrast", "2", "--no-sidecar"],
        ["--size", "32", "--phi=-30", "--n", "4", "--inner", "5,3", "--fade-centre", "off",
         "--bits", "16"],
        ["--size", "40x20", "--center=-2.5,30", "--p", "120", "--mean", "0.3",
         "--contrast", "0.5", "--background", "0.9", "--aperture", "25", "--supersample", "6"],
        ["--size", "25", "--fade-edge", "9", "--max-frequency", "0.3", "--n", "9",
         "--no-sidecar"],
    ]
    extensions = ["png", "png", "pgm", "bmp", "npy"]
    for options, extension in zip(singles, extensions):
        stem = "spiral/command-line+" + option_text(options)
        runs.append(([render, "spiral"] + options + ["-o", f"{stem}.{extension}"], None))
    frames = ["--size", "20x12", "--frames", "3", "--phase-step", "60", "--no-sidecar"]
    runs.append(([render, "spiral"] + frames + ["-o", "spiral/frames/command-line_#.png"], None))
    runs.append(([render, "spiral"] + frames + ["-o", "spiral/frames/command-line.npy"], None))
    return runs


# ---- Running the program ----------------------------------------------------------------------

def samples_of(line, command):
    """How many samples a batch line draws (size x supersample^2 x frames), the command line's
    options filling in what the line leaves out; None when that is not known here."""
    def option(key):
        if key in line:
            return str(line[key])
        if "--" + key in command:
            return command[command.index("--" + key) + 1]
        return None
    size = option("size")
    if size is None:
        return None
    width, _, height = size.partition("x")
    supersample = int(option("supersample") or 4)
    return int(width) * int(height or width) * supersample ** 2 * int(option("frames") or 1)


def small_runs(runs, most):
    """The batch lines that draw at most `most` samples (for a renderer under an emulator)."""
    kept = []
    for command, lines in runs:
        if lines is None:
            continue
        lines = [line for line in lines if (samples_of(line, command) or most + 1) <= most]
        if lines:
            kept.append((command, lines))
    return kept


def check_names(runs):
    """Every job writes files of its own: two jobs with one name would hide one of them."""
    seen = set()
    for command, lines in runs:
        names = [line["output"] for line in lines] if lines else [command[-1]]
        for name in names:
            if name in seen:
                raise SystemExit(f"golden_outputs: two jobs write {name}")
            seen.add(name)


def run_all(runs, directory, emulator=()):
    """Runs every job (each command after `emulator`, if any); returns a list of problems (a
    failed run, an error line)."""
    check_names(runs)
    problems = []
    for command, lines in runs:
        command = list(emulator) + command
        text = None
        if lines is not None:
            text = "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines)
        done = subprocess.run(command, input=text, cwd=directory, capture_output=True,
                              text=True, check=False)
        output_lines = done.stdout.splitlines()
        errors = [line for line in output_lines if '"error"' in line]
        if done.returncode != 0 or errors or done.stderr.strip():
            shown = " ".join(command[len(emulator) + 1:]) if lines is None else " ".join(command[1:]) + " < jobs"
            problems.append(f"exit {done.returncode} from {shown}\n"
                            + "".join(f"    {line}\n" for line in errors[:20])
                            + "".join(f"    stderr: {line}\n"
                                      for line in done.stderr.splitlines()[:20]))
    return problems


# ---- The Python package ---------------------------------------------------------------------

PY_SPIRALS = {
    "default-37x23": dict(size=(37, 23)),
    "arch-n-2-aperture": dict(size=32, type="archimedes", n=-2, a=3.0, phase=45.0,
                              aperture=(14.0, 4.0)),
    "phi30-annulus-centre": dict(size=(40, 30), phi=30.0, n=5, phase=-90.0, mean=0.4,
                                 contrast=0.7, inner=(4.0, 2.0), center=(19.5, 12.25)),
    "p150-clip-ss8": dict(size=(24, 40), p=150.0, n=-4, contrast=1.5, clip=True, supersample=8,
                          background=0.2, aperture=11.0),
    "bars-no-fade-ss1": dict(size=(33, 33), phi=0.0, n=7, fade_centre=False, supersample=1),
    "k-0.02-fade": dict(size=(50, 20), k=-0.02, n=1, fade_edge=8.0, max_frequency=0.2,
                        phase=-0.0),
    "one-pixel": dict(size=1),
}
PY_FORMATS = {"uint8": ("png", "pgm", "bmp"), "uint16": ("png", "pgm"), "float32": ("npy",)}
PY_FRAMES = {
    "drift-4x90": dict(count=4, phase_step=90.0, size=(30, 20), n=3),
    "arch-drift-3x-45": dict(count=3, phase_step=-45.0, size=(21, 13), type="archimedes", a=3.0,
                             aperture=(9.0, 3.0)),
}
PY_DRAWS = {
    "k-default": dict(draw="k", type="bernoulli"),
    "phi30": dict(draw="phi", type="bernoulli", phi=30),
    "p120-archimedes": dict(draw="p", type="archimedes", p="120"),
    "bars-n0-phi0": dict(draw="phi", type="bernoulli", n=0, phi=0),
    "archimedes-n-3-a2500": dict(draw="k", type="archimedes", n=-3, a="2500"),
    "k-hex-3E8": dict(draw="k", type="bernoulli", k="$3E8"),
}


def python_outputs(directory):
    import kestravel  # the built package, from PYTHONPATH

    folder = os.path.join(directory, PYTHON_DIR)
    os.makedirs(folder)

    def save(name, array):
        kestravel.save(os.path.join(folder, name), array)

    for tag, arguments in PY_SPIRALS.items():
        for dtype, extensions in PY_FORMATS.items():
            array = kestravel.spiral(**arguments, dtype=dtype)
            for extension in extensions:
                save(f"spiral-{tag}-{dtype}.{extension}", array)
    for tag, arguments in PY_FRAMES.items():
        save(f"frames-{tag}-float32.npy", kestravel.frames(**arguments, dtype="float32"))
        for dtype, extension in (("uint8", "png"), ("uint16", "pgm")):
            stack = kestravel.frames(**arguments, dtype=dtype)
            for f, frame in enumerate(stack):
                save(f"frames-{tag}-{dtype}-{f}.{extension}", frame)
    for tag, arguments in PY_DRAWS.items():
        _, picture = kestravel.draw(**arguments)
        for extension in ("bmp", "png"):
            save(f"draw-{tag}.{extension}", picture)


# ---- Hashes ---------------------------------------------------------------------------------

def hash_pictures(directory):
    hashes = {}
    for root, _, files in os.walk(directory):
        for name in files:
            if not name.lower().endswith(PICTURES):
                continue
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                digest = hashlib.sha256(file.read()).hexdigest()
            hashes[os.path.relpath(path, directory)] = digest
    return hashes


def read_hashes(path):
    hashes = {}
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip("\n")
            if len(line) < 67 or line[64:66] != "  ":
                raise SystemExit(f"{path}:{number}: not a 'sha256  name' line: {line!r}")
            hashes[line[66:]] = line[:64]
    return hashes


def write_hashes(path, hashes):
    with open(path, "w", encoding="utf-8") as file:
        for name in sorted(hashes):
            file.write(f"{hashes[name]}  {name}\n")


def compare(expected, actual):
    """The lines that tell how `actual` differs from `expected`; none when they are equal."""
    report = []
    for name in sorted(expected.keys() | actual.keys()):
        if name not in actual:
            report.append(f"  missing  {name}   (listed in hashes.txt, not written)")
        elif name not in expected:
            report.append(f"  extra    {name}   (written, not in hashes.txt)")
        elif expected[name] != actual[name]:
            report.append(f"  differs  {name}   expected {expected[name][:16]}…, "
                          f"got {actual[name][:16]}…")
    return report


SKIPPED = 77


def kernel_runs(render, kernel):
    """Whether the renderer draws with `kernel` here (it refuses one the processor lacks)."""
    with tempfile.TemporaryDirectory(prefix="kestravel-kernel-") as directory:
        done = subprocess.run([render, "spiral", "--size", "4", "-o", "k.pgm"], cwd=directory,
                              capture_output=True, text=True,
                              env=dict(os.environ, KESTRAVEL_KERNEL=kernel))
    said = done.stdout + done.stderr  # the refusal comes in the JSON line
    if done.returncode != 0 and "KESTRAVEL_KERNEL" not in said:
        raise SystemExit(f"golden_outputs: the renderer failed: {said}")
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", required=True, help="the kestravel-render executable")
    python = parser.add_mutually_exclusive_group(required=True)
    python.add_argument("--python", dest="python", action="store_true",
                        help="draw the Python package's outputs too")
    python.add_argument("--no-python", dest="python", action="store_false",
                        help="leave the Python outputs out (and unchecked)")
    parser.add_argument("--kernel", choices=("avx512", "avx2", "sse2"),
                        help="draw with this vector kernel (the widest one otherwise)")
    parser.add_argument("--emulator", metavar="PROGRAM", default="",
                        help="run the renderer under this program (qemu-aarch64 for a "
                             "cross-built one)")
    parser.add_argument("--small", metavar="SAMPLES", type=int,
                        help="only the spiral batch lines that draw at most SAMPLES samples, "
                             "for a renderer under an emulator; hashes.txt's other outputs are "
                             "left out")
    parser.add_argument("--keep", metavar="DIR", help="write the files into DIR and keep them")
    parser.add_argument("--update", action="store_true",
                        help="rewrite hashes.txt (only for an intended change of the pictures)")
    parser.add_argument("--hashes", default=HASHES, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.update and options.small:
        parser.error("--update needs every output: leave out --small")
    if options.update and not options.python:
        parser.error("--update needs --python: hashes.txt holds the Python outputs too")

    render = os.path.abspath(options.render)
    if options.kernel:
        if not kernel_runs(render, options.kernel):
            print(f"golden_outputs: this processor has no {options.kernel} kernel: skipped")
            return SKIPPED
        os.environ["KESTRAVEL_KERNEL"] = options.kernel  # the renderer's and the package's
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="kestravel-golden-") as scratch:
        directory = os.path.abspath(options.keep) if options.keep else scratch
        os.makedirs(directory, exist_ok=True)
        if os.listdir(directory):
            raise SystemExit(f"{directory} is not empty")
        for folder in ("classic", "spiral", "spiral/frames"):
            os.makedirs(os.path.join(directory, folder))

        runs = small_runs(spiral_runs(render), options.small) if options.small else \
            classic_runs(render) + spiral_runs(render)
        problems = run_all(runs, directory, options.emulator.split())
        if options.python:
            python_outputs(directory)
        actual = hash_pictures(directory)
    seconds = time.monotonic() - started

    if problems:
        print("golden_outputs: jobs failed:\n" + "".join(problems), file=sys.stderr)
        return 1
    if options.update:
        write_hashes(options.hashes, actual)
        print(f"golden_outputs: wrote {len(actual)} hashes to {options.hashes} ({seconds:.1f} s)")
        return 0

    expected = read_hashes(options.hashes)
    if not options.python:
        expected = {name: digest for name, digest in expected.items()
                    if not name.startswith(PYTHON_DIR + "/")}
        print("golden_outputs: the Python outputs are left out (--no-python)")
    if options.small:
        # Every file written must be listed with its hash; the outputs of the jobs left out are
        # not checked (a job that failed is a problem above).
        left_out = len(expected) - len(expected.keys() & actual.keys())
        expected = {name: digest for name, digest in expected.items() if name in actual}
        print(f"golden_outputs: {left_out} outputs of larger jobs are left out (--small)")
    report = compare(expected, actual)
    if report:
        print(f"golden_outputs: {len(report)} of {len(expected | actual)} outputs do not match "
              f"{options.hashes}:", file=sys.stderr)
        print("\n".join(report), file=sys.stderr)
        print("If the pictures were meant to change, regenerate the list with --update "
              "(see the top of golden_outputs.py).", file=sys.stderr)
        return 1
    print(f"golden_outputs: all {len(actual)} outputs match ({seconds:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
