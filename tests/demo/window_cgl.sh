#!/bin/sh
# "-cgl" in a window under Xvfb: the accelerator library's context and the window live on one
# thread, so the window must be drawn without an OpenGL context of its own (a second one is
# refused with an X error that ends the program). The run shows the world and ends with Escape.
# Arguments: demo3d (libcgl.so beside it) and the build folder that holds the sample world.
demo=$(realpath "$1") build=$(realpath "$2")
[ -f "$(dirname "$demo")/libcgl.so" ] || exit 77
. "$(dirname "$0")/xvfb.sh"

mkdir shots
ENGINE_SHOT_DIR=shots ENGINE_SHOT_EVERY=10 "$demo" -cgl >run.txt 2>&1 &
run=$!
wait_window $run run.txt
sleep 1
end_with_escape $run
[ $status -eq 0 ] || { echo "FAILED: demo3d -cgl in a window ended with $status"; cat run.txt; exit 1; }
! grep -q "X Error" run.txt || { echo "FAILED: an X error"; cat run.txt; exit 1; }
# A black 640x480 picture packs into a few hundred bytes; the world's take tens of thousands.
largest=$(ls -S shots | head -n 1)
[ -n "$largest" ] && [ "$(wc -c <"shots/$largest")" -gt 20000 ] ||
    { echo "FAILED: no frame of the world was shown"; ls -l shots | head; exit 1; }
echo "demo3d -cgl ran in a window and ended with Escape ($(ls shots | wc -l) frames shot)"
