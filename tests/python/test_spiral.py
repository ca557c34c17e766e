"""kestravel.spiral, frames, describe and save: the core's model from Python."""

import errno
import hashlib
import inspect
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import zlib

import numpy
import pytest

import kestravel

SMALL = dict(size=(48, 32), n=5, p=70, supersample=2)


# --- minimal decoders of the files the core writes -------------------------------------------

def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        assert zlib.crc32(kind + body) == crc
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert colour == 0 and interlace == 0 and depth in (8, 16)
    step = depth // 8
    stride = width * step
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                best = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))[2]
                line[i] = (line[i] + best) & 255
            else:
                assert kind == 0
        rows.append(bytes(line))
        previous = line
    return numpy.frombuffer(b"".join(rows), ">u1" if depth == 8 else ">u2").reshape(height, width)


def read_pgm(path):
    data = open(path, "rb").read()
    magic, width, height, top, pixels = data.split(maxsplit=4)
    assert magic == b"P5"
    kind = ">u1" if int(top) == 255 else ">u2"
    return numpy.frombuffer(pixels, kind).reshape(int(height), int(width))


def read_bmp(path):
    data = open(path, "rb").read()
    width, height = struct.unpack("<ii", data[18:26])
    stride = (3 * width + 3) // 4 * 4
    assert len(data) == 54 + stride * height
    rows = numpy.frombuffer(data, numpy.uint8, offset=54).reshape(height, stride)
    pixels = rows[:, :3 * width].reshape(height, width, 3)
    assert (pixels[:, :, 0] == pixels[:, :, 1]).all() and (pixels[:, :, 1] == pixels[:, :, 2]).all()
    return pixels[::-1, :, 0]


def value_bytes(array):
    """The bytes the record's sha256 covers: each value little-endian, rows from the top."""
    return numpy.ascontiguousarray(array, array.dtype.newbyteorder("<")).tobytes()


# --- against the renderer ---------------------------------------------------------------------

# The classic draw is the general raster at 500 x 500, S = 1, without the centre fade: the
# renderer's classic options and the spiral() arguments that draw the same picture.
CLASSIC = [
    (("k", "bernoulli", {}), dict(n=3, a=10.0, k=0.1)),
    (("k", "bernoulli", {"n": "-5", "k": "250"}), dict(n=-5, a=10.0, k=0.25)),
    (("k", "archimedes", {"a": "7500"}), dict(type="archimedes", n=3, a=7.5)),
    (("k", "archimedes", {"n": "0", "a": "3000"}), dict(type="archimedes", n=0, a=3.0)),
]


@pytest.mark.parametrize("job,arguments", CLASSIC)
def test_spiral_equals_the_renderers_classic_file(render, tmp_path, job, arguments):
    draw, type, fields = job
    line, expected = render(draw, type, **fields)
    assert "error" not in line
    renderer_file = (tmp_path / "picture.bmp").read_bytes()
    picture = kestravel.spiral(size=500, supersample=1, fade_centre=False, dtype="uint8",
                               **arguments)
    assert numpy.array_equal(picture, expected)
    kestravel.save(tmp_path / "python.bmp", picture)
    assert (tmp_path / "python.bmp").read_bytes() == renderer_file


# --- arrays ----------------------------------------------------------------------------------

@pytest.mark.parametrize("dtype", ["float32", "float64", "uint8", "uint16"])
def test_shape_dtype_and_memory(dtype):
    array = kestravel.spiral(size=(40, 24), supersample=1, dtype=dtype)
    assert array.shape == (24, 40) and array.dtype == numpy.dtype(dtype)
    assert array.flags.c_contiguous and array.flags.owndata and array.flags.writeable


# Clipped: wide areas of exactly 0 and 1, which the fast path must give as the plain code does.
CLIPPED = dict(size=(64, 48), n=5, p=70, supersample=4, contrast=2.5, clip=True)


@pytest.mark.parametrize("arguments", [SMALL, CLIPPED], ids=["plain", "clipped"])
def test_integer_values_are_the_rounded_model_values(arguments):
    exact = kestravel.spiral(dtype="float64", **arguments)
    for dtype, top in (("uint8", 255), ("uint16", 65535)):
        rounded = kestravel.spiral(dtype=dtype, **arguments)
        assert numpy.array_equal(rounded, numpy.rint(exact * top).astype(dtype))


@pytest.mark.parametrize("arguments", [
    dict(size=64, n=-4, phi=30, phase=17, supersample=2, aperture=(28, 5), inner=6),
    CLIPPED,
], ids=["windows", "clipped"])
def test_float32_is_within_two_ulp_of_float64(arguments):
    single = kestravel.spiral(dtype="float32", **arguments).astype(numpy.float64)
    double = kestravel.spiral(dtype="float64", **arguments)
    ulp = numpy.spacing(numpy.abs(double).astype(numpy.float32)).astype(numpy.float64)
    assert (numpy.abs(single - double) <= 2 * ulp).all()
    assert numpy.ptp(double) > 0.9
    if arguments.get("clip"):
        zeros = (single == 0).sum()
        assert zeros > single.size // 10 and zeros == (double == 0).sum()


@pytest.mark.parametrize("shape", [dict(profile="square", duty=0.3),
                                   dict(profile="triangle"),
                                   dict(profile="sawtooth", antialias="none")])
def test_profiles_round_the_model_values_and_differ_from_the_sine(shape):
    arguments = dict(size=(40, 28), n=-3, supersample=2, aperture=(16, 3), **shape)
    exact = kestravel.spiral(dtype="float64", **arguments)
    for dtype, top in (("uint8", 255), ("uint16", 65535)):
        rounded = kestravel.spiral(dtype=dtype, **arguments)
        assert numpy.array_equal(rounded, numpy.rint(exact * top).astype(dtype))
    single = kestravel.spiral(dtype="float32", **arguments).astype(numpy.float64)
    ulp = numpy.spacing(numpy.abs(exact).astype(numpy.float32)).astype(numpy.float64)
    assert (numpy.abs(single - exact) <= numpy.maximum(2 * ulp, 1e-7)).all()
    sine = kestravel.spiral(dtype="float64", size=(40, 28), n=-3, supersample=2, aperture=(16, 3))
    assert numpy.abs(exact - sine).max() > 0.05


def test_numpy_dtypes_are_accepted():
    assert numpy.array_equal(kestravel.spiral(dtype=numpy.uint16, **SMALL),
                             kestravel.spiral(dtype="uint16", **SMALL))


def test_frames_are_the_phase_sweep():
    stack = kestravel.frames(4, 37.5, phase=10, dtype="uint16", **SMALL)
    assert stack.shape == (4, 32, 48) and stack.flags.c_contiguous
    for f in range(4):
        alone = kestravel.spiral(phase=10 + f * 37.5, dtype="uint16", **SMALL)
        assert numpy.array_equal(stack[f], alone)
    assert not numpy.array_equal(stack[0], stack[1])


def test_windows_centre_and_background():
    array = kestravel.spiral(size=64, supersample=1, aperture=(20, 0), inner=(5, 0),
                             background=0.25, center=(40, 30), dtype="float64")
    y, x = numpy.mgrid[0:64, 0:64]
    r = numpy.hypot(x - 40, y - 30)
    assert (array[r > 21] == 0.25).all()
    assert (array[r < 4] == 0.25).all()
    assert numpy.ptp(array[(r > 8) & (r < 18)]) > 0.5


def test_threads_drawing_at_once_get_the_same_arrays(in_threads):
    jobs = [dict(SMALL), dict(size=40, type="archimedes", a=2.5, supersample=2),
            dict(size=(31, 45), phi=0, n=7, dtype="uint8", supersample=1),
            dict(size=50, p=90, aperture=20, dtype="uint16", supersample=2)]
    expected = [kestravel.spiral(**job) for job in jobs]
    results = in_threads(8, lambda index: [kestravel.spiral(**jobs[index % len(jobs)])
                                           for _ in range(6)])
    assert sorted(results) == list(range(8))
    for index, arrays in results.items():
        for array in arrays:
            assert numpy.array_equal(array, expected[index % len(jobs)])


def test_drawing_lets_other_python_threads_run():
    stamps = []
    done = threading.Event()

    def count():
        while not done.is_set():
            stamps.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    try:
        start = time.perf_counter()
        kestravel.spiral(size=1024, supersample=4)  # tens of milliseconds in the core
        end = time.perf_counter()
    finally:
        done.set()
        counter.join()
    # Holding the GIL, the counter could run only at the call's edges, never in its middle half.
    quarter = (end - start) / 4
    assert any(start + quarter < t < end - quarter for t in stamps)


# --- describe -----------------------------------------------------------------------------------

def test_describe_a_logarithmic_spiral_by_its_ring_ratio():
    d = kestravel.describe(n=5, p=80, max_frequency=0.4, radius=12.5)
    k = -math.log(0.8) / (2 * math.pi)
    root = math.sqrt(1 / k**2 + 25)
    assert d["phase"] == "logarithmic" and d["n"] == 5 and d["p"] == 80
    assert d["k"] == pytest.approx(k, rel=1e-15)
    assert d["phi"] == pytest.approx(math.degrees(math.atan(1 / (5 * k))), rel=1e-15)
    assert d["alias_radius"] == pytest.approx(root / (2 * math.pi * 0.4), rel=1e-15)
    assert d["local_frequency"] == pytest.approx(root / (2 * math.pi * 12.5), rel=1e-15)
    assert d["centre"] == (512.0, 512.0)
    assert (d["value_min"], d["value_max"], d["background"]) == (0.0, 1.0, 0.5)


def test_describe_an_archimedean_spiral():
    d = kestravel.describe(size=(101, 60), type="archimedes", n=2, a=4.0, mean=0.4,
                           contrast=0.5, background=0.9, fade_centre=False, radius=3.0)
    assert d["phase"] == "archimedean"
    assert d["k"] is None and d["phi"] is None and d["p"] is None
    assert d["alias_radius"] is None
    assert d["centre"] == (50.0, 30.0)
    assert d["local_frequency"] == pytest.approx(math.hypot(1 / 4, 2 / 3) / (2 * math.pi),
                                                 rel=1e-15)
    # L runs from 0.2 to 0.6, but the centre sample is 0.
    assert (d["value_min"], d["value_max"]) == (0.0, 0.9)


@pytest.mark.parametrize("arguments,phase,n,k,phi", [
    (dict(phi=0), "radial", 3, None, 0.0),
    (dict(phi=90), "logarithmic", 0, 0.1, 90.0),
    (dict(n=0, k=0.2), "logarithmic", 0, 0.2, 90.0),
    (dict(), "logarithmic", 3, 0.1, math.degrees(math.atan(1 / 0.3))),
])
def test_describe_special_cases(arguments, phase, n, k, phi):
    d = kestravel.describe(**arguments)
    assert (d["phase"], d["n"], d["k"]) == (phase, n, k)
    assert d["phi"] == pytest.approx(phi, rel=1e-15)
    assert "local_frequency" not in d


def test_describe_clipped_range():
    d = kestravel.describe(mean=0.8, contrast=0.5, background=-0.5, clip=True)
    assert (d["value_min"], d["value_max"]) == (0.0, 1.0)


# --- save -------------------------------------------------------------------------------------

@pytest.mark.parametrize("name,dtype,reader", [
    ("s.png", "uint8", read_png), ("s.PNG", "uint16", read_png),
    ("s.pgm", "uint8", read_pgm), ("s.pgm", "uint16", read_pgm),
    ("s.bmp", "uint8", read_bmp), ("s.npy", "float32", numpy.load),
])
def test_saved_files_hold_the_array(tmp_path, name, dtype, reader):
    array = kestravel.spiral(dtype=dtype, **SMALL)
    kestravel.save(tmp_path / name, array)
    got = reader(str(tmp_path / name))
    assert got.shape == array.shape
    assert numpy.array_equal(got.astype(array.dtype), array)
    assert not (tmp_path / (name + ".json")).exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]


def test_saving_a_view_or_a_foreign_byte_order_writes_its_values(tmp_path):
    array = kestravel.spiral(dtype="uint16", **SMALL)
    view = array[::2, 1::3]
    kestravel.save(tmp_path / "view.pgm", view)
    assert numpy.array_equal(read_pgm(tmp_path / "view.pgm"), view)
    kestravel.save(tmp_path / "big.png", array.astype(">u2"))
    assert numpy.array_equal(read_png(tmp_path / "big.png"), array)
    _, picture = kestravel.draw()  # a strided view of the core's picture
    kestravel.save(tmp_path / "classic.png", picture, bits=8)
    assert numpy.array_equal(read_png(tmp_path / "classic.png"), picture)


def test_a_stack_of_frames_goes_to_one_npy_file(tmp_path):
    for count in (1, 3):
        stack = kestravel.frames(count, 90, **SMALL)
        kestravel.save(tmp_path / "frames.npy", stack)
        got = numpy.load(tmp_path / "frames.npy")
        assert got.shape == (count, 32, 48) and numpy.array_equal(got, stack)


def test_npy_files_are_numpys_own_bytes(tmp_path):
    for array in (kestravel.spiral(**SMALL), kestravel.frames(2, 180, **SMALL)):
        kestravel.save(tmp_path / "core.npy", array)
        numpy.save(tmp_path / "numpy.npy", array)
        assert (tmp_path / "core.npy").read_bytes() == (tmp_path / "numpy.npy").read_bytes()


def test_save_replaces_an_existing_file(tmp_path):
    target = tmp_path / "s.png"
    target.write_bytes(b"old")
    array = kestravel.spiral(dtype="uint8", **SMALL)
    kestravel.save(str(target), array)
    assert numpy.array_equal(read_png(target), array)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["s.png"]


def test_the_sidecar_records_the_model_and_the_values_written(tmp_path):
    arguments = dict(size=(48, 32), n=-2, phi=60, phase=-15, aperture=(20, 4), supersample=2,
                     dtype="uint16")
    array = kestravel.spiral(**arguments)
    kestravel.save(tmp_path / "s.png", array, bits=16, sidecar=arguments)
    record = json.loads((tmp_path / "s.png.json").read_text())
    assert record["program"] == "Kestravel"
    assert record["output"] == {"format": "png", "sample": "uint16"}
    assert record["schema"] == 3
    params = record["params"]
    assert (params["size"], params["n"], params["phi"], params["k"], params["bits"]) == \
        ("48x32", -2, 60, None, 16)
    assert params["aperture"] == "20,4"
    assert params["inner"] is None and params["type"] == "log"
    assert params["output"] == str(tmp_path / "s.png")
    described = kestravel.describe(**{k: v for k, v in arguments.items() if k != "dtype"})
    assert record["model"]["k_value"] == described["k"]
    assert record["model"]["alias_radius"] == described["alias_radius"]
    [frame] = record["frames"]
    assert frame["file"] == str(tmp_path / "s.png") and frame["phase"] == -15
    assert frame["sha256"] == hashlib.sha256(value_bytes(array)).hexdigest()
    assert (frame["min"], frame["max"]) == (array.min(), array.max())


def test_the_sidecar_of_frames_lists_each_frame(tmp_path):
    arguments = dict(count=3, phase_step=120, phase=30, **SMALL)
    stack = kestravel.frames(**arguments)
    kestravel.save(tmp_path / "f.npy", stack, sidecar=arguments)
    record = json.loads((tmp_path / "f.npy.json").read_text())
    assert record["output"] == {"format": "npy", "sample": "float32"}
    assert [f["phase"] for f in record["frames"]] == [30, 150, 270]
    for frame, values in zip(record["frames"], stack):
        assert frame["sha256"] == hashlib.sha256(value_bytes(values)).hexdigest()
        assert frame["min"] == float(values.min()) and frame["max"] == float(values.max())


# --- errors -----------------------------------------------------------------------------------

SPIRAL_ERRORS = [
    (dict(size=0), ValueError, "size must be between 1 and 65535"),
    (dict(size=-1), ValueError, "size must be between 1 and 65535"),
    (dict(size=(10, 70000)), ValueError, "size must be between 1 and 65535"),
    (dict(size=(10,)), ValueError,
     "size must be an int or a (width, height) pair, not a sequence of 1"),
    (dict(size=2.0), TypeError, "size must be an int, not float"),
    (dict(size="8deg"), ValueError, "size in degrees needs ppd or display"),
    (dict(n=2**31), ValueError, "n '2147483648' is out of range"),
    (dict(n=True), TypeError, "n must be an int, not bool"),
    (dict(a="1cpd"), ValueError, "a is a length in px or deg, not '1cpd'"),
    (dict(a=float("nan")), ValueError, "a must be a finite number"),
    (dict(a=10**400), ValueError, "a must be a finite number"),
    (dict(a=-1), ValueError, "a must be greater than 0 for a logarithmic spiral"),
    (dict(k=0), ValueError, "k must not be 0"),
    (dict(k=1, p=50), ValueError, "k and p cannot be used together"),
    (dict(p=100), ValueError, "p must be greater than 0 and not 100"),
    (dict(n=0, phi=45), ValueError, "with n 0, phi does not set the rings' spacing: give k or p"),
    (dict(type="archimedes", phi=10), ValueError, 'phi cannot be used with type="archimedes"'),
    (dict(type="bernoulli"), ValueError,
     'type must be one of "log", "archimedes", not "bernoulli"'),
    (dict(mean=0.6), ValueError,
     "mean 0.6 with contrast 1 gives values up to 1.2, outside [0, 1]; use clip=True to clip them"),
    (dict(background=2), ValueError, "background 2 is outside [0, 1]; use clip=True to clip it"),
    (dict(clip=1), TypeError, "clip must be True or False, not int"),
    (dict(aperture=(10, 1, 1)), ValueError,
     "aperture must be a radius or a (radius, edge) pair, not a sequence of 3"),
    (dict(aperture=-3), ValueError, "aperture's radius must be at least 0"),
    (dict(inner=(4, -1)), ValueError, "inner's edge must be at least 0"),
    (dict(center=(1, float("inf"))), ValueError, "center's y must be a finite number"),
    (dict(center=5), TypeError, "center must be an (x, y) pair, not int"),
    (dict(center=(1e16, 0)), ValueError, "center must lie within 1e15 pixels of the image"),
    (dict(fade_edge=-1), ValueError, "fade_edge must be at least 0"),
    (dict(max_frequency=0), ValueError, "max_frequency must be greater than 0"),
    (dict(type="archimedes", a=0.1), ValueError,
     "the rings themselves are too fine for max_frequency 0.475"),
    (dict(supersample=0), ValueError, "supersample must be between 1 and 16"),
    (dict(profile="square", duty=0), ValueError, "duty must be greater than 0 and less than 1"),
    (dict(profile="square", duty=1.0), ValueError, "duty must be greater than 0 and less than 1"),
    (dict(profile="sawtooth", duty=0.3), ValueError,
     'duty cannot be used with profile="sawtooth"'),
    (dict(duty=0.3), ValueError, 'duty cannot be used with profile="sine"'),
    (dict(profile="round"), ValueError,
     'profile must be one of "sine", "square", "triangle", "sawtooth", not "round"'),
    (dict(profile="square", antialias="gauss"), ValueError,
     'antialias must be one of "box", "none", not "gauss"'),
    (dict(dtype="int8"), ValueError,
     "dtype must be one of \"float32\", \"float64\", \"uint8\", \"uint16\", not 'int8'"),
    (dict(dtype=None), TypeError,
     "dtype must be one of \"float32\", \"float64\", \"uint8\", \"uint16\", not None"),
]


@pytest.mark.parametrize("arguments,error,text", SPIRAL_ERRORS)
def test_spiral_refuses_bad_arguments(arguments, error, text):
    with pytest.raises(error) as raised:
        kestravel.spiral(**{"size": 8, **arguments})
    assert str(raised.value) == text


@pytest.mark.parametrize("call,error,text", [
    (lambda: kestravel.frames(0, 1, size=8), ValueError,
     "count must be at least 1, not 0"),
    (lambda: kestravel.frames(2, None, size=8), TypeError,
     "phase_step must be a number, not NoneType"),
    (lambda: kestravel.frames(2, 1e308, phase=1e308, size=8), ValueError,
     "phase_step makes the phase of the last frame beyond the range of a double"),
    (lambda: kestravel.frames(count=3, phase_step=1e308, size=8), ValueError,
     "phase_step makes the phase of the last frame beyond the range of a double"),
    (lambda: kestravel.frames(count=2**31, phase_step=1, size=1), ValueError,
     "count must be at most 2147483647, not 2147483648"),
    (lambda: kestravel.frames(70000, 1, size=(65535, 65535)), ValueError,
     "the array would take 1202554143000000 bytes, more than the 17179869184 kestravel draws "
     "in one call; draw fewer or smaller frames"),
    (lambda: kestravel.describe(radius=0), ValueError,
     "radius must be a finite number greater than 0, not 0.0"),
    (lambda: kestravel.describe(radius=float("nan")), ValueError,
     "radius must be a finite number greater than 0, not nan"),
    (lambda: kestravel.spiral(size=8, bogus=1), TypeError,
     "spiral() got an unexpected keyword argument 'bogus'"),
    (lambda: kestravel.spiral(size=8, aperure=3), TypeError,
     "spiral() got an unexpected keyword argument 'aperure'; did you mean 'aperture'?"),
    (lambda: kestravel.frames(2, 1, size=8, phase_stp=1), TypeError,
     "frames() got an unexpected keyword argument 'phase_stp'; did you mean 'phase_step'?"),
    (lambda: kestravel.write("w.png", size=8, aperure=3), TypeError,
     "write() got an unexpected keyword argument 'aperure'; did you mean 'aperture'?"),
    (lambda: kestravel.write("w.png", size=8, sf_mapp="m.npy"), TypeError,
     "write() got an unexpected keyword argument 'sf_mapp'; did you mean 'sf_map'?"),
    (lambda: kestravel.replay("r.png.json", overwrit=True), TypeError,
     "replay() got an unexpected keyword argument 'overwrit'; did you mean 'overwrite'?"),
    (lambda: kestravel.save("s.png", U8, sidecr={}), TypeError,
     "save() got an unexpected keyword argument 'sidecr'; did you mean 'sidecar'?"),
    (lambda: kestravel.save("s.png", U8, sidecar=dict(size=(6, 4), aperure=3)), TypeError,
     "sidecar: spiral() got an unexpected keyword argument 'aperure'; did you mean 'aperture'?"),
    (lambda: kestravel.save("s.png", U8, sidecar=dict(size=(6, 4), cont=3)), TypeError,
     "sidecar: spiral() got an unexpected keyword argument 'cont'; did you mean 'count'?"),
    (lambda: kestravel.draw(phii="45"), TypeError,
     "draw() got an unexpected keyword argument 'phii'; did you mean 'phi'?"),
    (lambda: kestravel.draw(bogus="45"), TypeError,
     "draw() got an unexpected keyword argument 'bogus'"),
])
def test_frames_and_describe_refuse_bad_arguments(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


U8 = numpy.zeros((4, 6), numpy.uint8)
U16 = numpy.zeros((4, 6), numpy.uint16)
F32 = numpy.zeros((4, 6), numpy.float32)
F64 = numpy.zeros((4, 6), numpy.float64)

SAVE_ERRORS = [
    ("s.tif", U8, {}, ValueError, "path must end in .png, .bmp, .pgm or .npy"),
    (".png", U8, {}, ValueError, "path must end in .png, .bmp, .pgm or .npy"),
    (7, U8, {}, TypeError, "path must be a str or os.PathLike, not int"),
    ("s.png", [[1]], {}, TypeError, "array must be a numpy.ndarray, not list"),
    ("s.png", F32, {}, ValueError,
     'a .png file holds uint8 or uint16 values, not float32: draw with dtype="uint8" or '
     '"uint16", or save float32 values as .npy'),
    ("s.bmp", U16, {}, ValueError,
     'a .bmp file holds uint8 values, not uint16: draw with dtype="uint8" (or save uint16 '
     'values as .png or .pgm)'),
    ("s.npy", F64, {}, ValueError,
     'a .npy file holds float32 values, not float64: draw with dtype="float32", or use '
     'numpy.save for float64 values'),
    ("s.npy", U8, {}, ValueError,
     'a .npy file holds float32 values, not uint8: draw with dtype="float32", or save integer '
     'values as .png, .pgm or .bmp'),
    ("s.png", numpy.zeros((2, 4, 6), numpy.uint8), {}, ValueError,
     "a .png file holds one image: pass an array of shape (H, W), or save a stack of frames "
     "as .npy"),
    ("s.npy", numpy.zeros(6, numpy.float32), {}, ValueError,
     "array must have shape (H, W) (or (N, H, W) for .npy), not (6,)"),
    ("s.png", numpy.zeros((0, 6), numpy.uint8), {}, ValueError,
     "array must hold at least one pixel in each dimension and fewer than 2**31, "
     "not shape (0, 6)"),
    ("s.png", U8, {"bits": 16}, ValueError, 'bits=16 needs a uint16 array, not uint8: draw with '
     'dtype="uint16"'),
    ("s.png", U8, {"bits": 12}, ValueError, "bits must be 8, 16 or None, not 12"),
    ("s.npy", F32, {"bits": 8}, ValueError,
     "bits applies to .png, .pgm and .bmp files; a .npy file holds float32 values"),
    ("s.png", U8, {"sidecar": True}, TypeError,
     'sidecar must be the dict of arguments the array was drawn with, for example '
     'sidecar=dict(size=256, n=5, dtype="uint8"), not True'),
    ("s.png", U8, {"sidecar": dict(size=(6, 4))}, ValueError,
     "sidecar's arguments draw float32 values, not uint8: give the dtype the array was drawn "
     "with"),
    ("s.png", U8, {"sidecar": dict(size=6, dtype="uint8")}, ValueError,
     "sidecar's arguments draw an array of shape (6, 6), not (4, 6)"),
    ("s.png", U8, {"sidecar": dict(size=(6, 4), k=0, dtype="uint8")}, ValueError,
     "sidecar: k must not be 0"),
    ("s.png", U8, {"sidecar": dict(size=(6, 4), colour=1)}, TypeError,
     "sidecar: spiral() got an unexpected keyword argument 'colour'"),
    ("s.npy", F32, {"sidecar": dict(size=(6, 4), count=1)}, TypeError,
     "sidecar needs count and phase_step together (the arguments of frames()), or neither "
     "(those of spiral())"),
]


@pytest.mark.parametrize("name,array,options,error,text", SAVE_ERRORS)
def test_save_refuses_what_it_cannot_write_faithfully(tmp_path, name, array, options, error,
                                                      text):
    path = tmp_path / name if isinstance(name, str) else name
    with pytest.raises(error) as raised:
        kestravel.save(path, array, **options)
    assert str(raised.value) == text
    assert list(tmp_path.iterdir()) == []


def test_save_reports_a_file_it_cannot_create(tmp_path):
    path = tmp_path / "missing" / "s.png"
    with pytest.raises(OSError) as raised:
        kestravel.save(path, U8)
    assert str(raised.value) == f"ファイル {path} を作成できません: no such directory"
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(path)
    assert list(tmp_path.iterdir()) == []


def test_help_shows_signatures_and_docstrings():
    parameters = list(inspect.signature(kestravel.spiral).parameters)
    assert parameters == ["size", "type", "n", "a", "k", "phi", "p", "phase", "mean", "contrast",
                          "background", "clip", "aperture", "inner", "fade_centre", "fade_edge",
                          "max_frequency", "supersample", "center", "ppd", "display", "sf",
                          "gauss", "wedge", "profile", "duty", "antialias", "fade_radius",
                          "allow_alias", "dtype", "mask"]
    assert list(inspect.signature(kestravel.frames).parameters)[:2] == ["count", "phase_step"]
    assert list(inspect.signature(kestravel.describe).parameters)[-1] == "radius"
    for function in (kestravel.spiral, kestravel.frames):
        assert "float64 is within 1e-12 of v" in function.__doc__
        assert "max_frequency:" in function.__doc__
    assert "alias_radius" in kestravel.describe.__doc__
    assert "sidecar=args" in kestravel.save.__doc__
    assert kestravel.spiral.__module__ == "kestravel"


# --- writing and replaying as the renderer does -----------------------------------------------

RECORDS = os.path.join(os.path.dirname(__file__), "..", "render", "records", "v0.1.0")


def test_write_then_replay_redraws_the_same_bytes(tmp_path):
    target = tmp_path / "d_#.png"
    frames = kestravel.write(target, count=2, phase_step=90, bits=16, aperture=(12, 3), **SMALL)
    assert [f["file"] for f in frames] == [str(tmp_path / "d_0.png"), str(tmp_path / "d_1.png")]
    written = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    record = json.loads(written.pop("d_#.png.json"))
    assert record["params"]["frames"] == 2 and record["params"]["aperture"] == "12,3"
    for name in written:
        (tmp_path / name).unlink()
    again = kestravel.replay(tmp_path / "d_#.png.json")
    assert [f["sha256"] for f in again] == [f["sha256"] for f in frames]
    assert {name: (tmp_path / name).read_bytes() for name in written} == written


def test_write_refuses_a_phase_step_without_count_and_writes_one_image_without_either(tmp_path):
    with pytest.raises(ValueError) as raised:
        kestravel.write(tmp_path / "a.png", phase_step=10, **SMALL)
    assert str(raised.value) == "phase_step needs count"
    assert list(tmp_path.iterdir()) == []
    frames = kestravel.write(tmp_path / "a.png", **SMALL)
    assert [f["file"] for f in frames] == [str(tmp_path / "a.png")]


def test_write_takes_the_clock_as_the_renderer_does(tmp_path):
    timed = kestravel.write(tmp_path / "t_#.png", fps=60, duration=0.05, drift=5, **SMALL)
    stepped = kestravel.write(tmp_path / "s_#.png", count=3, phase_step=30, **SMALL)
    assert [f["sha256"] for f in timed] == [f["sha256"] for f in stepped]
    record = json.loads((tmp_path / "t_#.png.json").read_text())
    assert [(f["index"], f["time"], f["contrast"]) for f in record["frames"]] == \
        [(0, 0, 1), (1, 1 / 60, 1), (2, 2 / 60, 1)]
    assert record["params"]["drift"] == 5
    with pytest.raises(ValueError) as raised:
        kestravel.write(tmp_path / "x_#.png", fps=60, duration=0.51, **SMALL)
    assert str(raised.value) == "duration 0.51 s at fps 60 is 30.6 frames, not a whole number"
    with pytest.raises(TypeError):
        kestravel.write(tmp_path / "y.png", set="a", **SMALL)
    assert not list(tmp_path.glob("x_*")) and not list(tmp_path.glob("y*"))


def test_the_mask_is_the_window_weight_the_renderer_writes(tmp_path):
    windows = dict(size=(30, 24), aperture=(11, 3), inner=(2, 2), gauss=7, wedge=(45, 180, 20))
    image, mask = kestravel.spiral(mask=True, dtype="uint8", **windows)
    assert image.dtype == numpy.uint8 and mask.dtype == numpy.float32 and mask.shape == (24, 30)
    assert numpy.array_equal(image, kestravel.spiral(dtype="uint8", **windows))
    kestravel.write(tmp_path / "a.png", mask_file=str(tmp_path / "w.npy"), **windows)
    assert numpy.array_equal(numpy.load(tmp_path / "w.npy"), mask)
    # Half the picture's values with contrast 0, mean 0.5 and background 0.
    half = kestravel.spiral(contrast=0, background=0, **windows)
    assert numpy.array_equal(mask, 2 * half)
    with pytest.raises(TypeError):
        kestravel.spiral(mask="yes")


def test_replay_of_a_010_record_and_of_a_record_that_does_not_match(tmp_path):
    record = tmp_path / "stack.npy.json"
    shutil.copy(os.path.join(RECORDS, "stack.npy.json"), record)
    expected = dict(line.split()[::-1] for line in open(os.path.join(RECORDS, "files.sha256")))
    kestravel.replay(record)
    assert hashlib.sha256((tmp_path / "stack.npy").read_bytes()).hexdigest() == \
        expected["stack.npy"]
    changed = json.loads(record.read_text())
    changed["frames"][0]["sha256"] = "0" * 64
    record.write_text(json.dumps(changed))
    (tmp_path / "stack.npy").unlink()
    with pytest.raises(OSError) as raised:
        kestravel.replay(record)
    assert str(raised.value).startswith(
        f"{tmp_path / 'stack.npy'}: the values drawn do not match the record's sha256 0000")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["stack.npy.json"]


def test_the_arguments_are_the_cores_parameter_table():
    table = kestravel._core.parameters()
    stimulus = [e["python"] for e in table if e["group"] == "stimulus"]
    assert list(inspect.signature(kestravel.spiral).parameters) == stimulus + ["dtype", "mask"]
    assert list(inspect.signature(kestravel.describe).parameters) == stimulus + ["radius"]
    for entry in table:
        if entry["group"] == "stimulus":
            assert f"    {entry['python']}: {entry['help']}" in kestravel.spiral.__doc__


def test_long_sequences_take_no_memory_per_frame_beside_the_array():
    # 400,000 frames of one pixel: a 1.6 MB array. Models kept for every frame took about 390
    # bytes each (150 MB here); resolved as they are drawn, the process stays near its start.
    # VmHWM is this process's own peak (ru_maxrss would carry the parent's across exec).
    code = ("import kestravel\n"
            "a = kestravel.frames(count=400_000, phase_step=1, size=1)\n"
            "assert a.shape == (400_000, 1, 1)\n"
            "status = open('/proc/self/status').read().split('VmHWM:')[1]\n"
            "print(int(status.split()[0]))\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=True, env=os.environ)
    assert int(done.stdout) < 100_000, f"peak {done.stdout.strip()} KiB"


def test_phases_are_reduced_by_whole_turns_first():
    base = kestravel.spiral(phase=-10, dtype="uint16", **SMALL)
    assert numpy.array_equal(kestravel.spiral(phase=-370, dtype="uint16", **SMALL), base)
    assert numpy.array_equal(kestravel.spiral(phase=350 + 360 * 2**40, dtype="uint16", **SMALL),
                             base)
    huge = kestravel.spiral(phase=1e300, dtype="uint16", **SMALL)
    assert numpy.array_equal(huge, kestravel.spiral(phase=math.fmod(1e300, 360), dtype="uint16",
                                                    **SMALL))
    assert huge.min() < huge.max()  # not a flat image


def test_save_refuses_a_record_that_is_its_own_picture(tmp_path):
    os.symlink("s.png", tmp_path / "s.png.json")
    array = kestravel.spiral(dtype="uint8", **SMALL)
    with pytest.raises(OSError) as raised:
        kestravel.save(tmp_path / "s.png", array, sidecar=dict(dtype="uint8", **SMALL))
    assert str(raised.value).endswith("s.png.json are the same file")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["s.png.json"]
    assert os.path.islink(tmp_path / "s.png.json")


@pytest.mark.parametrize("spoil", ["directory", "long name"])
def test_save_with_a_record_writes_both_or_neither(tmp_path, spoil):
    array = kestravel.spiral(dtype="uint8", **SMALL)
    name = "x.png" if spoil == "directory" else "x" * 250 + ".png"  # its .json name is too long
    (tmp_path / name).write_bytes(b"old")
    if spoil == "directory":
        (tmp_path / (name + ".json")).mkdir()
    with pytest.raises(OSError):
        kestravel.save(tmp_path / name, array, sidecar=dict(dtype="uint8", **SMALL))
    assert (tmp_path / name).read_bytes() == b"old"
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".")]


def test_write_takes_a_calibrated_display_as_the_renderer_does(tmp_path):
    program = os.environ.get("KESTRAVEL_RENDER")
    if not program:
        pytest.skip("kestravel-render is not built")
    kestravel.write(tmp_path / "p.pgm", gamma=(2.2, 0.5, 120), dither="noise,9", bits=16,
                    contrast=0.02, **SMALL)
    subprocess.run([program, "spiral", "--size", "48x32", "--n", "5", "--p", "70",
                    "--supersample", "2", "--contrast", "0.02", "--gamma", "2.2,0.5,120",
                    "--dither", "noise,9", "--bits", "16", "-o", str(tmp_path / "r.pgm")],
                   check=True, capture_output=True)
    assert (tmp_path / "p.pgm").read_bytes() == (tmp_path / "r.pgm").read_bytes()
    record = json.loads((tmp_path / "p.pgm.json").read_text())
    assert record["params"]["gamma"] == "2.2,0.5,120" and record["params"]["dither"] == "noise,9"
    assert 0.5 < record["frames"][0]["mean_luminance"] < 120


def test_write_refuses_an_unfit_luminance_table_by_its_line(tmp_path):
    (tmp_path / "lut.txt").write_text("0\n2\n1\n")
    with pytest.raises(ValueError) as raised:
        kestravel.write(tmp_path / "p.png", lut=tmp_path / "lut.txt", **SMALL)
    assert "lut" in str(raised.value) and "line 3" in str(raised.value)
    assert not (tmp_path / "p.png").exists()


def test_write_takes_a_mean_in_candelas_on_the_display_it_is_given(tmp_path):
    program = os.environ.get("KESTRAVEL_RENDER")
    if not program:
        pytest.skip("kestravel-render is not built")
    kestravel.write(tmp_path / "p.png", mean="40cdm2", gamma=(2.2, 0.5, 120), dither="ordered",
                    contrast=0.01, **SMALL)
    subprocess.run([program, "spiral", "--size", "48x32", "--n", "5", "--p", "70",
                    "--supersample", "2", "--contrast", "0.01", "--mean", "40cdm2", "--gamma",
                    "2.2,0.5,120", "--dither", "ordered", "-o", str(tmp_path / "r.png")],
                   check=True, capture_output=True)
    assert (tmp_path / "p.png").read_bytes() == (tmp_path / "r.png").read_bytes()
    record = json.loads((tmp_path / "p.png.json").read_text())
    assert record["params"]["mean"] == "40cdm2"
    assert abs(record["frames"][0]["mean_luminance"] - 40) < 0.5
    with pytest.raises(ValueError) as raised:
        kestravel.write(tmp_path / "q.png", mean="130cdm2", gamma=(2.2, 0.5, 120), **SMALL)
    assert "130cdm2" in str(raised.value) and "gamma" in str(raised.value)
    with pytest.raises(ValueError) as raised:
        kestravel.spiral(mean="40cdm2", **SMALL)
    assert "cdm2" in str(raised.value)
    assert not (tmp_path / "q.png").exists()


def test_write_takes_pseudogray_as_the_renderer_does(tmp_path):
    program = os.environ.get("KESTRAVEL_RENDER")
    if not program:
        pytest.skip("kestravel-render is not built")
    kestravel.write(tmp_path / "p.png", pseudogray=True, gamma=2.2, contrast=0.01, **SMALL)
    subprocess.run([program, "spiral", "--size", "48x32", "--n", "5", "--p", "70",
                    "--supersample", "2", "--contrast", "0.01", "--gamma", "2.2",
                    "--pseudogray", "-o", str(tmp_path / "r.png")],
                   check=True, capture_output=True)
    assert (tmp_path / "p.png").read_bytes() == (tmp_path / "r.png").read_bytes()
    record = json.loads((tmp_path / "p.png.json").read_text())
    assert record["params"]["pseudogray"] is True and record["output"]["channels"] == 3


def test_write_takes_two_colours_as_the_renderer_does(tmp_path):
    program = os.environ.get("KESTRAVEL_RENDER")
    if not program:
        pytest.skip("kestravel-render is not built")
    kestravel.write(tmp_path / "p.npy", colours=((0, 0.5, 1), (1, 0.5, 0.25)), **SMALL)
    subprocess.run([program, "spiral", "--size", "48x32", "--n", "5", "--p", "70",
                    "--supersample", "2", "--colours", "0,0.5,1:1,0.5,0.25",
                    "-o", str(tmp_path / "r.npy")], check=True, capture_output=True)
    assert (tmp_path / "p.npy").read_bytes() == (tmp_path / "r.npy").read_bytes()
    values = numpy.load(tmp_path / "p.npy")
    grey = kestravel.spiral(dtype="float64", **SMALL)
    assert values.shape == (32, 48, 3) and values.dtype == numpy.float32
    assert numpy.array_equal(values[:, :, 0], grey.astype(numpy.float32))
    assert numpy.array_equal(values[:, :, 1], numpy.full((32, 48), 0.5, numpy.float32))
    with pytest.raises(ValueError) as raised:
        kestravel.write(tmp_path / "q.png", colours="0,0,0:1,2,1", **SMALL)
    assert "colours" in str(raised.value) and not (tmp_path / "q.png").exists()
