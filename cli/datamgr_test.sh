#!/bin/sh
# `tamor-navi datamgr`: the packages of a tiny region, a mixed Documents
# folder written from them, and the data manager's list of it: package 0
# taken in from its side-loaded configuration, the first province complete
# with its update announced, the second partly downloaded, the third
# inconsistent, and a configuration left behind that reads as JSON.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" datamgr packages --size tiny --seed 4 "$dir/pk" >"$dir/out" 2>"$dir/err"
check packages-status 0 $?
has packages-summary "$dir/out" "region tiny seed 4: 4 packages"
has packages-json "$dir/out" "$dir/pk/packages.json"
# The application package is below 614,400 bytes: its digest is md5sum's.
python3 - "$dir/pk/packages.json" "$(md5sum "$dir/pk/TamorNavi.apk" | cut -c1-32)" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d["app"]["m"] == sys.argv[2], (d["app"]["m"], sys.argv[2])
assert [p["id"] for p in d["provinces"]] == [0, 1, 2, 3]
assert "update" in d["provinces"][1]
PY

"$bin" datamgr fixture --packages "$dir/pk" --docs "$dir/docs" --state mixed >"$dir/out" 2>"$dir/err"
check fixture-status 0 $?
has fixture-side-loaded "$dir/out" "province 0: side-loaded navi/0/0.cfg"
[ -f "$dir/docs/navi/0/0.cfg" ] || { echo "FAIL no side-loaded 0/0.cfg"; fail=1; }
[ -f "$dir/docs/navi/2/2.rp_tmp" ] || { echo "FAIL no partial download of province 2"; fail=1; }

"$bin" datamgr list --docs "$dir/docs" --json >"$dir/list.json" 2>"$dir/err"
check list-status 0 $?
python3 - "$dir/list.json" "$dir/docs/naviDataCfg.dat" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
items = {i["id"]: i for i in d["items"]}
assert sorted(items) == list(range(34)), sorted(items)
assert items[0]["downloadRatio"] == 100 and items[0]["name"] == "全国", items[0]
assert items[1]["downloadRatio"] == 100 and items[1]["updateSize"] > 0, items[1]
assert items[1]["state"] == "update announced", items[1]
assert 0 < items[2]["downloadRatio"] < 100, items[2]
assert items[4]["state"] == "not downloaded" and items[4]["downloadRatio"] == 0, items[4]
assert d["inconsistent"] == [3], d["inconsistent"]
assert [c["speechDownloaded"] for c in items[1]["cities"]] == [True, True], items[1]["cities"]
# What the data manager left behind: valid, package 0 taken in.
cfg = json.loads(open(sys.argv[2], "rb").read().decode("gbk"))
assert cfg["cn"] == 34 == len(cfg["cl"])
assert cfg["cl"][0]["bc"] == len(cfg["cl"][0]["bl"]) > 0
assert all(f["s"] == 2 for f in cfg["cl"][0]["bl"])
PY
[ -e "$dir/docs/navi/0/0.cfg" ] && { echo "FAIL the side-loaded 0/0.cfg was not taken in"; fail=1; }

# The text form, one filter, and the low-density folder.
"$bin" datamgr list --docs "$dir/docs" --filter 1 >"$dir/out" 2>"$dir/err"
check filter-status 0 $?
has filter-partial "$dir/out" "partly downloaded"
has filter-count "$dir/out" "filter 1: 1 provinces"
has filter-inconsistent "$dir/out" "inconsistent: 3"
"$bin" datamgr list --docs "$dir/docs" --dpi 179 >"$dir/out" 2>"$dir/err"
check dpi-status 0 $?
has dpi-folder "$dir/out" "map packages in vmp/l/"
[ -d "$dir/docs/vmp/l" ] || { echo "FAIL no vmp/l folder"; fail=1; }

"$bin" datamgr fixture --packages "$dir/pk" --docs "$dir/fresh" --state fresh >"$dir/out" 2>"$dir/err"
check fresh-status 0 $?
"$bin" datamgr list --docs "$dir/fresh" --filter 0 >"$dir/out" 2>"$dir/err"
has fresh-all "$dir/out" "filter 0: 34 provinces"

# Bad input: a clear message and a non-zero status.
mkdir "$dir/empty"
"$bin" datamgr list >"$dir/out" 2>"$dir/err"
check no-docs-status 2 $?
has no-docs-message "$dir/err" "no Documents folder given"
"$bin" datamgr list --docs "$dir/docs" --filter 6 >"$dir/out" 2>"$dir/err"
check filter-range-status 2 $?
"$bin" datamgr list --docs "$dir/docs" --dpi 0 >"$dir/out" 2>"$dir/err"
check dpi-range-status 2 $?
"$bin" datamgr list --docs "$dir/empty" >"$dir/out" 2>"$dir/err"
check no-config-status 1 $?
has no-config-message "$dir/err" "naviDataCfg.dat"
"$bin" datamgr list --docs "$dir/nothing" >"$dir/out" 2>"$dir/err"
check missing-docs-status 1 $?
has missing-docs-message "$dir/err" "no such folder"
"$bin" datamgr fixture --packages "$dir/pk" --docs "$dir/docs" --state mixed >"$dir/out" 2>"$dir/err"
check non-empty-status 1 $?
has non-empty-message "$dir/err" "not empty"
"$bin" datamgr fixture --packages "$dir/pk" --docs "$dir/d2" --state stale >"$dir/out" 2>"$dir/err"
check state-status 2 $?
has state-message "$dir/err" "fresh or mixed"
"$bin" datamgr fixture --packages "$dir/pk" --docs "$dir/d2" --state fresh --server ftp://x/ >"$dir/out" 2>"$dir/err"
check server-status 2 $?
"$bin" datamgr fixture --packages "$dir/nothing" --docs "$dir/d2" --state fresh >"$dir/out" 2>"$dir/err"
check no-packages-status 1 $?
has no-packages-message "$dir/err" "packages.json"
"$bin" datamgr packages --size huge "$dir/x" >"$dir/out" 2>"$dir/err"
check size-status 2 $?
"$bin" datamgr packages >"$dir/out" 2>"$dir/err"
check no-out-status 2 $?
exit $fail
