#!/usr/bin/env bash
# The bundled fly-through as a timedemo (headless, the manual clock, unpaced) in every mode of
# the software driver (320x200 to 1280x1024), two ways taking turns run by run: as demo3d
# runs by default (its drawing threads on every core it may use) and pinned to one core
# (taskset: the driver then draws on one thread). Prints each way's timedemo frame rate (its
# frames over their time, start-up left out) and the processor time a frame summed over every
# thread (the whole run less its first 20 frames played alone), best and median of the runs.
# Usage: bench/threads.sh [BUILD_DIR] [CORE]   (default build/release, core 2; THREADS_RUNS=N
# plays each N times, default 5). Needs perf (linux-perf).
set -euo pipefail
usage="usage: bench/threads.sh [BUILD_DIR] [CORE]   (THREADS_RUNS=N plays each N times, default 5)"
[ "${1:-}" = -h ] && { echo "$usage"; exit 0; }
build=$(realpath "${1:-build/release}")
core=${2:-2}
case $core in '' | *[!0-9]*)
    echo "threads.sh: CORE must be a core number, not '$core'" >&2
    echo "$usage" >&2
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
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# A record is 45 bytes a shown frame.
frames=$(($(stat -c %s "$build/record.rec") / 45))
lead=20
cp "$build/record.rec" full.rec
head -c $((lead * 45)) full.rec >lead.rec
# play REC SIZE KIND: the timedemo's frames a second and the processor ms of one play.
play() {
    local cmd=()
    [ "$3" = pinned ] && cmd=(taskset -c "$core")
    # perf's task-clock is the processor time of every thread, to the microsecond.
    if ! perf stat -x, -e task-clock -o cpu.txt "${cmd[@]}" "$build/demo3d" -timedemo "$1" -res "$2" >run.txt 2>&1; then
        { echo "threads.sh: demo3d -timedemo $1 -res $2 failed"; cat run.txt; } >&2
        exit 1
    fi
    local fps
    fps=$(sed -n 's/^timedemo: .* fps=\([0-9.]*\).*/\1/p' run.txt)
    [ -n "$fps" ] || { echo "threads.sh: no timedemo line from demo3d:"; cat run.txt; exit 1; } >&2
    awk -F, -v f="$fps" '/task-clock/ { printf "%s %.6f\n", f, $1 }' cpu.txt
}
echo "The fly-through ($frames frames) as a timedemo, $runs runs each, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| size | run | frames/s best | frames/s median | processor ms a frame (median) | against one core (median frames/s) |"
echo "|---|---|---|---|---|---|"
kinds="default pinned"
for size in 320x200 640x480 800x600 1024x768 1280x1024; do
    for kind in $kinds; do : >$kind.txt; done
    for _ in $(seq "$runs"); do
        for kind in $kinds; do
            read -r fps ms < <(play full.rec $size $kind)
            read -r _ leadMs < <(play lead.rec $size $kind)
            awk -v f="$fps" -v a="$ms" -v b="$leadMs" -v n=$((frames - lead)) \
                'BEGIN { printf "%s %.5f\n", f, (a - b) / n }' >>$kind.txt
        done
    done
    median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
    one=$(median pinned.txt 1)
    for kind in $kinds; do
        case $kind in
        default) label="default (every core)" ;;
        pinned) label="one core (taskset -c $core)" ;;
        esac
        best=$(sort -n -r -k1 $kind.txt | head -1 | cut -d' ' -f1)
        awk -v s=$size -v l="$label" -v b="$best" -v m="$(median $kind.txt 1)" -v c="$(median $kind.txt 2)" -v o="$one" \
            'BEGIN { printf "| %s | %s | %.0f | %.0f | %.3f | %.2f |\n", s, l, b, m, c, m / o }'
    done
done
echo
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
