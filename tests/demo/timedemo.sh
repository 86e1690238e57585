#!/bin/sh
# demo3d -timedemo on the bundled fly-through: the closing line and its fields, a record cut
# short (one warning, its whole records played), and every mode and the hardware driver on a
# short cut. Arguments: demo3d and the build folder with the sample world, record.rec and
# libcgl.so. Status 77 (skipped) without the world.
demo=$(realpath "$1") build=$(realpath "$2")
[ -f "$build/sample.res" ] && [ -f "$build/record.rec" ] || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
ln -s "$build/world" world
cp "$build/sample.res" .
# From another folder than the record's, by its path.
cp "$build/record.rec" fly.rec
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
failed=0
records=$(($(wc -c <fly.rec) / 45))

# check OUT FRAMES: OUT's last line is the timedemo line of FRAMES frames with sound figures.
check() {
    line=$(tail -n 1 "$1")
    echo "$line" | grep -qE '^timedemo: frames=[0-9]+ seconds=[0-9]+\.[0-9]{3} fps=[0-9]+\.[0-9] slowest_ms=[0-9]+\.[0-9]{3} fastest_ms=[0-9]+\.[0-9]{3} slowest1pct_ms=[0-9]+\.[0-9]{3}$' ||
        { echo "FAILED: $1: not a timedemo line: $line"; failed=1; return; }
    echo "$line" | awk -v want="$2" '{
        for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        bad = ""
        if (v["frames"] != want) bad = bad " frames"
        if (v["seconds"] <= 0) bad = bad " seconds"
        # fps is frames over seconds, to the rounding of seconds to milliseconds
        lo = v["frames"] / (v["seconds"] + 0.0005)
        hi = v["seconds"] > 0.0005 ? v["frames"] / (v["seconds"] - 0.0005) : 1e12
        if (v["fps"] < lo - 0.05 || v["fps"] > hi + 0.05) bad = bad " fps"
        if (!(v["fastest_ms"] > 0 && v["fastest_ms"] <= v["slowest1pct_ms"] &&
              v["slowest1pct_ms"] <= v["slowest_ms"])) bad = bad " order"
        # the mean frame lies between the fastest and the slowest
        mean = v["seconds"] * 1000 / v["frames"]
        if (mean < v["fastest_ms"] - 0.001 || mean > v["slowest_ms"] + 0.001) bad = bad " mean"
        if (bad != "") { print "FAILED: " $0 ":" bad; exit 1 }
    }' || failed=1
}

"$demo" -timedemo fly.rec >whole.txt 2>&1 || { echo "FAILED: -timedemo fly.rec"; cat whole.txt; failed=1; }
check whole.txt "$records"
# Unpaced on the manual clock: the overlay's figures and frames are those of a plain replay,
# and no window pacing holds it back (a thousand frames well within the test's time).
grep -q "playing fly.rec" whole.txt || { echo "FAILED: no playing line"; cat whole.txt; failed=1; }

# Cut in the middle of record 41: one warning, 40 records played (the cut has no Escape).
head -c $((40 * 45 + 11)) fly.rec >cut.rec
"$demo" -timedemo cut.rec >cut.txt 2>&1 || { echo "FAILED: -timedemo cut.rec"; cat cut.txt; failed=1; }
[ "$(grep -c 'WARNING' cut.txt)" -eq 1 ] &&
    grep -qF " ** WARNING ** cut.rec: 1811 bytes are 40 whole records of 45 and 11 bytes over; playing the 40" cut.txt ||
    { echo "FAILED: the cut record's warning"; cat cut.txt; failed=1; }
check cut.txt 40

# Every mode of the software driver, and the hardware driver where its library is.
head -c $((12 * 45)) fly.rec >short.rec
for res in 320x200 640x480 800x600 1024x768 1280x1024; do
    "$demo" -timedemo short.rec -res $res >res.txt 2>&1 || { echo "FAILED: -res $res"; cat res.txt; failed=1; }
    check res.txt 12
done
if [ -f "$build/libcgl.so" ]; then
    cp "$demo" "$build/libcgl.so" .
    ASAN_OPTIONS=detect_leaks=0 ./demo3d -cgl -timedemo short.rec >cgl.txt 2>&1 ||
        { echo "FAILED: -cgl -timedemo"; cat cgl.txt; failed=1; }
    check cgl.txt 12
fi
[ $failed -eq 0 ] && echo "timedemo: $(tail -n 1 whole.txt)"
exit $failed
