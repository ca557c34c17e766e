"""Ctrl-C stops a long Octave call within moments: SIGINT reaches octave-cli while
kestravel_frames draws many small frames or kestravel_spiral one large one; either stops at its
next row.

    interrupt_test.py OCTAVE_DIR

Each call would draw for many seconds; the test sends SIGINT a second after it starts and wants
octave-cli to have ended within GRACE, without reaching the statement after the call.
"""

import signal
import subprocess
import sys
import time

CALLS = [
    # 100000 frames of 32 x 32 at S = 16 in doubles: minutes of drawing.
    "kestravel_frames(100000, 1, 'size', 32, 'supersample', 16, 'class', 'double')",
    # One frame of 4096 x 4096 at S = 16: ten seconds and more of drawing.
    "kestravel_spiral('size', 4096, 'supersample', 16, 'class', 'single')",
]
# A row of samples takes milliseconds; octave-cli stopped within 0.2 s of the signal on two
# cores under a load of 8. The rest is room for the interpreter's exit on a busy machine.
GRACE = 2.0


def interrupted(octave_dir, call):
    script = f"printf('drawing\\n'); fflush(stdout); a = {call}; printf('finished\\n');"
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
        print(f"{call}: stopped {took:.2f} s after Ctrl-C (exit status {process.returncode})")
        return True
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    octave_dir = sys.argv[1]
    results = [interrupted(octave_dir, call) for call in CALLS]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
