#!/usr/bin/env bash
# The designer as a person runs it, in a private X server: `kestravel --designer RECORD` opens a
# record the renderer wrote; Ctrl+Z undoes the opening, Ctrl+Shift+Z redoes it, Ctrl+S saves the
# stimulus again (the same bytes as the renderer's); a value typed into a field is saved as the
# renderer draws it; a refused value is shown in red and saves nothing; the cursor moved over the
# picture changes the readout; and the window closes with exit code 0.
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
mkdir -p "$XDG_CONFIG_HOME/Kestravel"
printf '[General]\nzoom=0\n' >"$XDG_CONFIG_HOME/Kestravel/Kestravel Designer.conf"

cd "$work"
"$renderer" spiral --size 200x150 --p 60 --aperture 70,8 --phase 30 -o drawn.png >/dev/null
cp drawn.png renderer.png
"$renderer" spiral --size 200x150 --p 60 --aperture 70,8 --phase 45 -o typed.png >/dev/null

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
# A known place for the fields: the window at the screen's corner, at the screen's size.
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1400 950 || true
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

# The form's rows, from the top of the window: phase and contrast (the rows of the table's order).
phase_at="190 289"
contrast_at="190 354"
# With SHOTS=DIR, the screenshots are kept there to look at.
shot() {
    import -window root "$work/$1.png"
    if [ -n "${SHOTS:-}" ]; then cp "$work/$1.png" "$SHOTS/"; fi
}
# Pixels of the refusals' red (#c00000) in the form's column.
red_pixels() {
    convert "$work/$1.png" -crop 470x880+0+20 +repage -fuzz 12% -fill black +opaque '#c00000' \
        -fill white -opaque '#c00000' -format '%[fx:round(mean*w*h)]' info:
}
type_into() { # x y text: the field's text replaced by typed keys, then Tab
    xdotool mousemove --sync $1 $2 click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 50 "$3"
    xdotool key Tab
    sleep 1
}

type_into $phase_at 45
rm drawn.png
keys ctrl+s
for _ in $(seq 50); do [ -s drawn.png ] && break; sleep 0.1; done
[ -s drawn.png ] || { echo "Ctrl+S after typing wrote no file"; cat "$work/app.log"; exit 1; }
cmp drawn.png typed.png || { echo "the typed phase was not saved as the renderer draws it"; exit 1; }
echo "phase typed as 45: saved as the renderer's --phase 45"

shot valid
[ "$(red_pixels valid)" -eq 0 ] || { echo "red shown with every value valid"; exit 1; }
type_into $contrast_at 7
shot refused
red=$(red_pixels refused)
[ "$red" -gt 20 ] || { echo "contrast 7: no refusal shown ($red red pixels)"; exit 1; }
rm drawn.png
keys ctrl+s
sleep 1
[ ! -e drawn.png ] || { echo "a refused form was saved"; exit 1; }
echo "contrast typed as 7: refused in red ($red pixels), nothing saved"
keys ctrl+z

# The cursor over the picture: the readout below it follows.
readout() { convert "$work/$1.png" -crop 880x60+510+720 +repage "$work/$1-readout.png"; }
xdotool mousemove --sync 1010 330
sleep 1
shot here
xdotool mousemove --sync 1110 420
sleep 1
shot there
readout here
readout there
differ=$(compare -metric AE "$work/here-readout.png" "$work/there-readout.png" null: 2>&1 || true)
[ "${differ%% *}" -gt 0 ] 2>/dev/null || { echo "the readout did not follow the cursor"; exit 1; }
echo "the cursor moved over the picture: the readout changed ($differ pixels)"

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
