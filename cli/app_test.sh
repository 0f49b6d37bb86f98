#!/bin/sh
# `tamor-navi app` offscreen on a generated tiny region: the tour's eight
# shots (the disclaimer agreed to, the home screen with its title, six
# entries and grid, the map before and after a drag and a pinch, the
# favourites page, the 3 x 2 landscape grid); the disclaimer setting stored
# off; a second launch under the launch image; a 4-inch screen's launch
# picture and grid. Bad input is refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
run() {  # output-name args...
    out=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN -u TAMOR_STAT_HOST -u TAMOR_LOCATION_SOURCE "$bin" app "$@" >"$dir/$out" 2>"$dir/$out.err"
}

run out1 --data "$dir/data" --size tiny --library "$dir/lib" --headless --screenshot "$dir/s1" --dump
check status 0 $?
steps="01-disclaimer 02-starting 03-home 04-map 05-map-moved 06-home-again 07-favorites 08-home-landscape"
for n in $steps; do
    [ -s "$dir/s1/$n.png" ] || { echo "FAIL $n.png missing"; fail=1; }
    [ -s "$dir/s1/$n.json" ] || { echo "FAIL $n.json missing"; fail=1; }
done
check steps "$steps" "$(sed -n 's/^{"step":"\([^"]*\)".*/\1/p' "$dir/out1" | tr '\n' ' ' | sed 's/ $//')"
# The shell's debug lines (the push registration's among them) show at the
# debug log level only (TAMOR_LOG_LEVEL=debug).
lacks "no debug line at the default level" "$dir/out1.err" '[App] '
# The first log line of the launch is a line of its own, no stray number
# before it.
first=$(head -n 1 "$dir/out1.err")
case "$first" in [0-9]*) echo "FAIL the first log line begins with a number: $first"; fail=1 ;; esac
# The statistics library keeps its log in the Library folder: the home
# screen's page view is there (no statistics host: nothing was sent).
has "the home page view in the statistics log" "$dir/lib/UserDefaults.json" '"n":"QHomeViewController"'
# The common store: the disclaimer agreed to, this launch showed it.
plist=$(find "$dir/lib" -name QCommonStorage.plist | head -1)
[ -s "$plist" ] || { echo "FAIL no common store under $dir/lib"; plist=/dev/null; fail=1; }
python3 - "$plist" <<'PY' || fail=1
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
bad = []
if d.get("q_navi_config_show_declaration") is not False:
    bad.append("q_navi_config_show_declaration %r" % d.get("q_navi_config_show_declaration"))
if d.get("q_hasshowannounces") != "1":
    bad.append("q_hasshowannounces %r" % d.get("q_hasshowannounces"))
for b in bad:
    print("FAIL common store:", b)
sys.exit(1 if bad else 0)
PY

shots_python "$dir/s1" <<'PY' || fail=1
import sys
from shots import Shots, subtree as views
load = Shots(sys.argv[1]).tree
bad = []

def all_views(d):
    for w in d["windows"]:
        yield from views(w["view"])

def texts(d):
    return [v.get("text") for v in all_views(d) if v.get("text") and not v["hidden"]]

def controllers(d):
    return [c for w in d["windows"] for c in w["controllers"]]

def grid(d):
    return [v for v in all_views(d) if v["class"] == "QNavGridView"]

d = load("01-disclaimer")
if controllers(d) != ["QDeclarationViewController"]:
    bad.append("01: %s" % controllers(d))
if "同意" not in texts(d):
    bad.append("01: no 同意")
d = load("03-home")
t = texts(d)
for want in ["曜途导航", "我要去", "搜索", "查地图", "搜周边", "收藏夹", "语音命令"]:
    if want not in t:
        bad.append("03: no %s" % want)
g = grid(d)
if len(g) != 1 or g[0]["frame"] != [14, 69, 292, 387]:
    bad.append("03: grid %s" % [x["frame"] for x in g])
if any(v["tag"] == 888 for v in all_views(d)):
    bad.append("03: the launch image is still there")
for n in ("04-map", "05-map-moved"):
    d = load(n)
    if controllers(d) != ["QHomeViewController", "QMapSearchViewController"]:
        bad.append("%s: %s" % (n, controllers(d)))
    if not any(v["class"] == "QMapView" for v in all_views(d)):
        bad.append("%s: no map view" % n)
d = load("07-favorites")
if controllers(d)[-1:] != ["QFavoriteViewController"] or "收藏夹" not in texts(d):
    bad.append("07: %s" % controllers(d))
d = load("08-home-landscape")
g = grid(d)
if d["orientation"] != 3 or len(g) != 1 or g[0]["frame"] != [20, 64, 450, 230]:
    bad.append("08: orientation %s grid %s" % (d["orientation"], [x["frame"] for x in g]))
rows = [v for v in views(g[0]) if v["class"] == "QNavGridRowCell"] if g else []
cells = [[b.get("image") for b in views(r) if b["class"] == "Button"] for r in rows]
if sorted(cells) != [["icon_1_index", "icon_2_index", "icon_3_index"], ["icon_4_index", "icon_5_index", "icon_6_index"]]:
    bad.append("08: rows %s" % cells)
for b in bad:
    print("FAIL", b)
sys.exit(1 if bad else 0)
PY

# The map was moved between 04 and 05: the pictures differ.
cmp -s "$dir/s1/04-map.png" "$dir/s1/05-map-moved.png" && { echo "FAIL the map did not move"; fail=1; }

# A second launch: no disclaimer, the launch image covers the home screen.
# A 4-inch screen launches beside it on copies of the data and the Library
# as the first run left them (both runs mostly wait for the start-up).
printf 'shot 01-launch\nwait-engine\nwait-idle\nshot 02-home\nquit\n' >"$dir/second"
cp -R "$dir/data" "$dir/data3"
cp -R "$dir/lib" "$dir/lib3"
# The built-in tour again on the Library the first run left: no disclaimer
# and no map guide this time, and every step of the tour still reached.
cp -R "$dir/data" "$dir/data5"
cp -R "$dir/lib" "$dir/lib5"
run out5 --data "$dir/data5" --library "$dir/lib5" --headless --screenshot "$dir/s5" --dump &
again=$!
run out3 --data "$dir/data3" --library "$dir/lib3" --headless --screen 320x568@2 --screenshot "$dir/s3" --dump \
    --script "$dir/second" &
tall=$!
run out2 --data "$dir/data" --library "$dir/lib" --headless --screenshot "$dir/s2" --dump --script "$dir/second"
check second-status 0 $?
shots_python "$dir/s2" "$plist" <<'PY' || fail=1
import plistlib, sys
from shots import Shots, subtree as views
shots = Shots(sys.argv[1])
bad = []
d = shots.tree("01-launch")
launch = [v for w in d["windows"] for v in views(w["view"]) if v["tag"] == 888]
if len(launch) != 1 or launch[0].get("image") != "Default":
    bad.append("launch image %s" % [(v["class"], v.get("image")) for v in launch])
if [c for w in d["windows"] for c in w["controllers"]] != ["QHomeViewController"]:
    bad.append("controllers")
d = shots.tree("02-home")
if any(v["tag"] == 888 for w in d["windows"] for v in views(w["view"])):
    bad.append("the launch image stayed")
if plistlib.load(open(sys.argv[2], "rb")).get("q_hasshowannounces") != "0":
    bad.append("q_hasshowannounces")
for b in bad:
    print("FAIL second launch:", b)
sys.exit(1 if bad else 0)
PY

wait $again
check tour-again-status 0 $?
steps="03-home 04-map 05-map-moved 06-home-again 07-favorites 08-home-landscape"
check tour-again-steps "$steps" "$(sed -n 's/^{"step":"\([^"]*\)".*/\1/p' "$dir/out5" | tr '\n' ' ' | sed 's/ $//')"
has "favourites on the second tour" "$dir/s5/07-favorites.json" '"QFavoriteViewController"'

# The 4-inch screen: the tall launch picture and the taller grid.
wait $tall
check tall-status 0 $?
has "the tall launch picture" "$dir/s3/01-launch.json" '"image":"Default-568h"'
has "the 4-inch grid" "$dir/s3/02-home.json" '"class":"QNavGridView","frame":[10,83,300,457]'

# Bad input.
for args in "--data" "--docs $dir/data" "--data $dir/data --headless --window" "--data $dir/data --dump" \
    "--data $dir/data --screen 10x10@2" "--data $dir/data --service ftp://127.0.0.1/" "--docs $dir/data --package $dir/data --size tiny" \
    "--data $dir/data --location fix:200,39" "--data $dir/data --location here"; do
    # shellcheck disable=SC2086
    run bad $args
    check "usage ($args)" 2 $?
done
run bad --docs "$dir/none" --package "$dir/none" --headless
check "no data" 1 $?
has "no data message" "$dir/bad.err" "no application data"
# A folder holding another region than the one asked for is not used as it.
run bad --data "$dir/data" --size tiny --seed 7 --library "$dir/lib" --headless
check "another region" 1 $?
has "another region message" "$dir/bad.err" "already holds the tiny region of seed 1, not the tiny region of seed 7"
printf 'frobnicate\n' >"$dir/badscript"
run bad --data "$dir/data" --library "$dir/lib" --headless --script "$dir/badscript"
check "bad script" 2 $?
has "bad script message" "$dir/bad.err" 'unknown command "frobnicate"'
# A first generation cut short (as Ctrl-C leaves it: files half written, the
# mark of a whole data set never written) is generated again, not used.
[ -f "$dir/data/appdata.complete" ] || { echo "FAIL the generated data carry no completion mark"; fail=1; }
cp -R "$dir/data" "$dir/cut"
rm -f "$dir/cut/appdata.complete"
mesh=$(find "$dir/cut" -name "*.rp" | sort | head -n 1)
truncate -s 100 "$mesh"
cp -R "$dir/lib" "$dir/lib4"
run cutrun --data "$dir/cut" --library "$dir/lib4" --headless --screenshot "$dir/s4" --script "$dir/second"
check cut-status 0 $?
has cut-said "$dir/cutrun.err" "$dir/cut holds an interrupted data generation: generating again"
[ -f "$dir/cut/appdata.complete" ] || { echo "FAIL the regenerated data carry no mark"; fail=1; }
[ "$(wc -c <"$mesh")" -gt 100 ] || { echo "FAIL the cut mesh index was not written again"; fail=1; }
# Folders given as they are (--docs, --package) are never generated again:
# without the mark they hold a cut generation, perhaps over another seed's
# set, and are refused before any work.
cp -R "$dir/data" "$dir/nomark"
rm -f "$dir/nomark/appdata.complete"
run nomark-run --docs "$dir/nomark" --package "$dir/nomark" --library "$dir/lib6" --headless --script "$dir/second"
check nomark-status 1 $?
has nomark-said "$dir/nomark-run.err" "$dir/nomark holds an interrupted data generation (no appdata.complete)"
[ -e "$dir/lib6" ] && { echo "FAIL nomark: the tour ran"; fail=1; }

# A Library folder that cannot keep the stores: a symbolic-link loop is
# refused before the tour; on a disk that takes nothing (a file size limit
# of 0, its signal ignored; standard error goes through a pipe, which no
# limit stops) the tour runs, then the lost stores are said once and the
# run fails.
ln -s loop-b "$dir/loop-a" && ln -s loop-a "$dir/loop-b"
run loop --data "$dir/data" --library "$dir/loop-a" --headless --script "$dir/second"
check library-loop-status 1 $?
check library-loop-said "tamor-navi app: $dir/loop-a: Too many levels of symbolic links" "$(cat "$dir/loop.err")"
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_LOCATION_SOURCE "$bin" app --data "$dir/data" \
            --library "$dir/lib7" --headless --script "$dir/second"
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line full-disk-status "$dir/full.err" "status 1"
check full-disk-said-once 1 "$(grep -c "tamor-navi app: the application's stores were not kept: " "$dir/full.err")"
has full-disk-said "$dir/full.err" "$dir/lib7/QNaviCaches/CommonDB/QCommonStorage.plist: File too large"
# The shots' targets: a FIFO, a device or a link loop in place of a shot's
# description is refused with its path and reason, left as it is and never
# waited on; on a disk that takes 1 KiB the picture's failure says the
# system's reason. `timeout` only stops a hang.
printf 'shot 01-one\nquit\n' >"$dir/oneshot"
for kind in fifo device loop; do
    mkdir -p "$dir/shots-$kind"
    reason=$(special_target $kind "$dir/shots-$kind/01-one.json") || continue
    env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_LOCATION_SOURCE timeout 120 "$bin" app --data "$dir/data" \
        --library "$dir/lib8" --headless --script "$dir/oneshot" --screenshot "$dir/shots-$kind" --dump \
        >/dev/null 2>"$dir/shots.err"
    check "shot target $kind: status" 1 $?
    has "shot target $kind: said" "$dir/shots.err" "tamor-navi app: line 1: $dir/shots-$kind/01-one.json: "
    has "shot target $kind: reason" "$dir/shots.err" "$reason"
    still_special $kind "$dir/shots-$kind/01-one.json" || { echo "FAIL shot target $kind: replaced"; fail=1; }
done
mkdir "$dir/shots-full"
{
    (
        trap '' XFSZ
        ulimit -f 2
        exec env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_LOCATION_SOURCE timeout 120 "$bin" app --data "$dir/data" \
            --library "$dir/lib8" --headless --script "$dir/oneshot" --screenshot "$dir/shots-full"
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line "shot full disk: status" "$dir/full.err" "status 1"
has "shot full disk: reason" "$dir/full.err" "tamor-navi app: line 1: $dir/shots-full/01-one.png: File too large"
check "shot full disk: nothing left" "" "$(ls -A "$dir/shots-full")"
exit $fail
