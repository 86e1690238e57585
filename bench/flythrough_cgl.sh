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
rm engine.set

# What the library asked of OpenGL, per frame, in one more -cgl play (untimed, no shots).
cp full.rec record.rec
ENGINE_CGL_COUNTERS=counters.txt "$build/demo3d" -p -cgl >run.txt 2>&1 || true
echo
echo "libcgl per frame over the fly-through ($(($(wc -l <counters.txt) - 1)) swaps): mean, greatest, goal"
awk '
    NR == 1 { for (i = 2; i <= NF; i++) name[i] = $i; next }
    {
        n++
        for (i = 2; i <= NF; i++) { sum[i] += $i; if ($i > top[i]) top[i] = $i }
        if ($7 > 0 && $9 == 0) tex++
        if ($6 > 2) buf++
        if ($2 > $3 + $4 + $5 + 2) draw++
        if ($10 > 0) back++
        if ($11 > 0) wait++
    }
    END {
        label[2] = "draw calls"; label[3] = "program switches"; label[4] = "texture switches"
        label[5] = "blend changes"; label[6] = "vertex uploads"; label[7] = "texel uploads"
        label[8] = "bytes uploaded"; label[9] = "page loads"; label[10] = "read-backs"
        label[11] = "waits"
        for (i = 2; i <= 11; i++)
            printf "  %-18s %12.1f %12d\n", label[i], sum[i] / n, top[i]
        printf "goals: frames breaking them (of %d)\n", n
        printf "  %-52s %d\n", "texel upload in a frame that loads no page", tex
        printf "  %-52s %d\n", "more than two vertex uploads", buf
        printf "  %-52s %d\n", "draw calls > program + texture + blend changes + 2", draw
        printf "  %-52s %d\n", "read-back with no window, shot or picture asking", back
        printf "  %-52s %d\n", "wait for the board", wait
    }' counters.txt
