#!/bin/sh
# Draws docs/profiles.png: the four profiles at the point (top row) and with box anti-aliasing
# (bottom row), then a wedge in a Gaussian envelope, each made by kestravel-render spiral and put
# side by side with ImageMagick's montage. Usage: docs/make-profiles.sh [path/to/kestravel-render]
set -eu
render=${1:-build/dev/render/kestravel-render}
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tight spiral at 2 x 2 samples per pixel: at the point the jumps of the square and the
# sawtooth alias into staircases and moiré well inside the aperture.
common="--size 200 --k 0.05 --n 9 --supersample 2 --aperture 96,4 --fade-centre off --no-sidecar"
set --
for antialias in none box; do
    for profile in sine square triangle sawtooth; do
        "$render" spiral $common --profile "$profile" --antialias "$antialias" \
            -o "$work/$profile-$antialias.png"
        set -- "$@" -label "$profile, $antialias" "$work/$profile-$antialias.png"
    done
    # An upright wedge of 90 degrees with soft edges, in a Gaussian envelope of sigma 60 pixels.
    "$render" spiral $common --profile square --antialias "$antialias" --wedge 90,90,10 \
        --gauss 60 -o "$work/wedge-$antialias.png"
    set -- "$@" -label "wedge 90,90,10 + gauss 60" "$work/wedge-$antialias.png"
done

montage "$@" -tile 5x2 -geometry +4+4 -pointsize 13 -background white -depth 8 \
    -define png:exclude-chunks=date,time -strip "$docs/profiles.png"
echo "$docs/profiles.png"
