#!/bin/sh
# A run flown live through the host monitor under Xvfb (keys and mouse from xdotool) and
# recorded with -r, then played back with -p, shows the same frames. Arguments: demo3d and
# the build folder that holds the sample world. Status 77 (skipped) without Xvfb or xdotool.
demo=$(realpath "$1") build=$(realpath "$2")
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
[ -f "$build/sample.res" ] || exit 77
work=$(mktemp -d)
display=:$((60 + $$ % 900))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; [ -n "$KEEP" ] || rm -rf "$work"' EXIT
cd "$work" || exit 1
ln -s "$build/world" world
cp "$build/sample.res" .
export DISPLAY="$display" ENGINE_MANUAL_CLOCK=1 ENGINE_SHOT_EVERY=4 SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 50 ] || { echo "FAILED: Xvfb did not start"; exit 1; }
    sleep 0.1
done

mkdir live replay
ENGINE_SHOT_DIR=live "$demo" -r >live.txt 2>&1 &
run=$!
i=0
until window=$(xdotool search --onlyvisible --name engine3d 2>/dev/null | head -n 1) &&
    [ -n "$window" ]; do
    i=$((i + 1))
    kill -0 $run 2>/dev/null && [ $i -lt 100 ] || { echo "FAILED: no window"; cat live.txt; exit 1; }
    sleep 0.1
done
# No window manager: the window gets the keyboard by the pointer and an explicit focus.
xdotool mousemove --window "$window" 100 100
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 0.5
xdotool keydown Caps_Lock
sleep 0.4
xdotool keyup Caps_Lock
xdotool mousemove_relative -- 30 0
sleep 0.2
xdotool key h
sleep 0.2
xdotool key m
sleep 0.2
xdotool mousemove_relative -- -15 10
sleep 0.2
i=0
while kill -0 $run 2>/dev/null && [ $i -lt 40 ]; do
    xdotool key Escape
    i=$((i + 1))
    sleep 0.5
done
wait $run
status=$?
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
echo "$frames frames recorded live and replayed alike ($(ls live | wc -l) compared)"
