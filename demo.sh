#!/usr/bin/env bash
# Builds the release preset and runs the program. Until the demonstration's map test exists,
# this is the device check (and the part and scene viewers where they are built). With a
# display it opens a window (Escape ends it); without one, or when the display named will not
# open, it plays a scripted run headless, writes its screenshots under build/release/shots/
# and ends by itself.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh g++ cmake ninja-build pkg-config libsdl2-dev libepoxy-dev libpng-dev \
    libgl1-mesa-dri libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev
cmake --preset release >/dev/null
cmake --build --preset release
cd build/release

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${SDL_VIDEODRIVER:-}" != offscreen ] &&
   [ "${SDL_VIDEODRIVER:-}" != dummy ]; then
    # Status 3: the display named would not open; the scripted run below needs none.
    status=0
    ./devcheck "${@:-320x200}" || status=$?
    [ "$status" -eq 3 ] || exit "$status"
fi

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1
mkdir -p shots
echo "No display: a scripted run, screenshots in $(pwd)/shots"
./demo3d
for mode in 320x200 xmode 640x480 800x600; do
    ./devcheck "$mode" -frames=40 -shot="shots/devcheck-$mode.png"
done
if [ -x ./partview ]; then
    ./partview -frames=40 -shot=shots/partview.png
fi
if [ -x ./sceneview ]; then
    ./sceneview -frames=120 -shot=shots/sceneview.png
fi
ls -1 shots
