#!/bin/sh
# A province taken in by a download or by an import, into a Documents
# folder holding no generated copy of it (the base downloaded with it or
# before it), is one the application can use:
# POIs of the province (taken from the generator's own POI list) are found
# by their names, a route inside it is planned as long as on the generated
# data, and the map over it is drawn. A province whose installed file its
# reader cannot open is not listed downloaded; an archive holding such a
# file is refused (104), and the province it was to replace works on.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

# The generated data set (its package is what the launch installs from, its
# Documents folder the reference for the routes) and the data service's
# packages of the same region.
app=$(fixture appdata-tiny-5) || exit 1
srv=$(fixture packages-tiny-5) || exit 1
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    "$bin" data-service --packages "$srv" --port 0
"$bin" searchdata pois --size tiny --seed 5 --district 2 --json >"$dir/pois.json"
check pois 0 $?
cp -R "$app/docs" "$dir/gen"

# Downloaded: province 2 (the base first) into an empty Documents folder.
mkdir "$dir/dl"
"$bin" offline download 2 --docs "$dir/dl" --package "$app/pkg" --library "$dir/lib-dl" --service "$url" \
    >"$dir/dl.out" 2>"$dir/dl.err"
check download-status 0 $?
# Downloaded in two runs, the base then the province, into a third one: the
# province's map packages come into a folder whose records the first run
# wrote.
mkdir "$dir/sep"
for id in 0 2; do
    "$bin" offline download $id --docs "$dir/sep" --package "$app/pkg" --library "$dir/lib-sep" --service "$url" \
        >"$dir/sep.out" 2>"$dir/sep.err"
    check "download-$id-status" 0 $?
done
# Imported: the base's and the province's archives into another one.
for id in 0 2; do
    "$bin" offline pack --packages "$srv" --province $id "$dir/imp/TamorNavi_${id}_h.zip" >/dev/null 2>"$dir/err"
    check "pack-$id" 0 $?
done
"$bin" offline import --docs "$dir/imp" --package "$app/pkg" --library "$dir/lib-imp" \
    TamorNavi_0_h.zip TamorNavi_2_h.zip >"$dir/imp.out" 2>"$dir/imp.err"
check import-status 0 $?
for d in dl sep imp; do
    [ -e "$dir/$d/navi/datagen.stamp" ] && { echo "FAIL $d holds generated data"; fail=1; }
done

# use.py DOCS...: in each Documents folder (below $dir) three POIs of the
# province with names of their own are found by name in their city, and
# a route across the province between two such POIs is as long as on the
# generated data.
cat >"$dir/use.py" <<'PY'
import json, os, subprocess, sys
bin, d, pkg = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
bad = []

def run(cmd, docs, *args):
    r = subprocess.run([bin, cmd, "--docs", d + "/" + docs, "--package", pkg, "--library", d + "/lib-" + docs]
                       + list(args), capture_output=True, text=True, errors="replace")
    return r.returncode, r.stdout, r.stderr

def at(p):
    return "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5)

# Away from the province's borders: a route near one needs the neighbour's
# data too.
count = {}
for p in pois:
    count[p["name"]] = count.get(p["name"], 0) + 1
west, east = min(p["x"] for p in pois), max(p["x"] for p in pois)
inner = [p for p in pois if count[p["name"]] == 1 and not p["name"].endswith("市") and
         west + (east - west) / 4 < p["x"] < east - (east - west) / 4]
chosen = inner[:3]
# The route: from the first to the one of them farthest from it.
far = max(inner, key=lambda p: (p["x"] - chosen[0]["x"]) ** 2 + (p["y"] - chosen[0]["y"]) ** 2)

def search(docs, p):
    rc, out, err = run("search-ui", docs, "--json", "district-at", at(p))
    try:
        dist = json.loads(out)["district"]
        rc, out, err = run("search-ui", docs, "--json", "name", p["name"], "--district",
                           str(dist["id"] << 16 | dist["city"]))
        return [r["name"] for r in json.loads(out)["results"]]
    except (ValueError, KeyError, TypeError):
        return "%d %s" % (rc, (out + err)[-600:])

# The route's length: the sum of its turn list's.
def route(docs):
    rc, out, err = run("route-ui", docs, "--net", "0", "--from", at(chosen[0]), "--to", at(far), "plan")
    for line in out.splitlines():
        try:
            ev = json.loads(line)
        except ValueError:
            continue
        if isinstance(ev, dict) and "route" in ev and ev["route"].get("items"):
            return sum(i["length"] for i in ev["route"]["items"])
    return "%d %s" % (rc, (out + err)[-600:])

reference_file = d + "/reference"
if not os.path.exists(reference_file):
    json.dump(route("gen"), open(reference_file, "w"))
reference = json.load(open(reference_file))
if not isinstance(reference, int):
    bad.append("no route on the generated data: %s" % reference)
for docs in sys.argv[4:]:
    for p in chosen:
        names = search(docs, p)
        if not isinstance(names, list) or p["name"] not in names:
            bad.append("%s: %s not found: %s" % (docs, p["name"], names))
    metres = route(docs)
    if metres != reference:
        bad.append("%s: route %s m, on the generated data %s m" % (docs, metres, reference))
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY
PYTHONDONTWRITEBYTECODE=1 python3 "$dir/use.py" "$bin" "$dir" "$app/pkg" dl sep imp || fail=1

# The map over the province, on the map page: its roads and places drawn,
# where a map without data shows the ground alone.
printf 'tap-text 地图\nwait-idle\nshot map\nquit\n' >"$dir/shot.txt"
center=$(python3 -c 'import json,sys; p=json.load(open(sys.argv[1])); x=sorted(q["x"] for q in p); y=sorted(q["y"] for q in p)
print("%.5f,%.5f" % (x[len(x)//2]/1e5, y[len(y)//2]/1e5))' "$dir/pois.json")
for d in dl sep imp; do
    "$bin" map-view --docs "$dir/$d" --package "$app/pkg" --library "$dir/lib-$d" --center "$center" --level 15 \
        --headless --script "$dir/shot.txt" --screenshot "$dir/shots-$d" >"$dir/map-$d.out" 2>"$dir/map-$d.err"
    check "map-view-$d" 0 $?
done
python3 - "$dir" <<'PY' || fail=1
import struct, sys, zlib
d = sys.argv[1]

# The rows of an 8-bit RGB or RGBA PNG, filters undone.
def pixels(path):
    data = open(path, "rb").read()
    w, h, depth, kind = struct.unpack(">IIBB", data[16:26])
    idat, at = b"", 8
    while at < len(data):
        n, t = struct.unpack(">I4s", data[at:at + 8])
        if t == b"IDAT":
            idat += data[at + 8:at + 8 + n]
        at += 12 + n
    raw, bpp = zlib.decompress(idat), {2: 3, 6: 4}[kind]
    stride, rows, prev = w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2, a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c)
                    else b if abs(p - b) <= abs(p - c) else c][f]
            line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows

bad = []
for name in ("dl", "sep", "imp"):
    w, h, bpp, rows = pixels(d + "/shots-%s/map.png" % name)
    # Below the status bar: the share of pixels not of the ground's colour.
    counts = {}
    for y in range(h // 10, h):
        for x in range(w):
            px = rows[y][x * bpp:x * bpp + 3]
            counts[px] = counts.get(px, 0) + 1
    total = sum(counts.values())
    drawn = total - max(counts.values())
    if drawn < total // 5:
        bad.append("%s: %d of %d pixels drawn over the ground" % (name, drawn, total))
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# A file its reader cannot open (province 2's main POI file with its magic
# number damaged; its versions and size untouched): not downloaded.
cp -R "$dir/dl" "$dir/dmg"
cp -R "$dir/lib-dl" "$dir/lib-dmg"
printf 'XXXX' | dd of="$dir/dmg/navi/2/2.poi" bs=1 seek=8 conv=notrunc 2>/dev/null
"$bin" offline list --docs "$dir/dmg" --package "$app/pkg" --library "$dir/lib-dmg" --json >"$dir/list.json" \
    2>"$dir/err"
check list-status 0 $?
python3 - "$dir/list.json" <<'PY' || fail=1
import json, sys
items = {i["id"]: i for i in json.load(open(sys.argv[1], encoding="utf-8"))["items"]}
if items["0"]["tip"] != "已下载": print("FAIL the base: %s" % items["0"])
if items["2"]["tip"] == "已下载": print("FAIL a province its reader cannot open is listed downloaded: %s" % items["2"])
sys.exit(0 if items["0"]["tip"] == "已下载" and items["2"]["tip"] != "已下载" else 1)
PY

# An archive of a package whose route file's header is damaged (its list's
# size and MD5 those of the damaged file) is refused, and the imported
# province it was to replace is as it was.
cp -R "$srv" "$dir/bad"
python3 - "$dir/bad" <<'PY' || fail=1
import hashlib, json, os, sys
srv = sys.argv[1]
d = json.load(open(os.path.join(srv, "packages.json"), encoding="utf-8"))
p = [p for p in d["provinces"] if p["id"] == 2][0]
f = [f for f in p["bl"] if f["fn"] == "2.rp"][0]
path = os.path.join(srv, p["ub"], f["sn"])
data = bytearray(open(path, "rb").read())
data[0:64] = bytes(64)
open(path, "wb").write(data)
n = len(data)
h = hashlib.md5(data if n <= 614400 else data[:204800] + data[n // 2:n // 2 + 204800] + data[n - 204800:])
text = open(os.path.join(srv, "packages.json"), encoding="utf-8").read().replace(f["m"], h.hexdigest())
open(os.path.join(srv, "packages.json"), "w", encoding="utf-8").write(text)
PY
"$bin" offline pack --packages "$dir/bad" --province 2 "$dir/imp/TamorNavi_2_h.zip" >/dev/null 2>"$dir/err"
check bad-pack 0 $?
"$bin" offline import --docs "$dir/imp" --package "$app/pkg" --library "$dir/lib-imp" TamorNavi_2_h.zip \
    >"$dir/bad.out" 2>"$dir/bad.err"
check bad-import-status 1 $?
has bad-import-refused "$dir/bad.out" "TamorNavi_2_h.zip 104"
PYTHONDONTWRITEBYTECODE=1 python3 "$dir/use.py" "$bin" "$dir" "$app/pkg" imp || fail=1
exit $fail
