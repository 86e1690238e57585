#!/bin/sh
# The importer and the scene viewer's imported scene as a user runs them: -h, values that do
# not parse, an import into a table, refusals that leave the table and its folder as they were.
# Arguments: the modelimport and sceneview programs, the assets folder, the world's colours.
modelimport=$1 sceneview=$2 assets=$3 colours=$4
if [ ! -d "$assets" ]; then
    echo "skipped: no assets folder $assets (the public models the importer reads)"
    exit 77
fi
. "$(dirname "$0")/../support/expect.sh"
box=$assets/BoxTextured/BoxTextured.gltf

expect 0 "usage: modelimport" "$modelimport" -h
expect 2 "-scale must be a number above 0, not 0" "$modelimport" -scale=0 "$box" t.res
expect 2 "-up must be y or z, not x" "$modelimport" -up=x "$box" t.res
expect 2 "-pivot must be origin, centre, base or X,Y,Z, not 1,2" "$modelimport" -pivot=1,2 "$box" t.res
expect 2 "-first must be a resource number" "$modelimport" -first=0 "$box" t.res
expect 2 "no table given" "$modelimport" "$box"
expect 2 "the table must end in .res" "$modelimport" "$box" t.txt
expect 1 "absent.glb: cannot read the file" "$modelimport" absent.glb t.res
expect 0 "texture \"*0\"" "$modelimport" -list "$box"
expect 0 "animations 14" "$modelimport" -list "$assets/RobotExpressive/RobotExpressive.glb"
expect 1 "cannot read the colour resource" "$modelimport" -colours=none.tab "$box" t.res
expect 1 "the table's root folder nodir does not exist" "$modelimport" -colours="$colours" "$box" nodir/t.res

mkdir out
expect 0 "2 resources added to out/t.res" "$modelimport" -colours="$colours" -scale=200 "$box" out/t.res
cp out/t.res before.res
# The same files again would overwrite: refused, the table as it was.
expect 1 "exists already: nothing was added" "$modelimport" -colours="$colours" -scale=200 "$box" out/t.res
# Numbers already in use: refused before anything is moved into the folder.
expect 1 "resource 1 is already in the table" "$modelimport" -colours="$colours" -first=1 \
    "$assets/RiggedSimple/RiggedSimple.gltf" out/t.res
if ! cmp -s before.res out/t.res || [ -e out/.modelimport.tmp ] || [ "$(ls out | wc -l)" -ne 3 ]; then
    echo "FAILED: a refused import changed out/:"
    ls -la out
    failed=1
fi

expect 2 "-table= with either -model= or -skeleton=" "$sceneview" -table=out/t.res
expect 2 "bad argument -model=x" "$sceneview" -table=out/t.res -model=x
expect 0 "sceneview: wrote" env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$sceneview" \
    -table=out/t.res -colours="$colours" -model=2 -frames=2 -shot=box.png
[ -s box.png ] || { echo "FAILED: no box.png"; failed=1; }
expect 1 "resource 7 is not in" env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$sceneview" \
    -table=out/t.res -colours="$colours" -model=7 -frames=1
exit $failed
