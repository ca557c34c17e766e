#!/usr/bin/env bash
# deb_test.sh BUILD_DIR [OCTAVE_DIR]
# Builds the Debian package from BUILD_DIR with CPack into a temporary directory, checks that its
# library dependencies came from dpkg-shlibdeps, and runs lintian on it: any error fails. With
# OCTAVE_DIR (where the Octave interface goes, under /usr), unpacks the package and draws with its
# Octave interface, which must find the package's own library.
set -euo pipefail
build=$1 octave_dir=${2:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the libraries' own packages with their versions.
for library in libc6 libstdc++6 libsleef3 libqt6widgets6 libpng16-16; do
    grep -q "$library (>= " <<<"$depends" || { echo "no versioned $library in Depends" >&2; exit 1; }
done

# Errors fail; warnings and notes are listed for the reader.
lintian --fail-on error --no-tag-display-limit "$deb"
echo "lintian: no errors"

[ -n "$octave_dir" ] || exit 0
dpkg-deb -x "$deb" "$work/root"
interface="$work/root/usr/$octave_dir"
for file in kestravel_spiral.m kestravel_frames.m kestravel_describe.m kestravel_save.m \
            kestravel_parameters.m private/kestravel_mex.mex; do
    [ -f "$interface/$file" ] || { echo "the package has no $octave_dir/$file" >&2; exit 1; }
done
# Stripped, as the package's other binaries.
if readelf -S "$interface/private/kestravel_mex.mex" | grep -q '\.debug_info'; then
    echo "kestravel_mex.mex is not stripped" >&2
    exit 1
fi
cd "$work"
sum=$(env -u LD_LIBRARY_PATH octave-cli --no-init-file --no-history --quiet --eval "
addpath('$interface');
a = kestravel_spiral('size', 32, 'n', 4, 'class', 'uint8');
printf('%d', sum(a(:)));")
echo "Octave in the package draws: sum $sum"
[ "$sum" -gt 0 ]
