#!/usr/bin/env bash
# The settings store through the real program under a virtual X server of its
# own, driven by real input: start-up, "Quit", and what the registry file
# holds afterwards, for a read of the file that fails (the read fault shim
# preloaded into the program), for a file far over the store's bound, and
# with the store's lock held for ever by another process.
#
# usage: registry_end_to_end.sh <sorvane-programmer> <read fault shim>
set -uo pipefail

EXE="$1"
SHIM="$2"

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_tools Xvfb xdotool xwininfo flock
[ -f "$SHIM" ] || fail "no read fault shim at $SHIM"

start_session
HOLDER_PID=""
end_more() { [ -n "$HOLDER_PID" ] && kill "$HOLDER_PID" 2>/dev/null && wait "$HOLDER_PID" 2>/dev/null; }

mkdir -p "$WORK/config/zvn-sorvane-programmer" "$WORK/tmp"
REGISTRY="$WORK/config/zvn-sorvane-programmer/registry.ini"

# What an earlier run stored, as the store writes it.
STORED='[Software]
ZVN%20AG\QVB%20Utility\Pos%20Navi="hex:2c,01,00,00,c8,00,00,00,9a,03,00,00,31,01,00,00"
ZVN%20AG\QVB%20Utility\Pos%20Prog="hex:64,00,00,00,14,00,00,00,ba,02,00,00,6f,01,00,00"
ZVN%20AG\QVB%20Utility\Visible=hex:10'
POS_PROG_LINE='ZVN%20AG\QVB%20Utility\Pos%20Prog="hex:64,00,00,00,14,00,00,00,ba,02,00,00,6f,01,00,00"'

has_windows() { [ "$(visible_windows | wc -l)" -ge "$1" ]; }
ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }

# Starts the program with the simulated camera at the boards given ("none":
# no camera), the further arguments as its environment, and waits for its
# windows (two with a camera); sets STARTED_MS to the time they took.
start_program() {
    local boards="$1"; shift
    local start
    start=$(now_ms)
    env -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
        XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime" TMPDIR="$WORK/tmp" KX4SIM_STATE_DIR="$WORK/state" KX4SIM_BOARDS="$boards" \
        "$@" "$EXE" >"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    local windows=2
    [ "$boards" = none ] && windows=1
    wait_for 60 has_windows "$windows" || fail "the program did not show its $windows window(s)"
    STARTED_MS=$(( $(now_ms) - start ))
}

# Clicks "Quit" in the navigator (template 104 at 336,34 size 73x21 dialog
# units), with the programmer window, which stands above it, moved out of the
# way; waits for the end; sets QUIT_MS to the time it took.
quit_program() {
    local navigator="" w start code
    for w in $(visible_windows); do
        if [ "$(height_of "$w")" -lt 200 ]; then navigator=$w; else xdotool windowmove "$w" 0 600; fi
    done
    [ -n "$navigator" ] || fail "no navigator window"
    sleep 0.5
    start=$(now_ms)
    xdotool mousemove --window "$navigator" 558 72 click 1 || fail "xdotool could not click \"Quit\""
    wait_for 60 ended || fail "the program did not end after \"Quit\""
    QUIT_MS=$(( $(now_ms) - start ))
    wait "$PROGRAM_PID"
    code=$?
    PROGRAM_PID=""
    [ "$code" -eq 0 ] || fail "the program ended with code $code"
}

# A read of the settings file that fails (EIO) is no empty file: "Quit"
# without a camera stores "Visible" and "Pos Navi" and keeps "Pos Prog". With
# the first read failing, the call that made it reads nothing and the others
# go on; with every read failing, nothing is stored and the file stays byte
# for byte.
FAULT=(LD_PRELOAD="$SHIM" SORVANE_READ_FAULT_FILE="$REGISTRY" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
for at in 1 0; do
    printf '%s\n' "$STORED" >"$REGISTRY"
    cp "$REGISTRY" "$WORK/stored.ini"
    start_program none "${FAULT[@]}" SORVANE_READ_FAULT_AT="$at"
    quit_program
    grep -q "read fault" "$WORK/program.log" || fail "read $at of the settings file did not fail"
    grep -qxF "$POS_PROG_LINE" "$REGISTRY" || fail "\"Pos Prog\" lost after read $at failed: $(cat "$REGISTRY")"
    if [ "$at" -eq 0 ]; then
        cmp -s "$REGISTRY" "$WORK/stored.ini" || fail "the file changed with every read failing: $(cat "$REGISTRY")"
    else
        grep -qx 'ZVN%20AG\\QVB%20Utility\\Visible=hex:00' "$REGISTRY" ||
            fail "\"Visible\" not stored after read $at failed: $(cat "$REGISTRY")"
    fi
    echo "read $at of the settings file failed: \"Pos Prog\" kept"
done

# A sparse settings file of 64 GiB is set aside without being read: the
# windows come as ever, and "Quit" starts a new file.
rm -f "$REGISTRY"
truncate -s 64G "$REGISTRY" || fail "cannot make a sparse file"
start_program 0
echo "windows after $STARTED_MS ms with a settings file of 64 GiB"
[ "$STARTED_MS" -lt 20000 ] || fail "the windows took $STARTED_MS ms"
quit_program
[ "$(stat -c %s "$REGISTRY.corrupt" 2>/dev/null)" = $((64 << 30)) ] || fail "the 64 GiB file was not set aside"
grep -q "set aside as $REGISTRY.corrupt" "$WORK/program.log" || fail "no report of the file set aside"
for value in 'Pos%20Navi="hex:(..,){15}.."' 'Pos%20Prog="hex:(..,){15}.."' 'Visible=hex:10'; do
    grep -Eqx "[^=]*\\$value" "$REGISTRY" || fail "registry file lacks $value: $(cat "$REGISTRY")"
done
rm -f "$REGISTRY.corrupt"

# The store's lock held for ever by another process (as by a second instance
# stopped in its write): the windows come at once, "Quit" waits for the lock
# once, not once for each value, and nothing is stored or lost.
printf '%s\n' "$STORED" >"$REGISTRY"
cp "$REGISTRY" "$WORK/stored.ini"
( exec 9>"$REGISTRY.flock"; flock -x 9; exec sleep 600 ) &
HOLDER_PID=$!
lock_held() { ! flock -n "$REGISTRY.flock" true; }
wait_for 10 lock_held || fail "the lock holder did not take the lock"
start_program 0
echo "windows after $STARTED_MS ms with the lock held"
quit_program
echo "\"Quit\" took $QUIT_MS ms with the lock held"
# The store waits 10 s for its lock; a wait for each value would be 30 s.
[ "$STARTED_MS" -lt 12000 ] || fail "the windows took $STARTED_MS ms"
[ "$QUIT_MS" -lt 16000 ] || fail "\"Quit\" took $QUIT_MS ms"
cmp -s "$REGISTRY" "$WORK/stored.ini" || fail "the file changed under a lock held by another: $(cat "$REGISTRY")"
kill "$HOLDER_PID"
wait "$HOLDER_PID" 2>/dev/null
HOLDER_PID=""
echo "PASS"
