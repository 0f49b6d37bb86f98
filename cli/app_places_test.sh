#!/bin/sh
# `tamor-navi app` running scripts/app/places.txt on the tiny region of seed
# 5, headless and (with a virtual display) in a window: a place from the
# plain map saved as a favourite, the nearby page around it and its gas
# stations, two places of the result list, the favourites page with its
# edit mode and a rename, the renamed favourite on the map, and the
# category tree with its first group open.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/places.txt"

# Each step: the page on top and what is on screen; the place's name and
# the category tree come from the run and the package.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" "$dir/data-$1" <<'PY' || fail=1
import json, sys, glob
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
data = sys.argv[3]
want = shots.check

def texts(step):
    return shots.texts(step, onscreen=False)

# The page on top at each step.
pages = {
    "01-place": "QMapPOIViewController", "02-saved": "QMapPOIViewController", "03-nearby": "QAroundViewController",
    "04-results": "QPOIPickerViewController", "05-first": "QMapPOIViewController", "06-next": "QMapPOIViewController",
    "07-favorites": "QFavoriteViewController", "08-edit": "QFavoriteViewController",
    "09-renamed": "QFavoriteViewController", "10-favorite": "QMapPOIViewController",
    "11-more": "QMoreCategoryViewController", "12-group": "QMoreCategoryViewController",
}
if not shots.check_tops(pages):
    sys.exit(1)

t1 = texts("01-place")
for word in ("设为起点", "设为终点", "致电", "收藏", "搜周边"):
    want(word in t1, f"01-place: \"{word}\" not shown in {t1}")
want("已收藏" not in t1, "01-place: already saved")
t2 = texts("02-saved")
want("已收藏" in t2, f"02-saved: \"已收藏\" not shown in {t2}")
# The toast is queued by the tap and shows while the next page slides in.
want(any("添加收藏成功" in open(f"{shots.folder}/{s}.json", encoding="utf-8").read() for s in ("02-saved", "03-nearby")),
     "no toast \"添加收藏成功\"")
t3 = texts("03-nearby")
for word in ("搜周边", "加油站", "停车场", "汽车服务", "银行", "餐饮", "酒店", "景点", "厕所", "更多"):
    want(word in t3, f"03-nearby: \"{word}\" not shown in {t3}")
# The keyword field lies inside its framed background: the frame's bottom
# line runs on under the field as it does beside it.
frames = [v.box for v in shots.views("03-nearby") if v.image == "around_search_text_bg"]
want(len(frames) == 1, f"03-nearby: no keyword field background: {frames}")
if frames:
    x, y, w, h = frames[0]
    def darkest(px):
        return min(sum(shots.pixel("03-nearby", px, y + h - 0.25 - 0.5 * k)) for k in range(6))
    beside, under = darkest(x + 20), darkest(x + w / 2)
    want(under <= beside + 30, f"03-nearby: the frame's bottom line is covered under the field ({under} against {beside})")
want("加油站" in texts("04-results"), f"04-results: the list is not titled 加油站")
# Two places of the list: different titles (the page title is the bar's).
def bar_title(step):
    for v in shots.views(step, onscreen=False):
        x, y = v.box[0], v.box[1]
        if v.cls == "Label" and v.text and 20 <= y < 64 and 40 <= x < 100:
            return v.text
    return ""
first, second = bar_title("05-first"), bar_title("06-next")
want(first and second and first != second, f"05-first and 06-next show \"{first}\" and \"{second}\"")
# The favourite is the place saved at 02.
saved = bar_title("01-place")
want(saved and saved in texts("07-favorites"), f"07-favorites: \"{saved}\" not in {texts('07-favorites')}")
t8 = texts("08-edit")
want("全选" in t8 and "删除" in t8, f"08-edit: no 全选 and 删除 in {t8}")
want("家附近" in texts("09-renamed"), "09-renamed: \"家附近\" not shown")
# The category tree: the groups of the package's file, then the first
# group's categories.
tree = json.load(open(glob.glob(f"{data}/**/morecategory.json", recursive=True)[0], encoding="utf-8"))
t11, t12 = texts("11-more"), texts("12-group")
want(tree[0]["title"] in t11 and tree[1]["title"] in t11, f"11-more: the groups not shown in {t11}")
want(tree[0]["items"][0]["title"] not in t11, "11-more: a group is open")
for item in tree[0]["items"]:
    want(item["title"] in t12, f"12-group: \"{item['title']}\" not shown in {t12}")
sys.exit(shots.bad)
PY
}

if run_both_ways; then
    for step in 01-place 04-results 07-favorites 11-more; do
        a=$(grep -a "\"step\":\"$step\"" "$dir/headless.out")
        b=$(grep -a "\"step\":\"$step\"" "$dir/window.out")
        [ "$a" = "$b" ] || { echo "FAIL $step: the window's stack differs: $b"; fail=1; }
    done
fi
exit $fail
