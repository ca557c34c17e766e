"""What the speed comparison scripts share (bench/ratio.py, bench/spiral_ratio.py): numpy without
the OpenBLAS settings that slow it down, the benchmark programs found and run, the timing loop,
the load average and the lines of their tables."""
import os
import pathlib
import statistics
import subprocess
import sys
import time

# OpenBLAS settings some machines carry slow numpy down; they must be gone before the import.
for _name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
    os.environ.pop(_name, None)

import numpy as np  # noqa: E402,F401  (after the environment is cleaned; the scripts use it)

ROOT = pathlib.Path(__file__).resolve().parent.parent


def find_program(given, name, builds):
    """The program at the given path, or bench/<name> in the first of the build folders that has
    it."""
    if given:
        return pathlib.Path(given)
    for build in builds:
        candidate = ROOT / build / "bench" / name
        if candidate.exists():
            return candidate
    sys.exit(f"{name} not found: build it (target {name}) or pass its path")


def run_program(args):
    """A program's standard output; it runs without any OPENBLAS_ setting."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("OPENBLAS_")}
    return subprocess.run([str(arg) for arg in args], check=True, capture_output=True, text=True,
                          env=env).stdout


def median_times(action, repetitions, calls=1):
    """The medians of the real and the CPU seconds of one call of action, over repetitions of
    calls calls each."""
    real, cpu = [], []
    for _ in range(repetitions):
        start, cpu_start = time.perf_counter(), time.process_time()
        for _ in range(calls):
            action()
        real.append((time.perf_counter() - start) / calls)
        cpu.append((time.process_time() - cpu_start) / calls)
    return statistics.median(real), statistics.median(cpu)


def load_average_line():
    return f"load average while running: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"


def table_line(first, first_width, cells, widths, note=""):
    """A table's line: the first column on the left, the other cells right-aligned in their
    widths, one space apart, then the note."""
    line = f"{first:<{first_width}}"
    for cell, width in zip(cells, widths):
        line += f" {cell:>{width}}"
    return line + note
