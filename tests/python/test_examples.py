"""examples/psychopy_drift.py without PsychoPy: the arrays it gives ImageStim, and its defaults
that leave the caller's own parameters alone."""
import importlib.util
import pathlib

import numpy
import pytest

import kestravel

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "psychopy_drift.py"


@pytest.fixture(scope="module")
def example():
    found = importlib.util.spec_from_file_location("psychopy_drift", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)  # imports no PsychoPy
    return module


def test_textures_are_the_frames_in_psychopys_linear_range_bottom_row_first(example):
    textures = example.drift_textures(2, 60, size=(24, 16), supersample=1)
    frames = kestravel.frames(30, 12, size=(24, 16), n=5, p=80, aperture=(250, 12),
                              supersample=1)
    assert textures.shape == (30, 16, 24) and textures.dtype == numpy.float32
    assert numpy.array_equal(textures, (2 * frames - 1)[:, ::-1, :])
    assert textures.min() >= -1 and textures.max() <= 1
    # A cycle at 2 Hz on 60 Hz: one image per refresh; at least two images however slow.
    assert example.images_per_cycle(2, 60) == 30 and example.images_per_cycle(50, 60) == 2


def test_a_default_never_collides_with_the_callers_own_parameters(example):
    textures = example.drift_textures(30, 60, size=16, sf="0.2@12", supersample=1)
    expected = kestravel.frames(2, 180, size=16, n=5, sf="0.2@12", aperture=(250, 12),
                                supersample=1)
    assert numpy.array_equal(textures, (2 * expected - 1)[:, ::-1, :])
    assert example.with_defaults(dict(type="archimedes"))["type"] == "archimedes"
    assert "p" not in example.with_defaults(dict(type="archimedes"))


def test_without_psychopy_the_example_says_so(example, capsys):
    try:
        import psychopy  # noqa: F401
        pytest.skip("PsychoPy is installed here")
    except ImportError:
        pass
    assert example.main(["--seconds", "0"]) == 1
    assert "PsychoPy is not installed" in capsys.readouterr().err
