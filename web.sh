#!/usr/bin/env bash
# Builds the web preset (the demonstration as a page, with Emscripten) and serves it on
# http://127.0.0.1:PORT/. Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<USAGE
usage: ./web.sh [-p PORT] [-b] [-h]
  -p PORT  serve on http://127.0.0.1:PORT/ (default 8080; 0 picks a free port)
  -b       build only: the page lies in build/web/ (index.html), nothing is served
  -h       this text
The page flies live by default; index.html?play replays the bundled fly-through and
index.html?timedemo replays it as fast as the browser can, printing its speed.
USAGE
}

port=8080
serve=1
while [ $# -gt 0 ]; do
    case "$1" in
    -h | --help) usage; exit 0 ;;
    -b) serve=0 ;;
    -p)
        if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$2" -gt 65535 ]; then
            echo "web.sh: -p needs a port number from 0 to 65535" >&2
            usage >&2
            exit 2
        fi
        port=$2
        shift ;;
    *)
        echo "web.sh: unknown argument $1" >&2
        usage >&2
        exit 2 ;;
    esac
    shift
done

tools/need-packages.sh emscripten node-acorn cmake ninja-build python3 g++ pkg-config \
    libsdl2-dev libepoxy-dev libpng-dev libassimp-dev libjpeg-dev
# Emscripten's optimizer needs Debian's acorn, which a node that is not Debian's own finds only
# through NODE_PATH.
acorn=$(dpkg -L node-acorn | grep -m1 '/acorn$' || true)
export NODE_PATH=${acorn%/acorn}${NODE_PATH:+:$NODE_PATH}
# The page's data is made by a native build of the tools inside build/web (host/).
cmake --preset web -DENGINE_WEB_DATA_FROM= >/dev/null
cmake --build --preset web
echo "web.sh: the page is build/web/index.html (demo3d.js, demo3d.wasm, demo3d.data beside it)"
[ "$serve" = 1 ] || exit 0
exec python3 demo/web/serve.py build/web "$port"
