#!/bin/sh
# The programs installed, or packaged, as a person gets them, and run from another folder.
# Arguments: install or package, and the build folder.
#   install: "cmake --install" into a scratch prefix; demo3d there plays and times the
#            fly-through installed with it (headless, on the manual clock, unpaced), from a
#            folder that holds nothing of the world, writes nothing there, and finds
#            libcgl.so for -cgl.
#   package: "cpack -G DEB"; the package's file list holds the programs, the library, the
#            world, the fly-through, the settings example and the documents, and the
#            package unpacked runs.
mode=$1 build=$(realpath "$2")
. "$(dirname "$0")/../support/expect.sh"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ENGINE_MANUAL_CLOCK=1 ENGINE_UNPACED=1

files="bin/demo3d bin/mapview bin/sceneview bin/recscript lib/engine3d/libcgl.so
share/engine3d/sample.res share/engine3d/sample.box share/engine3d/world/colours.tab
share/engine3d/world/sample.mbn share/engine3d/record.rec share/engine3d/engine.set.example
share/doc/engine3d/README.md share/doc/engine3d/formats.md share/doc/engine3d/engine.set.example"

if [ "$mode" = install ]; then
    cmake --install "$build" --prefix "$work/prefix" >install.txt 2>&1 ||
        { echo "FAILED: cmake --install"; cat install.txt; exit 1; }
    prefix=$work/prefix
else
    cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" \
        -D CPACK_DEBIAN_COMPRESSION_TYPE=none >cpack.txt 2>&1 ||
        { echo "FAILED: cpack"; cat cpack.txt; exit 1; }
    deb=$(ls "$work"/pkg/engine3d_*.deb)
    dpkg-deb -c "$deb" | awk '{print $6}' >list.txt
    for f in $files; do
        grep -qx "./usr/$f" list.txt || { echo "FAILED: the package has no /usr/$f"; failed=1; }
    done
    dpkg-deb -f "$deb" Depends | grep -q libsdl2 ||
        { echo "FAILED: the package does not depend on SDL2"; failed=1; }
    dpkg-deb -x "$deb" "$work/root"
    prefix=$work/root/usr
fi
for f in $files; do
    [ -f "$prefix/$f" ] || { echo "FAILED: $prefix/$f is not there"; failed=1; }
done

mkdir elsewhere
cd elsewhere
expect 0 "demo3d 1." "$prefix/bin/demo3d" --version
expect 0 "demo3d: playing $prefix/share/engine3d/record.rec" "$prefix/bin/demo3d" -p
grep -qF "demo3d: the world from $prefix/share/engine3d/sample" out.txt ||
    { echo "FAILED: the world was not the installed one:"; cat out.txt; failed=1; }
expect 0 "timedemo: frames=" "$prefix/bin/demo3d" -timedemo "$prefix/share/engine3d/record.rec"
[ -z "$(ls)" ] || [ "$(ls)" = out.txt ] || { echo "FAILED: the run left $(ls)"; failed=1; }
# The accelerator library where the install put it, and a record of the person's own.
printf 'wait 3\npress Escape\n' >esc.txt
"$prefix/bin/recscript" esc.txt record.rec >/dev/null
expect 0 "demo3d: playing record.rec" env ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/demo3d" -p -cgl
exit $failed
