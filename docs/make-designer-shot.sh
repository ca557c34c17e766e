#!/usr/bin/env bash
# Draws docs/designer.png: the designer in a private X server with a record the renderer wrote
# (an annulus in an aperture, a wedge, a Gaussian envelope, in degrees), the preview fitted, the
# cursor on the picture. Usage:
#   docs/make-designer-shot.sh [path/to/kestravel] [path/to/kestravel-render]
set -euo pipefail
program=$(realpath "${1:-build/dev/app/kestravel}")
render=$(realpath "${2:-build/dev/render/kestravel-render}")
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../tests/xvfb_server.sh"
start_xvfb "$work" 1400x950x24 || exit 1
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Kestravel"
printf '[General]\nzoom=0\n' >"$XDG_CONFIG_HOME/Kestravel/Kestravel Designer.conf"

cd "$work"
"$render" spiral --size 10x8deg --ppd 48 --n 5 --p 60 --aperture 3.8,0.3deg --inner 0.6,0.2deg \
    --wedge 90,300,20 --gauss 2.5deg -o stimulus.png >/dev/null
"$program" --designer "$work/stimulus.png.json" >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name 'Kestravel Designer' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the designer did not open"; cat "$work/app.log"; exit 1; }
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1400 950
sleep 2
# The cursor on the picture, right of the centre, for the readout and the profile.
xdotool mousemove 1010 330
sleep 1
import -window root "$work/shot.png"
convert "$work/shot.png" -depth 8 -define png:exclude-chunks=date,time -strip "$docs/designer.png"
echo "$docs/designer.png"
