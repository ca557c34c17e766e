#!/usr/bin/python3
"""Draws docs/time.png: frames of a drifting spiral at 30 frames a second with a 0.25 s ramp, and
the contrast of every frame over time, as the records of kestravel-render give it, for the ramp
alone, a sine counterphase and a square one. Every frame and number comes from the program.
Usage: docs/make-time-figure.py [path/to/kestravel-render]"""
import json
import os
import subprocess
import sys
import tempfile

import matplotlib
import numpy

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

RENDER = sys.argv[1] if len(sys.argv) > 1 else "build/dev/render/kestravel-render"
CLOCK = ["--fps", "30", "--duration", "1", "--ramp", "0.25"]
SHOWN = [0, 2, 4, 8, 12, 16]


def run(work, name, extra):
    out = os.path.join(work, name)
    subprocess.run([RENDER, "spiral", "--size", "161", "--n", "0", "--k", "0.12",
                    "--aperture", "78,8", "--supersample", "2", "-o", out] + CLOCK + extra,
                   check=True, capture_output=True)
    with open(out + ".json") as record:
        return out, json.load(record)["frames"]


def main():
    with tempfile.TemporaryDirectory() as work:
        stack, drift = run(work, "drift.npy", ["--drift", "2"])
        images = numpy.load(stack)
        _, sine = run(work, "sine.npy", ["--counterphase", "3"])
        _, square = run(work, "square.npy", ["--counterphase", "3,square"])
    figure = plt.figure(figsize=(11, 6.2))
    grid = figure.add_gridspec(2, len(SHOWN), height_ratios=[1, 1.3])
    for column, f in enumerate(SHOWN):
        axes = figure.add_subplot(grid[0, column])
        axes.imshow(images[f], cmap="gray", vmin=0, vmax=1)
        axes.set_title(f"frame {f}, t = {drift[f]['time']:.3f} s\nphase {drift[f]['phase']:g}°",
                       fontsize=9)
        axes.axis("off")
    plot = figure.add_subplot(grid[1, :])
    for frames, label, style in ((drift, "--ramp 0.25 (with --drift 2)", "o-"),
                                 (sine, "--counterphase 3 --ramp 0.25", "s-"),
                                 (square, "--counterphase 3,square --ramp 0.25", "^-")):
        plot.plot([f["time"] for f in frames], [f["contrast"] for f in frames], style,
                  markersize=3, label=label)
    plot.axhline(0, color="k", linewidth=0.5)
    plot.set_xlabel("t = f / fps (s)")
    plot.set_ylabel("contrast of the frame")
    plot.legend(fontsize=9, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=3)
    figure.suptitle("kestravel-render spiral --n 0 --k 0.12 --fps 30 --duration 1: a positive "
                    "drift moves the rings inward")
    figure.tight_layout()
    figure.savefig("docs/time.png", dpi=90)


if __name__ == "__main__":
    main()
