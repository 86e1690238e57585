#!/usr/bin/env bash
# Builds the release preset and runs the demonstration on the sample world. With a display it
# opens a window: fly with the mouse and keys ("build/release/demo3d -h" lists them), Escape
# ends. Without one, or when the display named will not open, it plays the bundled
# fly-through (demo/flythrough.txt, built into build/release/record.rec) headless on the
# manual clock, keeps chosen frames under build/release/shots/ and ends by itself.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh g++ cmake ninja-build pkg-config libsdl2-dev libepoxy-dev libpng-dev libassimp-dev libjpeg-dev \
    libgl1-mesa-dri libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev
cmake --preset release >/dev/null
cmake --build --preset release
cd build/release

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${SDL_VIDEODRIVER:-}" != offscreen ] &&
   [ "${SDL_VIDEODRIVER:-}" != dummy ]; then
    # Status 3: no window could be opened and no key could end the run; play headless below.
    status=0
    ./demo3d "$@" || status=$?
    [ "$status" -eq 3 ] || exit "$status"
fi

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1
rm -rf shots
mkdir -p shots
echo "No display: playing the bundled fly-through headless; screenshots go to $(pwd)/shots"
status=0
ENGINE_SHOT_DIR=shots ENGINE_SHOT_EVERY=10 timeout 60 ./demo3d -p || status=$?
# The frames worth a look, named after what they show; the rest are dropped.
for shot in 30:atrium 90:flat-colours 200:east-corridor 340:skeleton4 550:ramp \
    700:blue-corridor 780:lamp-room 800:lamp-off 860:skeleton2-gone 970:squashed \
    1000:rolled; do
    frame=$(printf 'shots/frame%05d.png' "${shot%%:*}")
    [ -f "$frame" ] && mv "$frame" "shots/$(printf '%04d' "${shot%%:*}")-${shot#*:}.png"
done
rm -f shots/frame*.png
if [ "$status" -ne 0 ]; then
    echo "demo3d ended with status $status (see its message above)"
    if [ -x ./sceneview ]; then
        echo "Meanwhile, the scene viewer's frame: $(pwd)/shots/sceneview.png"
        ./sceneview -frames=120 -shot=shots/sceneview.png
    fi
fi
echo "Screenshots in $(pwd)/shots:"
ls -1 shots
exit "$status"
