#!/bin/sh
# `tamor-navi app` running scripts/app/guide.txt on the tiny region of seed
# 5, headless and (with a virtual display) in a window: simulated guidance
# from the route result page, the turn panel, the remaining route and the
# bottom bar while driving, the speed step, pause and resume, the exit
# question, the arrival and the way back to the route result page.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/guide.txt"

run() {  # name, then the mode options
    name=$1
    shift
    "$bin" appstore --library "$dir/lib-$name" --set common:q_navi_config_show_declaration=b:false dump >/dev/null ||
        { echo "FAIL $name: the Library folder"; fail=1; return; }
    $wrap env -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN "$bin" app --data "$dir/data-$name" --size tiny --seed 5 \
        --library "$dir/lib-$name" --demo-speed 40 "$@" --script "$script" --screenshot "$dir/$name" --dump \
        >"$dir/$name.out" 2>"$dir/$name.err"
    rc=$?
    [ $rc -eq 0 ] || { echo "FAIL $name status $rc"; grep -a "tamor-navi app" "$dir/$name.err"; fail=1; }
}

# Each step: the page on top, the panels shown, their texts and pictures.
check_steps() {  # name
    PYTHONDONTWRITEBYTECODE=1 python3 - "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import json, re, sys
shots, out = sys.argv[1], sys.argv[2]
tops = {}
for line in open(out, encoding="utf-8"):
    if line.startswith("{\"step\""):
        j = json.loads(line)
        tops[j["step"]] = j["pages"]

def views(step):
    """(class, text, image, message, chain) of every view shown."""
    d = json.load(open(f"{shots}/{step}.json", encoding="utf-8"))
    found = []
    def walk(v, shown, chain):
        shown = shown and not v["hidden"] and v["alpha"] > 0.01
        if not shown:
            return
        found.append((v["class"], v.get("text", ""), v.get("image", ""), v.get("message", ""), chain))
        for s in v["subviews"]:
            walk(s, shown, chain + [v["class"]])
    for w in d["windows"]:
        walk(w["view"], True, [])
    return found

bad = 0
def check(ok, what):
    global bad
    if not ok:
        print("FAIL " + what)
        bad = 1

want = {s: "QNaviViewController" for s in ["01-driving", "02-speed", "03-paused", "04-exit", "05-arrived"]}
want["06-back"] = "QMapDetailViewController"
for step, top in want.items():
    if step not in tops:
        check(False, f"{step}: no shot")
        continue
    check(tops[step][-1] == top, f"{step}: {tops[step][-1]} on top, not {top}")
if bad:
    sys.exit(1)
# A simulation pops one page: back to the route result page it came from.
check(tops["06-back"] == tops["01-driving"][:-1], f"06: the stack is {tops['06-back']}")

v1 = views("01-driving")
classes = {c for c, *_ in v1}
for c in ["QNaviTurnAroundIconView", "QNaviRemainDistTimeView", "QNaviBottomView"]:
    check(c in classes, f"01: {c} not shown")
dist = ["".join(t for c, t, _, _, chain in v1 if t and "QNaviDistTimeView" in chain and
                chain[-2:] == ["QNaviTurnAroundIconView", "QNaviDistTimeView"])]
check(any(re.fullmatch(r"\d+(\.\d)?(米|公里)", d) for d in dist), f"01: no distance to the turn: {dist}")
images = {i for _, _, i, _, _ in v1}
for i in ["qnavi_btn_exitnavi_normal", "qnavi_btn_stop_normal", "qnavi_icon_speed_x2"]:
    check(i in images, f"01: no picture {i}")
check(any(i.startswith("turn_") for i in images), "01: no manoeuvre icon")
check("qnavi_icon_speed_x3" in {i for _, _, i, _, _ in views("02-speed")}, "02: the speed is not x3")
check("qnavi_btn_play_normal" in {i for _, _, i, _, _ in views("03-paused")}, "03: not paused")
check(any("您确定要退出模拟导航吗？" in (m or "") for _, _, _, m, _ in views("04-exit")), "04: no exit question")
check(any("已到达目的地" in (t or "") + (m or "") for _, t, _, m, _ in views("05-arrived")), "05: no arrival")
sys.exit(bad)
PY
}

run_both_ways
exit $fail
