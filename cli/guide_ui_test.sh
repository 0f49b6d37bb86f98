#!/bin/sh
# Checks of `tamor-navi guide-ui` on the tiny application data set: a
# simulated drive from the current location to a place 1-2 km away starts
# in state 2 and follows the car (5 or 6), writes the turn, remaining-route
# and road-name keys as the car moves, and at arrival enters state 0 with
# the notice "已到达目的地", the arrival alert counting 5 to 1 and the page
# popped; the overview and car buttons go to 3 and back; the heading
# directions; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

app=$(fixture appdata-tiny) || exit 1
cp -R "$app/docs" "$dir/docs"
"$bin" searchdata pois --size tiny --json >"$dir/pois.json"
check pois 0 $?

PYTHONDONTWRITEBYTECODE=1 python3 - "$bin" "$dir" "$app/pkg" <<'PY' || fail=1
import json, math, subprocess, sys
bin, d, pkg = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
bad = []

def run(*args):
    r = subprocess.run([bin, "guide-ui", "--docs", d + "/docs", "--package", pkg] + list(args),
                       capture_output=True, text=True, errors="replace")
    try:
        return r.returncode, [json.loads(l) for l in r.stdout.splitlines()], r.stderr
    except ValueError:
        return r.returncode, None, r.stdout + r.stderr

def metres(a, b):
    dx = (a["x"] - b["x"]) / 1e5 * 111000 * math.cos(math.radians(b["y"] / 1e5))
    return math.hypot(dx, (a["y"] - b["y"]) / 1e5 * 111000)

# The phone stands at the first POI.
start = pois[0]
dest = [p for p in pois if 1000 < metres(p, start) < 2000][0]
to = "%.5f,%.5f" % (dest["x"] / 1e5, dest["y"] / 1e5)

rc, ev, err = run("--to", to, "--seconds", "900")
if rc != 0 or ev is None:
    bad.append("drive: %d %s" % (rc, err[-2000:]))
    ev = []
states = [e["state"] for e in ev if "state" in e]
if not states or states[0] != [2, 2] or states[1][1] not in (5, 6):
    bad.append("start states: %s" % states[:3])
writes = {}
for e in ev:
    for k, v in e.get("store", {}).items():
        writes.setdefault(k, []).append(v)
for key in ("q_navi_turn_around_REST_distance", "q_navi_turn_around_remain_distance", "q_navi_current_address"):
    if len(set(map(str, writes.get(key, [])))) < 2:
        bad.append("%s not written as the car moved: %s" % (key, writes.get(key)))
arrival = next((i for i, e in enumerate(ev) if e.get("state", [0, 1])[1] == 0), None)
if arrival is None:
    bad.append("no arrival: %s" % states[-3:])
else:
    after = ev[arrival:]
    alerts = [e["alert"]["message"] for e in after if "alert" in e and e["alert"]["kind"] == 0]
    want = ["已到达目的地，当前导航结束"] + ["已到达目的地，%d秒后当前导航结束" % n for n in range(5, 0, -1)]
    if alerts != want:
        bad.append("count-down: %s" % alerts)
    if writes.get("q_navi_notice_tips_view_text", [None])[-1] != "已到达目的地":
        bad.append("notice: %s" % writes.get("q_navi_notice_tips_view_text"))
    navs = [e for e in after if "nav" in e]
    last_alert = [e["t"] for e in after if "alert" in e][-1:]
    if len(navs) != 1 or navs[0]["nav"] != "pop" or not last_alert or navs[0]["t"] - last_alert[0] != 1000:
        bad.append("end of guidance: %s" % navs)

rc, ev, err = run("--to", to, "--seconds", "30", "--do", "overview@20", "--do", "car@25")
states = [(e["t"], e["state"]) for e in ev or [] if "state" in e]
into = [t for t, s in states if s[1] == 3 and s[0] != 3]
back = [t for t, s in states if s[0] == 3 and s[1] in (5, 6)]
if rc != 0 or len(into) != 1 or len(back) != 1 or not 20000 <= into[0] < 21000 or not 25000 <= back[0] < 26000:
    bad.append("overview and back: %d %s %s" % (rc, states, err[-1000:] if rc else ""))

for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

"$bin" guide-ui --direction -10,22.5,725 >"$dir/out"
check direction 0 $?
printf '0\n1\n0\n' | cmp -s - "$dir/out"
check direction-values 0 $?

refuse() {  # name, then the arguments
    name=$1
    shift
    "$bin" guide-ui "$@" >"$dir/out" 2>"$dir/err"
    check "refuse $name" 2 $?
    has "refuse $name message" "$dir/err" "tamor-navi guide-ui: "
}
refuse no-destination --docs "$dir/docs" --package "$app/pkg"
refuse bad-destination --docs "$dir/docs" --package "$app/pkg" --to 115.0
refuse bad-action --docs "$dir/docs" --package "$app/pkg" --to 115.0,39.0 --do fly@3
refuse bad-alert --docs "$dir/docs" --package "$app/pkg" --to 115.0,39.0 --do alert:x@3
refuse bad-seconds --docs "$dir/docs" --package "$app/pkg" --to 115.0,39.0 --seconds 0
refuse direction-with-more --direction 10 --to 115.0,39.0
refuse direction-not-number --direction 10,north
"$bin" guide-ui --help >"$dir/help"
check help 0 $?
has help-events "$dir/help" '"camera"'
exit $fail
