# Sourced by the scripts that run a program in a private X server.
#   start_xvfb WORK_DIR GEOMETRY   e.g. start_xvfb "$work" 1024x768x24
# Starts Xvfb on a display number it picks itself (so two runs at once never race for one),
# waits until it answers (up to 30 s, for a loaded machine), exports DISPLAY and sets xvfb_pid.
# The caller kills "$xvfb_pid" in its cleanup.
# Under the sanitizers, leaks inside the system libraries that Qt's X11 platform loads are not the
# program's own: every program started in this server reports none of them.
start_xvfb() {
    local work=$1 geometry=$2
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/app/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb on $DISPLAY does not answer"
    cat "$work/xvfb.log"
    return 1
}
