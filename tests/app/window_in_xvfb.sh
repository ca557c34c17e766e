#!/usr/bin/env bash
# Starts the real program in a private X server, checks the picture on screen pixel by pixel
# against the core and that Alt alone lights the menu title and Escape puts it out, then closes
# the window with Alt+C and checks the exit code.
#   window_in_xvfb.sh PATH/TO/kestravel PATH/TO/screen_picture_check
set -euo pipefail
program=$1
checker=$2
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
start_xvfb "$work" 1024x768x24 || exit 1

(cd "$work" && exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

# The main window: the one with the program's title in its caption and a real size.
window=""
for _ in $(seq 100); do
    window=$(xwininfo -root -tree | awk '/Kestravel/ && /792x/ {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
w=$(awk '/Width:/ {print $NF}' <<<"$geometry")
h=$(awk '/Height:/ {print $NF}' <<<"$geometry")
echo "window $window at ($x, $y), $w x $h"
[ "$x" = 5 ] && [ "$y" = 5 ] && [ "$w" = 792 ] && [ "$h" = 563 ] ||
    { echo "window not at (5, 5) with size 792 x 563"; exit 1; }

# Give the first activation's redraw time to reach the screen, then compare.
sleep 1
import -window root "$work/screen.png"
"$checker" "$work/screen.png" "$x" "$y"

# Alt alone gives the menu bar the keyboard, which lights its title; Escape gives the keyboard
# back and the bar looks as before. Compared: the top 18 rows of the window, the menu bar.
menu_bar() {
    import -window root "$work/$1.png"
    convert "$work/$1.png" -crop "300x18+$x+$y" +repage "$work/$1-bar.png"
}
changed() { compare -metric AE "$work/$1-bar.png" "$work/$2-bar.png" null: 2>&1 || true; }
xdotool windowfocus --sync "$window" || true
sleep 0.3
menu_bar before
xdotool key alt
sleep 0.5
menu_bar alt
xdotool key Escape
sleep 0.5
menu_bar escape
lit=$(changed before alt)
back=$(changed before escape)
echo "menu bar: $lit pixels changed by Alt, $back left after Escape"
[ "$lit" -ge 100 ] 2>/dev/null || { echo "Alt did not light the menu title"; exit 1; }
[ "$back" = 0 ] || { echo "Escape did not leave the menu bar's keyboard mode"; exit 1; }

# Alt+C closes the window; the program ends with exit code 0.
xdotool windowfocus --sync "$window" || true
xdotool key alt+c
status=""
for _ in $(seq 100); do
    if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then echo "Alt+C did not close the program"; exit 1; fi
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
echo "exit code $status"
[ "$status" -eq 0 ] || { echo "program output:"; cat "$work/app.log"; }
[ "$status" -eq 0 ]
