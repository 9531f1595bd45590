#!/usr/bin/env bash
# The real program under a virtual X server of its own when the simulated
# camera's files fail it. First the telegram log is a FIFO: the simulator
# refuses it with a line on standard error and the program starts. Then the
# state folder is too small for the devices' flash (a small tmpfs where this
# runs as root and may mount, else a file-size limit on the program): the
# write that cannot be saved fails its telegram, the program reports the
# device's failure (no success pass: the programmer window stays and no
# positions are stored), and "Program" comes back. Leaves a screenshot after
# the failed update (failing_camera_files.xwd, view it with xwud -in) in the
# output folder.
#
# usage: failing_camera_files.sh <sorvane-programmer> <output folder>
set -uo pipefail

EXE="$1"
OUT="$2"

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_tools Xvfb xdotool xwd xwininfo

start_session
MOUNTED=""
end_more() { [ -n "$MOUNTED" ] && umount "$WORK/state"; }

# Starts the program with the simulator's telegram log at $1; a second
# argument is a file-size limit in KiB for the program.
start_program() {
    local log="$1" limit="${2:-unlimited}"
    (
        trap '' XFSZ  # a write beyond the limit then fails as on a full disk
        ulimit -f "$limit"
        exec env -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
            XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" KX4SIM_STATE_DIR="$WORK/state" \
            KX4SIM_LOG="$log" "$EXE"
    ) >"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
}

two_windows() { [ "$(visible_windows | wc -l)" -ge 2 ]; }

# --- A FIFO as the telegram log: refused, and the program starts.
mkfifo "$WORK/telegrams.fifo"
start_program "$WORK/telegrams.fifo"
wait_for 30 two_windows || fail "the program did not start with a FIFO as the simulator's log"
grep -q "the log $WORK/telegrams.fifo is not a regular file" "$WORK/program.log" ||
    fail "no line on standard error refuses the FIFO as the log"
[ -p "$WORK/telegrams.fifo" ] || fail "the FIFO is no FIFO any more"
stop_program
echo "a FIFO as the log: refused, the program started"

# --- A state folder too small for the devices' flash.
LIMIT=unlimited
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=1200k tmpfs "$WORK/state" 2>/dev/null; then
    MOUNTED=1
    echo "state folder: a tmpfs of 1200 KiB (device 0's 1 MiB fits, device 1's 256 KiB not)"
else
    LIMIT=512
    echo "state folder: files limited to $LIMIT KiB (device 0's 1 MiB does not fit)"
fi
LOG="$WORK/telegrams.log"
start_program "$LOG" "$LIMIT"
wait_for 60 two_windows || fail "the programmer window did not appear beside the navigator"
PROGRAMMER=""
for w in $(visible_windows); do
    [ "$(height_of "$w")" -gt 200 ] && PROGRAMMER=$w
done
[ -n "$PROGRAMMER" ] || fail "no programmer window"

# "Program": template 102 at 341,38 size 70x22 dialog units; its middle in pixels.
click_program() { xdotool mousemove --window "$PROGRAMMER" 564 79 click 1 || fail "xdotool could not click \"Program\""; }
WRITE_FAILED='result=0x8003105[58]$'
failed_at_least() { local n; n=$(grep -c "$WRITE_FAILED" "$LOG" 2>/dev/null); [ "${n:-0}" -ge "$1" ]; }
click_program
wait_for 60 failed_at_least 1 || fail "no flash write was answered as failed: $(tail -n 5 "$LOG")"
AT=$(grep -n -m1 "$WRITE_FAILED" "$LOG" | cut -d: -f1)
echo "failed: $(sed -n "${AT}p" "$LOG")"
# The failure's path ends with the camera closed; the update has returned
# once nothing follows that for 2 s.
closed_and_quiet() {
    tail -n 1 "$LOG" | grep -q '^Close_Cam' || return 1
    local size; size=$(stat -c %s "$LOG")
    sleep 2
    [ "$(stat -c %s "$LOG")" = "$size" ]
}
wait_for 30 closed_and_quiet || fail "the update did not end after the failed write: $(tail -n 5 "$LOG")"

tail -n +"$((AT + 1))" "$LOG" | grep -Eq 'ERASEFLASH|PROGFLASH' &&
    fail "the update went on after the failed write: $(tail -n +"$AT" "$LOG" | grep -E 'ERASEFLASH|PROGFLASH' | head -n 3)"
# The success pass hides the programmer window and stores the positions.
mapped "$PROGRAMMER" || fail "the programmer window was hidden as after a successful update"
REGISTRY="$WORK/config/zvn-sorvane-programmer/registry.ini"
[ -f "$REGISTRY" ] && grep -q 'Pos%20Prog=' "$REGISTRY" && fail "the positions were stored as after a successful update"
mkdir -p "$OUT"
xwd -root -silent >"$OUT/failing_camera_files.xwd" || echo "no screenshot" >&2

# "Program" came back: a click starts the update again, which fails as before.
ERASES=$(grep -c ERASEFLASH "$LOG")
erased_again() { [ "$(grep -c ERASEFLASH "$LOG")" -gt "$ERASES" ]; }
click_program
wait_for 30 erased_again || fail "\"Program\" did not come back after the failure"
wait_for 60 failed_at_least 2 || fail "the second update did not fail at the write that cannot be saved"
echo "PASS"
