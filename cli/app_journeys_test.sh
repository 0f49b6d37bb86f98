#!/bin/sh
# `tamor-navi app` on the tiny region of seed 5, headless, through the
# journeys a hurried user takes (scripts/app/journeys.txt): a double tap on
# a home tile opens its page once; the POI map page's distance button plans
# the route (online first with no route service: offline) and avoiding
# congestion on it says that no route service is set; the back key on
# the guidance page asks the exit question and the position is still known
# once guidance has ended. Then the nearby page left while it still looks
# for the position (scripts/app/nearby-unlocated.txt with --location none):
# no overlay stays behind to swallow the next tap.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
wrap=

script="$(dirname "$0")/../scripts/app/journeys.txt"
# Routes planned online first, with real-time traffic on the map, and no
# online route service set (the default): they are planned offline, as
# with no network.
"$bin" appstore --library "$dir/lib-journeys" --set navi-global:q_navi_config_calcnetmode=i:1 \
    --set navi-global:q_navi_config_trafficmode=i:0 dump >/dev/null || { echo "FAIL the online-first Library"; exit 1; }
run_app journeys --headless
script="$(dirname "$0")/../scripts/app/nearby-unlocated.txt"
run_app nearby --headless --location none

shots_python "$dir/journeys" "$dir/journeys.out" "$dir/nearby" "$dir/nearby.out" <<'PY' || fail=1
import re, sys
from shots import Shots
j = Shots(sys.argv[1], sys.argv[2])
n = Shots(sys.argv[3], sys.argv[4])
home = ["QHomeViewController"]

def check_stack(shots, step, want):
    got = shots.tops.get(step)
    shots.check(got == want, f"{step}: the pages are {got}, not {want}")

# 01: one quick double tap, one page.
check_stack(j, "01-double", home + ["QIWillGoViewController"])
# 02, 03: the distance button of the POI map page plans and opens the route.
check_stack(j, "02-poi", home + ["QSearchContainerViewController", "QPOIPickerViewController",
                                 "QMapPOIViewController"])
j.check(j.tops.get("03-route", [""])[-1] == "QMapDetailViewController", f"03: {j.tops.get('03-route')}")
# The route leads to the place (727.1 m away as the crow flies): its
# destination, and a summary with a time and a length no shorter than that.
t3 = j.texts("03-route", onscreen=False) if "03-route" in j.tops else []
j.check("目的地：驿家西玉店" in t3, f"03: the route does not lead to 驿家西玉店: {t3}")
lengths = [float(m.group(2)) * (1000 if m.group(3) == "公里" else 1) for t in t3
           for m in [re.fullmatch(r"\d+(分钟|小时)\S* \((\d+(?:\.\d)?)(公里|米)\)", t)] if m]
j.check(len(lengths) == 1 and lengths[0] >= 727, f"03: no route summary of at least 727 m in {t3}")
# 03: avoiding congestion with the network up but no route service set:
# what is missing is the service, not the network.
said = [v.text for v in j.views("03-avoid-jam", onscreen=False) if "躲避拥堵算路" in v.text] if "03-avoid-jam" in j.tops else []
j.check(len(said) == 1 and "算路服务" in said[0] and "网络" not in said[0], f"03: avoiding congestion says {said}")
# 04: the back key asks before guidance ends; 05: answered, guidance ends.
j.check(j.tops.get("04-question", [""])[-1] == "QNaviViewController", f"04: {j.tops.get('04-question')}")
j.check("04-question" in j.tops and any("您确定要退出模拟导航吗？" in v.message
                                        for v in j.views("04-question", onscreen=False)), "04: no exit question")
j.check(j.tops.get("05-left", [""])[-1] == "QMapDetailViewController", f"05: {j.tops.get('05-left')}")
# 06: the phone stands in 平泰市 (the region's first place): the quick
# navigation page's city button names it, as it does before guidance.
t6 = j.texts("06-iwillgo", onscreen=False) if "06-iwillgo" in j.tops else []
j.check("平泰市" in t6, f"06: the city is not 平泰市 in {t6}")

# The nearby page: locating when left, then nothing over the home screen.
check_stack(n, "01-locating", home + ["QAroundViewController"])
check_stack(n, "02-home", home)
n.check("02-home" in n.tops and not any(v.cls.endswith("ProgressOverlay") for v in n.views("02-home", onscreen=False)),
        "02: an overlay is left over the home screen")
check_stack(n, "03-search", home + ["QSearchContainerViewController"])
sys.exit(j.bad or n.bad)
PY
exit $fail
