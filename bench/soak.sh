#!/usr/bin/env bash
# The soak of the demonstration: the bundled fly-through played headless on the manual clock,
# unpaced, over and over in one run of demo3d until it has shown FRAMES frames (100000 by
# default), with the engine memory in use and the resident memory sampled every 1000 frames.
# The fly-through's closing Escape is cut from a copy of record.rec so that the run goes on.
# Prints the samples as a table and ends with status 1 if either grew after the first loop by
# more than the resources it loaded (charged to the resource budget) explain.
# Usage: bench/soak.sh [build dir] [frames]
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
frames=${2:-100000}
[ -x "$build/demo3d" ] && [ -f "$build/record.rec" ] || {
    echo "soak: no demo3d and record.rec in $build (build the release preset first)" >&2
    exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$build"/sample.* "$build"/world; do
    ln -s "$f" "$work/"
done
# Records are 45 bytes; Escape (make code 1) is bit 1 of the first key word.
python3 - "$build/record.rec" "$work/record.rec" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
recs = [data[i:i + 45] for i in range(0, len(data) - len(data) % 45, 45)]
while recs and struct.unpack_from("<I", recs[-1])[0] & 2:
    recs.pop()
open(sys.argv[2], "wb").write(b"".join(recs))
print(f"soak: {len(recs)} frames a loop", end="")
PY
echo ", $frames frames in all"
cd "$work"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_UNPACED=1 ENGINE_MANUAL_CLOCK=1
start=$(date +%s)
status=0
ENGINE_PLAYBACK_LOOP=$frames ENGINE_MEM_EVERY=1000 "$build/demo3d" -p >log.txt 2>&1 || status=$?
secs=$(($(date +%s) - start))
if [ "$status" -ne 3 ]; then
    cat log.txt
    echo "soak: demo3d ended with status $status before $frames frames"
    exit 1
fi
echo "| frame | engine memory (bytes) | blocks | resident (KiB) | resource budget left | memory + budget left |"
echo "|---|---|---|---|---|---|"
awk '/^demo3d: frame/ {sub(":", "", $3)
    printf "| %s | %s | %s | %s | %s | %d |\n", $3, $6, $9, $12, $17, $6 + $17}' log.txt
echo "soak: $frames frames in $secs s"
# Flat: from the sample after the first loop on, the engine memory not charged to resources
# (memory in use plus budget left) may not rise at all, the resident memory by at most 2 % and 256 KiB.
awk -v first=2000 '/^demo3d: frame/ {
        sub(":", "", $3)
        if ($3 + 0 < first) next
        if (!seen) { mem = $6 + $17; rss = $12; seen = 1; next }
        if ($6 + $17 > mem) { print "soak: engine memory grew to " $6 " at frame " $3; bad = 1 }
        if ($12 > rss * 1.02 + 256) { print "soak: resident memory grew to " $12 " KiB at frame " $3; bad = 1 }
    }
    END { if (bad) exit 1; print "soak: flat" }' log.txt
