#!/bin/sh
# A start on a machine without a sound card: ALSA's own lines are kept off the terminal and
# one line of the program's says that sound is off and why. Arguments: demo3d and recscript.
# Status 77 (skipped) where ALSA finds a card, so sound is on.
demo=$(realpath "$1") recscript=$(realpath "$2")
. "$(dirname "$0")/../support/expect.sh"
printf 'wait 2\npress Escape\n' >esc.txt
"$recscript" esc.txt record.rec >/dev/null
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=alsa ENGINE_MANUAL_CLOCK=1 ENGINE_UNPACED=1 \
    "$demo" -p >out.txt 2>&1
status=$?
[ $status -eq 0 ] || { echo "FAILED: status $status"; cat out.txt; exit 1; }
if grep -q "ALSA lib" out.txt; then
    echo "FAILED: ALSA's own lines reached the terminal:"
    cat out.txt
    exit 1
fi
grep -q "sound is off" out.txt || { echo "sound is on here: nothing to test"; exit 77; }
[ "$(grep -c "sound is off: no audio device (" out.txt)" -eq 1 ] ||
    { echo "FAILED: not one line about the sound:"; cat out.txt; exit 1; }
exit 0
