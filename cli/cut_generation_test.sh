#!/bin/sh
# A generation cut short over an older set of the same folder leaves new
# files beside old ones: the readers of route data (route, junction,
# routedata search), of search data (search) and of map data (mapdata view)
# refuse such a folder, naming it and its stamp. The cut is made by a target
# the generator must refuse (a FIFO) among the last files it writes. A set
# whose stamp is whole, or that carries none (not written by a generator),
# is read as before.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

trip="--from 115.001,39.001 --to 115.09,39.03"

# Route data: the junction packages come after every district and the mesh.
route="$dir/route"
"$bin" routedata gen --size tiny --seed 1 "$route" >/dev/null 2>"$dir/err"
check route-gen 0 $?
# shellcheck disable=SC2086
"$bin" route --data "$route" $trip >/dev/null 2>"$dir/err"
check route-whole 0 $?
pkgs=$(cd "$route" && ls -d */*.gd)
last=$(echo "$pkgs" | tail -1)
first=$(echo "$pkgs" | head -1 | cut -d/ -f1)
rm -f "$route/$last" && mkfifo "$route/$last"
"$bin" routedata gen --size tiny --seed 2 "$route" >/dev/null 2>"$dir/gen2.err"
check route-regen-cut 1 $?
cut="$route holds a cut generation ($route/datagen.stamp"
# shellcheck disable=SC2086
"$bin" route --data "$route" $trip >"$dir/out" 2>"$dir/err"
check route-refused 1 $?
has route-says "$dir/err" "route: $cut"
"$bin" junction --res "$route" --list "$first" >"$dir/out" 2>"$dir/err"
check junction-refused 1 $?
has junction-says "$dir/err" "junction: $cut"
# shellcheck disable=SC2086
"$bin" routedata search "$route" $trip >"$dir/out" 2>"$dir/err"
check routesearch-refused 1 $?
has routesearch-says "$dir/err" "routedata search: $cut"
# A generation that ends makes the folder whole again.
rm -f "$route/$last"
"$bin" routedata gen --size tiny --seed 2 "$route" >/dev/null 2>"$dir/err"
check route-regen 0 $?
# shellcheck disable=SC2086
"$bin" route --data "$route" $trip >/dev/null 2>"$dir/err"
check route-whole-again 0 $?
# Without a stamp the folder is not the generator's: read as it is.
rm "$route/datagen.stamp"
# shellcheck disable=SC2086
"$bin" route --data "$route" $trip >/dev/null 2>"$dir/err"
check route-unstamped 0 $?

# Search data: the last province's update file is among the last written.
search="$dir/search"
"$bin" searchdata gen --size tiny --seed 1 "$search" >/dev/null 2>"$dir/err"
check search-gen 0 $?
province=$(cd "$search" && ls -d [1-9]* | sort -n | tail -1)
query="--district $province 1"
# shellcheck disable=SC2086
"$bin" search --data "$search" $query >/dev/null 2>"$dir/err"
lacks search-whole "$dir/err" "cut generation"
rm -f "$search/$province/${province}_1.poi" && mkfifo "$search/$province/${province}_1.poi"
"$bin" searchdata gen --size tiny --seed 2 "$search" >/dev/null 2>"$dir/gen2.err"
check search-regen-cut 1 $?
# shellcheck disable=SC2086
"$bin" search --data "$search" $query >"$dir/out" 2>"$dir/err"
check search-refused 1 $?
has search-says "$dir/err" "search: $search holds a cut generation ($search/searchdata.stamp"

# Map data: the catalogue files come after every package.
map="$dir/map"
"$bin" mapdata gen --size tiny --seed 7 "$map" >/dev/null 2>"$dir/err"
check map-gen 0 $?
view="--level 17 --at 115.03,39.01"
# shellcheck disable=SC2086
"$bin" mapdata view --data "$map" $view >/dev/null 2>"$dir/err"
check map-whole 0 $?
rm -f "$map/cfg/DVDirectory.cfg" && mkfifo "$map/cfg/DVDirectory.cfg"
"$bin" mapdata gen --size tiny --seed 8 "$map" >/dev/null 2>"$dir/gen2.err"
check map-regen-cut 1 $?
# shellcheck disable=SC2086
"$bin" mapdata view --data "$map" $view >"$dir/out" 2>"$dir/err"
check map-refused 1 $?
has map-says "$dir/err" "$map holds a cut generation ($map/mapdata.stamp"
exit $fail
