#!/bin/sh
# The tools as a user runs them: -h, values that do not parse, a display that will not open,
# and the frames a run writes. Arguments: the devcheck, partview, boxpack and sceneview programs.
devcheck=$1 partview=$2 boxpack=$3 sceneview=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# expect STATUS TEXT COMMAND...: the command ends with STATUS and prints TEXT (stdout or stderr).
expect() {
    want=$1 text=$2
    shift 2
    "$@" >out.txt 2>&1
    got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$text" out.txt; then
        echo "FAILED: $* gave status $got, wanted $want and \"$text\"; it printed:"
        cat out.txt
        failed=1
    fi
}

expect 0 "usage: devcheck" "$devcheck" -h
expect 2 "devcheck: not a frame count from 1 up: -frames=-1" "$devcheck" -frames=-1
expect 2 "devcheck: not a frame count from 1 up: -frames=abc" "$devcheck" -frames=abc
expect 2 "devcheck: unknown mode 640x400" "$devcheck" 640x400
expect 2 "devcheck: unknown option -frame=3" "$devcheck" -frame=3
expect 0 "usage: partview" "$partview" -h
expect 2 "partview: not an angle from 0 to 1023: -angle=1024" "$partview" -angle=1024
expect 2 "partview: not a frame count from 1 up: -frames=" "$partview" -frames=
expect 0 "usage: boxpack" "$boxpack" -h
expect 0 "usage: sceneview" "$sceneview" -h
expect 2 "sceneview: bad argument -frames=12x" "$sceneview" -frames=12x
expect 2 "sceneview: bad argument -start=4" "$sceneview" -start=4
expect 2 "sceneview: bad argument -shot=" "$sceneview" -shot=
expect 3 "give -frames=N to run headless" env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY \
    DISPLAY=:1723 "$devcheck"
expect 3 "give -frames=N to run headless" env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY \
    DISPLAY=:1723 "$partview" -data=pv

# Three frames asked for, three written: the mode set's own blank frame is not one of them.
mkdir shots
expect 0 "the last one written to last.png" env ENGINE_SHOT_DIR=shots ENGINE_UNPACED=1 \
    "$devcheck" -frames=3 -shot=last.png
if [ "$(ls shots)" != "$(printf 'frame00001.png\nframe00002.png\nframe00003.png')" ]; then
    echo "FAILED: -frames=3 wrote:"
    ls shots
    failed=1
fi
exit $failed
