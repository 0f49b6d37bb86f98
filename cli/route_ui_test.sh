#!/bin/sh
# Checks of `tamor-navi route-ui` on the tiny application data set: a plan
# from the current location to a place that `searchdata pois` lists ends
# "finished" with its route (the start named by reverse geocoding, the
# turn list adding up to the route's length); a destination 30 m from the
# fix ends with the "too close" toast; a Documents folder with nothing
# downloaded brings the missing-data alert naming the country-wide base,
# and its "取消" ends "canceled"; a second request 500 ms later is ignored,
# 1500 ms later planned again; the overlay's cancel; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The engine writes into the Documents folder: a copy; the package is only
# read.
app=$(fixture appdata-tiny) || exit 1
packages=$(fixture packages-tiny-4) || exit 1
cp -R "$app/docs" "$dir/docs"
"$bin" searchdata pois --size tiny --json >"$dir/pois.json"
check pois 0 $?
"$bin" datamgr fixture --packages "$packages" --docs "$dir/fresh" --state fresh >"$dir/out" 2>"$dir/err"
check fresh-fixture 0 $?

PYTHONDONTWRITEBYTECODE=1 python3 - "$bin" "$dir" "$app/pkg" <<'PY' || fail=1
import json, math, subprocess, sys
bin, d, pkg = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
bad = []

def run(*args, docs=None):
    r = subprocess.run([bin, "route-ui", "--docs", docs or d + "/docs", "--package", pkg, "plan"] + list(args),
                       capture_output=True, text=True, errors="replace")
    try:
        return r.returncode, [json.loads(l) for l in r.stdout.splitlines()], r.stderr
    except ValueError:
        return r.returncode, None, r.stdout + r.stderr

def at(x, y):
    return "%.5f,%.5f" % (x / 1e5, y / 1e5)

def kinds(events):
    return [next(iter(e)) for e in events]

def outcomes(events):
    return [e["delegate"] for e in events if "delegate" in e]

# The phone stands at the first POI; the destination is the farthest place
# that is a few kilometres away.
start = pois[0]
far = [p for p in pois if 3e3 < math.hypot(p["x"] - start["x"], p["y"] - start["y"]) < 6e3]
dest = far[0]
rc, ev, err = run("--to", at(dest["x"], dest["y"]))
routes = [e["route"] for e in ev or [] if "route" in e]
if rc != 0 or ev is None or outcomes(ev) != ["finished"] or len(routes) != 1:
    bad.append("plan: %d %s %s" % (rc, ev, err[-2000:]))
else:
    r = routes[0]
    total = sum(i["length"] for i in r["items"])
    # The engine rounds the route's length for display (to 100 m below
    # 5 km, 200 m below 10 km, else 1 km).
    step = 100 if total < 5000 else 200 if total < 10000 else 1000
    if not r["items"] or abs(total - r["length"]) > 0.01 * total + step / 2:
        bad.append("turn list %d m against the route's %d m" % (total, r["length"]))
    if r["mode"] != 2 or len(r["nodes"]) != 2:
        bad.append("route: %s" % r)
    elif r["nodes"][0]["source"] != 1 or r["nodes"][0]["title"] in ("", "我的位置"):
        bad.append("start not named by reverse geocoding: %s" % r["nodes"][0])
    elif r["nodes"][1]["title"] != dest["name"]:
        bad.append("destination %s, not %s" % (r["nodes"][1], dest["name"]))
    if kinds(ev) != ["overlay", "delegate", "route", "overlay"] or ev[0]["overlay"] != "离线规划中..." \
            or ev[-1]["overlay"] is not None:
        bad.append("plan events: %s" % kinds(ev))

# 30 m north of the fix.
rc, ev, err = run("--to", at(start["x"], start["y"] + 27))
if rc != 0 or ev != [{"toast": "起终点太近"}]:
    bad.append("too close: %d %s %s" % (rc, ev, err[-2000:]))

# Nothing downloaded: the country-wide base is missing; "取消" cancels.
rc, ev, err = run("--from", at(start["x"], start["y"]), "--to", at(dest["x"], dest["y"]), "--answer", "0:0",
                  docs=d + "/fresh")
alerts = [e["alert"] for e in ev or [] if "alert" in e]
if rc != 0 or len(alerts) != 1 or alerts[0]["title"] != "缺少地图数据" or "全国基础" not in alerts[0]["message"] \
        or alerts[0]["buttons"] != ["取消", "联网规划", "下载离线数据"] or outcomes(ev) != ["canceled"]:
    bad.append("fresh: %d %s %s" % (rc, ev, err[-2000:]))

# "下载离线数据" opens the data page: no outcome for the page.
rc, ev, err = run("--from", at(start["x"], start["y"]), "--to", at(dest["x"], dest["y"]), "--answer", "0:2",
                  docs=d + "/fresh")
if rc != 0 or kinds(ev or []) != ["alert"]:
    bad.append("fresh, download: %d %s %s" % (rc, ev, err[-2000:]))

# The hold-off: 500 ms later dropped, 1500 ms later planned again.
rc, ev, err = run("--to", at(dest["x"], dest["y"]), "--again-after", "500")
if rc != 0 or outcomes(ev or []) != ["finished"] or {"ignored": True} not in ev:
    bad.append("again after 500: %d %s" % (rc, ev))
rc, ev, err = run("--to", at(dest["x"], dest["y"]), "--again-after", "1500")
if rc != 0 or outcomes(ev or []) != ["finished", "finished"] or {"ignored": True} in ev:
    bad.append("again after 1500: %d %s" % (rc, ev))

# The overlay's cancel button.
rc, ev, err = run("--to", at(dest["x"], dest["y"]), "--cancel-after", "0")
if rc != 0 or outcomes(ev or []) != ["canceled"] or [e for e in ev if "route" in e]:
    bad.append("cancel: %d %s %s" % (rc, ev, err[-4000:]))

for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# Refusals: a message and status 2, before any work.
refuse() {  # name, then the arguments
    name=$1
    shift
    "$bin" route-ui --docs "$dir/docs" --package "$app/pkg" "$@" >"$dir/out" 2>"$dir/err"
    check "refuse $name" 2 $?
    has "refuse $name message" "$dir/err" "tamor-navi route-ui: "
}
refuse no-action
refuse unknown-action route --to 115.0,39.0
refuse no-destination plan
refuse bad-destination plan --to 115.0
refuse bad-mode plan --to 115.0,39.0 --mode 3
refuse bad-net plan --to 115.0,39.0 --net 2
refuse bad-time plan --to 115.0,39.0 --time 25:00
refuse bad-answer plan --to 115.0,39.0 --answer 0
refuse four-vias plan --to 115.0,39.0 --via 115.1,39.0 --via 115.2,39.0 --via 115.3,39.0 --via 115.4,39.0
refuse bad-from plan --to 115.0,39.0 --from here
"$bin" route-ui --help >"$dir/help"
check help 0 $?
has help-events "$dir/help" '{"ignored":true}'
exit $fail
