#!/bin/sh
# Checks of `tamor-navi search-ui` on the tiny application data set: a name
# that `searchdata pois` lists is found in its city (sync and through the
# search proxy), a circle search by category keeps the places of that
# category within the radius, nearest first (against a scan of the POI
# list), reverse geocoding at a place names it with the query point as its
# view point, suggestions begin with the prefix, online without network
# ends with code 7; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The engine writes into the Documents folder: a copy; the package is only
# read.
app=$(fixture appdata-tiny) || exit 1
cp -R "$app/docs" "$dir/docs"
"$bin" searchdata pois --size tiny --json >"$dir/pois.json"
check pois 0 $?

export TAMOR_LIBRARY="$dir/lib"
PYTHONDONTWRITEBYTECODE=1 python3 - "$bin" "$dir" "$app/pkg" <<'PY' || fail=1
import json, subprocess, sys
bin, d, pkg = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
bad = []

def run(*args, env=None):
    r = subprocess.run([bin, "search-ui", "--docs", d + "/docs", "--package", pkg, "--json"] + list(args),
                       capture_output=True, text=True, errors="replace", env=env)
    try:
        return r.returncode, json.loads(r.stdout), r.stderr
    except ValueError:
        return r.returncode, None, r.stdout + r.stderr

def at(p):
    return "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5)

# The application's number of the city holding a POI.
rc, out, err = run("district-at", at(pois[0]))
if rc != 0 or out["code"] != 6 or out["district"]["kind"] != 3:
    bad.append("district-at: %d %s %s" % (rc, out, err))
    print("\n".join("FAIL " + b for b in bad))
    sys.exit(1)
city = out["district"]["id"] << 16 | out["district"]["city"]

# A unique name is found in its city, where it stands; the same through
# the proxy.
count = {}
for p in pois:
    count[p["name"]] = count.get(p["name"], 0) + 1
found = 0
for p in pois:
    if count[p["name"]] != 1 or p["name"].endswith("市") or found == 2:
        continue
    for mode in ([], ["--async"]):
        rc, out, err = run("name", p["name"], "--district", str(city), *mode)
        if rc != 0 or out["code"] != 6 or out["kind"] != "byName" or out["requested"] != 20:
            bad.append("name %s %s: %d %s %s" % (p["name"], mode, rc, out, err))
            continue
        hit = [r for r in out["results"] if r["name"] == p["name"] and r["view"] == [p["x"], p["y"]]]
        if not hit:
            bad.append("name %s %s not found: %s" % (p["name"], mode, out["results"]))
        elif set(hit[0]) != {"id", "name", "address", "guide", "view", "district", "tels"}:
            bad.append("keys %s" % sorted(hit[0]))
        elif hit[0]["address"] not in p["address"] and not p["address"].endswith(hit[0]["address"]):
            if p["address"] not in hit[0]["address"]:
                bad.append("address %s vs %s" % (hit[0]["address"], p["address"]))
    found += 1
if found < 2:
    bad.append("no unique names to look up")

# A circle by category: the places of that category within the radius,
# nearest first, from a plain scan of the list.
R = 3000
def dist2(a, b):
    return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2
checked = 0
for p in pois:
    if checked == 2:
        break
    centre = (p["x"], p["y"])
    ref = [q for q in pois if q["category"] == p["category"] and dist2((q["x"], q["y"]), centre) <= R * R]
    if len(ref) < 2:
        continue
    rc, out, err = run("circle", at(p) + "," + str(R), "--type", str(p["category"]))
    if rc != 0 or out["code"] != 6:
        bad.append("circle at %s: %d %s %s" % (p["name"], rc, out, err))
        continue
    res = out["results"]
    keys = {(q["name"], q["x"], q["y"]) for q in ref}
    ds = [dist2(r["view"], centre) for r in res]
    if any((r["name"], r["view"][0], r["view"][1]) not in keys for r in res):
        bad.append("circle at %s: places outside the reference %s" % (p["name"], res))
    if ds != sorted(ds) or any(x > R * R for x in ds):
        bad.append("circle at %s: not nearest first within %d: %s" % (p["name"], R, ds))
    # A hidden (deleted) place aside, every one of the reference is there.
    if len(res) < min(len(ref), 20) - 1 or out["count"] != len(res):
        bad.append("circle at %s: %d of %d" % (p["name"], len(res), len(ref)))
    checked += 1
if checked < 2:
    bad.append("no category with two places in a circle")

# Reverse geocoding at a place: the place, with the query point as its view
# point. While the generated data does not count as downloaded the answer
# is code 3 with the district; the nearest-place query of that district
# (the same engine call) then names it.
p = next(q for q in pois if count[q["name"]] == 1 and not q["name"].endswith("市"))
rc, out, err = run("regeo", at(p))
if out is None or out["district"] is None or out["code"] not in (3, 6):
    bad.append("regeo: %d %s %s" % (rc, out, err))
else:
    named = out["results"]
    if out["code"] == 3:
        if rc == 0 or named:
            bad.append("regeo without data: %d %s" % (rc, out))
        rc, out, err = run("nearest", at(p), "--district", str(out["district"]["id"]))
        named = out["results"] if out else []
    if rc != 0 or len(named) != 1 or named[0]["name"] != p["name"] or named[0]["view"] != [p["x"], p["y"]]:
        bad.append("place at %s: %d %s %s" % (p["name"], rc, out, err))

# Suggestions of the city begin with the prefix.
prefix = p["name"][:1]
rc, out, err = run("sug", prefix)
if rc != 0 or out["code"] != 6 or not out["sugs"] or any(not s.startswith(prefix) for s in out["sugs"]):
    bad.append("sug %s: %d %s %s" % (prefix, rc, out, err))

# Online without network: code 7, no engine call, a failure status.
import os
env = dict(os.environ, TAMOR_NETWORK="none")
rc, out, err = run("--online", "name", p["name"], env=env)
if rc != 1 or out is None or out["code"] != 7 or out["results"]:
    bad.append("online without network: %d %s %s" % (rc, out, err))

for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# Refusals: a message and status 2, before any work.
refuse() {  # name, then the arguments
    name=$1
    shift
    "$bin" search-ui --docs "$dir/docs" --package "$app/pkg" "$@" >"$dir/out" 2>"$dir/err"
    check "refuse $name" 2 $?
    has "refuse $name message" "$dir/err" "tamor-navi search-ui: "
}
refuse no-query
refuse unknown bogus 1
refuse two-words name a b
refuse no-type circle 116.4,39.9,500
refuse type-on-name name 公园 --type 1
refuse bad-circle circle 116.4,39.9 --type 1
refuse radius circle 116.4,39.9,0 --type 1
refuse count name 公园 --count 513
refuse location name 公园 --location 116.4,39.9
refuse far-fix name 公园 --location fix:200,39.9
refuse district-with-regeo regeo 116.4,39.9 --district 1
refuse bad-id id -1
"$bin" search-ui --data "$dir/x" --docs "$dir/docs" name 公园 >"$dir/out" 2>"$dir/err"
check refuse-data-and-docs 2 $?
"$bin" search-ui --help >"$dir/help"
check help 0 $?
has help-queries "$dir/help" "district-at LON,LAT"
"$bin" search-ui name --help >"$dir/help"
check query-help 0 $?
exit $fail
