#!/bin/sh
# `tamor-navi app` running scripts/app/search.txt on the tiny region of seed
# 5, headless and (with a virtual display) in a window: the home screen's
# search page, the keyword page, the result list with the place and its
# distance, the POI map page, the route result page from a card's button,
# the history search, clearing the history, and the no-result alert.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/search.txt"

# Each step: the stack (top last) and what is on screen and what is not.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
tops = shots.tops

# step: page on top, texts shown, texts not shown
want = {
    "01-search": ("QSearchContainerViewController", ["搜索", "平泰市", "请输入关键字,如酒店"], ["清空历史记录"]),
    "02-typing": ("QSearchViewController", ["驿家西玉店"], []),
    "03-results": ("QPOIPickerViewController", ["驿家西玉店", "平泰市平泰林区X002237号", "727.1m"], []),
    "04-poi": ("QMapPOIViewController", ["驿家西玉店", "平泰市平泰林区X002237号", "727.1m"], []),
    "05-route": ("QMapDetailViewController", ["目的地：驿家西玉店"], []),
    "06-history": ("QSearchContainerViewController", ["驿家西玉店", "清空历史记录"], []),
    "07-again": ("QPOIPickerViewController", ["驿家西玉店"], []),
    "08-cleared": ("QSearchContainerViewController", [], ["驿家西玉店", "清空历史记录"]),
    "09-noresult": ("QSearchViewController", ["无结果提示"], []),
}
bad = 0
for step, (top, shown, hidden) in want.items():
    if step not in tops:
        print(f"FAIL {step}: no shot"); bad = 1; continue
    if tops[step][-1] != top:
        print(f"FAIL {step}: {tops[step][-1]} on top, not {top}"); bad = 1
    texts = shots.texts(step, onscreen=False)
    for t in shown:
        if not any(t in x for x in texts):
            print(f"FAIL {step}: \"{t}\" not shown in {texts}"); bad = 1
    for t in hidden:
        if t in texts:
            print(f"FAIL {step}: \"{t}\" shown"); bad = 1
# 05: a route was planned to the place: its summary gives a time and a
# length no shorter than the straight line to it (727.1 m).
import re
summary = [m for t in shots.texts("05-route", onscreen=False) if "05-route" in tops
           for m in [re.fullmatch(r"\d+(分钟|小时)\S* \((\d+(?:\.\d)?)(公里|米)\)", t)] if m]
if len(summary) != 1:
    print(f"FAIL 05-route: no route summary in {shots.texts('05-route', onscreen=False) if '05-route' in tops else []}")
    bad = 1
else:
    metres = float(summary[0].group(2)) * (1000 if summary[0].group(3) == "公里" else 1)
    if metres < 727:
        print(f"FAIL 05-route: the route ({metres} m) is shorter than the straight line (727.1 m)"); bad = 1
if "05-route" in tops and "缺少" in shots.tree_text("05-route"):
    print("FAIL 05-route: the plan says map data is missing"); bad = 1
sys.exit(bad)
PY
}

run_both_ways
# The results' rows are the list page's under the keyword page's slot.
has "the result list has no keyword page under it" "$dir/headless.out" \
    '"step":"03-results","pages":["QHomeViewController","QSearchContainerViewController","QPOIPickerViewController"]'
exit $fail
