#!/bin/sh
# Checks of `tamor-navi places` on the tiny application data set:
# favourites listed by the initial of alias or name, the 400 limit, find,
# rename and delete by name and position; the destination history keeping
# the ten newest (and its file trimmed to them); home and office; the search
# history and its filter; the usable cities and the district at a fix; the
# text at a place; the category table and the hot categories; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The engine writes into the Documents folder: a copy; the package is only
# read.
app=$(fixture appdata-tiny) || exit 1
cp -R "$app/docs" "$dir/docs"
export TAMOR_LIBRARY="$dir/lib"
places() {
    "$bin" places --docs "$dir/docs" --package "$app/pkg" "$@" 2>"$dir/err"
}

# ---- favourites
places fav add 东直门 11643000 3994000 >"$dir/out"
check fav-add 0 $?
has_line fav-add-code "$dir/out" "$(printf '0\tadded')"
places fav add 安定门 11641000 3994000 --alias Zoo >/dev/null
places fav add 北海 11638000 3992000 --addr 文津街1号 >/dev/null
places fav add 崇文门 11641700 3990000 >/dev/null
# 北海 B, 崇文门 C, 东直门 D, 安定门 under its alias Z.
places fav list | cut -f1,2 >"$dir/out"
check fav-list "$(printf '北海\t\n崇文门\t\n东直门\t\n安定门\tZoo')" "$(cat "$dir/out")"
places fav find 北海 11638000 3992000 >"$dir/out"
check fav-find 0 $?
has fav-find-addr "$dir/out" "文津街1号"
places fav find 北海 11638001 3992000 >/dev/null
check fav-find-off-by-one 1 $?
places fav rename 安定门 11641000 3994000 "" >/dev/null
check fav-rename 0 $?
check fav-list-renamed "安定门" "$(places fav list | head -1 | cut -f1)"
places fav del 崇文门 11641700 3990000 >/dev/null
check fav-del 0 $?
places fav del 崇文门 11641700 3990000 >/dev/null
check fav-del-again 1 $?
check fav-count 3 "$(places fav count)"
places fav fill 397 >/dev/null
check fav-fill 0 $?
check fav-count-full 400 "$(places fav count)"
places fav add 第四百零一 11600000 3990000 >"$dir/out"
check fav-full 1 $?
check fav-full-code 2 "$(cut -f1 "$dir/out")"
places fav fill 1 >/dev/null
check fav-fill-over 1 $?
has fav-fill-over-msg "$dir/err" "tamor-navi places: 400 favourites are stored"

# ---- destination history: the ten newest read, the file trimmed to them
places history add 景点 11641000 3988000 --repeat 12 --desc 天坛路 >"$dir/out"
has_line history-added "$dir/out" "added 12"
check history-file-before 12 "$(grep -c '<key>strName</key>' "$dir/docs/KNormalPoiFileName.plist")"
places history list >"$dir/out"
check history-count 10 "$(wc -l <"$dir/out" | tr -d ' ')"
check history-newest "$(printf '景点12\t11641000\t3988000\t天坛路')" "$(head -1 "$dir/out")"
check history-oldest 景点3 "$(tail -1 "$dir/out" | cut -f1)"
check history-file-after 10 "$(grep -c '<key>strName</key>' "$dir/docs/KNormalPoiFileName.plist")"
places history add 无坐标 0 3988000 >/dev/null
check history-incomplete 1 $?
places history clear >/dev/null
check history-cleared "" "$(places history list)"

# ---- home and office
places home set 家 11640000 3990000 >/dev/null
check home-set 0 $?
check home-get "$(printf '家\t11640000\t3990000\t')" "$(places home get)"
places office get >/dev/null
check office-none 1 $?
places home del >/dev/null
places home get >/dev/null
check home-deleted 1 $?

# ---- search history
places searches add a-b xab ABC "   " >/dev/null
check searches-blank 1 $?
has searches-blank-msg "$dir/err" "refused"
check searches-filter "$(printf 'ABC\nxab')" "$(places searches list ab)"
places searches add "  天安门 " xab >/dev/null
check searches-front "xab" "$(places searches list | head -1)"
check searches-spaced "  天安门 " "$(places searches list | sed -n 2p)"
places searches clear >/dev/null
check searches-cleared "" "$(places searches list)"

# ---- categories
check catalog 31552 "$(places catalog 加油站)"
check catalog-parking 31488 "$(places catalog 停车场)"
places catalog 没有这个 >/dev/null
check catalog-unknown 1 $?
places hot >"$dir/out"
check hot-count 9 "$(wc -l <"$dir/out" | tr -d ' ')"
check hot-ids "31552 31488 8192 16448 2048 4096 24576 11392 2048" "$(cut -f3 "$dir/out" | tr '\n' ' ' | sed 's/ $//')"
has_line hot-first "$dir/out" "$(printf '加油站\tjiayouzhan\t31552')"

# ---- cities and places of the region
places cities >"$dir/out"
check cities 0 $?
has_start cities-list "$dir/out" "$(printf 'city\t1\t')"
has_start cities-district "$dir/out" "$(printf 'district\t-1\t1\t')"
"$bin" searchdata pois --size tiny --json >"$dir/pois.json"
PYTHONDONTWRITEBYTECODE=1 python3 - "$bin" "$dir" "$app/pkg" <<'PY' || fail=1
import json, subprocess, sys
bin, d, pkg = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
bad = []

def run(*args):
    r = subprocess.run([bin, "places", "--docs", d + "/docs", "--package", pkg, "--json"] + list(args),
                       capture_output=True, text=True, errors="replace")
    try:
        return r.returncode, json.loads(r.stdout)
    except ValueError:
        return r.returncode, r.stdout + r.stderr

p = pois[0]
at = "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5)
rc, out = run("describe", at)
if rc != 0 or not isinstance(out, str) or p["address"] not in out:
    bad.append("describe %s: %d %s (want %s)" % (at, rc, out, p["address"]))
# At a fix in the first POI's city the district is that city.
rc, out = run("cities", "--location", "fix:" + at)
if rc != 0 or not isinstance(out, dict) or out["district"]["city"] in (-1, 0) or out["district"]["id"] & 0xFFFF == 0:
    bad.append("cities at %s: %d %s" % (at, rc, out))
rc, out = run("fav", "list")
if rc != 0 or len(out) != 400 or out[0]["name"] != "安定门":
    bad.append("fav list as JSON: %d %s" % (rc, str(out)[:200]))
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# ---- refusals: a message and status 2
refuse() {  # name, then the arguments
    name=$1
    shift
    places "$@" >/dev/null
    check "refuse $name" 2 $?
    has "refuse $name message" "$dir/err" "tamor-navi places: "
}
refuse no-command
refuse unknown bogus
refuse fav-nothing fav
refuse fav-bad-lon fav add x 1.5 2
refuse fav-missing-lat fav find x 1
refuse fav-type-3 fav add x 1 2 --type 3
refuse fill-zero fav fill 0
refuse alias-on-list fav list --alias a
refuse repeat-on-list history list --repeat 2
refuse repeat-zero history add x 1 2 --repeat 0
refuse home-extra home get x
refuse searches-nothing searches add
refuse describe-bad describe 200,1
refuse location-on-hot hot --location fix:1,1
refuse cities-extra cities x
"$bin" places hot >/dev/null 2>"$dir/err"
check refuse-no-folders 2 $?
"$bin" places --help >"$dir/out"
check help 0 $?
has help-text "$dir/out" "fav add NAME LON LAT"
exit $fail
