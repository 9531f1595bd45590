# Shared by the scripts that run the real program under a virtual X server
# of their own: failing, the tools they need, the session, bounded polling,
# the program's windows. The script that sources it defines EXE (the
# program).

# The title of the program's windows.
TITLE="zvn.sorvane firmware programmer FW 1.34"

# Ends the script with the message and what the program wrote, if it ran.
fail() { echo "FAIL: $*" >&2; [ -f "${WORK:-}/program.log" ] && sed 's/^/program: /' "$WORK/program.log" >&2; exit 1; }

# Ends the script unless the program and every tool named are there.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-common.sh installs it)"
    done
    [ -x "$EXE" ] || fail "no program at $EXE"
}

now_ms() { date +%s%3N; }

# Polls a command until it succeeds; false after the given number of seconds.
wait_for() {
    local seconds="$1"; shift
    local deadline=$(( $(now_ms) + seconds * 1000 ))
    until "$@"; do
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# Ends the program started last (PROGRAM_PID) if it still runs.
stop_program() {
    [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
    PROGRAM_PID=""
}

# A scratch folder WORK with the program's folders (state, config, runtime),
# a display of our own, whichever number is free (DISPLAY), and the
# simulator's defaults: one camera at board 0, serial number 12345678 (no
# KX4SIM_ variable). At exit the program and the display end and WORK goes;
# a script that needs more then defines end_more.
start_session() {
    # Where the program is built with the sanitizers: leak reports with whole
    # stacks, so that those of system libraries are told by their frames.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
    WORK="$(mktemp -d)"
    XVFB_PID=""
    PROGRAM_PID=""
    trap end_session EXIT
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    wait_for 20 test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    mkdir -p "$WORK/state" "$WORK/config" "$WORK/runtime"
    chmod 700 "$WORK/runtime"
    local var
    for var in $(compgen -e); do
        case "$var" in KX4SIM_*) unset "$var" ;; esac
    done
}

end_session() {
    stop_program
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    if declare -F end_more >/dev/null; then end_more; fi
    rm -rf "$WORK"
}

visible_windows() { xdotool search --onlyvisible --name "^${TITLE}\$" 2>/dev/null; }
height_of() { xwininfo -id "$1" | awk '/Height:/ {print $2}'; }
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
