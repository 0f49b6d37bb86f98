#!/bin/sh
# ui-gallery in an SDL2 window on a virtual display: the seven shots are
# written, and the first and last match the offscreen ones pixel for pixel.
set -u
bin="$1"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup installs it)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The window system's libraries (D-Bus under SDL) keep allocations for the
# life of the process.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin" ui-gallery --window --screenshot "$dir/w" --dump >"$dir/out" 2>"$dir/err"
rc=$?
check "window run status" 0 $rc
[ $rc -eq 0 ] || cat "$dir/err"
for n in 01-root 02-pushed 03-scrolled 04-alert 05-animating 06-animated 07-landscape; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
has "the dump names the window host" "$dir/w/01-root.json" '"host":"window"'
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery --headless --screenshot "$dir/h" >/dev/null 2>&1
check "headless run status" 0 $?
for n in 01-root 07-landscape; do
    cmp -s "$dir/w/$n.png" "$dir/h/$n.png" || { echo "FAIL $n differs between window and headless"; fail=1; }
done
exit $fail
