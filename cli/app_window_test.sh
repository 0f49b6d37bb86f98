#!/bin/sh
# `tamor-navi app` in an SDL2 window on a virtual display: the built-in tour
# writes the same eight shots as offscreen, the dump names the window host.
set -u
bin="$1"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup installs it)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# The engine writes into the Documents folder: a private copy.
copy_fixture appdata-tiny "$dir/data"
# The window system's libraries (D-Bus under SDL) keep allocations for the
# life of the process.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    env -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN "$bin" app --docs "$dir/data/docs" --package "$dir/data/pkg" \
    --library "$dir/lib" --window --screenshot "$dir/w" --dump >"$dir/out" 2>"$dir/err"
rc=$?
[ $rc -eq 0 ] || { echo "FAIL window run status $rc"; tail -20 "$dir/err"; fail=1; }
for n in 01-disclaimer 02-starting 03-home 04-map 05-map-moved 06-home-again 07-favorites 08-home-landscape; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
has "the dump names the window host" "$dir/w/03-home.json" '"host":"window"'
has "the home grid in the window" "$dir/w/03-home.json" '"class":"QNavGridView","frame":[14,69,292,387]'
exit $fail
