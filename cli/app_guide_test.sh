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

# Each step: the page on top, the panels shown, their texts and pictures.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import re, sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check, tops = shots.check, shots.tops

want = {s: "QNaviViewController" for s in ["01-driving", "02-speed", "03-paused", "04-exit", "05-arrived"]}
want["06-back"] = "QMapDetailViewController"
if not shots.check_tops(want):
    sys.exit(1)
# A simulation pops one page: back to the route result page it came from.
check(tops["06-back"] == tops["01-driving"][:-1], f"06: the stack is {tops['06-back']}")

v1 = shots.views("01-driving", onscreen=False)
classes = {v.cls for v in v1}
for c in ["QNaviTurnAroundIconView", "QNaviRemainDistTimeView", "QNaviBottomView"]:
    check(c in classes, f"01: {c} not shown")
dist = ["".join(v.text for v in v1 if v.text and "QNaviDistTimeView" in v.chain and
                v.chain[-2:] == ["QNaviTurnAroundIconView", "QNaviDistTimeView"])]
check(any(re.fullmatch(r"\d+(\.\d)?(米|公里)", d) for d in dist), f"01: no distance to the turn: {dist}")
images = {v.image for v in v1}
for i in ["qnavi_btn_exitnavi_normal", "qnavi_btn_stop_normal", "qnavi_icon_speed_x2"]:
    check(i in images, f"01: no picture {i}")
check(any(i.startswith("turn_") for i in images), "01: no manoeuvre icon")
check("qnavi_icon_speed_x3" in shots.images("02-speed", onscreen=False), "02: the speed is not x3")
check("qnavi_btn_play_normal" in shots.images("03-paused", onscreen=False), "03: not paused")
check(any("您确定要退出模拟导航吗？" in v.message for v in shots.views("04-exit", onscreen=False)), "04: no exit question")
check(any("已到达目的地" in v.text + v.message for v in shots.views("05-arrived", onscreen=False)), "05: no arrival")
sys.exit(shots.bad)
PY
}

# The simulated car drives on the engine's thread at its own pace. Under
# ThreadSanitizer the screens draw about ten times slower, and at 40 m/s the
# car would arrive before the script has changed its speed and paused it.
speed=40
[ -n "${TAMOR_SLOW_BUILD:-}" ] && speed=10
run_both_ways --demo-speed $speed
exit $fail
