#!/bin/sh
# The bundled fly-through played headless with -cgl (libcgl.so on EGL) and with the software
# driver at 640x480, every tenth frame of both written in one run each:
# - every tenth frame of the two drivers is compared, within the bound of its kind (below);
# - four chosen hardware frames match their references;
# - the library's counters meet its goals in every frame: texels go over only in a frame that
#   loads a page, at most two vertex uploads a frame, draw calls at most the program, texture
#   and blend changes plus 2, no wait for the board, and a read-back only for a shot.
# Arguments: demo3d, cglcompare, the build folder that holds the sample world and record.rec,
# the reference folder. CGL_WRITE_REFS=1 writes the hardware references afresh (look at them
# before committing). Status 77 (skipped) without the sample world or the library.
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
refFrames="30 90 340 780"

# The bound of each kind of frame: the share of pixels more than 64 apart in a colour
# component (per cent) and the mean greatest component difference. Ordinary frames differ by
# the palette's nearest entries against true colour, a pixel along edges and the board's
# 5-bit texels. Two kinds differ by what the board cannot draw as the tables do:
# - over-bright: the lamp-room wall lit above shade 127, which the board clamps to 127
#   (frames 750 and 760: 6.2 % and 0.9 %, means 13.6 and 8.9);
# - fog aura: the orbiting light's glow added through the 8-bit fog table, in bands of the
#   palette's entries in software and smooth on the board (frame 950: 0.4 %, mean 9.9).
# Ordinary frames measure at most 0.8 % (frame 570) and a mean of 7.0 (the lamp room, 770
# and 780: the wood's texels against the 16-pixel perspective steps of the software).
kind() {
    case $1 in
    750 | 760) echo over-bright ;;
    950) echo fog-aura ;;
    *) echo ordinary ;;
    esac
}
bound() {
    case $1 in
    over-bright) echo "8.0 16.0" ;;
    fog-aura) echo "1.0 12.0" ;;
    *) echo "1.0 8.0" ;;
    esac
}

mkdir hard soft
ENGINE_CGL_COUNTERS=counters.txt ENGINE_SHOT_DIR=hard "$demo" -cgl -p >hard.txt 2>&1 ||
    { echo "FAILED: demo3d -cgl"; cat hard.txt; exit 1; }
printf -- '-demoWidth=640\n-demoHeight=480\n' >engine.set
ENGINE_SHOT_DIR=soft "$demo" -p >soft.txt 2>&1 || { echo "FAILED: demo3d at 640x480"; cat soft.txt; exit 1; }

failed=0
for f in $refFrames; do
    shot=$(printf 'frame%05d.png' "$f")
    ref="$refs/cgl_world_$(printf '%04d' "$f").png"
    if [ "$CGL_WRITE_REFS" = 1 ]; then
        cp "hard/$shot" "$ref.tmp" && mv "$ref.tmp" "$ref" && echo "wrote $ref"
        continue
    fi
    "$compare" -t 64 -files "$ref" "hard/$shot" >ref.txt 2>&1 ||
        { echo "FAILED: frame $f against $ref:"; cat ref.txt; failed=1; }
done
[ "$CGL_WRITE_REFS" = 1 ] && exit 0

shots=$(ls hard | wc -l)
[ "$shots" -ge 100 ] && [ "$(ls soft | wc -l)" -eq "$shots" ] ||
    { echo "FAILED: $shots hardware shots, $(ls soft | wc -l) software ones"; exit 1; }
for shot in $(ls hard); do
    f=$(echo "$shot" | sed 's/^frame0*\([0-9]\)/\1/; s/\.png$//')
    k=$(kind "$f")
    "$compare" -t 64 -o . -files "soft/$shot" "hard/$shot" >cmp.txt 2>&1
    [ $? -le 3 ] || { echo "FAILED: frame $f cannot be compared:"; cat cmp.txt; failed=1; continue; }
    # "cglcompare: greatest difference G, mean M, S% of pixels over 64"
    line=$(head -n 1 cmp.txt)
    mean=$(echo "$line" | sed 's/.*mean \([0-9.]*\),.*/\1/')
    share=$(echo "$line" | sed 's/.*, \([0-9.]*\)% of pixels.*/\1/')
    set -- $(bound "$k")
    if awk -v s="$share" -v m="$mean" -v bs="$1" -v bm="$2" 'BEGIN { exit !(s <= bs && m <= bm) }'; then
        printf 'frame %4d %-11s %6.3f%% over 64, mean %5.2f\n' "$f" "$k" "$share" "$mean"
    else
        echo "FAILED: frame $f ($k frame: at most $1% over 64 and mean $2): $share%, mean $mean"
        failed=1
    fi
done

# Counters, one line a swap: frame draws programs textures blends buffers texuploads bytes
# pageloads readbacks waits.
awk -v shots="$shots" '
    NR == 1 { next }
    $7 > 0 && $9 == 0 { printf "FAILED: frame %d uploads texels without loading a page\n", $1; bad = 1 }
    $6 > 2 { printf "FAILED: frame %d uploads vertices %d times\n", $1, $6; bad = 1 }
    $2 > $3 + $4 + $5 + 2 { printf "FAILED: frame %d makes %d draw calls for %d changes\n", $1, $2, $3 + $4 + $5; bad = 1 }
    $11 > 0 { printf "FAILED: frame %d waits for the board\n", $1; bad = 1 }
    $10 > 1 { printf "FAILED: frame %d is read back %d times\n", $1, $10; bad = 1 }
    $10 > 0 { read++ }
    { n++; if ($2 > draws) draws = $2; if ($6 > buffers) buffers = $6; pages += $9 }
    END {
        if (read != shots) { printf "FAILED: %d frames read back for %d shots\n", read, shots; bad = 1 }
        printf "counters: %d frames, at most %d draw calls and %d vertex uploads a frame, %d page loads, %d read-backs\n", n, draws, buffers, pages, read
        exit bad
    }' counters.txt || failed=1
exit $failed
