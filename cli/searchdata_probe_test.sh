#!/bin/sh
# Checks of `tamor-navi searchdata probe` on a generated tiny data set: the
# province and city of POIs' guide points, the nearest locations around a
# POI (by any category and by its own), category ids of names, synonyms,
# and usage errors.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The files probe reads, and the generator's report of them, are checked in
# searchdata_test.sh on a data set of the same seed.
sd=$(fixture searchdata-tiny-7) || exit 1
"$bin" searchdata pois --size tiny --seed 7 --json >"$dir/pois.json" || { echo "FAIL pois"; exit 1; }

# Every 75th POI: its point's province and city, and the nearest locations
# around it (of any category, then of its own leaf or top category).
python3 - "$bin" "$sd" "$dir/pois.json" <<'PY' || fail=1
import json, subprocess, sys
bin, sd, pois = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3]))
bad = []
def probe(*args):
    r = subprocess.run([bin, "searchdata", "probe", sd, "--json"] + list(args), capture_output=True, text=True, errors="replace")
    if r.returncode != 0:
        bad.append("probe %s: status %d %s" % (args, r.returncode, r.stderr))
        return None
    return json.loads(r.stdout)
found_self = 0
for i, p in enumerate(pois[::75]):
    at = "%.6f,%.6f" % (p["x"] / 1e5, p["y"] / 1e5)
    d = probe("--point", at)
    if d != {"province": p["province"], "city": p["city"]}:
        bad.append("point of %s: %s, the model says %s/%s" % (p["name"], d, p["province"], p["city"]))
    box = "%.6f,%.6f,%.6f,%.6f" % ((p["x"] - 300) / 1e5, (p["y"] - 300) / 1e5, (p["x"] + 300) / 1e5, (p["y"] + 300) / 1e5)
    for extra in ([], ["--type", str(p["category"]) if i % 2 else hex(p["category"] & 0xF800)]):
        d = probe("--rect", box, "--count", "5", *extra)
        if d is None:
            continue
        pts = d["points"]
        dist = [(q["x"] - p["x"]) ** 2 + (q["y"] - p["y"]) ** 2 for q in pts]
        if set(d) != {"points"} or len(pts) > 5 or dist != sorted(dist) or any(not q["pois"] for q in pts):
            bad.append("rect %s %s: %s" % (box, extra, d))
        if pts and dist[0] == 0 and p["name"] in pts[0]["pois"]:
            found_self += 1
if found_self < 3:
    bad.append("a POI was the nearest to its own point %d times" % found_self)
for args, want in ((["--catalog", "中餐"], {"ids": [0x0840]}), (["--catalog", "停车场"], {"ids": [0x2080, 0x2081, 0x7B00]}),
                   (["--catalog", "无此类"], {"ids": []}), (["--synonyms", "酒家"], {"synonyms": ["饭店", "餐馆"]}),
                   (["--synonyms", "无此词"], {"synonyms": []})):
    d = probe(*args)
    if d != want:
        bad.append("%s: %s, not %s" % (args, d, want))
for b in bad[:10]:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# The text form.
x=$(python3 -c "import json,sys; p=json.load(open(sys.argv[1]))[0]; print('%.6f,%.6f' % (p['x']/1e5, p['y']/1e5))" "$dir/pois.json")
"$bin" searchdata probe "$sd" --point "$x" >"$dir/point.txt" 2>&1
check point-text-status 0 $?
has_match point-text "$dir/point.txt" "^[0-9]*,[0-9]*: province [0-9]* (.*), city [0-9]* (.*市)$"
"$bin" searchdata probe "$sd" --point 0,0 --json >"$dir/none.json"
check outside "{\"province\":0,\"city\":0}" "$(cat "$dir/none.json")"

# Usage errors and missing files.
for bad in "" "--point 1,1 --catalog x" "--type 5 --point 1,1" "--point 200,1" "--rect 1,1,2" \
    "--rect 1,1,2,2 --count 0" "--rect 1,1,2,2 --type 0x10000" "--catalog ''"; do
    # shellcheck disable=SC2086
    eval "\"\$bin\" searchdata probe \"\$sd\" $bad" >"$dir/out" 2>"$dir/err"
    check "refused [$bad]" 2 $?
    [ -s "$dir/out" ] && { echo "FAIL [$bad] printed results"; fail=1; }
done
"$bin" searchdata probe "$dir/nothing" --point 1,1 >"$dir/out" 2>"$dir/err"
check missing-status 1 $?
has missing-message "$dir/err" "district_polygon.dat: cannot be read"
exit $fail
