#!/usr/bin/env bash
# pip_test.sh SOURCE_DIR BUILD_DIR PYTHON
# Python everywhere: from a copy of the source checkout, `python3 -m build --wheel` (offline, with
# the system's setuptools, wheel and pybind11) makes the wheel; a fresh virtual environment
# installs it; the copy of the checkout is deleted; then the environment's interpreter draws,
# from a directory of its own, the same bytes as the package of the build tree, with the core
# library the wheel carries.
set -euo pipefail
source=$1 build=$2 python=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The checkout's files (tracked, and new ones not ignored), without any build directory.
mkdir "$work/src"
git -C "$source" ls-files -z --cached --others --exclude-standard |
    grep -zv '^build/' | (cd "$source" && xargs -0 tar -cf - --) | tar -xf - -C "$work/src"

(cd "$work/src" && "$python" -m build --wheel --no-isolation --outdir "$work/dist") \
    >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/kestravel-*.whl)
echo "wheel: $(basename "$wheel")"
files=$("$python" -m zipfile -l "$wheel")
grep -q '^kestravel/libkestravel.so.0 ' <<<"$files" ||
    { echo "the wheel carries no libkestravel.so.0" >&2; echo "$files"; exit 1; }

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps --quiet "$wheel"
rm -rf "$work/src" "$work/dist"

stimulus="size=(120, 80), n=5, p=80.0, aperture=(50.0, 4.0), dtype='uint16'"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
venv=$(env -u PYTHONPATH -u LD_LIBRARY_PATH PYTHONDONTWRITEBYTECODE=1 \
       "$work/venv/bin/python" -c "
import hashlib, sys, kestravel
assert kestravel.__file__.startswith(sys.argv[1]), kestravel.__file__
# The core library loaded is the wheel's, beside _core.
maps = open('/proc/self/maps').read()
libraries = {line.split()[-1] for line in maps.splitlines() if 'libkestravel' in line}
assert libraries and all(l.startswith(sys.argv[1]) for l in libraries), libraries
print(hashlib.sha256(kestravel.spiral($stimulus).tobytes()).hexdigest())
" "$work/venv/")
tree=$(env PYTHONPATH="$build/python" PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import hashlib, kestravel
print(hashlib.sha256(kestravel.spiral($stimulus).tobytes()).hexdigest())")
echo "venv:       $venv"
echo "build tree: $tree"
[ "$venv" = "$tree" ]
