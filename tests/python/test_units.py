"""Degrees, --sf, the Gaussian and wedge windows and local_frequency() from Python: the same
texts as the command line, plain numbers in pixels, ValueError naming the argument."""

import json
import math

import numpy
import pytest

import kestravel


def test_strings_with_units_and_plain_pixels_draw_the_same():
    in_degrees = kestravel.spiral(size="2x1.5deg", ppd=20, aperture="0.8,0.1deg", a="0.25deg",
                                  center="1,0.75deg", dtype="uint16")
    in_pixels = kestravel.spiral(size=(40, 30), ppd=20, aperture=(16, 2), a=5, center=(20, 15),
                                 dtype="uint16")
    assert in_degrees.shape == (30, 40)
    assert numpy.array_equal(in_degrees, in_pixels)
    # A unit on every number is the unit once at the end.
    each = kestravel.spiral(size="2degx1.5deg", ppd=20, aperture="0.8deg,0.1deg", a="0.25deg",
                            center="1deg,0.75deg", dtype="uint16")
    assert numpy.array_equal(each, in_pixels)
    # Sizes in degrees round to whole pixels, ties to even: 2.5 -> 2, 3.5 -> 4.
    assert kestravel.spiral(size="5x7deg", ppd=0.5).shape == (4, 2)


def test_display_and_sf_as_describe_reports_them():
    d = kestravel.describe(display=(52, 1920, 57), sf="2cpd@3deg")
    ppd = 1920 / 52 * 57 * math.pi / 180
    assert d["ppd"] == pytest.approx(ppd, rel=1e-15)
    # |grad psi| / (2 pi) at 3 degrees is 2 cycles per degree.
    assert d["k"] == pytest.approx(1 / math.sqrt((2 * math.pi * 3 * 2) ** 2 - 9), rel=1e-14)
    arch = kestravel.describe(type="archimedes", sf=(0.1, 50))
    assert 1 / arch["a"] == pytest.approx(math.sqrt((2 * math.pi * 0.1) ** 2 - 9 / 2500),
                                          rel=1e-14)


@pytest.mark.parametrize("arguments,text", [
    (dict(aperture="8deg"), "aperture in degrees needs ppd or display"),
    (dict(ppd=30, display=(52, 1920, 57)), "ppd and display cannot be used together"),
    (dict(n="3deg"), "n is a count and takes no unit, not '3deg'"),
    (dict(phase="30deg"), "phase is an angle in degrees and takes no unit, not '30deg'"),
    (dict(n="3"), None),
    (dict(sf="0.1@5", n=40),
     "sf: the 40 arms alone exceed 0.1 cycles per pixel at 5 pixels from the centre"),
    (dict(gauss=0), "gauss must be greater than 0"),
    (dict(wedge=(90, 0)), "wedge's width must be greater than 0 and at most 360"),
    (dict(wedge=(90, 361)), "wedge's width must be greater than 0 and at most 360"),
    (dict(aperture="8deg,0.5", ppd=30),
     "aperture takes one unit, once at the end (8,0.5deg), not '8deg,0.5'"),
    (dict(wedge="90,45,30"), "wedge's edge must be between 0 and WIDTH/2 (22.5)"),
    (dict(type="archimedes", sf="-0.1@5"),
     "sf's frequency must be greater than 0 for type=\"archimedes\""),
])
def test_refusals_name_the_argument(arguments, text):
    error = TypeError if text is None else ValueError
    with pytest.raises(error) as raised:
        kestravel.spiral(size=16, **arguments)
    if text is not None:
        assert str(raised.value) == text


def test_local_frequency_map():
    m = kestravel.local_frequency(size=21, n=0, k=0.5)
    assert m.dtype == numpy.float32 and m.shape == (2, 21, 21)
    assert numpy.isnan(m[:, 10, 10]).all()
    # Rings growing outwards: grad psi points away from the centre, counter-clockwise on screen.
    assert m[1, 10, 15] == 0 and m[1, 5, 10] == 90 and m[1, 10, 5] == 180 and m[1, 15, 10] == -90
    assert m[0, 10, 15] == numpy.float32(0.4 / (2 * math.pi))
    per_degree = kestravel.local_frequency(size=21, n=0, k=0.5, ppd=10)
    assert per_degree[0, 10, 15] == numpy.float32(4 / (2 * math.pi))


def test_wedge_frames_turn_and_write_records_a_map(tmp_path):
    stack = kestravel.frames(2, 0, size=32, wedge=(90, 45), wedge_step=180, dtype="uint8")
    # Upright, then pointing down: the pixel above the centre is background in the second frame.
    assert stack[0, 8, 16] != 128 or stack[0, 6, 16] != 128
    assert stack[1, 8, 16] == 128 and stack[1, 6, 16] == 128
    out = tmp_path / "s.png"
    kestravel.write(str(out), size=32, ppd=16, gauss="0.5deg", sf_map=str(tmp_path / "m.npy"))
    record = json.loads((tmp_path / "s.png.json").read_text())
    assert record["params"]["gauss"] == "0.5deg" and record["params"]["sf-map"].endswith("m.npy")
    assert record["sf_map"]["file"].endswith("m.npy")
    numpy.testing.assert_array_equal(numpy.load(tmp_path / "m.npy"),
                                     kestravel.local_frequency(size=32, ppd=16, gauss="0.5deg"))
    (tmp_path / "s.png").unlink()
    (tmp_path / "m.npy").unlink()
    kestravel.replay(str(tmp_path / "s.png.json"))
    assert (tmp_path / "s.png").exists() and (tmp_path / "m.npy").exists()


def test_save_records_a_turning_wedge_that_replays(tmp_path):
    args = dict(count=3, phase_step=0, size=24, wedge=(90, 60, 10), wedge_step=120)
    stack = kestravel.frames(**args)
    kestravel.save(str(tmp_path / "w.npy"), stack, sidecar=args)
    record = json.loads((tmp_path / "w.npy.json").read_text())
    assert record["params"]["wedge-step"] == 120
    (tmp_path / "w.npy").unlink()
    kestravel.replay(str(tmp_path / "w.npy.json"))
    numpy.testing.assert_array_equal(numpy.load(tmp_path / "w.npy"), stack)
