#!/bin/sh
# Instructions per pixel of every span filler, per item of both sorts and per visible cell and
# wall corner of the map walk, under callgrind.
# Only the fillers (and what they call) and the sort routines are counted, so the set-up of
# the frame and the edge scan are left out. Usage: bench/callgrind.sh [build dir]
set -e
dir=${1:-build/release}/bench
out=$(mktemp -d)
count()
{
    # $1 program, $2 name, $3 function pattern
    pixels=$(valgrind --tool=callgrind --toggle-collect="$3" --callgrind-out-file="$out/cg" \
        "$dir/$1" --count "$2" 4 2>/dev/null | awk '{print $2}')
    ir=$(awk '/^(summary|totals):/ {print $2}' "$out/cg" | tail -1)
    echo "$2 $ir $pixels" | awk '{printf "| %s | %.2f |\n", $1, $2 / $3}'
}
echo "| filler | instructions per pixel |"
echo "|---|---|"
for f in $("$dir/bench_fillers" --names); do
    count bench_fillers "$f" '*fill_*'
done
echo
echo "| sort | instructions per item |"
echo "|---|---|"
count bench_sort bin '*renderq_sort_bin*'
count bench_sort depth 'renderq_sort(*'
echo
echo "| map walk | visible cells | wall corners | instructions per cell | per corner |"
echo "|---|---|---|---|---|"
for n in 10 100; do
    set -- $(valgrind --tool=callgrind --toggle-collect='Map_Render_Request_New*' \
        --callgrind-out-file="$out/cg" "$dir/bench_map" --count $n 20 2>/dev/null)
    ir=$(awk '/^(summary|totals):/ {print $2}' "$out/cg" | tail -1)
    echo "$n $ir $1 $2 $3" | awk '{printf "| %d x %d | %d | %d | %.0f | %.0f |\n", $1, $1, $4, $5, $2 / $3 / $4, $2 / $3 / $5}'
done
rm -r "$out"
