#!/usr/bin/env bash
# The bundled fly-through played headless on the manual clock, unpaced, in every mode of the
# software driver (320x200 to 1280x1024), as demo3d runs by default (the software driver's threads on every core it may use)
# and pinned to one core (one drawing thread), the two taking turns run by run. Prints each
# one's frames a second past start-up (the whole run minus its first 20 frames played alone)
# and the processor time a frame summed over its threads, best and median of the runs.
# Usage: bench/threads.sh [BUILD_DIR] [CORE]   (default build/release, core 2; THREADS_RUNS=N
# plays each N times, default 5). Needs perf (linux-perf).
set -euo pipefail
if [ "${1:-}" = -h ]; then
    echo "usage: bench/threads.sh [BUILD_DIR] [CORE]   (THREADS_RUNS=N plays each N times, default 5)"
    exit 0
fi
build=$(realpath "${1:-build/release}")
core=${2:-2}
case $core in '' | *[!0-9]*)
    echo "threads.sh: CORE must be a core number, not '$core'" >&2
    echo "usage: bench/threads.sh [BUILD_DIR] [CORE]" >&2
    exit 2
    ;;
esac
"$(dirname "$0")/../tools/need-packages.sh" linux-perf
for f in demo3d record.rec sample.res; do
    [ -e "$build/$f" ] || { echo "threads.sh: no $f in $build; build it first" >&2; exit 1; }
done
runs=${THREADS_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$build/world" world
cp "$build/sample.res" .
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1
# A record is 45 bytes a shown frame; the lead record ends without Escape, so the demo stops
# when its input runs out.
frames=$(($(stat -c %s "$build/record.rec") / 45))
lead=20
cp "$build/record.rec" full.rec
head -c $((lead * 45)) full.rec >lead.rec
# play REC CMD...: wall and processor seconds of one play.
play() {
    local rec=$1
    shift
    cp "$rec" record.rec
    local start end
    start=$(date +%s.%N)
    # perf's task-clock is the processor time of every thread, to the microsecond.
    if ! perf stat -x, -e task-clock -o cpu.txt "$@" "$build/demo3d" -p >run.txt 2>&1 &&
        ! grep -q "no recorded input left" run.txt; then
        { echo "threads.sh: demo3d -p failed"; cat run.txt; } >&2
        exit 1
    fi
    end=$(date +%s.%N)
    awk -F, -v s="$start" -v e="$end" '/task-clock/ { printf "%.6f %.6f\n", e - s, $1 / 1000 }' cpu.txt
}
echo "The fly-through ($frames frames) headless, $runs runs each, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| size | run | frames/s best | frames/s median | cpu ms a frame (median) | default / one core (median) |"
echo "|---|---|---|---|---|---|"
for size in 320x200 640x480 800x600 1024x768 1280x1024; do
    printf -- '-demoWidth=%s\n-demoHeight=%s\n' "${size%x*}" "${size#*x}" >engine.set
    : >default.txt
    : >pinned.txt
    for _ in $(seq "$runs"); do
        for kind in default pinned; do
            if [ $kind = default ]; then cmd=(env); else cmd=(taskset -c "$core"); fi
            read -r w c < <(play full.rec "${cmd[@]}")
            read -r lw lc < <(play lead.rec "${cmd[@]}")
            awk -v n=$frames -v k=$lead -v w="$w" -v c="$c" -v lw="$lw" -v lc="$lc" \
                'BEGIN { d = w - lw; if (d <= 0) d = 0.001; printf "%.1f %.4f\n", (n - k) / d, (c - lc) * 1000 / (n - k) }' >>$kind.txt
        done
    done
    for kind in default pinned; do
        sort -n -r $kind.txt >$kind.sorted
    done
    dm=$(awk -v r=$runs 'NR == int((r + 1) / 2) { print $1 }' default.sorted)
    pm=$(awk -v r=$runs 'NR == int((r + 1) / 2) { print $1 }' pinned.sorted)
    for kind in default pinned; do
        label=$([ $kind = default ] && echo "default (every core)" || echo "one core (taskset -c $core)")
        sort -n -k2 $kind.txt | awk -v r=$runs 'NR == int((r + 1) / 2) { print $2 }' >cpu.txt
        awk -v s=$size -v l="$label" -v r=$runs -v cpu="$(cat cpu.txt)" -v dm="$dm" -v pm="$pm" -v k=$kind '
            NR == 1 { best = $1 } NR == int((r + 1) / 2) { med = $1 }
            END { printf "| %s | %s | %.0f | %.0f | %.3f | %s |\n", s, l, best, med, cpu,
                  k == "default" ? sprintf("%.2f", dm / pm) : "" }' $kind.sorted
    done
done
echo
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
