#!/bin/sh
# The bundled fly-through played headless with -cgl (libcgl.so on EGL) keeps chosen frames
# that match their references within the drivers' tolerance, and the software driver's frames
# of the same run at 640x480 within the same tolerance. Arguments: demo3d, cglcompare, the
# build folder that holds the sample world and record.rec, the reference folder.
# CGL_WRITE_REFS=1 writes the hardware references afresh (look at them before committing).
# Status 77 (skipped) without the sample world or the library.
demo=$(realpath "$1") compare=$(realpath "$2") build=$(realpath "$3") refs=$(realpath "$4")
[ -f "$build/sample.res" ] && [ -f "$build/record.rec" ] && [ -f "$build/libcgl.so" ] || exit 77
work=$(mktemp -d)
trap '[ -n "$KEEP" ] || rm -rf "$work"' EXIT
cd "$work" || exit 1
ln -s "$build/world" world
cp "$build/sample.res" "$build/record.rec" .
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1
export ENGINE_SHOT_EVERY=10
# The atrium, the diagnostic wall colours, skeleton 4 down the east hall, the lamp room.
frames="30 90 340 780"

mkdir hard soft
ENGINE_SHOT_DIR=hard "$demo" -cgl -p >hard.txt 2>&1 || { echo "FAILED: demo3d -cgl"; cat hard.txt; exit 1; }
printf -- '-demoWidth=640\n-demoHeight=480\n' >engine.set
ENGINE_SHOT_DIR=soft "$demo" -p >soft.txt 2>&1 || { echo "FAILED: demo3d at 640x480"; cat soft.txt; exit 1; }

failed=0
for f in $frames; do
    shot=$(printf 'frame%05d.png' "$f")
    ref="$refs/cgl_world_$(printf '%04d' "$f").png"
    if [ "$CGL_WRITE_REFS" = 1 ]; then
        cp "hard/$shot" "$ref.tmp" && mv "$ref.tmp" "$ref" && echo "wrote $ref"
        continue
    fi
    "$compare" -t 64 -files "$ref" "hard/$shot" >ref.txt 2>&1 ||
        { echo "FAILED: frame $f against $ref:"; cat ref.txt; failed=1; }
    "$compare" -t 64 -files "soft/$shot" "hard/$shot" >soft.txt 2>&1 ||
        { echo "FAILED: frame $f, software against hardware:"; cat soft.txt; failed=1; }
    echo "frame $f: $(head -n 1 soft.txt | sed 's/^cglcompare: //') (software against hardware)"
done
exit $failed
