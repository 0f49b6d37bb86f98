#!/bin/sh
# `tamor-navi search --online` against `tamor-navi place-service` on
# 127.0.0.1: keyword, province-wide and nearest searches list the POIs the
# offline search lists, at the same points within 1e-5 degree; the service
# prints each request target; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
cleanup() {
    if [ -n "$svc" ]; then kill "$svc" 2>/dev/null; wait "$svc" 2>/dev/null; fi
    rm -rf "$dir"
}
trap cleanup EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$bin" searchdata gen --size tiny --seed 3 "$dir/search" >/dev/null 2>"$dir/gen.err" || { echo "FAIL gen"; exit 1; }
"$bin" searchdata pois --size tiny --seed 3 --json >"$dir/pois.json" || { echo "FAIL pois"; exit 1; }

# Refusals: no data, data that does not load, a URL that is not http.
"$bin" place-service --port 0 >/dev/null 2>"$dir/err"
check no-data-status 2 $?
timeout 60 "$bin" place-service --data "$dir/nothing" --port 0 >"$dir/none.out" 2>"$dir/none.err"
check missing-data-status 1 $?
grep -q 'place service on' "$dir/none.out" && { echo "FAIL service started without data"; fail=1; }
"$bin" search --online https://127.0.0.1:1/ --data "$dir/search" --district 10100 abc >/dev/null 2>"$dir/err"
check https-status 2 $?
grep -q 'is not an http:// URL' "$dir/err" || { echo "FAIL https message"; cat "$dir/err"; fail=1; }

"$bin" place-service --data "$dir/search" --port 0 >"$dir/svc.out" 2>&1 &
svc=$!
url=""
for _ in $(seq 1 200); do
    url=$(sed -n 's/^place service on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$dir/svc.out")
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { echo "FAIL service did not start"; cat "$dir/svc.out"; exit 1; }

python3 - "$bin" "$dir" "$url" <<'PY' || fail=1
import json, subprocess, sys
bin, d, url = sys.argv[1], sys.argv[2], sys.argv[3]
pois = json.load(open(d + "/pois.json"))
names = {}
for p in pois:
    names[p["name"]] = names.get(p["name"], 0) + 1
def run(*args):
    r = subprocess.run([bin] + list(args), capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr
def both(*args):
    rc1, out1, err1 = run("search", "--data", d + "/search", "--json", *args)
    rc2, out2, err2 = run("search", "--online", url, "--data", d + "/search", "--json", *args)
    if rc1 != 0 or rc2 != 0:
        return None, None, "%d %d %s %s" % (rc1, rc2, err1, err2)
    return json.loads(out1), json.loads(out2), ""
def same(a, b):
    return (a["name"], a["type"], a["address"]) == (b["name"], b["type"], b["address"]) and \
        abs(a["x"] - b["x"]) <= 1 and abs(a["y"] - b["y"]) <= 1
bad, compared, tried = [], 0, 0
for p in pois:
    if names[p["name"]] != 1 or p["name"].endswith("市") or tried == 5:
        continue
    tried += 1
    a, b, why = both("--district", str(p["city"]), "--count", "20", p["name"])
    if a is None:
        bad.append("search %s: %s" % (p["name"], why))
        continue
    ra, rb = a["results"], b["results"]
    if len(ra) != len(rb) or not all(same(x, y) for x, y in zip(ra, rb)):
        bad.append("%s: offline %s online %s" % (p["name"], ra, rb))
    compared += len(ra)
if compared < 5:
    bad.append("compared only %d results" % compared)
# A whole province: the same cities with the same counts.
p = pois[0]
a, b, why = both("--district", str(p["province"] << 16), "加油站")
if a is None or [(r["name"], r["type"], r["weight"]) for r in a["results"]] != \
        [(r["name"], r["type"], r["weight"]) for r in b["results"]]:
    bad.append("province: %s %s %s" % (why, a, b))
# Points near a POI, and the POIs standing there.
a, b, why = both("--district", str(p["province"] << 16), "--nearest", "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5),
                 "--count", "3")
if a is None or not b["points"] or not b["points"][0]["results"] or \
        not same(a["points"][0]["results"][0], b["points"][0]["results"][0]):
    bad.append("nearest: %s %s %s" % (why, a, b))
for b_ in bad:
    print("FAIL", b_)
sys.exit(1 if bad else 0)
PY

grep -q '^/?qt=placeapi&action=search&region=' "$dir/svc.out" || { echo "FAIL search target not printed"; fail=1; }
grep -q '^/?qt=geocoderapi&output=json&coordtype=wz09ll&pois=1&kk=&location=' "$dir/svc.out" ||
    { echo "FAIL geocoder target not printed"; fail=1; }

kill "$svc"
wait "$svc"
check service-exit 0 $?
svc=""
grep -q '^answered [0-9]* requests$' "$dir/svc.out" || { echo "FAIL answered line"; fail=1; }
exit $fail
