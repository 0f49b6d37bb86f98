#!/bin/sh
# Checks of `tamor-navi streetview` through the built command.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
. "$(dirname "$0")/map_service_lib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

# A window across yaw 0: the column-3 tiles, then the column-0 tiles.
out=$("$bin" streetview ids --rect -30,100,30,40 --level 3 --name p1 | paste -sd'|')
check across-zero "3 0 3 p1_3_0_3|3 1 3 p1_3_1_3|0 0 3 p1_3_0_0|0 1 3 p1_3_1_0" "$out"
# Heading 350 brings the window 20..40 round to 10..30; level 5 is level 3.
out=$("$bin" streetview ids --rect 20,100,40,40 --level 5 --heading 350 | paste -sd'|')
check heading "0 0 3 _3_0_0|0 1 3 _3_1_0" "$out"
# Two levels coarser than 3: the whole picture of level 1.
out=$("$bin" streetview ids --rect 10,100,80,40 --level 3 --mode 2)
check coarser "0 0 1 _1_0_0" "$out"

"$bin" streetview ids --rect 10,100,80,40 --level 1 --mode 2 >/dev/null 2>"$dir/err"
check none 1 $?
has "none message" "$dir/err" "no tile covers"
"$bin" streetview ids --rect 10,100,80 --level 3 >/dev/null 2>&1
check three-numbers 2 $?
"$bin" streetview ids --rect 10,100,80,40 >/dev/null 2>&1
check no-level 2 $?
"$bin" streetview ids --rect 10,100,80,40 --level 3 --mode 1 >/dev/null 2>&1
check mode-1 2 $?
"$bin" streetview ids --rect 10,100,80,40 --level 3 --heading nan >/dev/null 2>&1
check heading-nan 2 $?
"$bin" streetview ids --rect 10,100,80,40 --level 3 --name "$(printf '%064d' 0)" >/dev/null 2>&1
check long-name 2 $?

# streetview view: bad arguments are refused.
base="--data $dir/x --online http://127.0.0.1:1/"
for bad in "--center 1,2" "$base" "$base --center 1,2 --at 115,39" "$base --center 1,2 --level 4" \
    "$base --center x,2" "$base --center 1,2 --rect 1,2,3" "$base --center 1,2 --online ftp://x/"; do
    # shellcheck disable=SC2086
    "$bin" streetview view $bad >"$dir/out" 2>"$dir/err"
    check "view usage [$bad]" 2 $?
done

# With the stand-in service: the panorama in the first street-view area
# (the middle of the tiny region's first hot city, seed 1), its neighbours,
# the description id and the eight level-3 tiles, all stored and written,
# each asked once (a tile passed over when stored already).
start_map_service --size tiny --seed 1
online="http://127.0.0.1:$port"
"$bin" streetview view --data "$dir/map" --online "$online" --center 12803282,4697921 --out-dir "$dir/tiles" \
    >"$dir/run" 2>"$dir/err"
check view-status 0 $?
check view-panorama "panorama S255-10 12803097,4697923 north 356.59" "$(grep '^panorama' "$dir/run")"
check view-neighbours 2 "$(grep -c '^neighbour S255-' "$dir/run")"
check view-ids "ids 9" "$(grep '^ids' "$dir/run")"
check view-loaded 9 "$(grep -c '^id S255-10_.* loaded$' "$dir/run")"
check view-description "id S255-10_0_-1_-1 -1 -1 0 loaded" "$(grep '^id ' "$dir/run" | head -n 1)"
check view-vectors 2 "$(grep -c '^vector ' "$dir/run")"
check view-whole "message 60 1" "$(grep '^message 60 1' "$dir/run")"
check view-tiles-stored 8 "$(grep -c '^message 60 0$' "$dir/run")"
check view-tiles-asked 9 "$(grep -c 'qt=pdata&' "$dir/service.out")"
check view-written "wrote 9 tiles into $dir/tiles" "$(grep '^wrote [0-9]* tiles' "$dir/run")"
[ -s "$dir/tiles/S255-10_1_0_0.png" ] || { echo "FAIL view: no whole-panorama PNG"; fail=1; }
# Far from every panorama: none, exit 1.
"$bin" streetview view --data "$dir/map" --online "$online" --center 0,0 >"$dir/run" 2>"$dir/err"
check view-none 1 $?
check view-none-line "panorama none" "$(grep '^panorama' "$dir/run")"

exit $fail
