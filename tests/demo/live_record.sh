#!/bin/sh
# A run flown live through the host monitor under Xvfb (keys and mouse from xdotool) and
# recorded with -r, then played back with -p, shows the same frames. Arguments: demo3d and
# the build folder that holds the sample world. Status 77 (skipped) without Xvfb or xdotool.
demo=$(realpath "$1") build=$(realpath "$2")
. "$(dirname "$0")/xvfb.sh"
export ENGINE_SHOT_EVERY=4

mkdir live replay
ENGINE_SHOT_DIR=live "$demo" -r >live.txt 2>&1 &
run=$!
wait_window $run live.txt
xdotool keydown Caps_Lock
sleep 0.4
xdotool keyup Caps_Lock
xdotool mousemove_relative -- 30 0
sleep 0.2
xdotool keydown h; sleep 0.1; xdotool keyup h
sleep 0.2
xdotool keydown m; sleep 0.1; xdotool keyup m
sleep 0.2
# A shot while recording: the replay takes it again, and the two are compared below.
xdotool key F12
sleep 0.2
xdotool mousemove_relative -- -15 10
sleep 0.2
end_with_escape $run
[ $status -eq 0 ] || { echo "FAILED: the live run ended with $status"; cat live.txt; exit 1; }

SDL_VIDEODRIVER=offscreen ENGINE_SHOT_DIR=replay "$demo" -p >replay.txt 2>&1 ||
    { echo "FAILED: the replay"; cat replay.txt; exit 1; }
frames=$(($(wc -c <record.rec) / 45))
[ "$frames" -gt 10 ] || { echo "FAILED: only $frames frames recorded"; exit 1; }
# The run was ended by Escape (bit 1 of the last record's first byte), not stopped from outside.
last=$(od -An -tu1 -j $(((frames - 1) * 45)) -N1 record.rec | tr -d ' ')
[ $((last & 2)) -ne 0 ] || { echo "FAILED: the last recorded frame has no Escape"; exit 1; }
if [ "$(ls live)" != "$(ls replay)" ]; then
    echo "FAILED: the runs shot different frames:"
    ls live | head
    ls replay | head
    exit 1
fi
for f in live/*.png; do
    cmp -s "$f" "replay/${f#live/}" || { echo "FAILED: ${f#live/} differs"; exit 1; }
done
[ -f live/screen00000.png ] && [ -f replay/screen00000.png ] ||
    { echo "FAILED: F12's shot was not taken live and again in the replay"; ls live replay; exit 1; }
echo "$frames frames recorded live and replayed alike ($(ls live | wc -l) compared)"
