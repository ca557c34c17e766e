#!/usr/bin/python3
"""Wall-clock times of kestravel.spiral from Python for each array type that has a goal beside
float32: float64 (at most 1.3x float32, 1024 x 1024) and clipped float32 (at most 1.2x unclipped,
2048 x 2048), S = 4 as by default. Runs the package on PYTHONPATH (a build's `python` folder):

    PYTHONPATH=build/test/python bench/python_types.py --repetitions 5
"""
import argparse
import os
import statistics
import time

import kestravel

CASES = [
    ("float32, 1024", dict(size=1024, dtype="float32")),
    ("float64, 1024", dict(size=1024, dtype="float64")),
    ("float32, 2048, contrast 1", dict(size=2048, dtype="float32")),
    ("float32, 2048, contrast 2, clip", dict(size=2048, contrast=2, clip=True, dtype="float32")),
]


def median_seconds(arguments, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        kestravel.spiral(**arguments)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    repetitions = parser.parse_args().repetitions
    kestravel.spiral(size=64)  # the worker pool and the first touch of the library
    print(f"load average {os.getloadavg()[0]:.1f}; medians of {repetitions}")
    seconds = {}
    for name, arguments in CASES:
        seconds[name] = median_seconds(arguments, repetitions)
        print(f"{name}: {seconds[name]:.3f} s", flush=True)
    print(f"float64 / float32 (1024): {seconds[CASES[1][0]] / seconds[CASES[0][0]]:.2f}")
    print(f"clipped / unclipped (2048): {seconds[CASES[3][0]] / seconds[CASES[2][0]]:.2f}")


if __name__ == "__main__":
    main()
