#!/usr/bin/env bash
# The bundled fly-through's timedemo in headless Chromium against the native program on one
# thread, on this machine in the same run: frames a second of each (the median of RUNS runs)
# and their ratio; then the page's size (wasm, JavaScript, data), as served and gzipped.
# Usage: bench/web_speed.sh [RUNS]   (default 5; builds the release and web presets first)
# NATIVE=PROGRAM times another native demo3d (one with -timedemo) instead of the release one.
# The native program runs pinned to one core, so its software driver draws on one thread, as
# the page's does; the browser runs as it is (the page's engine is one thread of it).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
src=$(pwd)
chromium=$(command -v chromium || command -v chromium-browser) ||
    { echo "web_speed: no Chromium (apt-get install chromium)"; exit 1; }
acorn=$(dpkg -L node-acorn | grep -m1 '/acorn$')
export NODE_PATH=${acorn%/acorn}
cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
cmake --preset web -DENGINE_WEB_DATA_FROM="$(pwd)/build/release" >/dev/null &&
    cmake --build --preset web >/dev/null
rel=$src/build/release web=$src/build/web

modules=$src/build/web-node
if ! cmp -s tests/web/package.json "$modules/package.json"; then
    mkdir -p "$modules" && cp tests/web/package.json "$modules/"
    (cd "$modules" && npm install --no-audit --no-fund --loglevel=error)
fi
cp bench/web_timedemo.mjs "$modules/"

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT
cd "$work"
ln -s "$rel/world" world
cp "$rel/sample.res" "$rel/record.rec" .
native_demo=${NATIVE:-$rel/demo3d}
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
for i in $(seq "$runs"); do
    taskset -c "$cpu" "$native_demo" -timedemo record.rec |
        sed -n 's/^timedemo: .*fps=\([0-9.]*\).*/\1/p'
done >native.txt
[ -s native.txt ] || { echo "web_speed: demo3d -timedemo printed no summary"; exit 1; }

python3 "$src/demo/web/serve.py" "$web" 0 >serve.txt 2>&1 &
server=$!
for i in $(seq 50); do grep -q '^serving' serve.txt && break; sleep 0.1; done
url=$(sed -n 's/^serving .* on \(http:[^ ]*\)$/\1/p' serve.txt)
CHROMIUM=$chromium node "$modules/web_timedemo.mjs" "${url}index.html" "$runs" >page.txt
sed -n 's/^timedemo: .*fps=\([0-9.]*\).*/\1/p' page.txt >browser.txt
[ -s browser.txt ] || { echo "web_speed: the page printed no summary:"; cat page.txt; exit 1; }

native=$(median <native.txt) browser=$(median <browser.txt)
echo "### The fly-through's timedemo, 320x200, one thread (median of $runs)"
echo
echo "| | fps | runs |"
echo "|---|---|---|"
echo "| native (demo3d -timedemo, one core) | $native | $(tr '\n' ' ' <native.txt)|"
echo "| headless Chromium $("$chromium" --version 2>/dev/null | awk '{print $2}') | $browser | $(tr '\n' ' ' <browser.txt)|"
awk -v b="$browser" -v n="$native" 'BEGIN { printf "\nbrowser / native: %.2f (goal: at least 0.5)\n\n", b / n }'
echo "### The page's size"
echo
echo "| file | bytes | gzipped |"
echo "|---|---|---|"
total=0 ztotal=0
for f in demo3d.wasm demo3d.js demo3d.data page.js index.html; do
    b=$(stat -c %s "$web/$f") z=$(gzip -9c "$web/$f" | wc -c)
    total=$((total + b)) ztotal=$((ztotal + z))
    echo "| $f | $b | $z |"
done
echo "| whole | $total | $ztotal |"
