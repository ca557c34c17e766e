#!/usr/bin/python3
"""Draws one 2048 x 2048 logarithmic spiral with S = 4 supersampling, an aperture and the centre
fade, 16 bits, with the project's raster and with a tuned numpy float64 implementation of the same
model, side by side in one run; checks that the pixels are the same and prints a table.

    bench/spiral_ratio.py [path/to/spiral_draw] [--renderer path/to/kestravel-render]
                          [--repetitions N] [--size N] [--supersample S]

Also the whole job as a user runs it (kestravel-render spiral ... -o FILE.pgm: the writer draws,
encodes, hashes and commits the file, the process included), whose file must hold the raster's
values. The goals: the raster at least 10 times faster than numpy; the whole job at most 1.3 times
the raster alone and at least 12 times faster than numpy; and the same spiral with the square
profile (box anti-aliasing, the default), drawn by the raster and as a job in the same run, at
most 1.5 times the sine's time. The numpy peer is tuned as far as numpy
allows: the sample coordinates (and their squares) are computed once outside the timing; each draw
works band by band (bounded memory) in preallocated buffers with out=; window terms are computed
only in bands that reach a transition. It runs on one core, as numpy does; the raster uses all.
"""
import argparse
import json
import os
import pathlib
import resource
import statistics
import sys
import time
import tempfile

from ratio_common import find_program, load_average_line, median_times, np, run_program, table_line

# The drawn stimulus: the model's defaults (n = 3, a = 10, k = 0.1, m = 0.5, c = 1, b = m,
# centre fade at f_max = 0.475 with a 3-pixel edge) and an aperture.
N, A, K, MEAN, CONTRAST, F_MAX, FADE_EDGE = 3, 10.0, 0.1, 0.5, 1.0, 0.475, 3.0
APERTURE_RADIUS, APERTURE_EDGE = 1000.0, 20.0


class NumpySpiral:
    """The model in float64 numpy, band by band into preallocated buffers."""

    def __init__(self, size, supersample, band_rows=16):
        s = supersample
        self.size, self.s, self.band_rows = size, s, band_rows
        centre = size // 2
        offsets = (np.arange(s) + 0.5) / s - 0.5
        # Sample columns in pixel order: pixel i's samples are columns i*S .. i*S + S - 1.
        coords = (np.arange(size, dtype=np.float64)[:, None] - centre + offsets[None, :]).reshape(-1)
        self.x = coords[None, :]
        self.x2 = self.x * self.x
        self.y_all = coords
        self.alias_radius = np.sqrt(1 / K**2 + N**2) / (2 * np.pi * F_MAX)
        shape = (band_rows * s, size * s)
        self.r = np.empty(shape)
        self.t = np.empty(shape)
        self.psi = np.empty(shape)
        self.w = np.empty(shape)
        self.pixels = np.empty((band_rows, size))

    def window(self, start, scale, out):
        """(1 + cos t) / 2 with t = (r - start) * scale clipped to [0, pi]."""
        np.subtract(self.r, start, out=self.t)
        np.multiply(self.t, scale, out=self.t)
        np.clip(self.t, 0.0, np.pi, out=self.t)
        np.cos(self.t, out=self.t)
        np.add(self.t, 1.0, out=self.t)
        np.multiply(self.t, 0.5, out=self.t)
        if out is None:
            return self.t
        np.multiply(out, self.t, out=out)
        return out

    def draw(self, out):
        s, size, rows = self.s, self.size, self.band_rows
        r, psi, w = self.r, self.psi, self.w
        log_a, inv_k = np.log(A), 1.0 / K
        fade_end = self.alias_radius + FADE_EDGE
        for first in range(0, size, rows):
            y = self.y_all[first * s:(first + rows) * s, None]
            np.multiply(y, y, out=psi[:, :1])
            np.add(psi[:, :1], self.x2, out=r)
            np.sqrt(r, out=r)
            np.arctan2(y, self.x, out=psi)  # differs from theta by 2 pi below the axis: n is whole
            np.multiply(psi, float(N), out=psi)
            np.log(r, out=w)
            np.subtract(w, log_a, out=w)
            np.multiply(w, inv_k, out=w)
            np.add(psi, w, out=psi)
            np.sin(psi, out=psi)
            np.multiply(psi, MEAN * CONTRAST, out=psi)
            np.add(psi, MEAN, out=psi)  # L
            np.copyto(psi, 0.0, where=(r == 0))
            # Windows only where a band reaches a transition; v = b + w (L - b).
            r_low, r_high = np.abs(y).min(), np.hypot(np.abs(y).max(), np.abs(self.x).max())
            windowed = False
            w.fill(1.0)
            if r_high > APERTURE_RADIUS - APERTURE_EDGE:
                self.window(APERTURE_RADIUS - APERTURE_EDGE, np.pi / APERTURE_EDGE, w)
                windowed = True
            if r_low < fade_end:
                self.window(fade_end, -np.pi / FADE_EDGE, w)
                windowed = True
            if windowed:
                np.subtract(psi, MEAN, out=psi)
                np.multiply(psi, w, out=psi)
                np.add(psi, MEAN, out=psi)
            # The mean of each pixel's S x S samples, scaled and rounded.
            np.sum(psi.reshape(rows, s, size, s), axis=(1, 3), out=self.pixels)
            np.multiply(self.pixels, 65535.0 / (s * s), out=self.pixels)
            np.rint(self.pixels, out=self.pixels)
            np.copyto(out[first:first + rows], self.pixels, casting="unsafe")
        return out


def child_times(action, repetitions):
    """The medians of the real and the CPU seconds (user + system of the finished children) of
    one call of action."""
    real, cpu = [], []
    for _ in range(repetitions):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        action()
        real.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return statistics.median(real), statistics.median(cpu)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary", nargs="?", help="path to spiral_draw")
    parser.add_argument("--renderer", help="path to kestravel-render (default: beside spiral_draw)")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--supersample", type=int, default=4)
    args = parser.parse_args()
    size, s = args.size, args.supersample

    binary = find_program(args.binary, "spiral_draw",
                          ("build/bench", "build/release", "build/dev", "build/test", "build"))
    with tempfile.TemporaryDirectory() as folder:
        raw = pathlib.Path(folder) / "raster.u16"
        report = json.loads(run_program([binary, size, s, APERTURE_RADIUS, APERTURE_EDGE,
                                          args.repetitions, raw]))
        ours = np.fromfile(raw, dtype=np.uint16).reshape(size, size)

        # The whole job as a user runs it: the writer draws, encodes, hashes and commits a PGM.
        renderer = pathlib.Path(args.renderer) if args.renderer else \
            binary.parent.parent / "render" / "kestravel-render"
        pgm = pathlib.Path(folder) / "job.pgm"
        job = [str(renderer), "spiral", "--size", str(size), "--supersample", str(s), "--bits",
               "16", "--aperture", f"{APERTURE_RADIUS:g},{APERTURE_EDGE:g}", "--no-sidecar",
               "-o", str(pgm)]
        job_time, job_cpu = child_times(lambda: run_program(job), args.repetitions)
        data = pgm.read_bytes()
        header = b"P5\n%d %d\n65535\n" % (size, size)
        assert data.startswith(header), data[:20]
        job_values = np.frombuffer(data, ">u2", offset=len(header)).reshape(size, size)
        job_differs = int((job_values != ours).sum())

        # The square profile, raster and job, the same way.
        square_raw = pathlib.Path(folder) / "square.u16"
        square = json.loads(run_program([binary, size, s, APERTURE_RADIUS, APERTURE_EDGE,
                                          args.repetitions, square_raw, "square"]))
        square_values = np.fromfile(square_raw, dtype=np.uint16).reshape(size, size)
        square_job_time, square_job_cpu = child_times(
            lambda: run_program(job[:-2] + ["--profile", "square", "-o", str(pgm)]),
            args.repetitions)
        square_job = np.frombuffer(pgm.read_bytes(), ">u2", offset=len(header)).reshape(size, size)
        square_differs = int((square_job != square_values).sum())

    peer = NumpySpiral(size, s)
    theirs = np.empty((size, size), dtype=np.uint16)
    numpy_time, numpy_cpu = median_times(lambda: peer.draw(theirs), args.repetitions)

    differ = ours != theirs
    count = int(differ.sum())
    largest = int(np.abs(ours.astype(np.int32) - theirs.astype(np.int32)).max())
    raster_time = report["median_s"]
    ratio = numpy_time / raster_time
    print(f"{size} x {size}, S = {s}, logarithmic n = {N} a = {A} k = {K}, aperture "
          f"{APERTURE_RADIUS:g}/{APERTURE_EDGE:g}, centre fade from r = {report['alias_radius']:.4f}, "
          f"16 bits; medians of {args.repetitions} (numpy {np.__version__}, kernel {report['kernel']})")
    widths = (11, 11, 11)
    print(table_line("", 8, ("real time", "CPU time", "Msamples/s"), widths))
    samples = size * size * s * s / 1e6
    for name, real, cpu, note in (
            ("raster", raster_time, report["cpu_s"],
             f"   ({report['recomputed']} pixels from the plain code)"),
            ("job", job_time, job_cpu, "   (kestravel-render spiral to .pgm, process included)"),
            ("numpy", numpy_time, numpy_cpu, ""),
            ("square", square["median_s"], square["cpu_s"],
             f"   (raster, --profile square; {square['recomputed']} pixels from the plain code)"),
            ("sq. job", square_job_time, square_job_cpu, "   (the job with --profile square)")):
        print(table_line(name, 8, (f"{real * 1e3:.1f} ms", f"{cpu * 1e3:.1f} ms",
                                   f"{samples / real:.1f}"), widths, note))
    print(f"numpy / raster, real time: {ratio:.1f}x  "
          f"({'goal met' if ratio >= 10 else 'GOAL MISSED'}: 10x)")
    print(f"numpy / raster, CPU time:  {numpy_cpu / report['cpu_s']:.1f}x  "
          f"(the raster's CPU time is summed over its {os.cpu_count()} threads)")
    job_ratio = job_time / raster_time
    print(f"job / raster, real time:   {job_ratio:.2f}x  "
          f"({'goal met' if job_ratio <= 1.3 else 'GOAL MISSED'}: at most 1.3x)")
    print(f"numpy / job, real time:    {numpy_time / job_time:.1f}x  "
          f"({'goal met' if numpy_time / job_time >= 12 else 'GOAL MISSED'}: at least 12x)")
    square_ratio = square["median_s"] / raster_time
    square_job_ratio = square_job_time / job_time
    print(f"square / sine, raster:     {square_ratio:.2f}x real, "
          f"{square['cpu_s'] / report['cpu_s']:.2f}x CPU  "
          f"({'goal met' if square_ratio <= 1.5 else 'GOAL MISSED'}: at most 1.5x)")
    print(f"square / sine, job:        {square_job_ratio:.2f}x real, "
          f"{square_job_cpu / job_cpu:.2f}x CPU  "
          f"({'goal met' if square_job_ratio <= 1.5 else 'GOAL MISSED'}: at most 1.5x)")
    print(load_average_line())
    print(f"pixels of the square job's file differing from the square raster's: {square_differs}")
    print(f"pixels of the job's file differing from the raster's: {job_differs}")
    print(f"pixels differing from numpy: {count} of {size * size} (largest difference {largest})")
    met = ratio >= 10 and job_ratio <= 1.3 and numpy_time / job_time >= 12 and job_differs == 0
    met = met and square_ratio <= 1.5 and square_job_ratio <= 1.5 and square_differs == 0
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
