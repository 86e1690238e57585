#!/bin/sh
# The demonstration as a web page in headless Chromium (tests/web/browser.mjs) against the
# native program's frames of the same fly-through. Builds the web preset first (incremental
# after the first time), installs the test's two npm libraries into the build folder once,
# runs the native replay for its screenshots and serves the page on a free local port.
# Arguments: the native demo3d, the build folder that holds its sample world and record.rec,
# the source folder. Status 77 (skipped), said in one line, without Chromium or Emscripten.
# PAGE_SHOTS=DIR keeps screenshots of the page there.
demo=$(realpath "$1") build=$(realpath "$2") src=$(realpath "$3")
chromium=$(command -v chromium || command -v chromium-browser)
[ -n "$chromium" ] || { echo "SKIPPED: no Chromium (apt-get install chromium)"; exit 77; }
command -v emcc >/dev/null || { echo "SKIPPED: no Emscripten (apt-get install emscripten)"; exit 77; }
command -v npm >/dev/null || { echo "SKIPPED: no npm for playwright-core (apt-get install npm)"; exit 77; }
[ -f "$build/sample.res" ] && [ -f "$build/record.rec" ] || { echo "SKIPPED: no sample world in $build"; exit 77; }

acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn$')
export NODE_PATH="${acorn%/acorn}${NODE_PATH:+:$NODE_PATH}"
cd "$src" || exit 1
log="$build/web-build.log"
# The page packs this build's sample world and record.rec, the very files of the native run.
{ cmake --preset web -DENGINE_WEB_DATA_FROM="$build" >"$log" 2>&1 &&
  cmake --build --preset web -j4 >>"$log" 2>&1; } ||
    { echo "FAILED: the web build (build/web); the end of $log:"; tail -n 30 "$log"; exit 1; }

# The libraries, kept between runs beside the web build (the speed bench shares them).
modules="$src/build/web-node"
if ! cmp -s "$src/tests/web/package.json" "$modules/package.json" ||
   [ ! -d "$modules/node_modules/playwright-core" ]; then
    mkdir -p "$modules" && cp "$src/tests/web/package.json" "$modules/" &&
    (cd "$modules" && npm install --no-audit --no-fund --loglevel=error >npm.log 2>&1) ||
        { echo "FAILED: npm install of the test's libraries:"; tail -n 20 "$modules/npm.log"; rm -f "$modules/package.json"; exit 1; }
fi

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server"; [ -n "$KEEP" ] || rm -rf "$work"' EXIT
cd "$work" || exit 1
ln -s "$build/world" world
cp "$build/sample.res" "$build/record.rec" .
mkdir shots
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1 \
    ENGINE_SHOT_DIR=shots ENGINE_SHOT_EVERY=10 "$demo" -p >native.txt 2>&1 ||
    { echo "FAILED: the native replay"; cat native.txt; exit 1; }
# A VESA mode too, its first frames only (the page shows it through the SuperVGA kit's page).
mkdir shots640
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1 \
    ENGINE_SHOT_DIR=shots640 ENGINE_SHOT_EVERY=30 "$demo" -p -res 640x480 >native640.txt 2>&1 ||
    { echo "FAILED: the native replay at 640x480"; cat native640.txt; exit 1; }

python3 "$src/demo/web/serve.py" "$src/build/web" 0 >serve.txt 2>&1 &
server=$!
for i in $(seq 50); do
    grep -q '^serving' serve.txt && break
    sleep 0.1
done
url=$(sed -n 's/^serving .* on \(http:[^ ]*\)$/\1/p' serve.txt)
[ -n "$url" ] || { echo "FAILED: the page server did not start"; cat serve.txt; exit 1; }

[ -z "$PAGE_SHOTS" ] || mkdir -p "$PAGE_SHOTS"
# A module finds its libraries from where it lies, not through NODE_PATH.
cp "$src/tests/web/browser.mjs" "$modules/" || exit 1
CHROMIUM="$chromium" node "$modules/browser.mjs" "${url}index.html" "$work/shots" "$work/shots640"
