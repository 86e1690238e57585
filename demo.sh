#!/usr/bin/env bash
# Builds the release preset and runs the demonstration. With a display it opens a window;
# without one it plays a scripted run headless, writes screenshots and ends by itself.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh g++ cmake ninja-build pkg-config libsdl2-dev libepoxy-dev libpng-dev \
    libgl1-mesa-dri libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev
cmake --preset release >/dev/null
cmake --build --preset release
cd build/release
exec ./demo3d "$@"
