#!/usr/bin/env bash
# The whole frame of the bundled fly-through at 320x200, 640x480 and 1280x1024: instructions
# per phase from callgrind (bench_frame dumps each phase of a frame by itself), then the
# median time per phase from a plain run. Queue building (clipping, projection and queueing
# of the polygons, Poly_Clip3d inclusive) is taken out of the map walk and the groups; the
# map walk keeps the groups it draws in their cells (Render_Tree inclusive, shown beside it).
# Usage: bench/frame.sh [build dir] [frames]   (default build/release, 150,400,650,900)
set -euo pipefail
dir=$(cd "${1:-build/release}" && pwd)
frames=${2:-150,400,650,900}
prog=$dir/bench/bench_frame
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for size in 320x200 640x480 1280x1024; do
    echo "### $size: thousands of instructions per frame (callgrind)"
    echo
    rm -f "$out"/cg*
    # The engine's own thread only: the host's threads run beside every phase.
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out/cg" "$prog" \
        -size=$size -frames=$frames -repeat=2 >/dev/null 2>"$out/valgrind.txt" || {
        cat "$out/valgrind.txt"
        exit 1
    }
    echo "| frame | map walk | of it groups in cells | groups and lights | queue building | sort | fill | overlay | present | whole | whole / fill |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
    for f in ${frames//,/ }; do
        declare -A ir=() queue=() cells=()
        for phase in map groups sort fill overlay present; do
            file=$(grep -l "^desc: Trigger: Client Request: f$f $phase\$" "$out"/cg.*-01 | head -1)
            ir[$phase]=$(awk '/^summary:/ {print $2}' "$file")
            inclusive=$(callgrind_annotate --inclusive=yes "$file" 2>/dev/null)
            queue[$phase]=$(awk '/:Poly_Clip3d\(Poly\*\) / {gsub(",", "", $1); print $1; exit}' <<<"$inclusive")
            cells[$phase]=$(awk '/:Render_Tree\(Group\*, Transform const\*\) / {gsub(",", "", $1); print $1; exit}' <<<"$inclusive")
        done
        awk -v f=$f -v m=${ir[map]} -v qm=${queue[map]:-0} -v cm=${cells[map]:-0} \
            -v g=${ir[groups]} -v qg=${queue[groups]:-0} -v s=${ir[sort]} -v fi=${ir[fill]} \
            -v o=${ir[overlay]} -v p=${ir[present]} 'BEGIN {
                w = m + g + s + fi + o + p
                printf "| %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.2f |\n",
                    f, (m - qm) / 1e3, cm / 1e3, (g - qg) / 1e3, (qm + qg) / 1e3, s / 1e3,
                    fi / 1e3, o / 1e3, p / 1e3, w / 1e3, w / fi }'
        unset ir queue cells
    done
    echo
    echo "### $size: microseconds per frame (median of 20 drawings, this machine, one core)"
    echo
    "$prog" -size=$size -frames=$frames -repeat=20 | tail -n +2
    echo
done
