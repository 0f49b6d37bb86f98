#!/bin/sh
# `tamor-navi citypicker` on the district file `appdata gen` writes: the
# provinces in pinyin order with their cities and traffic flags, a choice
# made and found again at the next launch, and the refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

app=$(fixture appdata-tiny) || exit 1
docs="$app/docs" pkg="$app/pkg"
picker() {
    "$bin" citypicker --docs "$docs" --package "$pkg" --library "$dir/lib" "$@" >"$dir/out" 2>"$dir/err"
}

# No offline data: by pinyin (beijing, hebei, tianjin); the first
# district's cities offer traffic. The cities' ids are the search data's
# district ids (10100 …), so a city chosen is a district to search in.
picker
check status 0 $?
check provinces "1 北京市 beijing
3 河北省 hebei
2 天津市 tianjin" "$(grep -v '^  \|:' "$dir/out")"
check traffic "10100 1
10110 1
10300 0
10310 0
10200 0
10210 0" "$(grep '^  ' "$dir/out" | awk '{print $1, $4}')"
check no-choice "choice: province -1, city -1, section -1, offset 0
last province: none
last city: none" "$(tail -n 3 "$dir/out")"
# The names are the catalogue's, as the map's city directory has them.
name100=$(grep '^  10100 ' "$dir/out" | awk '{print $2}')
grep -q "\"name\":\"$name100\"" "$pkg/cfg/h/DVDirectory.cfg" 2>/dev/null ||
    iconv -f GBK -t UTF-8 "$pkg/cfg/h/DVDirectory.cfg" 2>/dev/null | grep -q "$name100" ||
    { echo "FAIL city 10100 ($name100) not in the catalogue"; fail=1; }

# A whole province chosen: the last province, no city, its section open.
picker --choose 3
check choose-province "choice: province 3, city -1, section 1, offset 0
last province: 3 河北省
last city: none" "$(tail -n 3 "$dir/out")"
# The next launch finds it; nothing has been chosen in this run yet.
picker --json
has "restored choice" "$dir/out" \
    '"choice":{"selectedPID":3,"selectedCID":-1,"selectedSection":1,"selectedPIndex":1,"selectedCIndex":-1,"tableViewOffsetY":0,"bHasSelected":false}'
has "restored last province" "$dir/out" '"lastProvince":{"pi":3,"pn":"河北省"},"lastCity":null'
has "json province" "$dir/out" '{"pi":1,"pn":"北京市","py":"beijing","ready":false,"pl":[{"ci":10100,'

# A city.
picker --choose 2,10210
check choose-city "last province: 2 天津市
last city: 10210 $(grep '^  10210 ' "$dir/out" | awk '{print $2}')" "$(tail -n 2 "$dir/out")"
# The district file given directly, with the same saved choice.
"$bin" citypicker --district "$pkg/NaviDistrict.cfg" --library "$dir/lib" >"$dir/out2" 2>"$dir/err"
check district-option "$(cat "$dir/out")" "$(cat "$dir/out2")"

# Offline data: the country-wide package and province 3 downloaded (the
# offline store's missions, status 3 finished) put hebei first.
mkdir -p "$dir/lib2/QNaviCaches/OfflineDB"
mission() {  # id
    # shellcheck disable=SC2016
    printf '<dict><key>$class</key><string>DownloadMission</string><key>missionID</key><string>%s</string>' "$1"
    printf '<key>Ratio</key><integer>100</integer><key>Size</key><integer>1000</integer>'
    printf '<key>Status</key><integer>3</integer><key>MissionUpdateRatio</key><integer>0</integer>'
    printf '<key>MissionUpdateSize</key><integer>0</integer></dict>'
}
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
    printf '<key>OfflineDBVersionString</key><string>1</string><key>kDownloadManagerStorageKey</key><array>'
    mission 0
    mission 3
    printf '</array></dict></plist>\n'
} >"$dir/lib2/QNaviCaches/OfflineDB/QNaviOfflineStorage.plist"
"$bin" citypicker --docs "$docs" --package "$pkg" --library "$dir/lib2" >"$dir/out" 2>"$dir/err"
check ready-first "3 河北省 hebei ready
1 北京市 beijing
2 天津市 tianjin" "$(grep -v '^  \|:' "$dir/out")"
# Without the Documents folder no data counts as ready.
"$bin" citypicker --district "$pkg/NaviDistrict.cfg" --library "$dir/lib2" >"$dir/out" 2>"$dir/err"
check ready-needs-docs "1 北京市 beijing" "$(head -n 1 "$dir/out")"

# Refusals: unknown ids (exit 1, the saved choice kept), malformed input
# (exit 1), usage (exit 2).
picker --choose 9
check unknown-province 1 $?
picker --choose 2,999
check unknown-city 1 $?
picker
check kept "last city: 10210" "$(tail -n 1 "$dir/out" | cut -d' ' -f1-3)"
printf '{"xl": []}' >"$dir/bad.cfg"
"$bin" citypicker --district "$dir/bad.cfg" --library "$dir/lib" >/dev/null 2>"$dir/err"
check malformed 1 $?
has "malformed message" "$dir/err" 'bad.cfg: no district file'
for bad in "--choose x" "--choose 1,y" "--choose -1" "word"; do
    # shellcheck disable=SC2086
    picker $bad
    check "refuse [$bad]" 2 $?
done
"$bin" citypicker --library "$dir/lib" >/dev/null 2>&1
check refuse-no-file 2 $?
"$bin" citypicker --docs "$docs" --library "$dir/lib" >/dev/null 2>&1
check refuse-docs-alone 2 $?
# A Documents folder that is something else is said, never read as one
# without downloads (a FIFO is never waited on; `timeout` only stops a hang).
echo text >"$dir/docs-file"
for kind in fifo device loop file; do
    if [ $kind = file ]; then
        target="$dir/docs-file" reason="a regular file, not a folder"
    else
        reason=$(special_target $kind "$dir/docs-$kind") || continue
        target="$dir/docs-$kind"
        [ $kind = loop ] || reason="a $reason"
        reason=${reason%, not a regular file}
    fi
    timeout 60 "$bin" citypicker --docs "$target" --package "$pkg" --library "$dir/lib" >"$dir/out" 2>"$dir/err"
    check "docs $kind: status" 1 $?
    has "docs $kind: said" "$dir/err" "tamor-navi citypicker: $target: $reason"
    [ -s "$dir/out" ] && { echo "FAIL docs $kind: printed provinces"; fail=1; }
done
exit $fail
