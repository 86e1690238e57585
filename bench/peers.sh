#!/usr/bin/env bash
# demo3d against two classic 8-bit software renderers of the same era on their own timedemos:
# chocolate-doom at 320x200 and crispy-doom at 640x400 (its hires mode), on the free game data
# of freedoom, and demo3d's fly-through at 320x200 and 640x480, all on one pinned core, taking
# turns run by run. Prints the processor time a frame of drawing and per pixel of the 3D view:
# a peer's drawing is its -noblit run (draws, does not show) minus its -nodraw run (the same
# game without drawing); demo3d's is its whole fly-through minus its first 20 frames played
# alone (both as -timedemo), so its start-up drops out (the present, the overlay and the game
# are kept in).
# Usage: bench/peers.sh [BUILD_DIR] [CORE]   (default build/release, core 2; PEERS_RUNS=N
# plays each N times, default 5; PEERS_DEMO=demo1 names the timedemo)
set -euo pipefail
usage="usage: bench/peers.sh [BUILD_DIR] [CORE]   (PEERS_RUNS=N plays each N times, default 5; PEERS_DEMO=demo1|demo2|demo3)"
[ "${1:-}" = -h ] && { echo "$usage"; exit 0; }
build=$(realpath "${1:-build/release}")
core=${2:-2}
case $core in '' | *[!0-9]*)
    echo "peers.sh: CORE must be a core number, not '$core'" >&2
    echo "$usage" >&2
    exit 2
    ;;
esac
demo=${PEERS_DEMO:-demo1}
case $demo in demo1 | demo2 | demo3) ;; *)
    echo "peers.sh: PEERS_DEMO must be demo1, demo2 or demo3, not '$demo'" >&2
    echo "$usage" >&2
    exit 2
    ;;
esac
runs=${PEERS_RUNS:-5}
"$(dirname "$0")/../tools/need-packages.sh" chocolate-doom crispy-doom freedoom linux-perf
for f in demo3d record.rec sample.res; do
    [ -e "$build/$f" ] || { echo "peers.sh: no $f in $build; build it first" >&2; exit 1; }
done
wad=/usr/share/games/doom/freedoom2.wad
[ -e "$wad" ] || { echo "peers.sh: no $wad (package freedoom)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The peers' view: the full width above the status bar (screen size 10 of 11), 320x168 at
# 320x200 and twice that each way in crispy-doom's hires mode.
printf 'screenblocks 10\ndetaillevel 0\nsnd_sfxdevice 0\nsnd_musicdevice 0\n' >doom.cfg
printf 'crispy_hires 1\ncrispy_uncapped 0\ncrispy_vsync 0\n' >crispy.cfg
ln -s "$build/world" world
cp "$build/sample.res" .
lead=20
frames=$(($(stat -c %s "$build/record.rec") / 45))
cp "$build/record.rec" full.rec
head -c $((lead * 45)) full.rec >lead.rec
# cpu CMD...: processor milliseconds of the command on the core (every thread), from perf.
cpu() {
    perf stat -x, -e task-clock -o cpu.txt taskset -c "$core" "$@" >run.txt 2>&1 || true
    awk -F, '/task-clock/ { print $1 }' cpu.txt
}
# peer ENGINE MODE: processor ms and the gametics of one timedemo.
peer() {
    local ms
    ms=$(cpu "/usr/games/$1" -iwad "$wad" -config doom.cfg -extraconfig crispy.cfg -nosound -nomusic \
        -timedemo "$demo" "$2")
    local tics
    tics=$(sed -n 's/.*timed \([0-9]*\) gametics.*/\1/p' run.txt)
    [ -n "$tics" ] || { echo "peers.sh: $1 $2 gave no timing:"; cat run.txt; exit 1; } >&2
    echo "$ms $tics"
}
# ours SIZE REC: processor ms of one demo3d timedemo.
ours() {
    local ms
    ms=$(cpu "$build/demo3d" -timedemo "$2" -res "$1")
    grep -q "^timedemo: " run.txt || { echo "peers.sh: demo3d -timedemo $2 -res $1 failed:"; cat run.txt; exit 1; } >&2
    echo "$ms"
}
for kind in chocolate crispy ours320 ours640; do : >$kind.txt; done
echo "peers.sh: $runs runs each on core $core, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for r in $(seq "$runs"); do
    for e in chocolate crispy; do
        read -r drawMs tics < <(peer $e-doom -noblit)
        read -r gameMs _ < <(peer $e-doom -nodraw)
        awk -v a="$drawMs" -v b="$gameMs" -v n="$tics" 'BEGIN { printf "%.5f\n", (a - b) / n }' >>$e.txt
    done
    for size in 320x200 640x480; do
        whole=$(ours $size full.rec)
        start=$(ours $size lead.rec)
        awk -v a="$whole" -v b="$start" -v n=$((frames - lead)) 'BEGIN { printf "%.5f\n", (a - b) / n }' >>ours${size%%x*}.txt
    done
    echo "peers.sh: round $r of $runs" >&2
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "$demo of freedoom2 for the peers, the bundled fly-through ($frames frames) for demo3d; one core (taskset -c $core), median of $runs runs; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program | screen | 3D view | ms a frame of drawing | ns a view pixel | demo3d / peer |"
echo "|---|---|---|---|---|---|"
c=$(median chocolate.txt)
k=$(median crispy.txt)
o3=$(median ours320.txt)
o6=$(median ours640.txt)
awk -v c="$c" -v k="$k" -v o3="$o3" -v o6="$o6" 'BEGIN {
    cp = c * 1e6 / (320 * 168); kp = k * 1e6 / (640 * 336)
    op3 = o3 * 1e6 / (320 * 150); op6 = o6 * 1e6 / (640 * 300)
    printf "| chocolate-doom | 320x200 | 320x168 | %.4f | %.2f | |\n", c, cp
    printf "| demo3d | 320x200 | 320x150 | %.4f | %.2f | %.2f |\n", o3, op3, op3 / cp
    printf "| crispy-doom (hires) | 640x400 | 640x336 | %.4f | %.2f | |\n", k, kp
    printf "| demo3d | 640x480 | 640x300 | %.4f | %.2f | %.2f |\n", o6, op6, op6 / kp
}'
