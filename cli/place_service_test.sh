#!/bin/sh
# `tamor-navi search --online` against `tamor-navi place-service` on
# 127.0.0.1: keyword, province-wide and nearest searches list the POIs the
# offline search lists, at the same points within 1e-5 degree; the service
# prints each request target; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

search=$(fixture searchdata-tiny-3) || exit 1
"$bin" searchdata pois --size tiny --seed 3 --json >"$dir/pois.json" || { echo "FAIL pois"; exit 1; }

# Refusals: no data, data that does not load, a URL that is not http.
"$bin" place-service --port 0 >/dev/null 2>"$dir/err"
check no-data-status 2 $?
timeout 60 "$bin" place-service --data "$dir/nothing" --port 0 >"$dir/none.out" 2>"$dir/none.err"
check missing-data-status 1 $?
lacks "service started without data" "$dir/none.out" 'place service on'
has missing-data-message "$dir/none.err" "$dir/nothing: no such folder"
[ ! -e "$dir/nothing" ] || { echo "FAIL the missing data folder was created"; fail=1; }
"$bin" search --online https://127.0.0.1:1/ --data "$search" --district 10100 abc >/dev/null 2>"$dir/err"
check https-status 2 $?
has https-message "$dir/err" 'is not an http:// URL'

start_service url 's/^place service on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$dir/svc.out" "$dir/svc.err" \
    "$bin" place-service --data "$search" --port 0

python3 - "$bin" "$dir" "$url" "$search" <<'PY' || fail=1
import json, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
bin, d, url, search = sys.argv[1:5]
pois = json.load(open(d + "/pois.json"))
names = {}
for p in pois:
    names[p["name"]] = names.get(p["name"], 0) + 1
def run(*args):
    r = subprocess.run([bin] + list(args), capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr
def both(*args):
    rc1, out1, err1 = run("search", "--data", search, "--json", *args)
    rc2, out2, err2 = run("search", "--online", url, "--data", search, "--json", *args)
    if rc1 != 0 or rc2 != 0:
        return None, None, "%d %d %s %s" % (rc1, rc2, err1, err2)
    return json.loads(out1), json.loads(out2), ""
def same(a, b):
    return (a["name"], a["type"], a["address"]) == (b["name"], b["type"], b["address"]) and \
        abs(a["x"] - b["x"]) <= 1 and abs(a["y"] - b["y"]) <= 1
# The first five POIs of a name of their own, then a whole province and the
# points near the first POI. Each online search mostly waits on its
# connection, so four run at a time.
named = [q for q in pois if names[q["name"]] == 1 and not q["name"].endswith("市")][:5]
p = pois[0]
asks = [("--district", str(q["city"]), "--count", "20", q["name"]) for q in named] + [
    ("--district", str(p["province"] << 16), "加油站"),
    ("--district", str(p["province"] << 16), "--nearest", "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5), "--count", "3")]
with ThreadPoolExecutor(4) as pool:
    answers = list(pool.map(lambda ask: both(*ask), asks))
bad, compared = [], 0
for q, (a, b, why) in zip(named, answers):
    if a is None:
        bad.append("search %s: %s" % (q["name"], why))
        continue
    ra, rb = a["results"], b["results"]
    if len(ra) != len(rb) or not all(same(x, y) for x, y in zip(ra, rb)):
        bad.append("%s: offline %s online %s" % (q["name"], ra, rb))
    compared += len(ra)
if compared < 5:
    bad.append("compared only %d results" % compared)
# A whole province: the same cities with the same counts.
a, b, why = answers[-2]
if a is None or [(r["name"], r["type"], r["weight"]) for r in a["results"]] != \
        [(r["name"], r["type"], r["weight"]) for r in b["results"]]:
    bad.append("province: %s %s %s" % (why, a, b))
# Points near a POI, and the POIs standing there.
a, b, why = answers[-1]
if a is None or not b["points"] or not b["points"][0]["results"] or \
        not same(a["points"][0]["results"][0], b["points"][0]["results"][0]):
    bad.append("nearest: %s %s %s" % (why, a, b))
for b_ in bad:
    print("FAIL", b_)
sys.exit(1 if bad else 0)
PY

has_start search-target "$dir/svc.out" '/?qt=placeapi&action=search&region='
has_start geocoder-target "$dir/svc.out" '/?qt=geocoderapi&output=json&coordtype=wz09ll&pois=1&kk=&location='

kill "$svc"
wait "$svc"
check service-exit 0 $?
svc=""
has_match answered-line "$dir/svc.out" '^answered [0-9]* requests$'
exit $fail
