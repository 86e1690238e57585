#!/usr/bin/env bash
# Frames per second of the bundled fly-through played headless, with -cgl (libcgl.so on EGL)
# and with the software driver at 640x480, side by side in one run. Argument: the build folder
# (default build/release) holding demo3d, libcgl.so, record.rec and the sample world.
set -euo pipefail
[ "${1:-}" = -h ] && { echo "usage: bench/flythrough_cgl.sh [BUILD_DIR]"; exit 0; }
build=$(realpath "${1:-build/release}")
for f in demo3d libcgl.so record.rec sample.res; do
    [ -e "$build/$f" ] || { echo "flythrough_cgl: no $f in $build; build it first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$build/world" world
cp "$build/sample.res" "$build/record.rec" .
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1
# A record is 45 bytes a shown frame.
frames=$(($(stat -c %s record.rec) / 45))
# run LABEL ARGS...: plays the fly-through once and prints its frame rate.
run() {
    local label=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$build/demo3d" -p "$@" >run.txt 2>&1 || { echo "flythrough_cgl: $label failed"; cat run.txt; exit 1; }
    end=$(date +%s.%N)
    awk -v l="$label" -v n="$frames" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-26s %6.2f s  %7.1f frames/s\n", l, e - s, n / (e - s) }'
}
echo "The fly-through ($frames frames), headless, 640x480, view (0, 50, 640, 300):"
run "-cgl (EGL)" -cgl
printf -- '-demoWidth=640\n-demoHeight=480\n' >engine.set
run "software driver"
