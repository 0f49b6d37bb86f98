#!/bin/sh
# `tamor-navi mapdata gen` and `mapdata catalog`: the catalogue of a generated
# region read back as the map data engine reads it, its search and rectangle
# questions, the installation of downloaded copies, damaged files, and the
# refusals (usage errors exit 2, a missing folder exits 1).
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

d="$dir/data"
# --no-packages: the packages' sizes in the directory, vmp/ left empty.
"$bin" mapdata gen --size tiny --seed 7 --no-packages "$d" >"$dir/out" 2>"$dir/err"
check gen-status 0 $?
has_start gen "$dir/out" "region tiny seed 7: 1 country, 3 provinces, 6 cities, 3 hot cities"
for f in cfg/DVDirectory.cfg cfg/DVHotcity.cfg cfg/DVStreet.cfg cfg/DVVersion.cfg; do
    [ -s "$d/$f" ] || { echo "FAIL gen wrote no $f"; fail=1; }
done
for sub in vmp tmp import; do
    [ -d "$d/$sub" ] && [ -z "$(ls -A "$d/$sub")" ] || { echo "FAIL gen: $sub is not an empty folder"; fail=1; }
done
# The same size and seed give the same bytes, the sizes written or not;
# written, every city's package and the overview package are installed.
"$bin" mapdata gen --size tiny --seed 7 "$dir/again" >"$dir/out" 2>&1
cmp -s "$d/cfg/DVDirectory.cfg" "$dir/again/cfg/DVDirectory.cfg" || { echo "FAIL gen is not repeatable"; fail=1; }
has_start gen-packages "$dir/out" "wrote 7 offline packages into $dir/again/vmp"
check package-files 7 "$(ls "$dir/again/vmp" | grep -c '\.dat$')"
"$bin" mapdata catalog "$dir/again" >"$dir/out" 2>&1
has_start installed "$dir/out" "package records: 7, "
has_start overview-package "$dir/out" "    local: 1 全国 p=quanguo version 1 size "

# The search for BJ finds the province 北京市 with its two cities.
"$bin" mapdata catalog "$d" --search BJ >"$dir/out" 2>"$dir/err"
check search-status 0 $?
has_start search "$dir/out" 'search "BJ": 1 found'
has_start search-province "$dir/out" "  199 北京市 p=bj h=bj class 1 level 9 "
check search-lines 4 "$(wc -l <"$dir/out")"
[ -s "$dir/err" ] && { echo "FAIL search wrote to standard error"; cat "$dir/err"; fail=1; }

# Everything: versions, the tree, hot cities, street-view areas, no packages.
"$bin" mapdata catalog "$d" >"$dir/out" 2>"$dir/err"
check all-status 0 $?
has_start versions "$dir/out" "versions (local/server): d 1/1 bak 1/1 lab 1/1 note 1/1 c 1/1 h 1/1 stc 1/0 "
has_start directory "$dir/out" "city directory: file version 1, data version 1"
has_start country "$dir/out" "  1 全国 p=quanguo h=qg class 0 level 5 "
has_start city "$dir/out" "      100 "
has_start hot "$dir/out" "hot cities: file version 1, data version 1"
has_start street "$dir/out" "street-view areas: file version 1, data version 1"
has_start packages "$dir/out" "package records: 0, 0 bytes on the phone"
has_start wifi "$dir/out" "Wi-Fi log: none"
check all-lines 22 "$(wc -l <"$dir/out")"

# A point in the first city (115.005, 39.01): the city from level 11, the
# country below; traffic asks for cities from level 10.
# level kind first record found
while read -r level kind want; do
    "$bin" mapdata catalog "$d" --at 115.005,39.01 --level "$level" --kind "$kind" >"$dir/out" 2>"$dir/err"
    check "at $level $kind status" 0 $?
    check "at $level $kind" "$want" "$(sed -n 2p "$dir/out" | awk '{print $1}')"
done <<'EOF2'
12 1 100
11 1 100
10 1 1
10 16 100
5 16 none
13 256 1
14 256 100
2 1 none
EOF2
"$bin" mapdata catalog "$d" --at 115.005,39.01 --level 12 >"$dir/out" 2>&1
has_start at-traffic "$dir/out" "traffic here: yes; satellite imagery here: no"
"$bin" mapdata catalog "$d" --at 115.5,39.01 --level 12 >"$dir/out" 2>&1
has_start at-outside "$dir/out" "  none"

# --install: a directory copy is installed, a damaged style copy refused.
cp "$d/cfg/DVHotcity.cfg" "$d/cfg/DVDirectory.cfg_svc"
printf 'x' >"$d/cfg/mapstyle.sty_svc"
"$bin" mapdata catalog "$d" --install --search "" >"$dir/out" 2>"$dir/err"
check install-status 0 $?
has_start install-103 "$dir/out" "command 103 (city directory): 1"
has_start install-105 "$dir/out" "command 105 (map style): 0: "
has_start install-114 "$dir/out" "command 114 (street-view areas): 1"
has_start install-search "$dir/out" 'search "": 3 found'
[ -e "$d/cfg/DVDirectory.cfg_svc" ] && { echo "FAIL the directory copy is still there"; fail=1; }
[ -e "$d/cfg/mapstyle.sty_svc" ] || { echo "FAIL the refused style copy is gone"; fail=1; }

# Damaged files leave their parts empty (or without the records that
# cannot be read) as in the engine; the command answers all the same, says
# the file and what is wrong, and exits 1.
printf '{"fver":1,"dver":1,"cit' >"$d/cfg/DVDirectory.cfg"
printf '[' >"$d/vmp/DVWifilog.cfg"
"$bin" mapdata catalog "$d" >"$dir/out" 2>"$dir/err"
check damaged-status 1 $?
has_start damaged "$dir/out" "city directory: file version 0, data version 0"
has damaged-directory-said "$dir/err" "$d/cfg/DVDirectory.cfg: not a JSON object"
has damaged-log-said "$dir/err" "$d/vmp/DVWifilog.cfg: 1 byte, deleted"
[ -e "$d/vmp/DVWifilog.cfg" ] && { echo "FAIL a log of one byte stays"; fail=1; }
# A sound catalogue says nothing (the package records are written anew).
"$bin" mapdata catalog "$dir/again" >/dev/null 2>"$dir/err"
check sound-status 0 $?
[ -s "$dir/err" ] && { echo "FAIL a sound catalogue was reported"; cat "$dir/err"; fail=1; }
# file|damage (a sed script, or "empty" or "half")|what is said
while IFS='|' read -r f how said; do
    rm -rf "$dir/spoilt" && cp -r "$dir/again" "$dir/spoilt"
    case "$how" in
    empty) : >"$dir/spoilt/$f" ;;
    half) head -c $(($(wc -c <"$dir/spoilt/$f") / 2)) "$dir/again/$f" >"$dir/spoilt/$f" ;;
    *) sed -i "$how" "$dir/spoilt/$f" ;;
    esac
    "$bin" mapdata catalog "$dir/spoilt" >/dev/null 2>"$dir/err"
    check "spoilt $f $how status" 1 $?
    has "spoilt $f $how said" "$dir/err" "tamor-navi mapdata catalog: $dir/spoilt/$f: $said"
done <<EOF2
cfg/DVVersion.cfg|empty|0 byte, deleted
cfg/DVVersion.cfg|s/"d":/"x":/|the version "d" is missing or not a number, taken as 0
cfg/DVDirectory.cfg|half|not a JSON object
cfg/DVDirectory.cfg|0,/"n":/s//"x":/|1 record cannot be read, left out
cfg/DVHotcity.cfg|s/"s":/"x":/g|3 records cannot be read, left out
cfg/DVStreet.cfg|half|"fver", "dver" or "cities" is missing
cfg/DVStreet.cfg|0,/"bl":/s//"x":/|1 record cannot be read, left out
vmp/DVUserdat.cfg|0,/"li":/s//"x":/|1 record cannot be read, left out
vmp/DVUserdat.cfg|s/\[/{/|no records to read, rebuilt from the packages
EOF2

# No valid package: the empty record list written is a sound state, read
# back without a word on every later run.
rm -rf "$dir/none" && cp -r "$dir/again" "$dir/none"
rm -f "$dir/none/vmp/DVUserdat.cfg"
for f in "$dir"/none/vmp/*.dat; do head -c 300 /dev/zero >"$f"; done
"$bin" mapdata catalog "$dir/none" >/dev/null 2>"$dir/err"
for run in 2 3; do
    "$bin" mapdata catalog "$dir/none" >/dev/null 2>"$dir/err"
    check "no-valid-package run $run status" 0 $?
    lacks "no-valid-package run $run quiet" "$dir/err" "no records to read"
done

# A folder that holds no catalogue is refused, and nothing is written into it.
mkdir "$dir/plain"
"$bin" mapdata catalog "$dir/plain" >/dev/null 2>"$dir/err"
check no-catalogue-status 1 $?
has no-catalogue-message "$dir/err" "$dir/plain: no catalogue"
check no-catalogue-untouched "" "$(ls -A "$dir/plain")"

# Refusals.
"$bin" mapdata catalog "$dir/nowhere" >/dev/null 2>"$dir/err"
check missing-folder 1 $?
has missing-folder-message "$dir/err" "no such folder"
# arguments, expected status
while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    "$bin" mapdata catalog $args >/dev/null 2>"$dir/err"
    check "catalog $args" "$want" $?
done <<EOF2
$d --search BJ --at 115,39 --level 12|2
$d --level 12|2
$d --at 115,39|2
$d --at 115,39 --level 12 --kind 7|2
$d --at 115,99 --level 12|2
$d --at 115,39 --level 300|2
$d $d|2
|2
EOF2
"$bin" mapdata gen --size huge "$dir/x" >/dev/null 2>&1
check gen-size 2 $?
printf 'x' >"$dir/file"
"$bin" mapdata gen "$dir/file" >/dev/null 2>"$dir/err"
check gen-onto-a-file 1 $?
exit $fail
