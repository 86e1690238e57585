#!/usr/bin/env bash
# Plays the bundled fly-through headless on the manual clock in the debug (sanitized) build and
# in the release build, a screenshot of every frame from each, and compares the two runs frame
# for frame; it ends with status 1 at the first difference. Usage:
#   bench/same_frames.sh [debug build dir] [release build dir] [engine.set]
# An engine.set given (for instance with demoWidth=640 and demoHeight=480) is used by both runs.
# SAME_FRAMES_PIN=CORE plays the first run on that one core alone (one drawing thread), so
#   SAME_FRAMES_PIN=2 bench/same_frames.sh build/release build/release big.set
# compares one thread with the bands on every core.
set -euo pipefail
debug=$(cd "${1:-build/debug}" && pwd)
release=$(cd "${2:-build/release}" && pwd)
settings=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1
for kind in debug release; do
    build=${!kind}
    mkdir -p "$work/$kind/shots"
    for f in "$build"/sample.* "$build"/world "$build"/record.rec; do
        ln -s "$f" "$work/$kind/"
    done
    [ -z "$settings" ] || cp "$settings" "$work/$kind/engine.set"
    echo "same_frames: playing the fly-through in $build"
    pin=()
    [ $kind = debug ] && [ -n "${SAME_FRAMES_PIN:-}" ] && pin=(taskset -c "$SAME_FRAMES_PIN")
    (cd "$work/$kind" && ENGINE_SHOT_DIR=shots ENGINE_SHOT_EVERY=1 "${pin[@]}" "$build/demo3d" -p >log.txt 2>&1) || {
        cat "$work/$kind/log.txt"
        echo "same_frames: demo3d of $build failed"
        exit 1
    }
done
n=0
for shot in "$work"/debug/shots/*.png; do
    name=$(basename "$shot")
    if ! cmp -s "$shot" "$work/release/shots/$name"; then
        echo "same_frames: $name differs between the debug and the release build"
        exit 1
    fi
    n=$((n + 1))
done
m=$(find "$work/release/shots" -name '*.png' | wc -l)
if [ "$n" -ne "$m" ] || [ "$n" -eq 0 ]; then
    echo "same_frames: the debug build showed $n frames, the release build $m"
    exit 1
fi
if [ -n "${SAME_FRAMES_PIN:-}" ]; then
    echo "same_frames: all $n frames identical, $debug on core $SAME_FRAMES_PIN alone and $release on every core"
else
    echo "same_frames: all $n frames identical in the debug and the release build"
fi
