#!/usr/bin/python3
"""Runs the project's raster, the plain long double formulation and a numpy float64 peer side by
side, and prints their medians and the two speed ratios for each phase variant.

    bench/ratio.py [path/to/raster_bench] [--repetitions N]

The goals: the project's raster at least 100 times faster than the plain formulation and at least
2 times faster than the numpy peer. The numpy peer gets the same head start as the raster: the
radius, its logarithm and the angle are computed once, outside the timing, and every draw writes
into preallocated buffers (out=) and ends in a 500 x 500 x 3 picture, like the raster's.
"""
import argparse
import json
import sys

from ratio_common import ROOT, find_program, median_times, np, run_program, table_line

# Name, n, a, k, phase: the window's defaults, and the radial bars of the phi-based draw.
VARIANTS = [
    ("logarithmic", 3, 10.0, 0.1, "log"),
    ("archimedean", 3, 10.0, 0.1, "arch"),
    ("radial", 12, 10.0, 0.1, "radial"),
]


class NumpyPeer:
    """The grating's formula in float64 numpy, tuned: tables once, no allocation per draw."""

    def __init__(self):
        i = np.arange(500, dtype=np.float64) - 250.0
        x = i[np.newaxis, :]  # column i is x
        y = i[:, np.newaxis]  # row j is y
        self.r = np.sqrt(x * x + y * y)
        with np.errstate(divide="ignore", invalid="ignore"):
            ratio = y / x
            theta = np.where(x > 0, np.arctan(ratio), np.arctan(ratio) + np.pi)
        theta = np.where(x == 0, np.where(y > 0, 1.5707963267948966, 4.71238898038469), theta)
        theta[250, 250] = 0.0
        self.theta = np.ascontiguousarray(theta)
        self.log_r = np.log(np.where(self.r == 0, 1.0, self.r))
        self.psi = np.empty((500, 500))
        self.turn = np.empty((500, 500))
        self.grey = np.empty((500, 500), dtype=np.uint8)
        self.picture = np.empty((500, 500, 3), dtype=np.uint8)

    def draw(self, n, a, k, phase):
        psi, turn = self.psi, self.turn
        np.multiply(self.theta, float(n), out=turn)
        if phase == "log":
            np.subtract(self.log_r, np.log(a), out=psi)
            np.multiply(psi, 1.0 / k, out=psi)
            np.add(psi, turn, out=psi)
        elif phase == "arch":
            np.multiply(self.r, 1.0 / a, out=psi)
            np.add(psi, turn, out=psi)
        else:
            psi, turn = turn, psi
        np.sin(psi, out=psi)
        np.add(psi, 1.0, out=psi)
        np.multiply(psi, 127.5, out=psi)
        np.rint(psi, out=psi)
        np.copyto(self.grey, psi, casting="unsafe")
        self.grey[250, 250] = 0
        np.copyto(self.picture, self.grey[:, :, np.newaxis])
        return self.grey


def check_peer(peer):
    """The peer draws the same gratings: the known greys of the window's defaults."""
    pixels = [(0, 0), (375, 125), (100, 400), (250, 0), (0, 250)]
    expected = {"log": [88, 248, 117, 219, 38], "arch": [126, 176, 127, 254, 144]}
    for phase, greys in expected.items():
        picture = peer.draw(3, 10.0, 0.1, phase)
        got = [int(picture[y, x]) for x, y in pixels]
        if got != greys:
            sys.exit(f"numpy peer draws {got} for {phase}, expected {greys}")


def time_numpy(peer, variant, repetitions, calls=20):
    _, n, a, k, phase = variant
    peer.draw(n, a, k, phase)
    return median_times(lambda: peer.draw(n, a, k, phase), repetitions, calls)[0]


def run_bench(binary, repetitions):
    out = run_program(
        [binary, "--benchmark_filter=^(raster|plain|draw_k_based)/",
         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_min_time=0.2", "--benchmark_format=json"])
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            medians[b["run_name"].removesuffix("/real_time")] = b["real_time"] * scale
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bench", nargs="?", help="path to raster_bench")
    parser.add_argument("--repetitions", type=int, default=10)
    args = parser.parse_args()

    binary = find_program(args.bench, "raster_bench",
                          ("build-speed", "build/release", "build/test", "build"))
    peer = NumpyPeer()
    check_peer(peer)
    numpy_medians = {v[0]: time_numpy(peer, v, args.repetitions) for v in VARIANTS}
    medians = run_bench(binary, args.repetitions)

    def ms(seconds):
        return f"{seconds * 1e3:9.3f} ms"

    print(f"raster medians of {args.repetitions} repetitions ({binary.relative_to(ROOT) if binary.is_relative_to(ROOT) else binary}, numpy {np.__version__})")
    widths = (12, 12, 12, 13, 13)
    print(table_line("variant", 12, ("raster", "plain", "numpy", "plain/raster", "numpy/raster"),
                     widths))
    met = True
    for name, *_ in VARIANTS:
        raster, plain, peer_time = medians[f"raster/{name}"], medians[f"plain/{name}"], numpy_medians[name]
        vs_plain, vs_numpy = plain / raster, peer_time / raster
        ok = vs_plain >= 100 and vs_numpy >= 2
        met &= ok
        print(table_line(name, 12, (ms(raster), ms(plain), ms(peer_time), f"{vs_plain:.1f}x",
                                    f"{vs_numpy:.1f}x"),
                         widths, f"  {'goals met' if ok else 'GOAL MISSED'}"))
    for name in ("logarithmic", "archimedean"):
        key = f"draw_k_based/{name}"
        if key in medians:
            print(f"whole k-based draw, {name}: {ms(medians[key]).strip()}")
    print("both goals met for every variant" if met else "a goal was missed")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
