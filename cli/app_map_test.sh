#!/bin/sh
# `tamor-navi app` running scripts/app/map.txt on the tiny region of seed 5,
# headless and (with a virtual display) in a window: the plain map's
# first-use guide, a zoom that shortens the scale, a drag that stops
# following the user and the location button that resumes it, a long press
# that opens the place, and the traffic button.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/map.txt"

check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import re, sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
want = shots.check

steps = ["01-guide", "02-map", "03-zoomed", "04-browsing", "05-following", "06-place", "07-traffic", "08-traffic-on"]
pages = {s: "QMapSearchViewController" for s in steps}
pages["06-place"] = "QMapPOIViewController"
if not shots.check_tops(pages):
    sys.exit(1)

images = {s: set(shots.images(s)) for s in steps}
want("map_search_guide_new" in images["01-guide"], "01-guide: the first-use guide is not shown")
want("map_search_guide_new" not in images["02-map"], "02-map: the guide stayed after the tap")

def scale_metres(step):
    """The scale bar's length in metres, from its text."""
    for v in shots.views(step):
        m = re.fullmatch(r"(\d+)(米|公里)", v.text)
        if v.cls == "QNaviMapScaleView" and m:
            return int(m.group(1)) * (1000 if m.group(2) == "公里" else 1)
    return None
before, after = scale_metres("02-map"), scale_metres("03-zoomed")
want(before and after and after < before, f"03-zoomed: the scale went from {before} m to {after} m")

# The location button: following the user, not after the drag, again after its tap.
for step, icon in (("02-map", "fixed"), ("04-browsing", "unfixed"), ("05-following", "fixed")):
    want(f"qnavi_icon_location_{icon}" in images[step], f"{step}: the location button is not {icon}")

t6 = shots.texts("06-place")
want(any(re.fullmatch(r"\d+(\.\d)?(m|km)", t) for t in t6), f"06-place: no distance to the place in {t6}")
want("search_distance_btn" in images["06-place"], "06-place: no route button")

# The traffic button: the city (the region's first) has traffic, so the
# first use brings the traffic kind's notice, and once it is read the layer
# is on.
want("知道了,不再提醒" in shots.tree_text("07-traffic") and "qnavi_icon_traffic_disable" in images["07-traffic"],
     "07-traffic: no notice before the traffic layer")
want("qnavi_icon_traffic_enable" in images["08-traffic-on"], "08-traffic-on: the traffic layer is not on")
sys.exit(shots.bad)
PY
}

run_both_ways
exit $fail
