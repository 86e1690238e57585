#!/bin/sh
# The tools as a user runs them: -h, values that do not parse, a display that will not open,
# and the frames a run writes. Arguments: the devcheck, partview, boxpack, sceneview, animpack
# and mapview programs, the sample world's figure description and, when it is built, cglcompare.
devcheck=$1 partview=$2 boxpack=$3 sceneview=$4 animpack=$5 mapview=$6 figures=$7 cglcompare=$8
. "$(dirname "$0")/../support/expect.sh"

expect 0 "usage: devcheck" "$devcheck" -h
expect 2 "devcheck: not a frame count from 1 up: -frames=-1" "$devcheck" -frames=-1
expect 2 "devcheck: not a frame count from 1 up: -frames=abc" "$devcheck" -frames=abc
expect 2 "devcheck: not a frame count from 1 up: -frames= 3" "$devcheck" "-frames= 3"
expect 2 "devcheck: unknown mode 640x400" "$devcheck" 640x400
expect 2 "devcheck: unknown option -frame=3" "$devcheck" -frame=3
expect 0 "usage: partview" "$partview" -h
expect 2 "partview: not an angle from 0 to 1023: -angle=1024" "$partview" -angle=1024
expect 2 "partview: not a frame count from 1 up: -frames=" "$partview" -frames=
expect 0 "partview: 1 frames, the scene's files in pv, the last one written to p.png" \
    "$partview" -data=pv -frames=1 -shot=p.png
expect 1 "partview: cannot write nodir/p.png" "$partview" -data=pv -frames=1 -shot=nodir/p.png
expect 0 "usage: boxpack" "$boxpack" -h
expect 0 "usage: sceneview" "$sceneview" -h
expect 2 "sceneview: bad argument -frames=12x" "$sceneview" -frames=12x
expect 2 "sceneview: bad argument -start=4" "$sceneview" -start=4
expect 2 "sceneview: bad argument -shot=" "$sceneview" -shot=
expect 2 "sceneview: bad argument -frames=0" "$sceneview" -frames=0
# A -data folder the viewer did not make is never replaced: it may hold the user's own files.
mkdir mine && echo keep >mine/notes.txt && echo keep >notes.txt
expect 1 "mine is not a folder the scene viewer made" "$sceneview" -data=mine -frames=1
expect 1 "is not a folder the map viewer made" "$mapview" -map=x.mbn -data=. -frames=1
if [ ! -f mine/notes.txt ] || [ ! -f notes.txt ]; then
    echo "FAILED: a -data folder the viewers did not make lost its files"
    failed=1
fi
expect 0 "usage: animpack" "$animpack" -h
expect 2 "animpack : unknown option -x" "$animpack" -x
expect 2 "animpack : no description given" "$animpack"
expect 2 "animpack : -o needs a value" "$animpack" -o
expect 1 "cannot read the description absent.txt" "$animpack" absent.txt
echo "# only a comment" >empty.txt
expect 1 "empty.txt describes no skeleton and no animation" "$animpack" empty.txt
expect 1 "the output folder absent does not exist" "$animpack" -o absent "$figures"
if [ -e absent ]; then
    echo "FAILED: animpack made absent/"
    failed=1
fi
expect 0 "usage: mapview" "$mapview" -h
expect 2 "mapview: bad argument -pos=1,2" "$mapview" -map=x.mbn -pos=1,2
expect 2 "mapview: bad argument -pos=1, 2,3" "$mapview" -map=x.mbn "-pos=1, 2,3"
expect 2 "mapview: bad argument (no -map=file)" "$mapview"
expect 2 "mapview: bad argument -frames=0" "$mapview" -map=x.mbn -frames=0
expect 1 "mapview: absent.mbn does not exist" "$mapview" -map=absent.mbn -frames=1
echo "not a link file" >plain.mbn
expect 1 "mapview: cannot read plain.mbn as a link file" "$mapview" -map=plain.mbn -frames=1
if [ -n "$cglcompare" ]; then
    expect 0 "Both ways the status is 0 when the pictures agree, 3 when more than 2.5%" \
        "$cglcompare" -h
    expect 2 "cglcompare: bad argument '-t'" "$cglcompare" -t 256
    expect 2 "cglcompare: bad argument '1024'" "$cglcompare" 1024
    expect 2 "cglcompare: bad argument '300'" "$cglcompare" 0 300
    expect 2 "cglcompare: bad argument '99999999999'" "$cglcompare" 99999999999
    expect 2 "cglcompare: bad argument '-files'" "$cglcompare" -files a.png
    expect 1 "cglcompare: cannot read absent.png as a true-colour PNG" "$cglcompare" -files \
        absent.png absent.png
fi
expect 3 "give -frames=N to run headless" env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY \
    DISPLAY=:1723 "$devcheck"
expect 3 "give -frames=N to run headless" env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY \
    DISPLAY=:1723 "$partview" -data=pv
# The offscreen driver shows nothing either: the viewers take their headless frame count.
expect 3 "give -frames=N to run headless" env SDL_VIDEODRIVER=offscreen "$devcheck"
expect 0 "sceneview: wrote sceneview.png" env SDL_VIDEODRIVER=offscreen ENGINE_UNPACED=1 \
    "$sceneview" -data=sv

# On the manual clock the scene viewer's frames advance the clock, so its sound is mixed: a
# WAV of 50 frames holds half a second, not only its header.
mkdir wav && printf 'OUTPUT = WAV\nFILE = mix.wav\n' >wav/DIG.INI
(cd wav && env ENGINE_MANUAL_CLOCK=1 "$sceneview" -data=sv -frames=50 >/dev/null 2>&1)
if [ ! -f wav/mix.wav ] || [ "$(wc -c <wav/mix.wav)" -lt 44000 ]; then
    echo "FAILED: sceneview on the manual clock mixed no sound"
    failed=1
fi

# Three frames asked for, three written: the mode set's own blank frame is not one of them.
mkdir shots
expect 0 "the last one written to last.png" env ENGINE_SHOT_DIR=shots ENGINE_UNPACED=1 \
    "$devcheck" -frames=3 -shot=last.png
if [ "$(ls shots)" != "$(printf 'frame00001.png\nframe00002.png\nframe00003.png')" ]; then
    echo "FAILED: -frames=3 wrote:"
    ls shots
    failed=1
fi
exit $failed
