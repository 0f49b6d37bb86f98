#!/bin/sh
# `tamor-navi appdata gen`: the whole data set in the application's layout,
# repeatable, and the refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" appdata gen --size tiny --seed 5 --docs "$dir/docs" --package "$dir/pkg" >"$dir/out" 2>"$dir/err"
check gen-status 0 $?
has_match "gen summary" "$dir/out" \
    "^$dir/docs/navi/: route data of 3 districts, search data of 3 provinces, road states of [1-9][0-9]* tiles$"
for f in navi/0/0.rp navi/1/1.rp navi/3/3.rp navi/1/1.gd navi/pub/district.dat navi/0/dict.model navi/2/2.poi \
    navi/2/2_d.poi navi/0/0.rs navi/1/1.rs vmp/h/quanguo.dat vmp/l/quanguo.dat tmp; do
    [ -e "$dir/docs/$f" ] || { echo "FAIL missing DOCS/$f"; fail=1; }
done
for f in cfg/h/DVDirectory.cfg cfg/l/DVHotcity.cfg cfg/h/DVStreet.cfg cfg/h/DVVersion.cfg cfg/h/ResPack.rs cfg/l/ResPack.rs; do
    [ -e "$dir/pkg/$f" ] || { echo "FAIL missing PACKAGE/$f"; fail=1; }
done

# What the application manager installs from the package besides the style.
for f in cfg/h/indoormap.sty cfg/l/indoormap.sty naviDataCfg.dat catalog.dat district.dat district_city.dat \
    district_polygon.dat CMRequire.dat VerDatset.dat NaviDistrict.cfg; do
    [ -s "$dir/pkg/$f" ] || { echo "FAIL missing PACKAGE/$f"; fail=1; }
done
# The voice page's status sounds, which it plays from the package: the
# short tones the command's resources folder holds.
for f in startReceive ReceiveToReg RegFailed_RegNoVoice RegSuccessful; do
    cmp -s "$(dirname "$bin")/resources/$f.mp3" "$dir/pkg/$f.mp3" || { echo "FAIL PACKAGE/$f.mp3"; fail=1; }
done
# The replay drive: fixes a second apart (GPS and NMEA), fifty samples a
# second between the first fix and the last; the channel file.
fixes=$(grep -c '^2,' "$dir/pkg/gpstest.txt")
[ "$fixes" -gt 30 ] || { echo "FAIL gpstest.txt holds $fixes fixes"; fail=1; }
has_line "replay summary" "$dir/out" "$dir/pkg: gpstest.txt (a drive of $fixes fixes), sensortest.txt, nematest.txt, channel"
check nmea-fixes "$fixes" "$(grep -c '^\$GPRMC' "$dir/pkg/nematest.txt")"
check sensor-samples $(((fixes - 1) * 50 + 1)) "$(wc -l <"$dir/pkg/sensortest.txt")"
check channel "$(printf 'tamor\r')" "$(cat "$dir/pkg/channel")"
# The pages' images, at twice their size in points: the PNG header's width,
# height, bit depth and colour type (6, RGBA).
for img in "navigation_bar_bg 0 0 0 16 0 0 0 88" "navigation_shadow 0 0 0 16 0 0 0 6" \
    "navigation_back_btn 0 0 0 80 0 0 0 80" "search_distance_btn 0 0 0 110 0 0 0 80" \
    "cancel_search_btn 0 0 0 50 0 0 0 50" "lianwang4 0 0 0 200 0 0 0 120" \
    "floating_list_bg 0 0 0 40 0 0 0 40" "floating_list_cell_selected 0 0 0 20 0 0 0 74" \
    "Default 0 0 2 128 0 0 3 192" "Default-568h 0 0 2 128 0 0 4 112" \
    "naviDaystyleImage.bundle/title_home 0 0 0 24 0 0 0 24" "naviNightstyleImage.bundle/title_home 0 0 0 24 0 0 0 24" \
    "icon_Navigation 0 0 0 80 0 0 0 80" "btn_data_update 0 0 0 100 0 0 0 40" "set 0 0 0 60 0 0 0 60" \
    "icon_1_index 0 0 0 100 0 0 0 100" "icon_6_index 0 0 0 100 0 0 0 100" \
    "btn_grids_index_1_ip4 0 0 0 40 0 0 0 40" "btn_grids_index_6 0 0 0 40 0 0 0 40" \
    "6_landscape_press 0 0 0 40 0 0 0 40" "guide_close_btn 0 0 0 60 0 0 0 60"; do
    name=${img%% *}
    got=$(od -An -tu1 -j16 -N10 "$dir/pkg/$name@2x.png" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
    check "image-$name" "${img#* } 8 6" "$got"
done
# The route result page's pictures, and every manoeuvre icon its table of
# kinds names (27 x 27 points).
for img in "poi_detail_guide_new 0 0 2 8 0 0 1 104" "bottom_bar_pull 0 0 2 128 0 0 0 28" \
    "map_bottom_bar_left_btn_bg 0 0 0 40 0 0 0 132" "icon_overview_arrow 0 0 0 64 0 0 0 18"; do
    name=${img%% *}
    got=$(od -An -tu1 -j16 -N10 "$dir/pkg/$name@2x.png" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
    check "image-$name" "${img#* } 8 6" "$got"
done
for turn in front right_front right right_back back left_back left left_front ring ring_out left_side right_side \
    left_side_main right_side_main left_side_ic right_side_ic branch_left branch_right branch_center start dest \
    via_1 inferry tollgate; do
    got=$(od -An -tu1 -j16 -N10 "$dir/pkg/ic_turn_$turn@2x.png" 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
    check "image-ic_turn_$turn" "0 0 0 54 0 0 0 54 8 6" "$got"
done
# The guide's pictures are JPEG at the screen's size in points.
for g in "guide01 320x480" "guide04-568h 320x568"; do
    file -b "$dir/pkg/${g% *}.jpg" | grep -q "^JPEG image data.*, ${g#* }," ||
        { echo "FAIL ${g% *}.jpg: $(file -b "$dir/pkg/${g% *}.jpg")"; fail=1; }
done
[ -e "$dir/pkg/.datapackages" ] && { echo "FAIL the data packages were left in the package"; fail=1; }
cmp -s "$dir/pkg/cfg/h/mapstyle.sty" "$dir/pkg/cfg/h/indoormap.sty" || { echo "FAIL indoormap.sty is no day style"; fail=1; }
for f in catalog.dat district.dat district_city.dat district_polygon.dat; do
    cmp -s "$dir/docs/navi/pub/$f" "$dir/pkg/$f" || { echo "FAIL PACKAGE/$f differs from navi/pub/"; fail=1; }
done
# The shipped configuration: the country-wide package and the three
# provinces with their sizes, but no file lists (the data service gives a
# province's list when it is first downloaded).
check cfg-lists 0 "$(grep -ao '"bl":\[{' "$dir/pkg/naviDataCfg.dat" | wc -l)"
check cfg-sizes 4 "$(grep -aoE '"bs":[1-9][0-9]*' "$dir/pkg/naviDataCfg.dat" | wc -l)"
mkdir -p "$dir/cfgdocs"
cp "$dir/pkg/naviDataCfg.dat" "$dir/cfgdocs/"
"$bin" nl-datamgr --docs "$dir/cfgdocs" list 5 >"$dir/list" 2>"$dir/err"
check cfg-list 0 $?
check cfg-provinces 34 "$(grep -c ' bytes, ' "$dir/list")"
check cfg-packages 4 "$(grep -cE '^[0-3] .* [1-9][0-9]* bytes, ' "$dir/list")"

# The same region made again, by another run (the shared data set of
# seed 5), gives the same files.
again=$(fixture appdata-tiny-5) || exit 1
for f in navi/0/0.rp navi/2/2.rp navi/1/1.poi navi/pub/catalog.dat navi/3/3.rs vmp/h/quanguo.dat; do
    cmp -s "$dir/docs/$f" "$again/docs/$f" || { echo "FAIL not repeatable: $f"; fail=1; }
done
for f in gpstest.txt sensortest.txt nematest.txt; do
    cmp -s "$dir/pkg/$f" "$again/pkg/$f" || { echo "FAIL not repeatable: $f"; fail=1; }
done
cmp -s "$dir/pkg/cfg/h/DVDirectory.cfg" "$again/pkg/cfg/h/DVDirectory.cfg" || { echo "FAIL catalogue differs"; fail=1; }

# Over the Documents folder of another seed (the shared set of seed 1): a
# generation cut after its map packages (a FIFO in place of a catalogue
# file of another package folder) leaves the packages of both seeds, and
# the packages' stamp says so: the Documents folder is refused with the
# package folder it was whole with. A generation that ends leaves only its
# own packages, those a run into empty folders writes.
old=$(fixture appdata-tiny) || exit 1
cp -R "$old/docs" "$dir/over" && cp -R "$old/pkg" "$dir/overpkg"
mkdir -p "$dir/cutpkg/cfg/l" && mkfifo "$dir/cutpkg/cfg/l/DVDirectory.cfg"
timeout 300 "$bin" appdata gen --size tiny --seed 5 --docs "$dir/over" --package "$dir/cutpkg" >/dev/null 2>"$dir/err"
check over-cut-status 1 $?
check over-cut-mixed "$({ (cd "$old/docs/vmp/l" && ls ./*.dat) && (cd "$again/docs/vmp/l" && ls ./*.dat); } |
    LC_ALL=C sort -u)" "$(cd "$dir/over/vmp/l" && ls ./*.dat | LC_ALL=C sort)"
timeout 300 "$bin" engine-start --docs "$dir/over" --package "$dir/overpkg" --library "$dir/overlib" >"$dir/out" 2>"$dir/err"
check over-cut-refused 1 $?
has over-cut-said "$dir/err" "$dir/over/vmp/l holds a cut generation ($dir/over/vmp/l/mapdata.stamp"
# The offline-data commands start the engine as the launch does: they say
# it too, and change nothing.
(cd "$dir/over" && find . -type f -exec cksum {} + | sort) >"$dir/over.before"
for c in list import; do
    "$bin" offline $c --docs "$dir/over" --package "$dir/overpkg" --library "$dir/overlib" >"$dir/out" 2>"$dir/err"
    check "over-cut-offline-$c-refused" 1 $?
    has "over-cut-offline-$c-said" "$dir/err" \
        "tamor-navi offline $c: $dir/over/vmp/l holds a cut generation ($dir/over/vmp/l/mapdata.stamp"
done
(cd "$dir/over" && find . -type f -exec cksum {} + | sort) >"$dir/over.after"
cmp -s "$dir/over.before" "$dir/over.after" || { echo "FAIL over-cut-offline: the folder changed"; fail=1; }
"$bin" appdata gen --size tiny --seed 5 --docs "$dir/over" --package "$dir/overpkg" >/dev/null 2>"$dir/err"
check over-status 0 $?
for d in h l; do
    check "over-packages-$d" "$(cd "$again/docs/vmp/$d" && ls ./*.dat)" "$(cd "$dir/over/vmp/$d" && ls ./*.dat)"
done

# Refusals: both folders are needed; a folder that cannot be made fails.
"$bin" appdata gen --docs "$dir/x" >/dev/null 2>"$dir/err"
check no-package 2 $?
has no-package-message "$dir/err" "package"
"$bin" appdata gen --docs "$dir/x" --package "$dir/x" --size huge >/dev/null 2>&1
check bad-size 2 $?
: >"$dir/file"
"$bin" appdata gen --docs "$dir/file/docs" --package "$dir/pkg2" >/dev/null 2>"$dir/err"
check unwritable 1 $?
has_start unwritable-message "$dir/err" "tamor-navi appdata gen: "
exit $fail
