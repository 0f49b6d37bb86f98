#!/bin/sh
# `tamor-navi demo` once, end to end, as `make demo` runs it but in folders
# of its own and offscreen: it exits 0 with nothing on standard error, and
# every step says what it did (routes planned, trips driven to their end and
# spoken, searches answered, maps rendered, pages toured, spoken commands
# understood). The sample region is generated afresh here; its stamp logic
# is checked on its own in cli.files (`demo --region-only`).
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
# The bound only stops a hang; the sanitizer build takes minutes.
(cd "$dir/cwd" && timeout 1500 "$bin" demo </dev/null >"$dir/out" 2>"$dir/err")
check status 0 $?
check quiet "" "$(cat "$dir/err")"
check cwd-untouched "" "$(ls -A "$dir/cwd")"

out="$dir/out"
has_line heading "$out" "tamor-navi demo"
has_start features "$out" "features: base-core "
has_line text-gbk "$out" "text: GBK, 12 bytes -> 6 UTF-16 units: 北京市海淀区"
has_line text-utf8 "$out" "text: UTF-8, 18 bytes -> 8 UTF-16 units: 前方300米右转"
has region-generated "$out" "sample region \"city\" generated into $sample ("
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
has search-data "$out" "search data of \"city\" generated into $sample-search ("
check searches-answered 3 "$(grep -c '^search ".*: success, [1-9][0-9]* results* in ' "$out")"
has_start search-route "$out" "route to the first result: "
has map-data "$out" "map data of \"city\" (catalogue and offline packages) generated into $sample/map ("
has_start map-view "$out" "the map data engine's view at the first route's start, "
has_start map-view-units "$out" "units: [1-9][0-9]* (nearest first)"
has_match render-day "$out" "^map view by day rendered (tiles built [1-9][0-9]*, time [0-9]* ms): $sample-render/day.png$"
has_match render-night "$out" "^map view by night rendered (tiles built [1-9][0-9]*, time [0-9]* ms): $sample-render/night.png$"
has_start drive-map "$out" "a car driving route 1 drawn in 8 frames ("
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
