#!/usr/bin/python3
"""Draws docs/calibration.png: the mean luminance asked for against the one a file gives, for
8-bit uniform fields on a display of gamma 2.2 from 0.5 to 100 cd/m2, with the nearest level,
Bayer dithering, noise dithering and pseudo-grey (RGB, nearest colour). Each field is drawn by
kestravel-render spiral; its achieved mean luminance is the record's. Usage: docs/make-calibration.py [path/to/kestravel-render]"""
import json
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

RENDER = sys.argv[1] if len(sys.argv) > 1 else "build/dev/render/kestravel-render"
GAMMA = "2.2,0.5,100"
RULES = [("nearest level", []), ("ordered dither", ["--dither", "ordered"]),
         ("noise dither", ["--dither", "noise,1"]), ("pseudo-grey", ["--pseudogray"])]


def achieved(work, mean, dither):
    out = os.path.join(work, "u.png")
    subprocess.run([RENDER, "spiral", "--size", "64", "--contrast", "0", "--mean", repr(mean),
                    "--gamma", GAMMA, "-o", out] + dither, check=True, capture_output=True)
    with open(out + ".json") as record:
        return json.load(record)["frames"][0]["mean_luminance"]


def main():
    means = [0.02 + 0.03 * i / 150 for i in range(151)]
    requested = [0.5 + m * 99.5 for m in means]
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.5))
    with tempfile.TemporaryDirectory() as work:
        for name, dither in RULES:
            got = [achieved(work, m, dither) for m in means]
            steps = "--dither" not in dither
            axes[0].plot(requested, got, label=name, drawstyle="steps-mid" if steps else None)
            axes[1].plot(requested, [g - r for g, r in zip(got, requested)], label=name)
    axes[0].plot(requested, requested, "k:", label="asked for", linewidth=1)
    axes[0].set(xlabel="luminance asked for (cd/m²)", ylabel="mean luminance of the file (cd/m²)",
                title="8 bits, gamma 2.2, 0.5 to 100 cd/m²")
    axes[1].set(xlabel="luminance asked for (cd/m²)", ylabel="achieved − asked (cd/m²)",
                title="error of the mean over a 64 × 64 field")
    for axis in axes:
        axis.legend()
        axis.grid(alpha=0.3)
    figure.tight_layout()
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "calibration.png")
    figure.savefig(target, dpi=90, metadata={"Software": None})
    print(target)


main()
