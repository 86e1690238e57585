#!/bin/sh
# demo3d and recscript as a user runs them: -h, refused arguments, the missing world and a
# script compiled. Arguments: the two programs and the build folder that holds the world.
demo=$1 recscript=$2 build=$3
. "$(dirname "$0")/../support/expect.sh"

expect 0 "usage: demo3d [-r [FILE]] [-p [FILE]] [-timedemo FILE] [-res WxH] [-cgl] [-h]" "$demo" -h
expect 0 "[--version]" "$demo" -h
for key in "Caps Lock" "PgUp PgDn" "Home End" "F5 F6" "F7 F8" Tab "keypad 0" Escape F10 \
    " M " " S " " H " " V " " Z " " K " " C " "= -" ", ." "Left, Right" " F " " O " F11; do
    expect 0 "$key" "$demo" -h
done
expect 2 "demo3d: unknown option -x" "$demo" -x
expect 2 "demo3d: unknown option /record" "$demo" /record
# Values the command line refuses, each named with the usage.
expect 2 "demo3d: -timedemo needs a record file" "$demo" -timedemo
expect 2 "demo3d: -TIMEDEMO needs a record file" "$demo" -TIMEDEMO -cgl
expect 2 "demo3d: bad -res 1024x700" "$demo" -res 1024x700
expect 2 "demo3d: bad -res 800" "$demo" -res 800
expect 2 "demo3d: bad -res (nothing)" "$demo" -res
expect 2 "demo3d: -res: the hardware driver runs at 640x480 only" "$demo" -cgl -res 800x600
expect 2 "demo3d: -timedemo plays its own file" "$demo" -timedemo a.rec -p
expect 2 "usage: demo3d" "$demo" -res 2x2
# A record that is not there or holds nothing: one line, and -timedemo ends with status 1.
expect 1 "demo3d: cannot open none.rec (No such file or directory); nothing to time" \
    "$demo" -timedemo none.rec
[ "$(wc -l <out.txt)" -eq 1 ] || { echo "FAILED: more than one line for a missing record"; failed=1; }
: >empty.rec
expect 1 "demo3d: empty.rec is empty; nothing to time" "$demo" -timedemo empty.rec
printf 'short' >short.rec
expect 1 "demo3d: short.rec holds no whole record (5 bytes, a record is 45); nothing to time" \
    "$demo" -timedemo short.rec
expect 0 "demo3d 1." "$demo" --version
# A program with no world beside it, none installed and none in the current folder or ROOT.
mkdir alone
cp "$demo" alone/demo3d
expect 1 "demo3d: no sample.res or sample.box in $work/alone/, $work/alone/../share/engine3d/, the current folder" \
    alone/demo3d
[ ! -e debug.txt ] || { echo "FAILED: debug.txt left"; failed=1; }
expect 1 "demo3d: no sample.res or sample.box in $work/nowhere/; build the sample world" \
    env ROOT="$work/nowhere" "$demo"

# A world in the folder ROOT names, its table newer than its box but its files gone: the
# missing file is named and the box beside it used; without the box the run stops, and a
# file that is a folder or a root that is none is said so.
mkdir w
cp "$build/sample.box" w/
touch -d '1 hour ago' w/sample.box
cp "$build/sample.res" w/
printf 'wait 2\npress Escape\n' >w/esc.txt
"$recscript" w/esc.txt record.rec >/dev/null
gone="resource 13 (the shade tables) of $work/w/sample.res is $work/w/./world/colours.tab, which"
expect 0 "demo3d: $gone does not exist; using $work/w/sample.box" env ROOT="$work/w" "$demo" -p
# ROOT naming the current folder as "." finds it too.
cp record.rec w/
(cd w && expect 0 "demo3d: the world from ./sample.box" env ROOT=. "$demo" -p && exit $failed) ||
    failed=1
rm w/sample.box
expect 1 "demo3d: $gone does not exist; build the world" env ROOT="$work/w" "$demo" -p
mkdir -p w/world/colours.tab
expect 1 "demo3d: $gone is a folder" env ROOT="$work/w" "$demo" -p
sed 's/^root : .*/root : .\/nothere/' "$build/sample.res" >w/sample.res
expect 1 "demo3d: the root of $work/w/sample.res, $work/w/./nothere, is not a folder" \
    env ROOT="$work/w" "$demo" -p
rm record.rec

# A count written without digits: said at start-up, and the stop it leads to names the
# setting to raise.
mkdir set && cd set
printf -- '-groupStack abc\n' >engine.set
expect 255 "engine.set: groupStack 'abc' has no number; 0 is used" env ROOT="$build" "$demo"
grep -qF "Stack_Pop(groupStack) : Empty stack" out.txt &&
    grep -qF "the setting -groupStack in engine.set is too small: 0 (the default is 256)" out.txt ||
    { echo "FAILED: the stop does not name the setting:"; cat out.txt; failed=1; }
cd "$work"

expect 0 "usage: recscript SCRIPT OUTPUT.rec" "$recscript" -h
expect 2 "usage: recscript" "$recscript" only-one
expect 2 "recscript: wants a script and an output file" "$recscript"
expect 2 "recscript: bad argument -o" "$recscript" -o a b
printf 'wait 2\npress Escape\n' >fly.txt
expect 0 "recscript: wrote 3 frames to fly.rec" "$recscript" fly.txt fly.rec
[ "$(wc -c <fly.rec)" -eq 135 ] || { echo "FAILED: fly.rec is not 3 records"; failed=1; }
printf 'wait 2\nfly 3\n' >bad.txt
expect 1 "recscript: bad.txt:2: unknown command \"fly\"" "$recscript" bad.txt bad.rec
[ ! -e bad.rec ] && [ ! -e bad.rec.tmp ] || { echo "FAILED: bad.rec left"; failed=1; }
expect 1 "recscript: cannot read missing.txt" "$recscript" missing.txt out.rec
exit $failed
