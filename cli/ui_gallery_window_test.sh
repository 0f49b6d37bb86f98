#!/bin/sh
# ui-gallery in an SDL2 window on a virtual display: the seven shots are
# written, and the first one matches the offscreen one pixel for pixel.
set -u
bin="$1"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup installs it)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
# The window system's libraries (D-Bus under SDL) keep allocations for the
# life of the process.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin" ui-gallery --window --screenshot "$dir/w" --dump >"$dir/out" 2>"$dir/err"
rc=$?
[ $rc -eq 0 ] || { echo "FAIL window run status $rc"; cat "$dir/err"; fail=1; }
for n in 01-root 02-pushed 03-scrolled 04-alert 05-animating 06-animated 07-landscape; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
grep -q '"host":"window"' "$dir/w/01-root.json" || { echo "FAIL the dump does not name the window host"; fail=1; }
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery --headless --screenshot "$dir/h" >/dev/null 2>&1 ||
    { echo "FAIL headless run"; fail=1; }
cmp -s "$dir/w/01-root.png" "$dir/h/01-root.png" || { echo "FAIL 01-root differs between window and headless"; fail=1; }
cmp -s "$dir/w/07-landscape.png" "$dir/h/07-landscape.png" || { echo "FAIL 07-landscape differs between window and headless"; fail=1; }
exit $fail
