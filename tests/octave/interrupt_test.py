"""Ctrl-C stops a long Octave call within moments: SIGINT reaches octave-cli while
kestravel_frames draws many small frames, kestravel_spiral one large one or kestravel_save
encodes a large image; each stops at its next row, and the save leaves no file.

    interrupt_test.py OCTAVE_DIR

Each call would draw for many seconds; the test sends SIGINT a second after it starts and wants
octave-cli to have ended within GRACE, without reaching the statement after the call.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

# (what is made before the clock starts, the call)
CALLS = [
    # 100000 frames of 32 x 32 at S = 16 in doubles: minutes of drawing.
    ("", "kestravel_frames(100000, 1, 'size', 32, 'supersample', 16, 'class', 'double')"),
    # One frame of 4096 x 4096 at S = 16: ten seconds and more of drawing.
    ("", "kestravel_spiral('size', 4096, 'supersample', 16, 'class', 'single')"),
    # 12000 x 12000 values of noise as a PNG: seconds of encoding. The noise repeats every 1000
    # rows, further apart than deflate looks back, and is made small.
    ("img = repmat(uint8(randi(255, 1000, 12000)), 12, 1);", "kestravel_save(FILE, img)"),
]
# A row of samples takes milliseconds; octave-cli stopped within 0.2 s of the signal on two
# cores under a load of 8. The rest is room for the interpreter's exit on a busy machine.
GRACE = 2.0


def interrupted(octave_dir, setup, call, folder):
    file = os.path.join(folder, "big.png")
    script = (f"{setup} printf('drawing\\n'); fflush(stdout); "
              f"a = {call.replace('FILE', repr(file))}; printf('finished\\n');")
    process = subprocess.Popen(
        ["octave-cli", "--no-init-file", "--no-history", "--quiet", "--path", octave_dir,
         "--eval", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        first = process.stdout.readline()
        if first.strip() != "drawing":
            print(f"{call}: octave-cli began with {first!r}")
            return False
        time.sleep(1.0)
        process.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            rest, _ = process.communicate(timeout=GRACE)
        except subprocess.TimeoutExpired:
            print(f"{call}: still drawing {GRACE} s after Ctrl-C")
            return False
        took = time.monotonic() - sent
        if "finished" in rest:
            print(f"{call}: ran to the end")
            return False
        if os.listdir(folder):
            print(f"{call}: left {os.listdir(folder)}")
            return False
        print(f"{call}: stopped {took:.2f} s after Ctrl-C (exit status {process.returncode})")
        return True
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    octave_dir = sys.argv[1]
    results = []
    for setup, call in CALLS:
        with tempfile.TemporaryDirectory() as folder:
            results.append(interrupted(octave_dir, setup, call, folder))
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
