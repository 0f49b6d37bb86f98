#!/bin/sh
# `tamor-navi app` through the offline data screens (scripts/app/offline.txt)
# against the stand-in data service at 20 KiB/s (slow enough that the base
# package is still on its way when the network changes): no data at the
# start and the home alert, the data manager offering the archive in
# Documents, a province requested from the list, downloading, paused on the
# mobile network and done on Wi-Fi, the import sheet, the unpacking overlay,
# the imported province among the downloaded ones, then the map over the
# downloaded province with its labels. With "window" the same
# in an SDL2 window on a virtual display.
set -u
bin="$1"
mode="${2:-headless}"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT
copy_fixture appdata-tiny-5 "$dir/app"
srv=$(fixture packages-tiny-5) || exit 1
# The rows name each province with the size of what the data service
# serves for it: the files of its package as they lie on the server, in
# the list's size text (B below 1 KiB, whole K below 1 MiB, M with a tenth).
# NAME(SIZE) of provinces 0 (全国), 1 (北京市) and 3 (河北省), one a line.
python3 "$(dirname "$0")/testlib/served_sizes.py" "$srv" | python3 -c '
import sys
def text(n):
    if n < 1024: return "%dB" % n
    if n < 1048576: return "%dK" % (n // 1024)
    m, r = divmod(n, 1048576)
    return "%dM" % m if r < 104857 else "%d.%dM" % (m, min(r // 104857, 9))
for line in sys.stdin:
    pid, size, name = line.split()
    if pid in ("0", "1", "3"): print("%s(%s)" % (name, text(int(size))))
' >"$dir/rows" || { echo "FAIL the served sizes"; exit 1; }
country=$(sed -n 1p "$dir/rows") beijing=$(sed -n 2p "$dir/rows") hebei=$(sed -n 3p "$dir/rows")
# The script taps Beijing's row by its text.
sed "s/^tap-text 北京市(.*)\$/tap-text $beijing/" "$(dirname "$0")/../scripts/app/offline.txt" >"$dir/offline.txt"
grep -qxF "tap-text $beijing" "$dir/offline.txt" || { echo "FAIL the script taps no row of 北京市"; exit 1; }
# Then, back on the home page, the plain map over Beijing, where the phone
# stands: drawn from what the download put in place, the generator's own
# map packages being gone.
sed -i 's/^quit$/key Escape\nwait-idle\ntap-text 查地图\nwait-idle\ntap 160,300\nwait 500\nwait-idle\nshot 12-map\nquit/' \
    "$dir/offline.txt"
rm -f "$dir/app/docs/vmp/"*/*.dat "$dir/app/docs/vmp/"*/DVUserdat.cfg
here=$("$bin" searchdata pois --size tiny --seed 5 --district 1 --json | python3 -c 'import json, sys
p = json.load(sys.stdin); x = sorted(q["x"] for q in p); y = sorted(q["y"] for q in p)
print("%.5f,%.5f" % (x[len(x) // 2] / 1e5, y[len(y) // 2] / 1e5))') || { echo "FAIL the POIs of Beijing"; exit 1; }
script="$dir/offline.txt"
"$bin" datamgr fixture --packages "$srv" --docs "$dir/app/docs" --state fresh >/dev/null 2>"$dir/err"
check fixture 0 $?
"$bin" offline pack --packages "$srv" --province 3 "$dir/app/docs/TamorNavi_3_h.zip" >/dev/null 2>"$dir/err"
check pack 0 $?
# The disclaimer and the application-update alert off: the home screen
# shows its no-data alert alone.
"$bin" appstore --library "$dir/lib" --set common:q_navi_config_show_declaration=b:false \
    --set common:showUpdateAlert=b:false dump >/dev/null 2>"$dir/err"
check appstore 0 $?
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    "$bin" data-service --packages "$srv" --port 0 --rate 20

set -- --docs "$dir/app/docs" --package "$dir/app/pkg" --library "$dir/lib" --service "$url" \
    --location "fix:$here" --script "$script" --screenshot "$dir/s" --dump
if [ "$mode" = window ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup installs it)"; exit 1; }
    # The window system's libraries (D-Bus under SDL) keep allocations for
    # the life of the process.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" TAMOR_NETWORK=none xvfb-run -a -s "-screen 0 1280x1024x24" \
        env -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN -u TAMOR_STAT_HOST "$bin" app --window "$@" \
        >"$dir/out" 2>"$dir/out.err"
else
    TAMOR_NETWORK=none env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN \
        -u TAMOR_STAT_HOST "$bin" app --headless "$@" >"$dir/out" 2>"$dir/out.err"
fi
rc=$?
[ $rc -eq 0 ] || { echo "FAIL app status $rc"; tail -20 "$dir/out.err"; fail=1; }
steps="01-nodata 02-offer 03-provinces 03-guide 04-requested 05-downloading 06-paused 07-done 08-sheet 09-unpacking"
steps="$steps 10-imported 11-after 12-map"
check steps "$steps" "$(sed -n 's/^{"step":"\([^"]*\)".*/\1/p' "$dir/out" | tr '\n' ' ' | sed 's/ $//')"
for n in $steps; do
    [ -s "$dir/s/$n.png" ] || { echo "FAIL $n.png missing"; fail=1; }
done
shots_python "$dir/s" "$mode" "$country" "$beijing" "$hebei" <<'PY' || fail=1
import sys
from shots import Shots, with_hidden
shots, mode = Shots(sys.argv[1]), sys.argv[2]
country, beijing, hebei = sys.argv[3:6]

def views(name):
    """The tree and (view, hidden) for each of its views; hidden takes no
    notice of transparency here."""
    d = shots.tree(name)
    return d, [p for w in d["windows"] for p in with_hidden(w["view"])]

def texts(name):
    return [v.get("text", "") for v, hidden in views(name)[1] if not hidden] + \
           [v.get("message", "") for v, hidden in views(name)[1] if not hidden]

def cells(name, cls):
    found = []
    for v, hidden in views(name)[1]:
        if v["class"] == cls and not hidden:
            found.append([s.get("text", "") for s, h in with_hidden(v) if not h and s.get("text")])
    return found

bad = []
def want(name, cond, what):
    if not cond: bad.append("%s: %s" % (name, what))

want("01-nodata", any(t.startswith("您未下载任何地图数据") for t in texts("01-nodata")), "the home alert")
want("02-offer", "检测到1个离线数据包" in texts("02-offer"), "the import offer")
d, _ = views("03-provinces")
want("03-provinces", d["windows"][0]["controllers"][-1] == "QDataManagerViewController", "the data manager on top")
want("03-provinces", "省市列表" in texts("03-provinces"), "the province tab")
rows = [c[0] for c in cells("03-provinces", "OfflineResCityCell")]
for row in (country, beijing):  # the rows in view
    want("03-provinces", row in rows, "the row %s among %r" % (row, rows))
# The guide's lines show their whole text: no line is cut through at the
# bottom edge of its box (a wrapped line in a box of one line's height).
guide = [v for v in shots.views("03-guide") if v.cls == "Label" and v.text and 1 <= v.raw["tag"] <= 11]
want("03-guide", len(guide) == 10, "the guide's ten lines: %r" % [v.text for v in guide])
for v in guide:
    x, y, w, h = v.box
    cut = shots.count("03-guide", (x, y + h - 0.5, w, 0.5), lambda p: max(p) < 200)
    want("03-guide", cut == 0, "\"%s\" is cut at the bottom of its box %s" % (v.text, v.box))
want("04-requested", [beijing, "请求下载中"] in cells("04-requested", "OfflineResCityCell"), beijing + " requested")
t5 = texts("05-downloading")
want("05-downloading", any(t.startswith("下载管理(") for t in t5), "the tab title with its count")
want("05-downloading", any(c[1].startswith("正在下载 ") for c in cells("05-downloading", "OfflineResDownloadingCell")
                           if len(c) > 1), "a downloading row")
t6 = texts("06-paused")
paused = [c for c in cells("06-paused", "OfflineResDownloadingCell") if len(c) > 1 and c[1].startswith("已暂停")]
want("06-paused", "非wifi，暂停数据下载" in t6 or paused, "the toast or paused rows")
want("07-done", "下载完成" in texts("07-done"), "the downloaded section")
# The base and Beijing done, with the served sizes, and nothing on its way.
done7 = cells("07-done", "OfflineResDownloadedCell")
want("07-done", any(c and c[0] == country for c in done7), "%s among the downloaded: %r" % (country, done7))
want("07-done", any(c and c[0] == beijing and "已下载" in c for c in done7), "%s among the downloaded: %r" % (beijing, done7))
# Each row's card is the row's own background: as wide as the row.
for v, hidden in views("07-done")[1]:
    if hidden or not v["class"].startswith("OfflineResDownload"):
        continue
    for sub, h in with_hidden(v):
        if not h and sub.get("image", "").startswith("search_poi_cell"):
            box = sub["screen"]
            want("07-done", abs(box[0] - v["screen"][0]) < 0.5 and abs(box[2] - v["screen"][2]) < 0.5,
                 "the card %s of a row at %s" % (box, v["screen"]))
want("07-done", not cells("07-done", "OfflineResDownloadingCell"), "rows still on their way: %r" %
     cells("07-done", "OfflineResDownloadingCell"))
t8 = texts("08-sheet")
want("08-sheet", "手动导入离线导航数据" in t8 and "查看教程" in t8, "the import sheet")
want("09-unpacking", "正在解压第1个离线地图压缩包" in texts("09-unpacking"), "the unpacking overlay")
want("10-imported", "离线数据包导入成功" in texts("10-imported"), "the success alert")
done = [c[0] for c in cells("11-after", "OfflineResDownloadedCell") if c]
want("11-after", hebei in done, "the imported province %s among the downloaded: %r" % (hebei, done))
# The places' names and the roads' labels, in dark text, come with the
# city's map package alone: a map without it shows at most the roads.
box = (0, 70, 270, 300)
text = shots.count("12-map", box, lambda p: max(p) < 110)
want("12-map", text > 200, "%d pixels of labels on the map" % text)
if mode == "window":
    want("03-provinces", d.get("host") == "window", "the window host")
for b in bad: print("FAIL " + b)
sys.exit(1 if bad else 0)
PY
# The data service paced the files it sent.
has "files were served" "$dir/svc.log" "GET /navi-vok/"
exit $fail
