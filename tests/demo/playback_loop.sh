#!/bin/sh
# A looped playback (ENGINE_PLAYBACK_LOOP) starts every pass from the state the first began
# in: frame N and frame N + one pass are the same picture. The record turns, flies, rolls,
# switches the light, a skeleton and the wall colours, and moves a skeleton, so a pass that
# began where the last one ended shows other frames; and a pass leaves engine memory as it
# found it. Arguments: demo3d and recscript.
demo=$(realpath "$1") recscript=$(realpath "$2")
. "$(dirname "$0")/../support/expect.sh"

printf 'hold CapsLock 10\nmouse 5 0 6\npress C\npress H\nhold F7 4\npress M\nhold KP9 3\nwait 3\n' \
    >fly.txt
"$recscript" fly.txt record.rec >/dev/null || { echo "FAILED: recscript"; exit 1; }
records=$(($(wc -c <record.rec) / 45))
# The pass: every record, and the frame that finds the file's end.
pass=$((records + 1))
mkdir shots
expect 3 "demo3d: no display and no recorded input left; stopping" \
    env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_MANUAL_CLOCK=1 ENGINE_UNPACED=1 \
    ENGINE_SHOT_DIR=shots ENGINE_PLAYBACK_LOOP=$((2 * pass + 5)) ENGINE_MEM_EVERY=$pass "$demo" -p
shot() { printf 'shots/frame%05d.png' "$1"; }
cmp -s "$(shot 1)" "$(shot 12)" && { echo "FAILED: the record changes nothing"; failed=1; }
for n in 1 2 11 17 23 $records $pass; do
    for k in 1 2; do
        m=$((n + k * pass))
        cmp -s "$(shot $n)" "$(shot $m)" || { echo "FAILED: frame $n and frame $m differ"; failed=1; }
    done
done
# A pass gives back what it took: engine memory at the end of every pass is what it was at
# the end of the first.
grep -o 'engine memory [0-9]* bytes in [0-9]* blocks' out.txt >mem.txt
[ "$(wc -l <mem.txt)" -ge 2 ] && [ "$(sort -u mem.txt | wc -l)" -eq 1 ] ||
    { echo "FAILED: engine memory changed from pass to pass:"; cat mem.txt; failed=1; }
exit $failed
