"""Shared fixtures: the renderer built beside the package, run as a script would run it."""

import json
import os
import subprocess
import threading

import numpy
import pytest

BMP_HEADER = 54
SIDE = 500


def read_bmp_grey(path):
    """The grey levels of a 500 x 500 24-bit BMP as written by the core, top row first."""
    data = open(path, "rb").read()
    assert len(data) == BMP_HEADER + SIDE * SIDE * 3
    pixels = numpy.frombuffer(data, numpy.uint8, offset=BMP_HEADER).reshape(SIDE, SIDE, 3)
    assert (pixels[:, :, 0] == pixels[:, :, 1]).all() and (pixels[:, :, 1] == pixels[:, :, 2]).all()
    return pixels[::-1, :, 0]  # bottom-up rows


@pytest.fixture
def render(tmp_path):
    """Runs kestravel-render on one job; returns (its JSON line as a dict, grey array or None)."""
    program = os.environ.get("KESTRAVEL_RENDER")
    if not program:
        pytest.skip("kestravel-render is not built")

    def run(draw, type, **fields):
        output = tmp_path / "picture.bmp"
        if output.exists():
            output.unlink()
        args = [program, "--draw", draw, "--type", type, "-o", str(output)]
        args += [f"--{name}={text}" for name, text in fields.items()]
        done = subprocess.run(args, capture_output=True, check=False)
        line = json.loads(done.stdout.decode("utf-8"))
        return line, read_bmp_grey(output) if output.exists() else None

    return run


@pytest.fixture
def in_threads():
    """Runs work(index) for index 0 to count - 1, each in its own thread, all released at once;
    returns {index: what work returned}."""

    def run(count, work):
        results = {}
        start = threading.Barrier(count)

        def worker(index):
            start.wait()
            results[index] = work(index)

        threads = [threading.Thread(target=worker, args=(i,)) for i in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return results

    return run
