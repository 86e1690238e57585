#!/usr/bin/env bash
# Frames per second of the bundled fly-through played headless, with -cgl (libcgl.so on EGL)
# and with the software driver at 640x480, side by side in one run. Argument: the build folder
# (default build/release) holding demo3d, libcgl.so, record.rec and the sample world.
set -euo pipefail
[ "${1:-}" = -h ] && { echo "usage: bench/flythrough_cgl.sh [BUILD_DIR]   (FLYTHROUGH_RUNS=N plays each N times, default 5)"; exit 0; }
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
# A record is 45 bytes a shown frame. The first `lead` frames, played alone, give each driver's
# start-up (the library, its context and shader compiles for -cgl), which the frame rate leaves
# out; the whole-run rate with start-up is printed beside it.
frames=$(($(stat -c %s record.rec) / 45))
lead=20
mv record.rec full.rec
head -c $((lead * 45)) full.rec >lead.rec
runs=${FLYTHROUGH_RUNS:-5}
# best REC ARGS...: the shortest wall time in seconds of `runs` plays of REC.
best() {
    local rec=$1 b="" start end t
    shift
    for _ in $(seq "$runs"); do
        cp "$rec" record.rec
        start=$(date +%s.%N)
        # The lead record ends without Escape: the demo stops when its input runs out.
        if ! "$build/demo3d" -p "$@" >run.txt 2>&1 && ! grep -q "no recorded input left" run.txt; then
            { echo "flythrough_cgl: demo3d -p $* failed"; cat run.txt; } >&2
            exit 1
        fi
        end=$(date +%s.%N)
        t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
        b=$(awk -v a="$b" -v t="$t" 'BEGIN { print (a == "" || t < a) ? t : a }')
    done
    echo "$b"
}
# run LABEL ARGS...: prints the driver's start-up, its frame rate past it and the whole run's.
run() {
    local label=$1 whole lead_t
    shift
    whole=$(best full.rec "$@") || exit 1
    lead_t=$(best lead.rec "$@") || exit 1
    awk -v l="$label" -v n="$frames" -v k="$lead" -v w="$whole" -v s="$lead_t" \
        'BEGIN { printf "%-18s start-up %5.2f s  %7.1f frames/s   (whole run %5.2f s, %6.1f frames/s)\n",
                 l, s, (n - k) / (w - s), w, n / w }'
}
echo "The fly-through ($frames frames), headless, 640x480, view (0, 50, 640, 300), best of $runs:"
run "-cgl (EGL)" -cgl
printf -- '-demoWidth=640\n-demoHeight=480\n' >engine.set
run "software driver"
