#!/bin/sh
# `tamor-navi app` running scripts/app/iwillgo.txt on the tiny region of
# seed 5, headless and (with a virtual display) in a window: "我要去" with
# its first-use guide and shortcuts, "回家" without a home address, the
# address set by a point picked on the map, the route home, a picked point
# as destination and the history it leaves, the route editor's guide,
# rows and node-source menu, its destination set to home, and its route.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/iwillgo.txt"

# Each step: the pages, the texts on screen, and what the pictures show
# where it matters.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import re, sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check, stacks, texts, images, pixel = shots.check, shots.tops, shots.texts, shots.images, shots.pixel

home, go = ["QHomeViewController", "QIWillGoViewController"], None
want = {
    "01-guide": home, "02-quick": home, "03-nohome": home,
    "04-home-page": home + ["QHomeOfficeRouteSettingViewController"],
    "05-pick": home + ["QHomeOfficeRouteSettingViewController", "QMapPickViewController"],
    "06-set": home + ["QHomeOfficeRouteSettingViewController"],
    "07-route": home + ["QMapDetailViewController"],
    "08-history": home, "09-guide2": home, "10-custom": home, "11-menu": home, "12-home-row": home,
    "13-route2": home + ["QMapDetailViewController"],
}
for step, pages in want.items():
    if step not in stacks:
        check(False, f"{step}: no shot")
        continue
    check(stacks[step] == pages, f"{step}: pages {stacks[step]}, not {pages}")
if shots.bad:
    sys.exit(1)

# 01: the guide over the dimmed page; the city button shows through it.
check("iwillgo_firstloadhelper_1" in images("01-guide"), "01: no guide picture")
dim, lit = pixel("01-guide", 160, 420), pixel("02-quick", 160, 420)
check(sum(dim) * 2 < sum(lit), f"01: the page is not dimmed under the guide ({dim} against {lit})")
# 02: the tabs and the shortcuts, each with its icon drawn above its title.
t2 = texts("02-quick")
for t in ["快速导航", "路线规划", "回家", "去公司", "地图选点", "收藏夹"]:
    check(t in t2, f"02: \"{t}\" not shown in {t2}")
def blue_near(step, x, y, d=12):
    return any(p[2] > 180 and p[0] < 120 for p in
               (pixel(step, x + dx, y + dy) for dx in range(-d, d + 1, 3) for dy in range(-d, d + 1, 3)))
for x, y in [(83, 185), (240, 185), (83, 285), (240, 285)]:
    check(blue_near("02-quick", x, y), f"02: no blue icon near {x},{y}")
# 03: the question about the home address.
d3 = shots.tree_text("03-nohome")
check("家庭地址未设置，是否现在设置?" in d3, "03: no home address question")
# 04: the home address page.
check("设置回家地址" in texts("04-home-page"), f"04: not the home page: {texts('04-home-page')}")
# 05: the pick page with its pin, drawn on the map.
check("QMapPickViewController" in shots.classes("05-pick") or
      stacks["05-pick"][-1] == "QMapPickViewController", "05: no pick page")
d5 = shots.tree_text("05-pick")
check("location_map_selection" in d5, "05: no pin picture")
# 06: stored.
d6 = shots.tree_text("06-set")
check("设置成功" in d6, "06: no confirmation")
# 07, 13: the route result page with its summary.
for step in ["07-route", "13-route2"]:
    t = texts(step)
    check(any(re.fullmatch(r"\d+(分钟|小时)\S* \(\d+(\.\d)?(公里|米)\)", s) for s in t), f"{step}: no summary in {t}")
# 08: the history list with the picked place (the destination of 07's
# successor, named on the route page of that plan).
t8 = texts("08-history")
check("历史记录" in t8 and "清空历史记录" in t8, f"08: no history list in {t8}")
k = t8.index("历史记录") if "历史记录" in t8 else 0
check(len(t8) > k + 2 and t8[k + 1] not in ("清空历史记录",), f"08: no entry in {t8}")
# 09: the route editor's guide.
check("iwillgo_firstloadhelper_2" in images("09-guide2"), "09: no guide picture")
# 10: a start row with the position or a place, and the empty destination.
t10 = texts("10-custom")
check(any(t.startswith("我的位置(") for t in t10), f"10: no start row in {t10}")
check("请输入终点" in t10, f"10: no empty destination in {t10}")
# 11: the node-source menu over the dimmed page.
t11 = texts("11-menu")
for t in ["我的位置", "地图点选", "收藏夹", "家", "公司", "取消"]:
    check(t in t11, f"11: \"{t}\" not in the menu: {t11}")
dim, lit = pixel("11-menu", 160, 450), pixel("10-custom", 160, 450)
check(sum(dim) * 1.5 < sum(lit), f"11: the page is not dimmed under the menu ({dim} against {lit})")
# 12: the destination row reads "家" and the plan button is on (green).
check("家" in texts("12-home-row") and "请输入终点" not in texts("12-home-row"), f"12: {texts('12-home-row')}")
r, g, b = pixel("12-home-row", 300, 282)
check(g > 140 and r < 100, f"12: the plan button is not on: {(r, g, b)}")
sys.exit(shots.bad)
PY
}

run_both_ways
exit $fail
