"""A contact sheet of spiral stimuli: a phase sweep and a ring-ratio (p) sweep, drawn by the core
and laid out with matplotlib.

    PYTHONPATH=build/dev/python /usr/bin/python3 examples/contact_sheet.py [OUTPUT.png]

Writes docs/python-contact-sheet.png by default.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402

import kestravel  # noqa: E402

SIZE = 128
COMMON = dict(size=SIZE, n=4, a=6.0, aperture=(60, 6), supersample=2)


def main(output: str) -> None:
    # One array of frames for the phase sweep: frame f has phase 45 f.
    phases = kestravel.frames(count=6, phase_step=45, p=70, **COMMON)
    ring_ratios = [30, 50, 70, 80, 90, 95]
    p_sweep = [kestravel.spiral(p=p, **COMMON) for p in ring_ratios]

    figure, axes = plt.subplots(2, 6, figsize=(10.5, 4.2))
    for column, image in enumerate(phases):
        axes[0, column].imshow(image, cmap="gray", vmin=0, vmax=1, interpolation="none")
        axes[0, column].set_title(f"phase {45 * column}°", fontsize=8)
    for column, (p, image) in enumerate(zip(ring_ratios, p_sweep)):
        d = kestravel.describe(p=p, **COMMON)
        axes[1, column].imshow(image, cmap="gray", vmin=0, vmax=1, interpolation="none")
        axes[1, column].set_title(f"p {p}%  φ {d['phi']:.1f}°", fontsize=8)
    for axis in axes.flat:
        axis.set_axis_off()
    figure.suptitle("kestravel: n = 4 arms, a = 6 px, phase sweep at p = 70% (top), "
                    "p sweep (bottom)", fontsize=9)
    figure.tight_layout()
    figure.set_dpi(80)
    figure.canvas.draw()
    # The sheet is grey throughout: kestravel.save writes it as an 8-bit grey PNG, a third of
    # matplotlib's RGBA file.
    rgba = numpy.asarray(figure.canvas.buffer_rgba())
    if (rgba[..., 0] == rgba[..., 1]).all() and (rgba[..., 1] == rgba[..., 2]).all():
        kestravel.save(output, rgba[..., 0], bits=8)
    else:
        figure.savefig(output, dpi=80)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs/python-contact-sheet.png")
