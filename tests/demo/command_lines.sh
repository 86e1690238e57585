#!/bin/sh
# demo3d and recscript as a user runs them: -h, refused arguments, the missing world and a
# script compiled. Arguments: the two programs.
demo=$1 recscript=$2
. "$(dirname "$0")/../support/expect.sh"

expect 0 "usage: demo3d [-r [FILE]] [-p [FILE]] [-timedemo FILE] [-res WxH] [-cgl] [-h]" "$demo" -h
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
expect 1 "demo3d: no sample.res or sample.box in this folder" "$demo"
[ ! -e debug.txt ] || { echo "FAILED: debug.txt left"; failed=1; }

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
