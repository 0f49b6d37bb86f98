#!/bin/sh
# map-view in an SDL2 window on a virtual display: the built-in tour writes
# the same shots as offscreen, and the gestures have the same effect on the
# map's level.
set -u
bin="$1"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup installs it)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# The application installs its resources into the Documents folder: a
# copy. The package is only read.
app=$(fixture appdata-tiny) || exit 1
pkg="$app/pkg"
cp -R "$app/docs" "$dir/docs"
docs="$dir/docs"
# The window system's libraries (D-Bus under SDL) keep allocations for the
# life of the process. One pixel a point: the tour's steps follow the
# clock, and a quarter of the default's pixels keeps the drawing up with
# them on a busy machine (map_view_test checks the default screen).
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin" map-view --docs "$docs" --package "$pkg" --library "$dir/lib" --window --screen 320x480@1 \
    --screenshot "$dir/w" --dump >"$dir/out" 2>"$dir/err"
rc=$?
[ $rc -eq 0 ] || { echo "FAIL window run status $rc"; tail -20 "$dir/err"; sanitizer_report "$dir/err"; fail=1; }
for n in idle tap double-tap two-finger-tap drag fling pinch twist tilt long-press background foreground pop push; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
has "the dump names the window host" "$dir/w/idle.json" '"host":"window"'
# The levels step by step: 15 at first, one up on the double tap and the
# pinch, back on the two-finger tap.
check "window levels" "15 15 16 15 15 15 16 16 16 16 16 16 16 15 " \
    "$(sed -n 's/.*"level":\([0-9.]*\),.*/\1/p' "$dir/out" | tr '\n' ' ')"
exit $fail
