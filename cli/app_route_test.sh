#!/bin/sh
# `tamor-navi app` running scripts/app/route.txt on the tiny region of seed
# 5, headless and (with a virtual display) in a window: a place found by
# keyword, a route to it from its card, and the route result page: the
# first-use guide, the count-down on "导航", the preference picker and a
# new plan, the list of manoeuvres, a manoeuvre from the list, the next one
# in the banner, and simulated guidance.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/route.txt"

run() {  # name, then the mode options
    name=$1
    shift
    "$bin" appstore --library "$dir/lib-$name" --set common:q_navi_config_show_declaration=b:false dump >/dev/null ||
        { echo "FAIL $name: the Library folder"; fail=1; return; }
    $wrap env -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN "$bin" app --data "$dir/data-$name" --size tiny --seed 5 \
        --library "$dir/lib-$name" "$@" --script "$script" --screenshot "$dir/$name" --dump \
        >"$dir/$name.out" 2>"$dir/$name.err"
    rc=$?
    [ $rc -eq 0 ] || { echo "FAIL $name status $rc"; grep -a "tamor-navi app" "$dir/$name.err"; fail=1; }
}

# Each step: the page on top, the texts on screen, and what the pictures
# show where it matters.
check_steps() {  # name
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import json, re, sys
from png_rows import read_png
shots, out = sys.argv[1], sys.argv[2]
tops = {}
for line in open(out, encoding="utf-8"):
    if line.startswith("{\"step\""):
        j = json.loads(line)
        tops[j["step"]] = j["pages"]

def views(step):
    """(class, text, image, screen box) of every view shown on screen."""
    d = json.load(open(f"{shots}/{step}.json", encoding="utf-8"))
    found = []
    def walk(v, shown, chain):
        shown = shown and not v["hidden"] and v["alpha"] > 0.01
        if not shown:
            return
        x, y, w, h = v["screen"]
        if w > 0 and h > 0 and x < 320 and y < 480 and x + w > 0 and y + h > 0:
            found.append((v["class"], v.get("text", ""), v.get("image", ""), (x, y, w, h), chain))
        for s in v["subviews"]:
            walk(s, shown, chain + [v["class"]])
    for w in d["windows"]:
        walk(w["view"], True, [])
    return found

def texts(step):
    return [t for _, t, _, _, _ in views(step) if t]

def banner_text(step):
    return [t for c, t, _, _, chain in views(step) if t and "QRouteSegBannerView" in chain and "QRouteSegView" in chain]

def pixel(step, x, y):
    w, h, ch, rows = read_png(f"{shots}/{step}.png")
    k = w // 320
    p = rows[int(y * k)][int(x * k) * ch:int(x * k) * ch + 3]
    return tuple(p)

bad = 0
def check(ok, what):
    global bad
    if not ok:
        print("FAIL " + what)
        bad = 1

want_top = {s: "QMapDetailViewController" for s in
            ["01-guide", "02-countdown", "03-counting", "04-picker", "05-replanned", "06-list", "07-step", "08-next"]}
want_top["09-guidance"] = "QNaviViewController"
for step, top in want_top.items():
    if step not in tops:
        check(False, f"{step}: no shot")
        continue
    check(tops[step][-1] == top, f"{step}: {tops[step][-1]} on top, not {top}")
if bad:
    sys.exit(1)

# 01: the guide picture over the dimmed page.
check(any(i == "poi_detail_guide_new" for _, _, i, _, _ in views("01-guide")), "01: no guide picture")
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
check(any(c == "Button" and t == "距离最短" and box[1] > 400 for c, t, _, box, _ in views("05-replanned")),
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
sys.exit(bad)
PY
}

run_both_ways
exit $fail
