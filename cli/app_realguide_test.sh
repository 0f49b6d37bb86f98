#!/bin/sh
# `tamor-navi app` running scripts/app/realguide.txt on the tiny region of
# seed 5, headless and (with a virtual display) in a window: real guidance
# with the receiver standing at the start; the head-up display, its mirror,
# the camera page and back, the "more" menu and the route details, and the
# return trip asked for, confirmed and refused, until guidance ends. Then
# online first through a route service that answers the first plan and then
# holds every request, with a receiver that stands while guidance starts and
# then drives off the route (scripts/app/replan.txt): the re-plan ends as a
# failed one does, each try asking from where the car is by then.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/realguide.txt"

# Each step: the page on top, the panels shown, their texts, and what the
# pictures show where it matters.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check, tops, classes, count, pixels = shots.check, shots.tops, shots.classes, shots.count, shots.pixels

def texts(step):
    """The texts and alert messages on screen."""
    return [v.text + v.message for v in shots.views(step) if v.text + v.message]

def box_of(step, cls):
    return next((v.box for v in shots.views(step) if v.cls == cls), None)

white = lambda p: min(p) > 200
black = lambda p: max(p) < 30
blue = lambda p: p[2] > 180 and p[0] < 120

want = {s: "QNaviViewController" for s in
        ["01-real", "02-hud", "03-mirror", "04-ar", "05-hud-again", "06-menu", "08-question", "09-backroute"]}
want["07-details"] = "QMapDetailViewController"
want["10-ended"] = "QHomeViewController"
if not shots.check_tops(want):
    sys.exit(1)

# 01: real guidance: "more" on the right of the bottom bar, the car and the
# display's buttons with their pictures.
check("qnavi_btn_more_normal" in shots.images("01-real"), "01: no \"more\" button")
for c in ["QNaviCarButtonView", "QNaviHUDButtonView", "QNaviBottomView"]:
    check(c in classes("01-real"), f"01: {c} not shown")
hud_button = box_of("01-real", "QNaviHUDButtonView")
check(hud_button is not None and count("01-real", hud_button, blue) > 10, "01: the display's button shows no arrow")

# 02: the display, black, with its buttons and the direction in words.
check("QNaviHeadUpDisplayView" in classes("02-hud"), "02: no head-up display")
t2 = texts("02-hud")
for t in ["AR实景", "HUD镜像"]:
    check(t in t2, f"02: \"{t}\" not shown in {t2}")
words = {"正北", "东北", "正东", "东南", "正南", "西南", "正西", "西北", "--"}
check(any(t in words for t in t2), f"02: no direction in {t2}")
check(count("02-hud", (10, 250, 40, 150), black) > 0.95 * count("02-hud", (10, 250, 40, 150), lambda p: True),
      "02: the display is not black")
# 03: flipped: the road name's white type moves from the top to the bottom.
up2, low2 = count("02-hud", (0, 40, 320, 60), white), count("02-hud", (0, 340, 320, 80), white)
up3, low3 = count("03-mirror", (0, 40, 320, 60), white), count("03-mirror", (0, 340, 320, 80), white)
check(up2 > 200 and low3 > 200 and low3 > 2 * low2, f"03: not flipped (top {up2} -> {up3}, bottom {low2} -> {low3})")
check("点击切换正像" in texts("03-mirror"), "03: the mirror button does not offer the upright view")

# 04: the camera page: black without a camera, the arrow and the text line.
check("QNaviARView" in classes("04-ar") and "QNaviHeadUpDisplayView" not in classes("04-ar"),
      "04: the camera page is not shown alone")
check(any((v.text + v.message).startswith("前方") for v in shots.views("04-ar") if v.cls == "Label"),
      f"04: no text line in {texts('04-ar')}")
arrow = next((v.box for v in shots.views("04-ar") if v.cls == "ImageView" and v.image.startswith("ar_")), None)
check(arrow is not None and count("04-ar", arrow, lambda p: p[2] > 180 and p[1] > 150 and p[0] < 120) > 100,
      "04: no arrow")
check(count("04-ar", (10, 150, 40, 200), black) > 0.95 * 40 * 200 * 4, "04: the picture is not black")

# 05: the display again.
check("QNaviHeadUpDisplayView" in classes("05-hud-again") and "QNaviARView" not in classes("05-hud-again"),
      "05: not back on the display")

# 06: the menu over the dimmed map.
t6 = texts("06-menu")
for t in ["更多", "路线详情", "路线规划", "获取返程", "设置"]:
    check(t in t6, f"06: \"{t}\" not shown in {t6}")
map_box = (100, 150, 120, 100)
lit, dim = (sum(sum(p) for p in pixels(s, map_box)) for s in ("01-real", "06-menu"))
check(dim * 1.5 < lit, f"06: the map is not dimmed under the menu ({dim} against {lit})")

# 07: the route page over guidance, without its bottom bar.
check(tops["07-details"] == tops["01-real"] + ["QMapDetailViewController"], f"07: the stack is {tops['07-details']}")
check(not any(t in ("模拟导航", "推荐路线") for t in texts("07-details")), "07: the route page has its bottom bar")

# 08, 09: the return-trip question, then planning refused (start and
# destination coincide while the receiver stands) or under way.
check(any("获取返程将终止当前导航" in t for t in texts("08-question")), "08: no return-trip question")
check(any("路径规划失败" in t or ("规划" in t and t != "路线规划") for t in texts("09-backroute")),
      f"09: no planning notice in {texts('09-backroute')}")

# 10: guidance ended, the home page alone.
check(tops["10-ended"] == ["QHomeViewController"], f"10: the stack is {tops['10-ended']}")
sys.exit(shots.bad)
PY
}

run_both_ways

# The drive: from 驿家西玉店, 630 m south of the place, east and away from
# it, 15 m/s, no noise; the receiver stands a minute first.
routes=$(fixture routedata-tiny-5) || exit 1
"$bin" track gen --data "$routes" --from 115.00709,39.02429 --to 115.05,39.00 --speed 15 --noise 0 \
    --out "$dir/drive.trk" --nmea "$dir/drive.nmea" >"$dir/drive.out" 2>&1 ||
    { echo "FAIL the drive:"; cat "$dir/drive.out"; exit 1; }
python3 "$(dirname "$0")/testlib/standing_track.py" "$dir/drive.nmea" "$dir/replan.nmea" 60 || exit 1
start_route_proxy forward,silent
"$bin" appstore --library "$dir/lib-replan" --set navi-global:q_navi_config_calcnetmode=i:1 \
    --set navi-global:q_navi_config_trafficmode=i:0 dump >/dev/null || { echo "FAIL the online-first Library"; exit 1; }
script="$(dirname "$0")/../scripts/app/replan.txt"
run_app replan --headless --route-service "$route_service" --route-timeout 5 \
    --location "nmea:$dir/replan.nmea"
shots_python "$dir/replan" "$dir/replan.out" "$dir/requests" <<'PY' || fail=1
import math, sys, urllib.parse
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check = shots.check
texts = lambda step: [v.text for v in shots.views(step) if v.text] if step in shots.tops else []

check("重新算路中..." in texts("01-replanning"), f"01: not re-planning: {texts('01-replanning')}")
# Ended as a re-plan the service refused ends: said, and guidance over.
check("偏航规划失败" in texts("02-outcome"), f"02: {texts('02-outcome')}")
check(shots.tops.get("03-after") == ["QHomeViewController"], f"03: guidance goes on: {shots.tops.get('03-after')}")

# The re-plan's tries: as many as a first plan's (three), each from where
# the car is by then: 15 m/s carries it on between two tries.
tries = []
for line in open(sys.argv[3]):
    n, way, kind, at, query = line.rstrip("\n").split(" ", 4)
    if kind == "reroute":
        lat, lon = (float(x) for x in urllib.parse.parse_qs(query)["origin"][0].split(","))
        tries.append((float(at), lat, lon))
check(len(tries) == 3, f"{len(tries)} tries of the re-plan, not 3")
for (t0, a0, o0), (t1, a1, o1) in zip(tries, tries[1:]):
    moved = math.hypot((a1 - a0) * 111195, (o1 - o0) * 111195 * math.cos(math.radians(a0)))
    check(moved >= 0.5 * 15 * (t1 - t0), f"a try {t1 - t0:.1f} s after the last asks from {moved:.0f} m on")
sys.exit(shots.bad)
PY
exit $fail
