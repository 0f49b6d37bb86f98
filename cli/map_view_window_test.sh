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
"$bin" appdata gen --size tiny --docs "$dir/docs" --package "$dir/pkg" >/dev/null 2>"$dir/err" ||
    { echo "FAIL appdata gen"; cat "$dir/err"; exit 1; }
# The window system's libraries (D-Bus under SDL) keep allocations for the
# life of the process.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin" map-view --docs "$dir/docs" --package "$dir/pkg" --library "$dir/lib" --window \
    --screenshot "$dir/w" --dump >"$dir/out" 2>"$dir/err"
rc=$?
[ $rc -eq 0 ] || { echo "FAIL window run status $rc"; tail -20 "$dir/err"; fail=1; }
for n in idle tap double-tap two-finger-tap drag fling pinch twist tilt long-press background foreground pop push; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
grep -q '"host":"window"' "$dir/w/idle.json" || { echo "FAIL the dump does not name the window host"; fail=1; }
# The levels step by step: 15 at first, one up on the double tap and the
# pinch, back on the two-finger tap.
levels=$(sed -n 's/.*"level":\([0-9.]*\),.*/\1/p' "$dir/out" | tr '\n' ' ')
[ "$levels" = "15 15 16 15 15 15 16 16 16 16 16 16 16 15 " ] || { echo "FAIL window levels [$levels]"; fail=1; }
exit $fail
