#!/bin/sh
# Draws docs/spiral-examples.png: four 256 x 256 stimuli made by kestravel-render spiral, side by
# side (ImageMagick's montage). Usage: docs/make-examples.sh [path/to/kestravel-render]
set -eu
render=${1:-build/dev/render/kestravel-render}
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

common="--size 256 --no-sidecar"
# 1. The default logarithmic spiral (k 0.1) in a soft circular aperture.
"$render" spiral $common --k 0.1 --aperture 120,16 -o "$work/1.png"
# 2. Pitch angle 30 degrees, phase 90, five arms.
"$render" spiral $common --n 5 --phi 30 --phase 90 -o "$work/2.png"
# 3. Archimedean, two arms, lower contrast on a grey mean, in an aperture.
"$render" spiral $common --type archimedes --n 2 --a 4 --contrast 0.6 --aperture 124,8 -o "$work/3.png"
# 4. An annulus: ring ratio 40 %, between radii 40 and 120.
"$render" spiral $common --p 40 --n 4 --inner 40,8 --aperture 120,8 -o "$work/4.png"

montage "$work/1.png" "$work/2.png" "$work/3.png" "$work/4.png" -tile 4x1 -geometry +4+4 \
    -background white -depth 8 -define png:exclude-chunks=date,time -strip \
    "$docs/spiral-examples.png"
echo "$docs/spiral-examples.png"
