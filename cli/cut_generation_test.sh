#!/bin/sh
# A generation cut short over an older set of the same folder leaves new
# files beside old ones: the readers of route data (route, junction,
# routedata search), of search data (search), of map data (mapdata view),
# of road states (roadstate query), of styles (style dump, merge), of a
# track set (track play), of data packages (datamgr fixture) and of voice
# data (asr lexicon) refuse such a folder, naming it and its stamp. The cut is made by a target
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
# cut_at FILE: a FIFO in place of FILE makes the next generation stop there;
# the earlier FILE is kept aside. restore FILE puts it back, as a run cut
# before it reached FILE leaves it: the folder then mixes both generations.
cut_at() { mv "$1" "$1.earlier" && mkfifo "$1"; }
restore() { rm -f "$1" && mv "$1.earlier" "$1"; }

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

# Road states: the district files come after the common index.
rs="$dir/roadstate"
"$bin" roadstate gen --size tiny --seed 1 "$rs" >/dev/null 2>"$dir/err"
check roadstate-gen 0 $?
"$bin" roadstate query "$rs" --tile 1,1,9 >/dev/null 2>"$dir/err"
check roadstate-whole 0 $?
district=$(cd "$rs" && ls -d [1-9]* | sort -n | tail -1)
cut_at "$rs/$district/$district.rs"
"$bin" roadstate gen --size tiny --seed 2 "$rs" >/dev/null 2>"$dir/gen2.err"
check roadstate-regen-cut 1 $?
restore "$rs/$district/$district.rs"
"$bin" roadstate query "$rs" --tile 1,1,9 >"$dir/out" 2>"$dir/err"
check roadstate-refused 1 $?
has roadstate-says "$dir/err" "roadstate query: $rs holds a cut generation ($rs/roadstate.stamp"

# Styles: the pack comes after the nine style files.
style="$dir/style"
"$bin" style gen "$style" >/dev/null 2>"$dir/err"
check style-gen 0 $?
cut_at "$style/ResPack.rs"
"$bin" style gen "$style" >/dev/null 2>"$dir/gen2.err"
check style-regen-cut 1 $?
restore "$style/ResPack.rs"
for cmd in dump merge; do
    "$bin" style $cmd "$style" >"$dir/out" 2>"$dir/err"
    check style-$cmd-refused 1 $?
    has style-$cmd-says "$dir/err" "style $cmd: $style holds a cut generation ($style/style.stamp"
done

# A GPS track with its sensor track and NMEA file: one set, the NMEA file
# written last. The route data above is whole again.
track="$dir/drive.trk"
# shellcheck disable=SC2086
"$bin" track gen --data "$route" $trip --out "$track" --sensor "$dir/drive.sensor" --nmea "$dir/drive.nmea" \
    >/dev/null 2>"$dir/err"
check track-gen 0 $?
"$bin" track play "$track" --sensor "$dir/drive.sensor" >/dev/null 2>"$dir/err"
check track-whole 0 $?
cut_at "$dir/drive.nmea"
# shellcheck disable=SC2086
"$bin" track gen --data "$route" $trip --speed 20 --out "$track" --sensor "$dir/drive.sensor" \
    --nmea "$dir/drive.nmea" >/dev/null 2>"$dir/gen2.err"
check track-regen-cut 1 $?
restore "$dir/drive.nmea"
"$bin" track play "$track" --sensor "$dir/drive.sensor" >"$dir/out" 2>"$dir/err"
check track-refused 1 $?
has track-says "$dir/err" "track play: $dir holds a cut generation ($track.stamp"

# The data packages: packages.json comes last.
copy_fixture packages-tiny-4 "$dir/packages"
cut_at "$dir/packages/packages.json"
"$bin" datamgr packages --size tiny --seed 5 "$dir/packages" >/dev/null 2>"$dir/gen2.err"
check packages-regen-cut 1 $?
restore "$dir/packages/packages.json"
"$bin" datamgr fixture --packages "$dir/packages" --docs "$dir/fx" --state fresh >"$dir/out" 2>"$dir/err"
check packages-refused 1 $?
has packages-says "$dir/err" "$dir/packages holds a cut generation ($dir/packages/packages.stamp"

# Voice data: the dictionary is the first file written, so the cut costs no
# training; the folder is the earlier set under an unfinished stamp.
copy_fixture asr-131 "$dir/asr"
"$bin" asr lexicon --docs "$dir/asr" 北京 >/dev/null 2>"$dir/err"
check asr-whole 0 $?
cut_at "$dir/asr/navi/0/f_5.asr"
"$bin" asr gen --docs "$dir/asr" --city 131 --places 20 --acoustic tones --seed 2 >/dev/null 2>"$dir/gen2.err"
check asr-regen-cut 1 $?
restore "$dir/asr/navi/0/f_5.asr"
"$bin" asr lexicon --docs "$dir/asr" 北京 >"$dir/out" 2>"$dir/err"
check asr-refused 2 $?
has asr-says "$dir/err" "asr lexicon: $dir/asr holds a cut generation ($dir/asr/asr.stamp"
exit $fail
