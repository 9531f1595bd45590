#!/usr/bin/env bash
# Runs a test executable on a virtual X server of its own, with or without a
# window manager (openbox, jwm or icewm, each with its own default settings),
# so that the window layer meets a real X server: its stacking order, its
# window properties and real input from xdotool.
#
# usage: run_on_xvfb.sh <none|openbox|jwm|icewm> <executable> [arguments...]
set -uo pipefail

WM="$1"; shift

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-common.sh installs it)"
done
[ "$WM" = none ] || command -v "$WM" >/dev/null || fail "$WM is not installed (scripts/setup-common.sh installs it)"

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
wait_for() {
    local deadline=$(( $(now_ms) + $1 * 1000 )); shift
    until "$@"; do
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
PIDS+=($!)
wait_for 20 test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
export DISPLAY=":$(head -n1 "$WORK/display")"

if [ "$WM" != none ]; then
    mkdir -p "$WORK/config" "$WORK/home"
    # A home of its own: no settings of the user's reach the manager.
    HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" "$WM" >"$WORK/wm.log" 2>&1 &
    PIDS+=($!)
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for 20 wm_ready || fail "$WM did not start: $(cat "$WORK/wm.log")"
    export SORVANE_TEST_WINDOW_MANAGER="$WM" SORVANE_TEST_WINDOW_MANAGER_PID="${PIDS[-1]}"
fi

export QT_QPA_PLATFORM=xcb
"$@"
