#!/usr/bin/env bash
# The real program under a virtual X server of its own, driven by real input:
# finds the windows by their titles, starts the update from the keyboard,
# clicks "Program" while it runs, waits for the end of the update, clicks
# "Quit", then checks what the simulated camera kept in its flash files and
# what the program stored in its registry file. Leaves a
# screenshot after the update (end_to_end.xwd, view it with xwud -in) in the
# output folder. Runs on the real clock: the update's fixed waits take ~22 s.
#
# Given a window manager (openbox, jwm or icewm), it checks the start-up
# under it instead: the keyboard in the programmer window, one taskbar
# button, the programmer window above the navigator after clicks into the
# navigator; it leaves screenshots (end_to_end_<manager>_*.xwd) and ends the
# program with Escape.
#
# usage: end_to_end.sh <sorvane-programmer> <output folder> [window manager]
set -uo pipefail

EXE="$1"
OUT="$2"
WM="${3:-none}"

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_tools Xvfb xdotool xwd xwininfo xprop
[ "$WM" = none ] || command -v "$WM" >/dev/null || fail "$WM is not installed (scripts/setup-common.sh installs it)"

start_session
WM_PID=""
end_more() { [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null; }

if [ "$WM" != none ]; then
    # A home of its own: the manager's own default settings, none of the user's.
    mkdir -p "$WORK/wm-home"
    HOME="$WORK/wm-home" XDG_CONFIG_HOME="$WORK/wm-home/.config" "$WM" >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for 20 wm_ready || fail "$WM did not start: $(cat "$WORK/wm.log")"
fi

# Arguments have no effect: were the toolkit given these, it would show
# nothing on the X server, or print its help and end.
START=$(now_ms)
env -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
    XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" KX4SIM_STATE_DIR="$WORK/state" \
    KX4SIM_LOG="$WORK/telegrams.log" \
    "$EXE" -platform offscreen --help >"$WORK/program.log" 2>&1 &
PROGRAM_PID=$!

# The program ends soon after what was done, with code 0.
expect_clean_end() {
    ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
    wait_for 30 ended || fail "the program did not end after $1"
    wait "$PROGRAM_PID"
    local code=$?
    PROGRAM_PID=""
    [ "$code" -eq 0 ] || fail "the program ended with code $code"
}

# With the camera at start both windows carry the title; the programmer
# window is the taller one.
two_windows() { [ "$(visible_windows | wc -l)" -ge 2 ]; }
has_window() { [ -n "$(visible_windows)" ]; }
wait_for 60 has_window || fail "no window titled \"$TITLE\" appeared"
echo "first window after $(( $(now_ms) - START )) ms"
wait_for 30 two_windows || fail "the programmer window did not appear beside the navigator"
PROGRAMMER=""; NAVIGATOR=""
for w in $(visible_windows); do
    if [ "$(height_of "$w")" -gt 200 ]; then PROGRAMMER=$w; else NAVIGATOR=$w; fi
done
[ -n "$PROGRAMMER" ] && [ -n "$NAVIGATOR" ] || fail "cannot tell the navigator from the programmer window"

# The programmer window, which the navigator owns, stands above it: the
# frames among the root's children, topmost first.
sleep 0.5
frame_of() {
    local w="$1" parent root
    root="$(xwininfo -root | awk '/Window id:/ {print $4}')"
    for _ in 1 2 3 4 5 6; do
        parent="$(xwininfo -children -id "$w" | awk '/Parent window id:/ {print $4}')"
        [ "$parent" = "$root" ] && break
        w="$parent"
    done
    printf '0x%x\n' "$w"
}
place_of() { xwininfo -root -children | awk '/^ +0x/ {print $1}' | grep -n -x "$(frame_of "$1")" | cut -d: -f1; }
programmer_in_front() { [ "$(place_of "$PROGRAMMER")" -lt "$(place_of "$NAVIGATOR")" ]; }
wait_for 5 programmer_in_front || fail "the navigator covers the programmer window at start-up"

# One taskbar button, the programmer window's: it names no transient parent
# and is no window a taskbar skips; the navigator, a tool window, is one.
xprop -id "$PROGRAMMER" WM_TRANSIENT_FOR | grep -q "not found" ||
    fail "the programmer window names a transient parent: $(xprop -id "$PROGRAMMER" WM_TRANSIENT_FOR)"
skips_taskbar() { xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_SKIP_TASKBAR.*_NET_WM_STATE_SKIP_PAGER\|_NET_WM_STATE_SKIP_PAGER.*_NET_WM_STATE_SKIP_TASKBAR"; }
wait_for 5 skips_taskbar "$NAVIGATOR" || fail "the navigator does not skip taskbar and pager: $(xprop -id "$NAVIGATOR" _NET_WM_STATE)"
! skips_taskbar "$PROGRAMMER" || fail "the programmer window skips the taskbar"
xprop -id "$NAVIGATOR" _NET_WM_WINDOW_TYPE | grep -q "= _NET_WM_WINDOW_TYPE_UTILITY" ||
    fail "the navigator is no utility window: $(xprop -id "$NAVIGATOR" _NET_WM_WINDOW_TYPE)"
xprop -id "$PROGRAMMER" _NET_WM_WINDOW_TYPE | grep -q "= _NET_WM_WINDOW_TYPE_NORMAL\$" ||
    fail "the programmer window is no normal window: $(xprop -id "$PROGRAMMER" _NET_WM_WINDOW_TYPE)"

# The programmer window, in front, has the keyboard, its first tab stop
# "Program" the focus.
has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
wait_for 10 has_keyboard "$PROGRAMMER" ||
    fail "the keyboard is not in the programmer window at start-up but in $(xdotool getwindowfocus 2>&1)"

if [ "$WM" != none ]; then
    mkdir -p "$OUT"
    xwd -root -silent >"$OUT/end_to_end_${WM}_start.xwd" || echo "no screenshot" >&2
    # The navigator moved out from beneath the programmer window, clicked
    # into twice (which has the manager raise it) and on its caption.
    xdotool windowmove --sync "$NAVIGATOR" 300 240 || fail "xdotool could not move the navigator"
    sleep 0.5
    for click in "mousemove 400 290 click 1" "click 1" "mousemove 400 244 click 1" "mousemove 400 290 click 1"; do
        # shellcheck disable=SC2086
        xdotool $click || fail "xdotool could not click into the navigator"
        sleep 0.5
        wait_for 5 programmer_in_front || fail "the navigator covers the programmer window after \"$click\""
    done
    has_keyboard "$NAVIGATOR" || fail "the clicks did not activate the navigator"
    xwd -root -silent >"$OUT/end_to_end_${WM}_clicked.xwd" || echo "no screenshot" >&2
    # Escape ends the navigator, and the program with it.
    xdotool key Escape || fail "xdotool could not press Escape"
    expect_clean_end "Escape"
    echo "PASS"
    exit 0
fi

# Tab then Space press "Program" and start the update, never the hidden
# "Quit" of the navigator beneath.
xdotool key --delay 100 Tab space || fail "xdotool could not press Tab and Space"
update_started() { grep -q ERASEFLASH "$WORK/telegrams.log" 2>/dev/null; }
wait_for 10 update_started || {
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "Tab then Space ended the program"
    fail "Tab then Space did not start the update"
}

# "Program": template 102 at 341,38 size 70x22 dialog units; its middle in pixels.
# A double-click, then another click while the update runs: "Program" is
# disabled meanwhile, so exactly one update runs.
xdotool mousemove --window "$PROGRAMMER" 564 79 click --repeat 2 --delay 80 1 || fail "xdotool could not click \"Program\""
sleep 3
xdotool click 1 || fail "xdotool could not click \"Program\" again"

# The end of the update as the user sees it: the watcher hides the programmer
# window and shows "Camera Update succeeded. Please press 'Quit'." in the
# navigator, after it has stored the positions.
REGISTRY="$WORK/config/zvn-sorvane-programmer/registry.ini"
finished() { ! mapped "$PROGRAMMER" && [ -f "$REGISTRY" ] && grep -q 'Pos%20Prog=' "$REGISTRY"; }
wait_for 90 finished || fail "the update did not finish within 90 s"
echo "update finished after $(( $(now_ms) - START )) ms"
sleep 0.5
mkdir -p "$OUT"
xwd -root -silent >"$OUT/end_to_end.xwd" || echo "no screenshot" >&2

# The navigator became a tool window, which gives it a new native window.
NAVIGATOR="$(visible_windows | head -n1)"
[ -n "$NAVIGATOR" ] || fail "the navigator is not shown after the update"
[ "$(height_of "$NAVIGATOR")" -lt 200 ] || fail "the window shown after the update is not the navigator"
# Activated by the watcher, it has the keyboard.
wait_for 5 has_keyboard "$NAVIGATOR" ||
    fail "the keyboard is not in the navigator after the update but in $(xdotool getwindowfocus 2>&1)"
# "Quit": template 104 at 336,34 size 73x21 dialog units.
xdotool mousemove --window "$NAVIGATOR" 558 72 click 1 || fail "xdotool could not click \"Quit\""
expect_clean_end "\"Quit\""

# One update: the erase telegrams of one run of the sequence.
ERASES=$(grep -c ERASEFLASH "$WORK/telegrams.log")
[ "$ERASES" -eq 4 ] || fail "$ERASES erase telegrams in the simulator's log, not the 4 of one update"

# Device 1 ("FPGA") begins with the package's version record of 3.33
# (minor 33, major 3, variant 1); device 2 ("USB Conf") holds the serial
# number 12345678 as 19745678 in 16-bit characters at 0xE6.
hex() { od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }
[ -f "$WORK/state/device1.bin" ] || fail "the simulator kept no flash of device 1"
[ "$(hex "$WORK/state/device1.bin" 0 4)" = "21030100" ] ||
    fail "device 1 begins with $(hex "$WORK/state/device1.bin" 0 16)"
[ "$(hex "$WORK/state/device2.bin" 230 16)" = "31003900370034003500360037003800" ] ||
    fail "device 2 holds $(hex "$WORK/state/device2.bin" 230 16) at 0xE6"
[ "$(hex "$WORK/state/device0.bin" $((0xE0000)) 16)" != "ffffffffffffffffffffffffffffffff" ] || fail "device 0 was not programmed at 0xE0000"

# Stored at "Quit": both rectangles, and the programmer window as hidden.
# (The file quotes a value text with commas in it.)
for value in 'Pos%20Navi="hex:(..,){15}.."' 'Pos%20Prog="hex:(..,){15}.."' 'Visible=hex:00'; do
    grep -Eqx "[^=]*\\$value" "$REGISTRY" || fail "registry file lacks $value: $(cat "$REGISTRY")"
done
echo "PASS"
