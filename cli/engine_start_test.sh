#!/bin/sh
# `tamor-navi engine-start` on the tiny application data set: the resource
# pack installed once (and again when ResPack.rs goes), the whole engine with
# its handles, bus messages back as notifications, repeated guidance
# re-creations under callbacks from two threads, and a Documents path the
# engine cannot take.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The engine installs into the Documents folder: a copy of it; the package
# is only read.
app=$(fixture appdata-tiny) || exit 1
pkg="$app/pkg"
cp -R "$app/docs" "$dir/docs"

start() {  # output file, then options
    out="$1"
    shift
    "$bin" engine-start --docs "$dir/docs" --package "$pkg" --library "$dir/lib" "$@" >"$out" 2>"$dir/err"
}

# First launch: stored version 0, the whole pack is installed.
start "$dir/first" --post 4099,3,1 --post 7001,2,0 --post 4123,1,1 --post 39,1,0 --post 16,0,0
check first-status 0 $?
has first-respack "$dir/first" '{"respack":{"before":0,"after":511,"copied":["ResPack.rs",'
has first-handles "$dir/first" '{"handles":{"map":true,"guidance":true,"search":true,"datamanager":true,"favorite":true}}'
has first-mode "$dir/first" '{"searchMode":0}'
has first-4099 "$dir/first" '{"notification":"Notification_QNavi_UpdateUI","id":4099,"w":3,"l":1}'
has first-7001 "$dir/first" '{"notification":"Notification_QNavi_UpdateMapview","id":7001,"w":2,"l":0}'
has first-39 "$dir/first" '{"notification":"q_notification_basemap_engine","id":39,"w":1,"l":0}'
lacks 4123-reached-no-page "$dir/first" '"id":4123'
has id-16-refused "$dir/err" "bus refused message 16"

# The installed files are the package's.
density=h
[ -e "$dir/docs/cfg/h/ResPack.rs" ] || density=l
for f in ResPack.rs mapstyle.sty indoormap.sty DVDirectory.cfg DVHotcity.cfg DVVersion.cfg navdaymapstyle.sty \
    navnighttrafficstyle.sty; do
    cmp -s "$pkg/cfg/$density/$f" "$dir/docs/cfg/$density/$f" || { echo "FAIL cfg/$density/$f differs"; fail=1; }
done
for f in CMRequire.dat VerDatset.dat; do
    cmp -s "$pkg/$f" "$dir/docs/$f" || { echo "FAIL $f differs"; fail=1; }
done
# The shipped configuration is the package's; the data manager then writes
# back the states it found at its start (no package file is on the phone).
grep -q '^{"cfv":1,"cv":"20230601","cn":34,' "$dir/docs/naviDataCfg.dat" ||
    { echo "FAIL naviDataCfg.dat not installed"; fail=1; }
for f in catalog.dat district.dat district_city.dat district_polygon.dat; do
    cmp -s "$pkg/$f" "$dir/docs/navi/pub/$f" || { echo "FAIL navi/pub/$f differs"; fail=1; }
done
copied=$(grep -o '"copied":\[[^]]*\]' "$dir/first" | tr ',' '\n' | grep -c '"')
check copied-count 21 "$copied"

# Second launch: 511 stored, nothing copied.
start "$dir/second" --search-mode 1
check second-status 0 $?
has second-respack "$dir/second" '{"respack":{"before":511,"after":511,"copied":[]}}'
has second-mode "$dir/second" '{"searchMode":1}'

# ResPack.rs gone: the cfg folder is removed and the pack installed again.
: >"$dir/docs/cfg/$density/stale.sty"
rm "$dir/docs/cfg/$density/ResPack.rs"
start "$dir/third"
check third-status 0 $?
has third-respack "$dir/third" '{"respack":{"before":511,"after":511,"copied":["ResPack.rs",'
[ -e "$dir/docs/cfg/$density/stale.sty" ] && { echo "FAIL cfg not removed first"; fail=1; }
[ -e "$dir/docs/cfg/$density/ResPack.rs" ] || { echo "FAIL ResPack.rs not installed again"; fail=1; }

# Twenty re-creations while two threads call into the guidance.
start "$dir/recreate" --recreate 20 --location 116.4,39.9
check recreate-status 0 $?
check recreate-count 20 "$(grep -c '^{"recreated":{"map":true,"guidance":true,' "$dir/recreate")"
has location "$dir/recreate" '"type":0,"data":[{"ptx":'
has location-name "$dir/recreate" '"name":"我的位置"'

# A Documents path of 300 characters: no engine, but the messages still
# come back as notifications; the command fails and says which handles are
# missing.
long="$dir/d"
while [ ${#long} -lt 300 ]; do long="$long/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"; done
long=$(printf '%s' "$long" | cut -c1-300)
"$bin" engine-start --docs "$long" --package "$pkg" --library "$dir/lib2" --post 4197,0,0 >"$dir/long" 2>"$dir/err"
check long-status 1 $?
has long-handles "$dir/long" '{"handles":{"map":false,"guidance":false,"search":false,"datamanager":false,"favorite":false}}'
has long-4197 "$dir/long" '{"notification":"Notification_Map_Request","id":4197,"w":0,"l":0}'
has long-why "$dir/err" "without its map, guidance, search, datamanager, favorite handles:"
has long-path "$dir/err" "$long: the path is too long (at most "

# No engine from an empty package (a fresh Documents folder: nothing to
# start from), nor with a Documents folder that is a file: exit 1, and why.
mkdir "$dir/emptypkg"
"$bin" engine-start --docs "$dir/emptydocs" --package "$dir/emptypkg" --library "$dir/lib3" >"$dir/empty" 2>"$dir/err"
check emptypkg-status 1 $?
has_match emptypkg-why "$dir/err" "engine-start: the engine started without its .*handles*: ."
has_match emptypkg-pack "$dir/err" "$dir/emptypkg/cfg/[hl]/ResPack.rs: no such file"
has emptypkg-more "$dir/err" "and 18 more"
# Each log line ends its line: none runs into the next.
has_line emptypkg-log-line "$dir/err" "data manager create fail"
has_line emptypkg-next-log-line "$dir/err" "manager handle is null"
: >"$dir/afile"
"$bin" engine-start --docs "$dir/afile" --package "$pkg" --library "$dir/lib4" >"$dir/out" 2>"$dir/err"
check docs-file-status 1 $?
has docs-file-why "$dir/err" "$dir/afile: not a folder"

# A generation cut short: the package holds the map's folders only (what
# is written first), the Documents folder its map packages, and no mark of
# a whole generation. The engine is not started on it and nothing of the
# pack is recorded installed; once the generation is whole, the next start
# installs the pack and makes every handle.
cut="$dir/cut"
mkdir -p "$cut/pkg" "$cut/docs"
cp -R "$pkg/cfg" "$cut/pkg/"
cp -R "$app/docs/vmp" "$cut/docs/"
"$bin" engine-start --docs "$cut/docs" --package "$cut/pkg" --library "$cut/lib" >"$cut/first" 2>"$cut/err"
check cut-status 1 $?
check cut-said "tamor-navi engine-start: $cut/pkg holds an interrupted data generation (no appdata.complete): write the data again (tamor-navi appdata gen)" "$(cat "$cut/err")"
check cut-nothing-started "" "$(cat "$cut/first")"
[ -e "$cut/lib" ] && { echo "FAIL cut: the Library was written"; fail=1; }
# The same where a new generation over a whole set was cut: every file is
# there, of two seeds perhaps, but not the mark.
cp -R "$pkg/." "$cut/pkg/"
rm "$cut/pkg/appdata.complete"
"$bin" engine-start --docs "$cut/docs" --package "$cut/pkg" --library "$cut/lib" >"$cut/first" 2>"$cut/err"
check recut-status 1 $?
has recut-said "$cut/err" "$cut/pkg holds an interrupted data generation"
cp -R "$pkg/." "$cut/pkg/"
cp -R "$app/docs/." "$cut/docs/"
"$bin" engine-start --docs "$cut/docs" --package "$cut/pkg" --library "$cut/lib" >"$cut/second" 2>"$cut/err"
check whole-status 0 $?
has whole-respack "$cut/second" '{"respack":{"before":0,"after":511,"copied":["ResPack.rs",'
has whole-handles "$cut/second" '{"handles":{"map":true,"guidance":true,"search":true,"datamanager":true,"favorite":true}}'
for f in catalog.dat district.dat; do
    cmp -s "$pkg/$f" "$cut/docs/navi/pub/$f" || { echo "FAIL cut: navi/pub/$f not installed"; fail=1; }
done

# A Library folder that cannot keep the stores: a symbolic-link loop is
# refused before the engine starts.
ln -s loop-b "$dir/loop-a" && ln -s loop-a "$dir/loop-b"
"$bin" engine-start --docs "$dir/docs" --package "$pkg" --library "$dir/loop-a" >"$dir/out" 2>"$dir/err"
check library-loop-status 1 $?
check library-loop-said "tamor-navi engine-start: $dir/loop-a: Too many levels of symbolic links" "$(cat "$dir/err")"
check library-loop-nothing-started "" "$(cat "$dir/out")"

# Refusals.
"$bin" engine-start --docs "$dir/docs" >/dev/null 2>"$dir/err"
check no-package 2 $?
"$bin" engine-start --docs "$dir/docs" --package "$pkg" --post 4099,1 >/dev/null 2>"$dir/err"
check bad-post 2 $?
has bad-post-message "$dir/err" "ID,W,L"
"$bin" engine-start --docs "$dir/docs" --package "$pkg" --recreate -1 >/dev/null 2>&1
check bad-recreate 2 $?
"$bin" engine-start --docs "$dir/docs" --package "$pkg" --location 200,10 >/dev/null 2>&1
check bad-location 2 $?
exit $fail
