#!/usr/bin/env bash
# The designer as a person runs it, in a private X server: `kestravel --designer RECORD` opens a
# record the renderer wrote; Ctrl+Z undoes the opening, Ctrl+Shift+Z redoes it, Ctrl+S saves the
# stimulus again (the same bytes as the renderer's), and the window closes with exit code 0.
#   designer_in_xvfb.sh PATH/TO/kestravel PATH/TO/kestravel-render
set -euo pipefail
program=$1
renderer=$2
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../xvfb_server.sh"
start_xvfb "$work" 1400x950x24 || exit 1
export XDG_CONFIG_HOME="$work/config"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/../app/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

cd "$work"
"$renderer" spiral --size 200x150 --p 60 --aperture 70,8 --phase 30 -o drawn.png >/dev/null
cp drawn.png renderer.png

"$program" --designer "$work/drawn.png.json" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 300); do
    window=$(xdotool search --name 'drawn.png.json - Kestravel Designer' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the designer did not open the record"; cat "$work/app.log"; exit 1; }
sleep 1
xdotool windowfocus --sync "$window" || true
sleep 0.3
rm drawn.png
keys() { xdotool key --window "$window" "$@"; sleep 0.5; }
keys ctrl+z
keys ctrl+shift+z
keys ctrl+s
for _ in $(seq 50); do [ -s drawn.png ] && break; sleep 0.1; done
[ -s drawn.png ] || { echo "Ctrl+S wrote no file"; cat "$work/app.log"; exit 1; }
cmp drawn.png renderer.png || { echo "the designer's save differs from the renderer's file"; exit 1; }
echo "Ctrl+Z, Ctrl+Shift+Z and Ctrl+S: the record's stimulus saved again, the same bytes"

# The window may be gone before the key's release reaches it.
xdotool key --window "$window" ctrl+q 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "Ctrl+Q did not close the designer"; exit 1; fi
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
echo "exit code $status"
[ "$status" -eq 0 ] || { echo "program output:"; cat "$work/app.log"; }
[ "$status" -eq 0 ]
