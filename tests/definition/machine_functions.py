#!/usr/bin/python3
"""Fails when the core library could let the machine decide a value of the picture's definition.

The definition's elementary functions are correctly rounded in the library itself
(grating/rounded_math.cpp); the processor's transcendental instructions and the C library's
transcendental functions differ in their last bits between machines, so neither may appear:

- no x87 transcendental instruction in the library's code (objdump -d);
- no call into libm's transcendental functions (the library's undefined dynamic symbols).

    machine_functions.py LIBRARY
"""

import re
import subprocess
import sys

X87 = ("fpatan", "fyl2x", "fyl2xp1", "f2xm1", "fsin", "fcos", "fsincos", "fptan")

STEMS = ("sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "asinh",
         "acosh", "atanh", "exp", "exp2", "exp10", "expm1", "log", "log2", "log10", "log1p",
         "logb", "pow", "cbrt", "erf", "erfc", "lgamma", "tgamma", "sincos", "j0", "j1", "y0",
         "y1")
LIBM = {stem + suffix for stem in STEMS for suffix in ("", "f", "l", "f128")}


def x87_instructions(library):
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", library], check=True,
                             capture_output=True, text=True).stdout
    pattern = re.compile(r"^\s*[0-9a-f]+:\s+(" + "|".join(X87) + r")\b", re.MULTILINE)
    return sorted(set(pattern.findall(listing)))


def libm_calls(library):
    symbols = subprocess.run(["nm", "-D", "--undefined-only", library], check=True,
                             capture_output=True, text=True).stdout
    names = set()
    for line in symbols.splitlines():
        name = line.split()[-1].split("@")[0]
        bare = re.sub(r"^__(.*)_finite$", r"\1", name)
        if bare in LIBM:
            names.add(name)
    return sorted(names)


def main():
    library = sys.argv[1]
    faults = []
    for instruction in x87_instructions(library):
        faults.append(f"x87 instruction {instruction}")
    for name in libm_calls(library):
        faults.append(f"libm function {name}")
    if faults:
        print(f"{library} lets the machine decide values:", *faults, sep="\n  ")
        return 1
    print(f"{library}: no x87 transcendental instruction, no libm transcendental function")
    return 0


if __name__ == "__main__":
    sys.exit(main())
