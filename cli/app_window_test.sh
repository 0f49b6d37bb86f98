#!/bin/sh
# `tamor-navi app` in an SDL2 window on a virtual display: the built-in tour
# writes the same eight shots as offscreen, the dump names the window host; a
# click on the status-bar strip leaves the program running, and F12 writes a
# new shot into the --screenshot folder beside the ones already there.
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
[ $rc -eq 0 ] || { echo "FAIL window run status $rc"; tail -20 "$dir/err"; sanitizer_report "$dir/err"; fail=1; }
for n in 01-disclaimer 02-starting 03-home 04-map 05-map-moved 06-home-again 07-favorites 08-home-landscape; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
has "the dump names the window host" "$dir/w/03-home.json" '"host":"window"'
has "the home grid in the window" "$dir/w/03-home.json" '"class":"QNavGridView","frame":[14,69,292,387]'

# The same data again (the disclaimer now agreed to), left to the user once
# the home page is up: xdotool clicks and presses F12 in the window.
if ! command -v xdotool >/dev/null; then
    echo "SKIP the click and F12 checks: xdotool is missing (scripts/setup installs it)"
    exit $fail
fi
printf 'wait-engine\nwait-idle\nshot ready\n' >"$dir/script"
mkdir -p "$dir/u"
echo earlier >"$dir/u/screenshot-1.png"
cat >"$dir/click.sh" <<'EOF2'
# In the virtual display: $1 the program, $2 the test folder.
bin=$1 dir=$2
. "$dir/testlib.sh"
"$bin" app --docs "$dir/data/docs" --package "$dir/data/pkg" --library "$dir/lib" --window --script "$dir/script" \
    --screenshot "$dir/u" >"$dir/out2" 2>"$dir/err2" &
pid=$!
gone() { ! kill -0 $pid 2>/dev/null; }
shown() { [ -s "$dir/u/$1" ] || gone; }
wait_until 300 shown ready.png && ! gone || { echo "FAIL the home page was not shown"; kill $pid; wait $pid; exit 1; }
wid=$(timeout 60 xdotool search --sync --onlyvisible --name tamor-navi | head -n 1)
[ -n "$wid" ] || { echo "FAIL no window found"; kill $pid; wait $pid; exit 1; }
# Pixels (320, 15): points (160, 7.5), the status-bar strip. Events come in
# order, so the F12 shot is written after the click was handled.
xdotool mousemove --window "$wid" 320 15 click 1 key F12
wait_until 120 shown screenshot-2.png
if gone; then
    wait $pid
    echo "FAIL the program ended (status $?) after the click"
    exit 1
fi
kill -TERM $pid
wait $pid
EOF2
cp "$(dirname "$0")/testlib/testlib.sh" "$dir/testlib.sh"
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    env -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN sh "$dir/click.sh" "$bin" "$dir" >"$dir/click.out" 2>&1
rc=$?
grep FAIL "$dir/click.out" && fail=1
[ $rc -eq 0 ] || { echo "FAIL the clicked run ended with status $rc"; tail -20 "$dir/err2"; sanitizer_report "$dir/err2"; fail=1; }
check "the earlier shot is kept" earlier "$(cat "$dir/u/screenshot-1.png")"
[ -s "$dir/u/screenshot-2.png" ] || { echo "FAIL F12 wrote no screenshot-2.png"; fail=1; }
exit $fail
