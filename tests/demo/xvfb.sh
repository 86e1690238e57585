# Sourced by the tests that run the demonstration in a window: an Xvfb display of its own, a
# scratch folder with the sample world, and a wait for the program's window. The caller sets
# demo and build first; status 77 (skipped) without Xvfb, xdotool or the world.
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
[ -f "$build/sample.res" ] || exit 77
work=$(mktemp -d)
# Xvfb picks a free display itself and writes its number: two window tests side by side never
# share one (a fixed guess could land on the other test's display and drive its window).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/.display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; [ -n "$KEEP" ] || rm -rf "$work"' EXIT
i=0
until [ -s "$work/.display" ]; do
    i=$((i + 1))
    [ $i -lt 100 ] && kill -0 $xvfb 2>/dev/null || { echo "FAILED: Xvfb did not start"; exit 1; }
    sleep 0.1
done
display=:$(tr -d '\n' <"$work/.display")
rm -f "$work/.display"
cd "$work" || exit 1
ln -s "$build/world" world
cp "$build/sample.res" .
export DISPLAY="$display" ENGINE_MANUAL_CLOCK=1 SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 50 ] || { echo "FAILED: Xvfb did not start"; exit 1; }
    sleep 0.1
done

# wait_window PID LOG: waits for the window of the program PID (its output in LOG) and gives
# it the keyboard; sets window.
wait_window() {
    i=0
    until window=$(xdotool search --onlyvisible --name engine3d 2>/dev/null | head -n 1) &&
        [ -n "$window" ]; do
        i=$((i + 1))
        kill -0 "$1" 2>/dev/null && [ $i -lt 100 ] || { echo "FAILED: no window"; cat "$2"; exit 1; }
        sleep 0.1
    done
    # No window manager: the window gets the keyboard by the pointer and an explicit focus.
    xdotool mousemove --window "$window" 100 100
    # Bounded: without a window manager the focus event may never be reported.
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 0.5
}

# end_with_escape PID: presses Escape until the program PID ends; sets status to its own.
# The key is held a while: a press and release within one frame is never seen, and a loaded
# machine's debug build may take longer than a tap over a frame. A program that never ends is
# stopped, so the test fails rather than hangs.
end_with_escape() {
    i=0
    while kill -0 "$1" 2>/dev/null && [ $i -lt 40 ]; do
        xdotool keydown Escape
        sleep 0.2
        xdotool keyup Escape
        i=$((i + 1))
        sleep 0.3
    done
    if kill -0 "$1" 2>/dev/null; then
        echo "FAILED: the program did not end on Escape"
        kill "$1"
    fi
    wait "$1"
    status=$?
}
