#!/bin/sh
# Instructions per pixel of every span filler and per item of both sorts, and per pixel of a
# present in every mode, under callgrind. Only the fillers (and what they call), the sort
# routines and the present (flip and host picture) are counted, so the set-up of the frame and
# the edge scan are left out. Usage: bench/callgrind.sh [build dir]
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
echo "| present | instructions per pixel |"
echo "|---|---|"
for m in $("$dir/bench_present" --names); do
    count bench_present "$m" '*Present_Frame*'
done
rm -r "$out"
