#!/usr/bin/env bash
# Builds the debug preset (AddressSanitizer + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh g++ cmake ninja-build pkg-config libsdl2-dev libepoxy-dev libpng-dev libassimp-dev libjpeg-dev \
    libgl1-mesa-dri libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool \
    netpbm dpkg-dev
# The browser test's: without them it is skipped and says so. A node from elsewhere (such as
# NodeSource's) brings its own npm, which Debian's would conflict with.
{ tools/need-packages.sh emscripten node-acorn chromium python3 &&
    { command -v npm >/dev/null || tools/need-packages.sh npm; }; } ||
    echo "test.sh: the web page's test will be skipped"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug "$@"
