#!/bin/sh
# Instructions under callgrind: per pixel of every span filler at span widths 4, 16, 64 and 601
# with each filler's fixed cost a span, of the whole 16 x 16 textured Gouraud square with its
# edges, per item of both sorts at 256 and 8192 items, per pixel of a present in every mode,
# and per visible cell and wall corner of the map walk. Only the fillers (and what they call),
# the square's poly2_render, the sort routines, the present (flip and host picture) and the
# map walk's request are counted, so the set-up of each frame is left out; the quads' edge scan
# is not counted either.
# Usage: bench/callgrind.sh [build dir] [fillers|square|sort|present|map ...]
set -e
dir=${1:-build/release}/bench
[ $# -gt 0 ] && shift
parts=${*:-fillers square sort present map}
out=$(mktemp -d)
trap 'rm -r "$out"' EXIT
# $1 function pattern, then the program and its arguments: prints the instructions counted
# and the program's own output.
run()
{
    pattern=$1
    shift
    said=$(valgrind --tool=callgrind --toggle-collect="$pattern" --callgrind-out-file="$out/cg" \
        "$dir/$@" 2>/dev/null)
    ir=$(awk '/^(summary|totals):/ {print $2}' "$out/cg" | tail -1)
    echo "$ir $said"
}
for part in $parts; do
    case $part in
    fillers)
        echo "| filler | 4 | 16 | 64 | 601 | fixed a span |"
        echo "|---|---|---|---|---|---|"
        for f in $("$dir/bench_fillers" --names); do
            # instructions, name, pixels, rows of each width, the long one last
            line=$f
            for w in 4 16 64 601; do
                line="$line $(run '*fill_*' bench_fillers --count "$f" 4 $w | awk '{print $1, $3, $4}')"
            done
            # The fixed cost of a span: what a row costs beyond its pixels at the long span's rate.
            echo "$line" | awk '{
                long = $11 / $12
                fixed = 0
                for (k = 0; k < 3; k++) {
                    ir = $(2 + 3 * k); px = $(3 + 3 * k); rows = $(4 + 3 * k)
                    f = (ir - px * long) / rows
                    if (f > fixed) fixed = f
                }
                printf "| %s | %.1f | %.1f | %.1f | %.1f | %.0f |\n", $1, $2 / $3, $5 / $6, $8 / $9, long, fixed
            }'
        done
        echo
        ;;
    square)
        echo "| 16 x 16 square | instructions per pixel |"
        echo "|---|---|"
        run '*Square_Render*' bench_fillers --square gtex 4 | awk '{printf "| %s | %.2f |\n", $2, $1 / $3}'
        echo
        ;;
    sort)
        echo "| sort | items | instructions per item |"
        echo "|---|---|---|"
        for n in 256 8192; do
            run '*renderq_sort_bin*' bench_sort --count bin 4 $n | awk -v n=$n '{printf "| renderq_sort_bin | %d | %.2f |\n", n, $1 / $3}'
            run 'renderq_sort(*' bench_sort --count depth 4 $n | awk -v n=$n '{printf "| renderq_sort | %d | %.2f |\n", n, $1 / $3}'
        done
        echo
        ;;
    present)
        echo "| present | instructions per pixel |"
        echo "|---|---|"
        for m in $("$dir/bench_present" --names); do
            run '*Present_Frame*' bench_present --count "$m" 4 | awk '{printf "| %s | %.2f |\n", $2, $1 / $3}'
        done
        echo
        ;;
    map)
        echo "| map walk | visible cells | wall corners | instructions per cell | per corner |"
        echo "|---|---|---|---|---|"
        for n in 10 100; do
            run 'Map_Render_Request_New*' bench_map --count $n 20 |
                awk -v n=$n '{printf "| %d x %d | %d | %d | %.0f | %.0f |\n", n, n, $3, $4, $1 / $2 / $3, $1 / $2 / $4}'
        done
        echo
        ;;
    *)
        echo "callgrind.sh: no part $part (fillers, square, sort, present, map)" >&2
        exit 1
        ;;
    esac
done
