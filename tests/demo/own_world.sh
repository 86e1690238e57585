#!/bin/sh
# The README's walk-through, step by step as a person pastes it: the sample world copied, its
# map replaced by docs/example/crypt.cells, skeleton 1 and its animation by figure.txt, and
# show.txt played in the demonstration from the new world's folder. Arguments: the build
# folder and the source folder.
build=$(realpath "$1") src=$(realpath "$2")
. "$(dirname "$0")/../support/expect.sh"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_MANUAL_CLOCK=1 ENGINE_UNPACED=1
ex=$src/docs/example

mkdir mine && cp -r "$build/sample.res" "$build/world" mine/
expect 0 "compiled into mine/world/sample.mbn : 2 cells" \
    "$build/mapbuild" "$ex/crypt.cells" mine/world/sample.mbn
expect 0 "mapview: wrote mine/map.png" "$build/mapview" -map=mine/world/sample.mbn -root=mine \
    -colours=mine/world/colours.tab -data=mine/mapview.dat -shot=mine/map.png
expect 0 "animation walk, 49 frames, written to mine/world/walk.ani" \
    "$build/animpack" -o mine/world "$ex/figure.txt"
expect 0 "recscript: wrote 86 frames to mine/record.rec" \
    "$build/recscript" "$ex/show.txt" mine/record.rec
cd mine
mkdir shots
expect 0 "demo3d: the world from $work/mine/sample.res" env ROOT="$PWD" ENGINE_SHOT_DIR=shots \
    ENGINE_SHOT_EVERY=10 "$build/demo3d" -p
[ -f shots/frame00080.png ] || { echo "FAILED: no frame 80"; failed=1; }
exit $failed
