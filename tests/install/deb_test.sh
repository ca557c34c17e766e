#!/usr/bin/env bash
# deb_test.sh BUILD_DIR
# Builds the Debian package from BUILD_DIR with CPack into a temporary directory, checks that its
# library dependencies came from dpkg-shlibdeps, and runs lintian on it: any error fails.
set -euo pipefail
build=$1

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
