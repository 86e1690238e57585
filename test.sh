#!/usr/bin/env bash
# Builds the debug preset (AddressSanitizer + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh g++ cmake ninja-build pkg-config libsdl2-dev libepoxy-dev libpng-dev libassimp-dev libjpeg-dev \
    libgl1-mesa-dri libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool \
    netpbm
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug "$@"
