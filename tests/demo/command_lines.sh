#!/bin/sh
# demo3d and recscript as a user runs them: -h, refused arguments, the missing world and a
# script compiled. Arguments: the two programs.
demo=$1 recscript=$2
. "$(dirname "$0")/../support/expect.sh"

expect 0 "usage: demo3d [-r] [-p] [-cgl] [-h] [--version]" "$demo" -h
for key in "Caps Lock" "PgUp PgDn" "Home End" "F5 F6" "F7 F8" Tab "keypad 0" Escape F10 \
    " M " " S " " H " " V " " Z " " K " " C " "= -" ", ."; do
    expect 0 "$key" "$demo" -h
done
expect 2 "demo3d: unknown option -x" "$demo" -x
expect 2 "demo3d: unknown option /record" "$demo" /record
expect 0 "demo3d 1." "$demo" --version
# A program with no world beside it, none installed and none in the current folder or ROOT.
mkdir alone
cp "$demo" alone/demo3d
expect 1 "demo3d: no sample.res or sample.box in $work/alone/, $work/alone/../share/engine3d/, the current folder" \
    alone/demo3d
[ ! -e debug.txt ] || { echo "FAILED: debug.txt left"; failed=1; }
expect 1 "demo3d: no sample.res or sample.box in $work/nowhere/; build the sample world" \
    env ROOT="$work/nowhere" "$demo"

expect 0 "usage: recscript SCRIPT OUTPUT.rec" "$recscript" -h
expect 2 "usage: recscript" "$recscript" only-one
expect 2 "recscript: bad argument -o" "$recscript" -o a b
printf 'wait 2\npress Escape\n' >fly.txt
expect 0 "recscript: wrote 3 frames to fly.rec" "$recscript" fly.txt fly.rec
[ "$(wc -c <fly.rec)" -eq 135 ] || { echo "FAILED: fly.rec is not 3 records"; failed=1; }
printf 'wait 2\nfly 3\n' >bad.txt
expect 1 "recscript: bad.txt:2: unknown command \"fly\"" "$recscript" bad.txt bad.rec
[ ! -e bad.rec ] && [ ! -e bad.rec.tmp ] || { echo "FAILED: bad.rec left"; failed=1; }
expect 1 "recscript: cannot read missing.txt" "$recscript" missing.txt out.rec
exit $failed
