#!/usr/bin/env bash
# The real program under a virtual X server of its own, driven by real input:
# finds the windows by their titles, starts the update from the keyboard,
# clicks "Program" while it runs, waits for the end of the update, clicks
# "Quit", then checks what the simulated camera kept in its flash files and
# what the program stored in its registry file. Leaves a
# screenshot after the update (end_to_end.xwd, view it with xwud -in) in the
# output folder. Runs on the real clock: the update's fixed waits take ~22 s.
#
# usage: end_to_end.sh <sorvane-programmer> <output folder>
set -uo pipefail

EXE="$1"
OUT="$2"
TITLE="zvn.sorvane firmware programmer FW 1.34"

fail() { echo "FAIL: $*" >&2; [ -f "${WORK:-}/program.log" ] && sed 's/^/program: /' "$WORK/program.log" >&2; exit 1; }

for tool in Xvfb xdotool xwd xwininfo xprop; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-common.sh installs it)"
done
[ -x "$EXE" ] || fail "no program at $EXE"

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
start_session

# Arguments have no effect: were the toolkit given these, it would show
# nothing on the X server, or print its help and end.
START=$(now_ms)
env -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
    XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" KX4SIM_STATE_DIR="$WORK/state" \
    KX4SIM_LOG="$WORK/telegrams.log" \
    "$EXE" -platform offscreen --help >"$WORK/program.log" 2>&1 &
PROGRAM_PID=$!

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

# Without a window manager the programmer window, which the navigator owns,
# stands above it (the root's children, topmost first) and names it as its
# transient parent.
sleep 0.5
stacking() { xwininfo -root -children | awk '/^ +0x/ {print $1}'; }
[ "$(stacking | grep -n -x "$(printf '0x%x' "$PROGRAMMER")" | cut -d: -f1)" -lt \
  "$(stacking | grep -n -x "$(printf '0x%x' "$NAVIGATOR")" | cut -d: -f1)" ] ||
    fail "the navigator covers the programmer window at start-up"
xprop -id "$PROGRAMMER" WM_TRANSIENT_FOR | grep -q "# $(printf '0x%x' "$NAVIGATOR")\$" ||
    fail "the programmer window does not name the navigator as transient parent: $(xprop -id "$PROGRAMMER" WM_TRANSIENT_FOR)"

# The programmer window, in front, has the keyboard, its first tab stop
# "Program" the focus: Tab then Space press "Program" and start the update,
# never the hidden "Quit" of the navigator beneath.
has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
wait_for 10 has_keyboard "$PROGRAMMER" ||
    fail "the keyboard is not in the programmer window at start-up but in $(xdotool getwindowfocus 2>&1)"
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
ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
wait_for 30 ended || fail "the program did not end after \"Quit\""
wait "$PROGRAM_PID"
CODE=$?
PROGRAM_PID=""
[ "$CODE" -eq 0 ] || fail "the program ended with code $CODE"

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
