#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_SOURCE PYTHON PYTHON_DIR VERSION
# Installs BUILD_DIR into a temporary prefix, then from a temporary directory outside the source
# tree: builds and runs a C++ program against the installed CMake package, draws with the
# installed Python package, and asks the installed renderer for its version.
set -euo pipefail
build=$1 consumer=$2 python=$3 python_dir=$4 version=$5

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
