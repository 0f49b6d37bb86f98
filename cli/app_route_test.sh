#!/bin/sh
# `tamor-navi app` running scripts/app/route.txt on the tiny region of seed
# 5, headless and (with a virtual display) in a window: a place found by
# keyword, a route to it from its card, and the route result page: the
# first-use guide, the count-down on "导航", the preference picker and a
# new plan, the list of manoeuvres, a manoeuvre from the list, the next one
# in the banner, and simulated guidance. Then, online first through a route
# service that answers two requests, holds the third and fails the fourth
# (scripts/app/route-online.txt): avoiding congestion is planned; a
# preference change cancelled asks the service nothing more, and one
# cancelled or failed leaves the route page the route it had.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/route.txt"

# Each step: the page on top, the texts on screen, and what the pictures
# show where it matters.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import re, sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check, texts, pixel = shots.check, shots.texts, shots.pixel

def banner_text(step):
    return [v.text for v in shots.views(step)
            if v.text and "QRouteSegBannerView" in v.chain and "QRouteSegView" in v.chain]

want_top = {s: "QMapDetailViewController" for s in
            ["01-guide", "02-countdown", "03-counting", "04-picker", "05-replanned", "06-list", "07-step", "08-next"]}
want_top["09-guidance"] = "QNaviViewController"
if not shots.check_tops(want_top):
    sys.exit(1)

# 01: the guide picture over the dimmed page.
check("poi_detail_guide_new" in shots.images("01-guide"), "01: no guide picture")
dim, lit = pixel("01-guide", 30, 300), pixel("02-countdown", 30, 300)
check(sum(dim) * 2 < sum(lit), f"01: the map is not dimmed under the guide ({dim} against {lit})")

# 02: the overview line, the buttons and the count on "导航".
t2 = texts("02-countdown")
check(any(re.fullmatch(r"\d+(分钟|小时)\S* \(\d+\.\d公里\)|\d+分钟 \(\d+米\)", t) for t in t2), f"02: no overview line in {t2}")
for t in ["推荐路线", "模拟导航"]:
    check(t in t2, f"02: \"{t}\" not shown")
counts = {s: [int(m.group(1)) for t in texts(s) for m in [re.fullmatch(r"导航\((\d)\)", t)] if m]
          for s in ["02-countdown", "03-counting"]}
check(len(counts["02-countdown"]) == 1, f"02: no count on 导航: {t2}")
check(len(counts["03-counting"]) == 1 and counts["02-countdown"] and
      counts["03-counting"][0] < counts["02-countdown"][0], f"03: the count did not go down: {counts}")
blue = pixel("02-countdown", 216, 439)
check(blue[2] > 200 and blue[0] < 120, f"02: the guidance key is not blue: {blue}")

# 04: the picker's options and "导航" without a count.
t4 = texts("04-picker")
for t in ["推荐路线", "距离最短", "花费最少", "导航"]:
    check(t in t4, f"04: \"{t}\" not shown in {t4}")
check(not any(re.fullmatch(r"导航\(\d\)", t) for t in t4), "04: the count goes on")

# 05: the preference key names the new plan's preference.
check(any(v.cls == "Button" and v.text == "距离最短" and v.box[1] > 400 for v in shots.views("05-replanned")),
      "05: the preference key does not say 距离最短")

# 06: the list open over the map and the bar: its rows.
t6 = texts("06-list")
check(sum("进入" in t and "向前行驶" in t for t in t6) >= 2, f"06: no step rows in {t6}")
# A step the road simply goes on along reads as straight on, never as no kind.
check(not any("无效值" in t for t in t6), f"06: a step without a kind: {t6}")
bar2, bar6 = pixel("02-countdown", 160, 30), pixel("06-list", 160, 30)
check(bar2[2] > 150 and bar2[0] < 120 and not (bar6[2] > 150 and bar6[0] < 120),
      f"06: the bar is still shown ({bar6}, before {bar2})")

# 07, 08: a manoeuvre in the banner, then the next one.
b7, b8 = banner_text("07-step"), banner_text("08-next")
check(len(b7) == 1 and ("向前行驶" in b7[0] or "目的地" in b7[0]), f"07: no step in the banner: {b7}")
check(len(b8) == 1 and ("向前行驶" in b8[0] or "目的地" in b8[0]) and b8 != b7, f"08: no next step: {b8} after {b7}")
sys.exit(shots.bad)
PY
}

run_both_ways

# The stand-in route service on the region's route data (the fixture
# routedata-tiny-5) behind a service that passes it the first two requests,
# holds the third and answers the fourth and every later one with an HTTP
# 500.
fixture routedata-tiny-5 >/dev/null || exit 1
start_route_proxy forward,forward,silent,http500
"$bin" appstore --library "$dir/lib-online" --set navi-global:q_navi_config_calcnetmode=i:1 \
    --set navi-global:q_navi_config_trafficmode=i:0 dump >/dev/null || { echo "FAIL the online-first Library"; exit 1; }
script="$(dirname "$0")/../scripts/app/route-online.txt"
run_app online --headless --route-service "$route_service" --route-timeout 3
shots_python "$dir/online" "$dir/online.out" "$dir/requests" <<'PY' || fail=1
import sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check = shots.check
texts = lambda step: [v.text for v in shots.views(step) if v.text] if step in shots.tops else []

def preference(step):
    """The title of the route page's preference key."""
    return [v.text for v in shots.views(step) if v.cls == "Button" and v.box[1] > 400 and v.box[0] < 100] \
        if step in shots.tops else []

# The plans asked for: the route (policy 0), avoiding congestion (3), 花费最少
# (2) held, 距离最短 (1) failed; nothing more, the cancelled one not again.
# (The traffic of the route held is refreshed meanwhile.)
asked = [a for a in (line.split(" ", 4) for line in open(sys.argv[3])) if a[2] == "plan"]
want = [("forward", "policy=0"), ("forward", "policy=3"), ("silent", "policy=2"), ("http500", "policy=1")]
got = [(a[1], next((p for p in a[4].split("&") if p.startswith("policy=")), "")) for a in asked]
check(got == want, f"the service was asked {got}, not {want}")

# 01: avoiding congestion planned through the service.
check("算路失败" not in texts("01-avoid-jam"), f"01: {texts('01-avoid-jam')}")
check(preference("01-avoid-jam") == ["躲避拥堵"], f"01: the preference key says {preference('01-avoid-jam')}")
# 03, 04: cancelled, then failed: the route page keeps its route and its
# preference.
for step in ("03-cancelled", "04-failed"):
    check(not any("缺少路线信息" in t for t in texts(step)), f"{step}: the route is gone: {texts(step)}")
    check(preference(step) == ["躲避拥堵"], f"{step}: the preference key says {preference(step)}")
check("算路失败" in texts("04-failed"), f"04: {texts('04-failed')}")
# 05: guidance along it.
check(shots.tops.get("05-guidance", [""])[-1] == "QNaviViewController", f"05: {shots.tops.get('05-guidance')}")
sys.exit(shots.bad)
PY
exit $fail
