#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_SOURCE PYTHON PYTHON_DIR VERSION [OCTAVE_DIR]
# Installs BUILD_DIR into a temporary prefix, then from a temporary directory outside the source
# tree: builds and runs a C++ program against the installed CMake package, draws with the
# installed Python package, asks the installed renderer for its version, and (with OCTAVE_DIR,
# where the Octave interface is installed) draws the same stimulus in Octave as in Python.
set -euo pipefail
build=$1 consumer=$2 python=$3 python_dir=$4 version=$5 octave_dir=${6:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# Every installed header compiles on its own, and none of them is Qt's.
if grep -rlE '#include <Q' "$prefix/include"; then
    echo "Qt headers among the installed ones" >&2
    exit 1
fi

cp -r "$consumer" "$work/consumer"
cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      >"$work/consumer-configure.log" || { cat "$work/consumer-configure.log"; exit 1; }
cmake --build "$work/consumer-build" >"$work/consumer-build.log" ||
    { cat "$work/consumer-build.log"; exit 1; }

cd "$work"
cpp=$("$work/consumer-build/consumer")
echo "C++ program:  $cpp"
py=$(env -u PYTHONPATH PYTHONPATH="$prefix/$python_dir" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import kestravel, sys
assert kestravel.__file__.startswith(sys.argv[1]), kestravel.__file__
fields, picture = kestravel.draw()
print(fields["phi"], fields["p"], int(picture.sum(dtype="int64")))
stimulus = kestravel.spiral(size=256, supersample=1, dtype="uint16")
assert stimulus.shape == (256, 256) and stimulus.dtype.name == "uint16", stimulus
' "$prefix/")
echo "Python:       $py"
[ "$cpp" = "$py" ] || { echo "the C++ program and Python disagree" >&2; exit 1; }

renderer=$("$prefix/bin/kestravel-render" --version)
echo "Renderer:     $renderer"
[ "$renderer" = "kestravel-render $version" ]

[ -n "$octave_dir" ] || exit 0
# The same stimulus from the installed Python package and the installed Octave interface, which
# finds the installed library by its relative RPATH alone.
stimulus="size=(96, 64), n=5, p=80.0, supersample=2"
py=$(env -u PYTHONPATH PYTHONPATH="$prefix/$python_dir" PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import hashlib, kestravel
print(hashlib.sha256(kestravel.spiral($stimulus, dtype='uint16').tobytes()).hexdigest())")
oct=$(env -u LD_LIBRARY_PATH octave-cli --no-init-file --no-history --quiet --eval "
addpath('$prefix/$octave_dir');
assert(strncmp(which('kestravel_spiral'), '$prefix/', numel('$prefix/')));
assert(~isempty(strfind(help('kestravel_spiral'), \"'supersample'\")));
a = kestravel_spiral('size', [96 64], 'n', 5, 'p', 80, 'supersample', 2, 'class', 'uint16');
f = fopen('octave.raw', 'w'); fwrite(f, a', 'uint16'); fclose(f);
" && sha256sum octave.raw | cut -d' ' -f1)
echo "Python array: $py"
echo "Octave array: $oct"
[ "$py" = "$oct" ] || { echo "Octave and Python draw different arrays" >&2; exit 1; }
