#!/bin/sh
# `tamor-navi demo` end to end, as `make demo` runs it but in folders of its
# own and offscreen, and then `demo --all` on the same sample region: each
# exits 0 with nothing on standard error, counts its steps ("[k/n] what",
# then "[k/n] done in S s"), and every step says what it did (routes
# planned, trips driven to their end and spoken, searches answered, maps
# rendered, pages toured, spoken commands understood). The sample region is
# generated afresh here; its stamp logic is checked on its own in cli.files
# (`demo --region-only`).
set -u
bin="$1"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# Everything the demo and its child commands write goes below $dir; no
# display, so the application tours offscreen.
sample="$dir/sample/city"
mkdir -p "$dir/cwd" "$dir/home"
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_CACHE_HOME TAMOR_RESOURCES TAMOR_APP_PACKAGE \
    TAMOR_LOCATION_AUTH TAMOR_LOCATION_SOURCE TAMOR_MAP_FONT TAMOR_MOTION TAMOR_NETWORK
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/share" TAMOR_SAMPLE_DATA="$sample" \
    TAMOR_DOCUMENTS="$dir/docs" TAMOR_LIBRARY="$dir/lib"
# The voice models train on espeak-ng speech: one rendering of each phrase
# keeps that to seconds here.
export TAMOR_DEMO_ASR_TAKES=1
# The bound only stops a hang; the sanitizer build takes minutes.
(cd "$dir/cwd" && timeout 1500 "$bin" demo </dev/null >"$dir/short" 2>"$dir/err")
check short-status 0 $?
check short-quiet "" "$(cat "$dir/err")"
# steps: each starts and ends once, in order
steps() { sed -n 's/^\[\([0-9]*\/[0-9]*\)\] \(done in [0-9.]* s\)$/\1 end/p; s/^\[\([0-9]*\/[0-9]*\)\] [^d].*$/\1 start/p' "$1" | paste -sd' '; }
check short-steps "1/6 start 1/6 end 2/6 start 2/6 end 3/6 start 3/6 end 4/6 start 4/6 end 5/6 start 5/6 end 6/6 start 6/6 end" \
    "$(steps "$dir/short")"
has_start short-total "$dir/short" "demo done in [0-9.]* s"
has region-generated "$dir/short" "sample region \"city\" generated into $sample ("
has_start short-route "$dir/short" "route 3: "
has_line short-trip-arrived "$dir/short" "  arrived; spoken into $dir/sample/trip.wav, log in $dir/sample/trip.log"
has_start short-trip-drawn "$dir/short" "a car driving the route drawn in 1 frame ("
check short-searches-answered 3 "$(grep -c '^search ".*: success, [1-9][0-9]* results* in ' "$dir/short")"
has_line short-application "$dir/short" "the application toured offscreen: 2 shots in $sample-app/app-shots (home screen, map)"

(cd "$dir/cwd" && timeout 1500 "$bin" demo --all </dev/null >"$dir/out" 2>"$dir/err")
check status 0 $?
check quiet "" "$(cat "$dir/err")"
check cwd-untouched "" "$(ls -A "$dir/cwd")"
check all-steps 24 "$(steps "$dir/out" | wc -w | awk '{print $1 / 2}')"
has_start all-last-step "$dir/out" "\[12/12\] done in "

out="$dir/out"
has_line heading "$out" "tamor-navi demo"
has_start features "$out" "features: base-core "
has_line text-gbk "$out" "text: GBK, 12 bytes -> 6 UTF-16 units: 北京市海淀区"
has_line text-utf8 "$out" "text: UTF-8, 18 bytes -> 8 UTF-16 units: 前方300米右转"
has_line region-ready "$out" "sample region ready in $sample"
# Three trips (the third in two preferences) and the route to a search result.
for n in 1 2 3; do has_start "route $n" "$out" "route $n: "; done
check routes-planned 5 "$(grep -c '^  preference [0-9]*: planned, ' "$out")"
# The spoken trip and the replayed drive that leaves its route both arrive.
has_line trip-arrived "$out" "  arrived; spoken into $dir/sample/trip.wav, log in $dir/sample/trip.log"
has_line detour-arrived "$out" "  arrived; spoken into $dir/sample/detour.wav, log in $dir/sample/detour.log"
has_match detour-rerouted "$out" "route result: planned (reroute)$"
for w in trip detour; do
    check "$w.wav" RIFF/WAVE "$(head -c 4 "$dir/sample/$w.wav" 2>/dev/null)/$(dd if="$dir/sample/$w.wav" bs=1 skip=8 count=4 2>/dev/null)"
done
check searches-answered 3 "$(grep -c '^search ".*: success, [1-9][0-9]* results* in ' "$out")"
has_start search-route "$out" "route to the first result: "
has map-data "$out" "map data of \"city\" (catalogue and offline packages) generated into $sample/map ("
has_start map-view "$out" "the map data engine's view at the first route's start, "
has_start map-view-units "$out" "units: [1-9][0-9]* (nearest first)"
has_match render-day "$out" "^map view by day rendered (tiles built [1-9][0-9]*, time [0-9]* ms): $sample-render/day.png$"
has_match render-night "$out" "^map view by night rendered (tiles built [1-9][0-9]*, time [0-9]* ms): $sample-render/night.png$"
has_start drive-map "$out" "a car driving the route drawn in 8 frames ("
for png in "$sample-render/day.png" "$sample-render/night.png" "$sample-drive/frame-001.png" "$sample-drive/frame-008.png"; do
    check "$png is a PNG" 89504e470d0a1a0a "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')"
done
has_start map-page "$out" "map page toured by touch: [1-9][0-9]* shots in $sample-app/shots, "
# Both spoken commands end in a valid order (the second after an incomplete one).
has_start spoken-1 "$out" "spoken command 1, "
has_start spoken-2 "$out" "spoken command 2, "
check spoken-orders 2 "$(grep -c '^  order [0-9]* [0-9]* valid' "$out")"
has_start application "$out" "the application toured offscreen: [1-9][0-9]* shots in $sample-app/app-shots "
exit $fail
