#!/usr/bin/env bash
# Times reading a 1 MiB Intel HEX image as whole processes, side by side: our
# reader (ReadImageFile, bench_firmware_readhex) against objcopy and srec_cat,
# and prints the ratios. Usage: bench/compare-hex.sh [build folder]
# (default build/bench, configured as a release build without sanitizers).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/bench}"
RUNS="${RUNS:-30}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if ! { [ -f "$BUILD/CMakeCache.txt" ] ||
       cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSORVANE_SANITIZE=OFF -DSORVANE_TESTS=OFF; } \
       >"$WORK/build.log" 2>&1 ||
   ! cmake --build "$BUILD" --target bench_firmware_readhex -j "$(nproc)" >>"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
READER="$BUILD/bin/bench_firmware_readhex"
HEX="$WORK/image.hex"
"$READER" make "$HEX"

# All three must read the same bytes before their times mean anything.
"$READER" read "$HEX" "$WORK/ours.bin"
objcopy -I ihex -O binary "$HEX" "$WORK/objcopy.bin"
cmp "$WORK/ours.bin" "$WORK/objcopy.bin"
HAVE_SREC=0
if command -v srec_cat >/dev/null; then
    HAVE_SREC=1
    srec_cat "$HEX" -intel -o "$WORK/srec.bin" -binary
    cmp "$WORK/ours.bin" "$WORK/srec.bin"
fi

# Microseconds per run, the best of three rounds of $RUNS runs.
per_run_us() {
    local best=0 round i start end us
    for round in 1 2 3; do
        start=$(date +%s%N)
        for ((i = 0; i < RUNS; i++)); do
            "$@" >/dev/null
        done
        end=$(date +%s%N)
        us=$(((end - start) / RUNS / 1000))
        if [ "$best" -eq 0 ] || [ "$us" -lt "$best" ]; then
            best=$us
        fi
    done
    echo "$best"
}

ours=$(per_run_us "$READER" read "$HEX")
objcopy_us=$(per_run_us objcopy -I ihex -O binary "$HEX" "$WORK/objcopy.bin")
printf 'file: %s bytes of Intel HEX for a 1 MiB image, %s runs per round\n' "$(stat -c %s "$HEX")" "$RUNS"
printf '%-28s %8s us\n' "ReadImageFile (ours)" "$ours" "objcopy -I ihex -O binary" "$objcopy_us"
if [ "$HAVE_SREC" -eq 1 ]; then
    srec_us=$(per_run_us srec_cat "$HEX" -intel -o "$WORK/srec.bin" -binary)
    printf '%-28s %8s us\n' "srec_cat" "$srec_us"
fi
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'ours / objcopy:  %s (target at most 0.50)\n' "$(ratio "$ours" "$objcopy_us")"
if [ "$HAVE_SREC" -eq 1 ]; then
    printf 'ours / srec_cat: %s\n' "$(ratio "$ours" "$srec_us")"
fi
