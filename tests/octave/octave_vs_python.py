"""Octave against Python: the same parameters drawn, and the same arrays saved, by both.

    octave_vs_python.py arrays|save OCTAVE_DIR

Python (the package in the build tree, on PYTHONPATH) draws each case of the table; one
octave-cli run draws the same cases through kestravel_spiral / kestravel_frames (with the
interface in OCTAVE_DIR) and writes their bytes, column-major as Octave holds them. `arrays`
compares the values byte for byte and the shapes; `save` has both write each case with their
save functions, record included, and compares the files byte for byte.
"""

import os
import struct
import subprocess
import sys
import tempfile

import numpy

import kestravel

# (Python keyword arguments, dtype); frames when "count" is among them. Widths differ from
# heights so that a transposed array cannot pass.
CASES = [
    (dict(size=(64, 48), n=3, k=0.1), "float32"),
    (dict(size=(64, 48), n=3, k=0.1), "float64"),
    (dict(size=(64, 48), n=3, k=0.1), "uint8"),
    (dict(size=(64, 48), n=3, k=0.1), "uint16"),
    (dict(size=(50, 70), type="archimedes", n=-2, a=4.5, phase=30.0, aperture=(30.0, 6.0),
          inner=5.0, center=(20.5, 41.0)), "uint16"),
    (dict(size=(57, 45), n=0, p=80.0, mean=0.6, contrast=1.5, clip=True, background=0.25,
          fade_centre=False, supersample=2), "uint8"),
    (dict(size=(45, 45), phi=20.0, max_frequency=0.3, fade_edge=1.5, supersample=1), "float64"),
    (dict(count=3, phase_step=40.0, size=(40, 30), n=5, k=0.05), "uint8"),
    (dict(count=4, phase_step=-7.5, size=(33, 21), phi=60.0, aperture=15.0), "float64"),
    (dict(count=2, phase_step=90.0, size=(30, 30), n=2), "float32"),
    # The profiles, the windows, units and tightness by local frequency, as texts and numbers.
    (dict(size=(41, 29), profile="square", duty=0.3, wedge=(90.0, 120.0, 10.0), gauss=12.0),
     "uint16"),
    (dict(size=(37, 31), profile="triangle", antialias="none", ppd=20.0, aperture="0.7,0.1deg",
          sf=(2.0, 5.0)), "float64"),
    (dict(count=2, phase_step=45.0, size="1.5x1deg", display=(52.0, 1920.0, 57.0),
          profile="sawtooth", sf="3cpd@0.4deg"), "float32"),
    # Octave draws in bands of 8 MiB: 128 rows of this width, three bands.
    (dict(size=(65535, 300), n=7, k=0.2, supersample=1), "uint8"),
]

# describe(): every field of the struct against Python's dict, numbers to the bit.
DESCRIBE_CASES = [
    dict(phi=30.0, radius=100.0),
    dict(type="archimedes", size=(64, 48), a=3.0, radius=5.0),
    dict(n=0, p=80.0, fade_centre=False, center=(3.5, 7.0), mean=0.4, contrast=0.5),
    dict(type="archimedes", ppd=30.0, size="2deg", sf="1.5cpd@1deg", radius=10.0),
]

# Where save writes each case (the format follows the dtype); frames of one .npy stack.
SAVE_NAMES = {"uint8": "picture.png", "uint16": "picture.pgm", "float32": "picture.npy"}
CLASSES = {"float32": "single", "float64": "double", "uint8": "uint8", "uint16": "uint16"}


def octave_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return "'" + value.replace("'", "''") + "'"
    if isinstance(value, (tuple, list)):
        return "[" + " ".join(octave_value(v) for v in value) + "]"
    return repr(value)


def octave_call(arguments, dtype, save_pairs=False):
    """The Octave expression drawing the case; with save_pairs, its name-value pairs alone."""
    pairs = dict(arguments)
    head = ""
    if "count" in pairs and not save_pairs:
        head = f"{pairs.pop('count')}, {octave_value(pairs.pop('phase_step'))}, "
    text = ", ".join(f"'{k}', {octave_value(v)}" for k, v in pairs.items())
    text += f", 'class', '{CLASSES[dtype]}'"
    if save_pairs:
        return text
    function = "kestravel_frames" if head else "kestravel_spiral"
    return f"{function}({head}{text.lstrip(', ')})"


def python_array(arguments, dtype):
    pairs = dict(arguments)
    if "count" in pairs:
        return kestravel.frames(pairs.pop("count"), pairs.pop("phase_step"), dtype=dtype, **pairs)
    return kestravel.spiral(dtype=dtype, **pairs)


def run_octave(octave_dir, script, cwd):
    command = ["octave-cli", "--no-init-file", "--no-history", "--quiet", "--eval",
               f"addpath('{octave_dir}'); {script}"]
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit(f"octave-cli failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")


def arrays(octave_dir, work):
    lines = []
    for i, (arguments, dtype) in enumerate(CASES):
        lines.append(f"a = {octave_call(arguments, dtype)};")
        lines.append(f"f = fopen('case{i}.bin', 'w'); fwrite(f, a, class(a)); fclose(f);")
        lines.append(f"f = fopen('case{i}.txt', 'w'); fprintf(f, '%s %s', class(a), "
                     f"mat2str(size(a))); fclose(f);")
    for i, arguments in enumerate(DESCRIBE_CASES):
        pairs = ", ".join(f"'{k}', {octave_value(v)}" for k, v in arguments.items())
        lines.append(f"d = kestravel_describe({pairs}); f = fopen('describe{i}.txt', 'w');")
        lines.append("for name = fieldnames(d)', v = d.(name{1}); if ischar(v), t = v; "
                     "else, t = strjoin(cellstr(num2hex(v(:))), ' '); end; "
                     "fprintf(f, '%s=%s\\n', name{1}, t); end; fclose(f);")
    run_octave(octave_dir, "\n".join(lines), work)
    failures = describe_failures(work)
    for i, (arguments, dtype) in enumerate(CASES):
        reference = python_array(arguments, dtype)
        # Octave's H x W (x N) is Python's (H, W) or (N, H, W), column-major.
        expected = reference if reference.ndim == 2 else numpy.moveaxis(reference, 0, -1)
        shape = "[" + " ".join(str(n) for n in expected.shape) + "]"
        with open(os.path.join(work, f"case{i}.txt")) as f:
            described = f.read()
        with open(os.path.join(work, f"case{i}.bin"), "rb") as f:
            values = f.read()
        same = values == expected.tobytes(order="F")
        if described != f"{CLASSES[dtype]} {shape}" or not same:
            failures += 1
            print(f"case {i} {arguments} {dtype}: Octave gave {described}, "
                  f"{'the same' if same else 'different'} bytes; Python {shape}")
    print(f"{len(CASES) - failures} of {len(CASES)} arrays identical")
    return failures


def hex_text(value):
    """Octave's num2hex of each number (big-endian IEEE bits), space-separated; a text as is."""
    if isinstance(value, str):
        return value
    if value is None:
        return ""
    values = value if isinstance(value, tuple) else (value,)
    return " ".join(struct.pack(">d", float(v)).hex() for v in values)


def describe_failures(work):
    failures = 0
    for i, arguments in enumerate(DESCRIBE_CASES):
        expected = {k: hex_text(v) for k, v in kestravel.describe(**arguments).items()}
        with open(os.path.join(work, f"describe{i}.txt")) as f:
            got = dict(line.rstrip("\n").split("=", 1) for line in f)
        if got != expected:
            failures += 1
            print(f"describe {arguments}: Octave {got}, Python {expected}")
    print(f"{len(DESCRIBE_CASES) - failures} of {len(DESCRIBE_CASES)} describe structs identical")
    return failures


def save(octave_dir, work):
    lines = []
    # What Python's save takes: a stack only as .npy.
    cases = [(a, d) for a, d in CASES if d in SAVE_NAMES and ("count" not in a or d == "float32")]
    for i, (arguments, dtype) in enumerate(cases):
        for side in ("python", "octave"):
            os.makedirs(os.path.join(work, side, str(i)))
        name = SAVE_NAMES[dtype]
        lines.append(f"cd('{os.path.join(work, 'octave', str(i))}');")
        lines.append(f"a = {octave_call(arguments, dtype)};")
        lines.append(f"kestravel_save('{name}', a, {octave_call(arguments, dtype, True)});")
        lines.append(f"kestravel_save('plain_{name}', a);")
    # The record holds the name as given: both write relative names, each in its directory.
    for i, (arguments, dtype) in enumerate(cases):
        name = SAVE_NAMES[dtype]
        array = python_array(arguments, dtype)
        here = os.getcwd()
        os.chdir(os.path.join(work, "python", str(i)))
        try:
            kestravel.save(name, array, sidecar=dict(arguments, dtype=dtype))
            kestravel.save("plain_" + name, array)
        finally:
            os.chdir(here)
    run_octave(octave_dir, "\n".join(lines), work)
    failures = 0
    files = 0
    for i in range(len(cases)):
        python_dir = os.path.join(work, "python", str(i))
        octave_dir_i = os.path.join(work, "octave", str(i))
        python_files = sorted(os.listdir(python_dir))
        octave_files = sorted(os.listdir(octave_dir_i))
        if python_files != octave_files:
            failures += 1
            print(f"case {i}: Python wrote {python_files}, Octave {octave_files}")
            continue
        for file in python_files:
            files += 1
            with open(os.path.join(python_dir, file), "rb") as a, \
                    open(os.path.join(octave_dir_i, file), "rb") as b:
                if a.read() != b.read():
                    failures += 1
                    print(f"case {i}: {file} differs")
    print(f"{files - failures} of {files} files identical ({len(cases)} cases)")
    return failures if files else 1


def main():
    what, octave_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        failures = {"arrays": arrays, "save": save}[what](octave_dir, work)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
