#!/bin/sh
# `tamor-navi nl-search` on the data set of `appdata gen`: the district
# tables, keyword, circle, points, nearest, district, suggestion and
# along-the-route searches with application district numbers, and the
# refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
app=$(fixture appdata-tiny) || exit 1

python3 - "$bin" "$app/docs" "$dir/nothing" <<'PY' || fail=1
import json, subprocess, sys
bin, docs, nothing = sys.argv[1], sys.argv[2], sys.argv[3]
bad = 0
def run(*args):
    p = subprocess.run([bin, "nl-search", "--docs", docs] + list(args), capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr
def expect(name, ok, detail=""):
    global bad
    if not ok:
        print("FAIL", name, detail)
        bad = 1
def one(*args):
    rc, out, err = run(*args)
    try:
        return rc, json.loads(out)
    except ValueError:
        expect("json " + " ".join(args), False, out + err)
        return rc, {}

rc, t = one("districts")
expect("districts", rc == 0 and len(t["forward"]) == 34 and len(t["inverse"]) == 35 and t["forward"][5] == 22
       and t["inverse"][22] == 5, t)

# Application province 1 is the first route district of the region.
rc, r = one("--district", "1", "--count", "5", "川菜馆")
expect("keyword", rc == 0 and r["code"] == 0 and 0 < r["count"] <= 5 and
       all("川菜馆" in x["name"] for x in r["results"]) and all(x["district"] >> 16 == 1 for x in r["results"]), r)

# The circle keeps what lies within R, nearest first.
cx, cy, R = 11503000, 3901000, 3000
rc, r = one("--district", "1", "--circle", "115.03,39.01,%d" % R, "川菜馆")
d = [((x["x"] - cx) ** 2 + (x["y"] - cy) ** 2) ** 0.5 for x in r.get("results", [])]
expect("circle", rc == 0 and r["count"] > 0 and all(v <= R for v in d) and d == sorted(d) and
       all("川菜馆" in x["name"] for x in r["results"]), r)

rc, r = one("--district", "1", "--points", "115.03,39.01,%d" % R, "--type", "2113")
d = [((x["x"] - cx) ** 2 + (x["y"] - cy) ** 2) ** 0.5 for x in r.get("results", [])]
expect("points", rc == 0 and r["count"] > 0 and d == sorted(d) and all(v <= R for v in d), r)

rc, r = one("--district", "1", "--nearest", "115.03,39.01")
expect("nearest", rc == 0 and r["count"] == 1 and r["results"][0]["name"] != "" and
       r["results"][0]["x"] == cx and r["results"][0]["y"] == cy, r)

rc, r = one("--district-at", "115.03,39.01")
expect("district-at", rc == 0 and r["code"] == 0 and r["district"]["province"] in (1, 2, 3) and r["district"]["name"] != "", r)

rc, r = one("--district", "1", "--sug", "新")
expect("sug", rc == 0 and 0 < r["count"] <= 16 and all(x["name"].startswith("新") for x in r["results"]), r)

rc, r = one("--district", "1", "--along", "--from", "115.005,39.001", "--to", "115.07,39.003", "--type", "2113")
expect("along", rc == 0 and r["code"] == 0 and {"x": 11502779, "y": 3900119} in r["results"], r)

rc, r = one("--district", "1", "--uid", "not-a-uid")
expect("uid", rc == 1 and r["code"] == 1, r)
rc, r = one("--district", "40", "川菜馆")
expect("unknown province", rc == 1 and r["code"] != 0, r)

for args in (["川菜馆"], ["--district", "1"], ["--district", "1", "--circle", "115,39", "x"],
             ["--district", "1", "--points", "115.03,39.01,10"], ["--district", "1", "--sug", "a", "x"],
             ["--district", "1", "--along", "--type", "1"], ["--district", "1", "--count", "0", "x"],
             ["--district", "1", "--online", "ftp://x", "x"]):
    rc, out, err = run(*args)
    expect("refused " + " ".join(args), rc == 2 and "nl-search" in err and out == "", (rc, out, err))
p = subprocess.run([bin, "nl-search", "--docs", nothing, "--district", "1", "x"], capture_output=True,
                   text=True)
expect("no data", p.returncode == 1 and "nl-search:" in p.stderr, p)
sys.exit(bad)
PY

# An online search whose service refuses the connection says so.
"$bin" nl-search --docs "$app/docs" --district 1 --online "http://127.0.0.1:$(refused_port)/" 川菜馆 \
    >"$dir/online.out" 2>"$dir/online.err"
check "online refused status" 1 $?
has "online refused says why" "$dir/online.err" "nl-search: the search failed: 1 failure: the place service request failed"
exit $fail
