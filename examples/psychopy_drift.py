#!/usr/bin/python3
"""A drifting spiral grating drawn by Kestravel and shown with PsychoPy.

Kestravel draws linear values (0 to 1) with kestravel.frames(); PsychoPy shows them as ImageStim
textures in its linear "rgb" units (-1 to 1) on a monitor whose gamma PsychoPy corrects: the gamma
is applied once, by PsychoPy, never by Kestravel too. One cycle of phase takes 1 / HZ seconds,
each image held for a whole number of refreshes of the measured frame rate.

    psychopy_drift.py [--hz 1] [--gamma 2.2] [--seconds 5] [--size 512] [--fullscreen]

PsychoPy is imported only when the drift is shown: drift_textures() (what the example gives
ImageStim) needs kestravel and numpy alone.
"""
import argparse
import sys

import numpy

import kestravel

# The example's stimulus where the caller leaves it out; a tightness ("p") only when the caller
# gives none, so that a default never collides with the caller's own "sf", "k" or "phi".
DEFAULTS = dict(size=512, n=5, aperture=(250, 12))
TIGHTNESS = ("k", "phi", "p", "sf", "type")


def with_defaults(stimulus):
    """The stimulus arguments with the example's defaults for what they leave out."""
    given = dict(DEFAULTS, **stimulus)
    if not any(name in stimulus for name in TIGHTNESS):
        given["p"] = 80
    return given


def images_per_cycle(hz, refresh_hz):
    """Images in one cycle of phase at `hz`: one per refresh, at least 2."""
    return max(2, round(refresh_hz / hz))


def drift_textures(hz, refresh_hz, **stimulus):
    """The images of one cycle as PsychoPy's ImageStim takes them: float32 (N, H, W) in its
    linear "rgb" range -1 to 1 (2 v - 1 of Kestravel's values v), each image's first row at the
    bottom, as PsychoPy puts an array's first row at the bottom of the texture."""
    count = images_per_cycle(hz, refresh_hz)
    frames = kestravel.frames(count=count, phase_step=360 / count, dtype="float32",
                              **with_defaults(stimulus))
    return (2 * frames - 1)[:, ::-1, :].astype(numpy.float32)


def show(hz, gamma, seconds, fullscreen, **stimulus):
    from psychopy import core, event, monitors, visual  # only here: an optional dependency

    monitor = monitors.Monitor("kestravel-example")
    monitor.setGamma(gamma)  # PsychoPy corrects the gamma; Kestravel's values stay linear
    background = 2 * kestravel.describe(**with_defaults(stimulus))["background"] - 1
    window = visual.Window(fullscr=fullscreen, monitor=monitor, units="pix", color=background,
                           colorSpace="rgb", useFBO=True, bpc=(10, 10, 10), depthBits=0)
    try:
        refresh_hz = window.getActualFrameRate() or 60.0
        textures = drift_textures(hz, refresh_hz, **stimulus)
        count, height, width = textures.shape
        refreshes = max(1, round(refresh_hz / (hz * count)))
        images = [visual.ImageStim(window, image=texture, size=(width, height), units="pix",
                                   colorSpace="rgb", interpolate=False) for texture in textures]
        clock = core.Clock()
        frame = 0
        while clock.getTime() < seconds and not event.getKeys():
            for _ in range(refreshes):
                images[frame % count].draw()
                window.flip()
            frame += 1
    finally:
        window.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hz", type=float, default=1.0, help="cycles of phase per second")
    parser.add_argument("--gamma", type=float, default=2.2, help="the monitor's gamma")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--size", type=int, default=512)
    parser.add_argument("--fullscreen", action="store_true")
    options = parser.parse_args(argv)
    try:
        import psychopy  # noqa: F401
    except ImportError:
        print("psychopy_drift.py: PsychoPy is not installed (pip install psychopy)",
              file=sys.stderr)
        return 1
    show(options.hz, options.gamma, options.seconds, options.fullscreen, size=options.size)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
