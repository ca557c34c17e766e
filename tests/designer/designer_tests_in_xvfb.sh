#!/usr/bin/env bash
# The designer's QTest suite on a real X server (Qt's xcb platform) rather than the offscreen one:
# real windows, focus, grabs and timers of an X display.
#   designer_tests_in_xvfb.sh PATH/TO/designer_tests [GTEST ARGUMENTS...]
set -euo pipefail
tests=$1
shift
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../xvfb_server.sh"
start_xvfb "$work" 1600x1200x24 || exit 1
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
"$tests" "$@"
