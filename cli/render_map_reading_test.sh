#!/bin/sh
# `tamor-navi render-map` as a driver reads the map of a generated tiny
# region, measured in pixels against the data:
# - traffic: every polyline of the view's traffic tile (its statuses and
#   points as `traffic view --local` lists them for the same historical hour)
#   shows green when free, amber when slow, red when jammed, and nothing
#   where there are no data or where the map does not draw its road at that
#   level (the day map style has no line for the road's class there);
# - road names carry their halo (white by day) where they lie on a road;
#   a name repeats along its road at 250 pixels at the closest; names of
#   places show whole, without a dot drawn over them;
# - at density 240 the text of every shield stands out from its plate;
# - at level 12 the roads are thin lines, not a mesh of cased bands, and
#   the ground beyond the region's data is drawn (no loading grid);
# - the direction marks of each expressway carriageway point its way.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
copy_fixture mapfolders-tiny "$dir/map"
py() { PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$@"; }

# The first district (whose cities have traffic) on Tuesday at 8.
at="--at 115.03,39.01 --level 16"
"$bin" render-map --data "$dir/map" $at --overlook 0 --width 540 --height 960 --no-labels --traffic --its-local --history 2,8 \
    --out "$dir/traffic.png" >"$dir/traffic" 2>"$dir/traffic.err"
check traffic-status 0 $?
"$bin" traffic view --data "$dir/tiles" --local $at --view 540x960 --history 2,8 >"$dir/tiles.txt" 2>"$dir/tiles.err"
check tiles-status 0 $?
# Which road classes the day map draws at level 16 (201 + class).
for id in 201 202 203 204 205 206 207 208; do
    "$bin" style dump --file mapstyle.sty --id $id --level 16 "$dir/map/cfg/h" 2>/dev/null | grep -q "line fill" &&
        echo "$id"
done >"$dir/drawn"
py "$dir/traffic.png" "$dir/traffic" "$dir/tiles.txt" "$dir/drawn" <<'PY' || fail=1
import colorsys, re, sys
from png_rows import read_png

w, h, ch, rows = read_png(sys.argv[1])
cx, cy = (int(v) for v in re.search(r"^centre (-?\d+),(-?\d+)$", open(sys.argv[2]).read(), re.M).groups())
drawn = {int(v) for v in open(sys.argv[4]).read().split()}
scale = 2 ** (18 - 16)  # map units a pixel
tile = 8192  # a level-16 traffic tile's side

def kind(p):  # the traffic status a pixel shows by its hue, or None
    hue, light, sat = colorsys.rgb_to_hls(*(v / 255 for v in p))
    hue, sat = hue * 360, (max(p) - min(p)) / max(max(p), 1)
    if 90 <= hue <= 160 and sat >= 0.3:
        return 1  # green
    if 35 <= hue <= 50 and sat >= 0.7:
        return 2  # amber
    if (hue <= 12 or hue >= 348) and sat >= 0.5:
        return 3  # red
    return None

polylines, left, bottom = [], 0, 0
for line in open(sys.argv[3]):
    m = re.match(r"^\d+_(-?\d+)_(-?\d+) geo", line)
    if m:
        left, bottom = int(m.group(1)) * tile, int(m.group(2)) * tile
        continue
    m = re.match(r"^  style (\d+) status (\d) points \d+:(.*)$", line)
    if m:
        pts = [tuple(int(v) for v in p.split(",")) for p in m.group(3).split()]
        polylines.append((int(m.group(1)), int(m.group(2)), [(left + x, bottom + y) for x, y in pts]))
if not polylines:
    print("FAIL traffic: no polyline listed")
    sys.exit(1)

# Samples inside each segment, well inside the window.
results = {}  # expected -> [(polyline, share of samples showing it)]
for style, status, pts in polylines:
    road = 201 + (style - 610) // 10
    want = status if status and road in drawn else None
    seen = []
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        for k in range(2, 9):
            x, y = x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10
            px, py_ = int(round(w / 2 + (x - cx) / scale)), int(round(h / 2 - (y - cy) / scale))
            if 8 <= px < w - 8 and 8 <= py_ < h - 8:
                # The band's middle, which the point may miss by a pixel:
                # the most saturated pixel around it.
                near = [tuple(rows[py_ + dy][(px + dx) * ch:(px + dx) * ch + 3]) for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
                seen.append(kind(max(near, key=lambda p: max(p) - min(p))))
    if seen:
        results.setdefault(want, []).append((style, status, sum(1 for s in seen if s == want) / len(seen)))

bad = []
for want, found in sorted(results.items(), key=lambda kv: -1 if kv[0] is None else kv[0]):
    # Crossings and the traffic of other roads cover a few samples.
    ok = sum(1 for _, _, share in found if share >= (0.8 if want is None else 0.5))
    print("%s: %d of %d polylines" % ("not drawn" if want is None else "status %d" % want, ok, len(found)))
    if ok < 0.8 * len(found):
        bad.append("%s: only %d of %d polylines as expected" % (want, ok, len(found)))
for want in (None, 1, 2):
    if want not in results:
        bad.append("no polyline of %s in the view" % want)
if bad:
    print("FAIL traffic colours:\n  " + "\n  ".join(bad))
    sys.exit(1)
PY

# Labels: a straight-down view at level 15, with labels and without.
view="--data $dir/map --level 15 --overlook 0 --width 540 --height 960"
# shellcheck disable=SC2086
"$bin" render-map $view --list-labels --out "$dir/labels.png" >"$dir/labels" 2>"$dir/labels.err"
check labels-status 0 $?
# shellcheck disable=SC2086
"$bin" render-map $view --no-labels --out "$dir/bare.png" >"$dir/bare" 2>"$dir/bare.err"
check bare-status 0 $?
py "$dir/labels.png" "$dir/bare.png" "$dir/labels" <<'PY' || fail=1
import sys
from png_rows import read_png

w, h, ch, shown = read_png(sys.argv[1])
_, _, _, bare = read_png(sys.argv[2])
light = lambda p: min(p) >= 240
bad, haloed = [], 0
for line in open(sys.argv[3]):
    if not line.startswith("line "):
        continue
    kind, ax, ay, l, t, r, b, text = line.rstrip("\n").split(" ", 7)
    box = [(x, y) for y in range(max(int(t), 0), min(int(b), h)) for x in range(max(int(l), 0), min(int(r), w))]
    px = lambda rows, x, y: tuple(rows[y][x * ch:x * ch + 3])
    # A name on a light road shows no halo of its own.
    under = sum(1 for x, y in box if not light(px(bare, x, y)))
    if under * 2 < len(box):
        continue
    halo = sum(1 for x, y in box if light(px(shown, x, y)) and not light(px(bare, x, y)))
    print("%s: %d halo pixels" % (text, halo))
    if halo < 10:
        bad.append("%r: %d halo pixels" % (text, halo))
    haloed += 1
if haloed == 0:
    bad.append("no road name on a road that is not light")

# A road's name repeats at 250 pixels at the closest (between the boxes).
names = [line.rstrip("\n").split(" ", 7) for line in open(sys.argv[3]) if line.startswith("line ")]
for i, p in enumerate(names):
    for q in names[i + 1:]:
        gap = max(int(q[3]) - int(p[5]), int(p[3]) - int(q[5]), int(q[4]) - int(p[6]), int(p[4]) - int(q[6]))
        if p[7] == q[7] and gap < 250:
            bad.append("%r twice, %d pixels apart" % (p[7], gap))

# Names of provinces, cities and counties are set where the place is, with
# no dot under them: each claims the room of its characters (14 pixels at
# least), and no block of one dark colour (a dot) lies at its anchor.
from collections import Counter
places = 0
for line in open(sys.argv[3]):
    kind, ax, ay, l, t, r, b, text = (line.rstrip("\n").split(" ", 7) + [""] * 8)[:8]
    if kind != "point" or text[-1:] not in ("省", "市", "县", "区"):
        continue
    places += 1
    ax, ay = int(ax), int(ay)
    if int(r) - int(l) < 0.8 * 14 * len(text):
        bad.append("%r claims %s-%s only" % (text, l, r))
    block = Counter(shown[y][x * ch:x * ch + 3] for y in range(ay - 3, ay + 4) for x in range(ax - 3, ax + 4))
    dark = max((n for p, n in block.items() if min(p) < 200), default=0)
    if dark > 12:
        bad.append("%r: a dot of %d pixels at its anchor" % (text, dark))
if places == 0:
    bad.append("no place name in the view")
if bad:
    print("FAIL labels:\n  " + "\n  ".join(bad))
    sys.exit(1)
PY

# Shields at density 240: the text of every G, S and X shield shows on its
# plate. In the 30 x 12 pixels around the shield's anchor (inside the
# plate, whose colour is the most common there), at least 25 pixels stand
# out from the plate at 4.5:1 or more (text drawn between pixels, or too
# thin, leaves them at a few).
# shellcheck disable=SC2086
"$bin" render-map $view --dpi 240 --list-labels --out "$dir/shields.png" >"$dir/shields" 2>"$dir/shields.err"
check shields-status 0 $?
py "$dir/shields.png" "$dir/shields" <<'PY' || fail=1
import sys
from collections import Counter
from png_rows import read_png

w, h, ch, rows = read_png(sys.argv[1])

def lum(p):
    c = [v / 255 for v in p]
    c = [v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]

def contrast(a, b):
    la, lb = lum(a), lum(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)

bad, kinds = [], Counter()
for line in open(sys.argv[2]):
    if not line.startswith("shield "):
        continue
    _, ax, ay, _, _, _, _, text = line.rstrip("\n").split(" ", 7)
    ax, ay = int(ax), int(ay)
    if not (15 <= ax < w - 15 and 6 <= ay < h - 6):
        continue
    box = [tuple(rows[y][x * ch:x * ch + 3]) for y in range(ay - 6, ay + 6) for x in range(ax - 15, ax + 15)]
    plate = Counter(box).most_common(1)[0][0]
    sharp = sum(1 for p in box if contrast(p, plate) >= 4.5)
    print("%s: %d pixels at 4.5:1 or more on %s" % (text, sharp, plate))
    kinds[text[0]] += 1
    if sharp < 25:
        bad.append("%s: %d pixels at 4.5:1 or more" % (text, sharp))
for k in "GSX":
    if not kinds[k]:
        bad.append("no %s shield in the view" % k)
if bad:
    print("FAIL shields:\n  " + "\n  ".join(bad))
    sys.exit(1)
PY

# Level 12: thin lines. A road pixel (neither an area's colour nor the
# background) lies in a band when its runs across and along are both 4
# pixels or more.
# shellcheck disable=SC2086
"$bin" render-map --data "$dir/map" --level 12 --overlook 0 --width 540 --height 960 --no-labels \
    --out "$dir/overview.png" >"$dir/overview" 2>"$dir/overview.err"
check overview-status 0 $?
# Beyond the region there are no units: the view is complete without them,
# and their ground is drawn, not the grid that stands for data on its way.
has_line "overview complete" "$dir/overview" "view complete yes"
for id in 101 102 103 104; do
    "$bin" style dump --file mapstyle.sty --id $id --level 12 "$dir/map/cfg/h" 2>/dev/null
done >"$dir/areas"
py "$dir/overview.png" "$dir/areas" <<'PY' || fail=1
import re, sys
from png_rows import read_png

w, h, ch, rows = read_png(sys.argv[1])
areas = {tuple(int(v) for v in m.split(",")[:3]) for m in re.findall(r"area fill (\S+)", open(sys.argv[2]).read())}
px = lambda x, y: tuple(rows[y][x * ch:x * ch + 3])
inside = [(x, y) for y in range(h) for x in range(w) if px(x, y) in areas]
if not inside:
    print("FAIL level 12: no area drawn")
    sys.exit(1)
l, r = min(x for x, _ in inside), max(x for x, _ in inside)
t, b = min(y for _, y in inside), max(y for _, y in inside)
road = {(x, y) for y in range(t, b + 1) for x in range(l, r + 1) if px(x, y) not in areas}

def run(x, y, dx, dy):
    n = 1
    for s in (1, -1):
        k = 1
        while (x + s * k * dx, y + s * k * dy) in road:
            n, k = n + 1, k + 1
    return n

grid = sum(1 for y in range(h) for x in range(w) if px(x, y) in ((236, 236, 236), (214, 214, 214)))
if grid:
    print("FAIL level 12: %d pixels of the loading grid" % grid)
    sys.exit(1)
bands = sum(1 for x, y in road if run(x, y, 1, 0) >= 4 and run(x, y, 0, 1) >= 4)
print("level 12: %d road pixels of %d, %d in bands" % (len(road), (r - l + 1) * (b - t + 1), len(road) and bands))
if not road or bands > 0.05 * len(road):
    print("FAIL level 12: %d of %d road pixels in bands" % (bands, len(road)))
    sys.exit(1)
PY

# Direction marks on the expressway's two carriageways (eastbound on the
# south side, westbound on the north): each chevron's open end is behind it,
# its tip ahead.
# shellcheck disable=SC2086
"$bin" render-map --data "$dir/map" --center 12807724,4699028 --level 18 --overlook 0 --width 540 --height 400 \
    --no-labels --out "$dir/marks.png" >"$dir/marks" 2>"$dir/marks.err"
check marks-status 0 $?
py "$dir/marks.png" <<'PY' || fail=1
import sys
from png_rows import read_png

w, h, ch, rows = read_png(sys.argv[1])
px = lambda x, y: tuple(rows[y][x * ch:x * ch + 3])
# The carriageways: runs of the expressway's orange down a column left of
# the interchange.
orange = lambda p: p[0] >= 200 and 90 <= p[1] <= 190 and p[2] <= 130 and p[0] - p[2] >= 100
col = w // 8
bands, y = [], 0
while y < h:
    if orange(px(col, y)):
        top = y
        while y < h and orange(px(col, y)):
            y += 1
        if y - top >= 6:
            bands.append((top, y))
    y += 1
if len(bands) != 2:
    print("FAIL marks: %d carriageways found at x %d: %s" % (len(bands), col, bands))
    sys.exit(1)
bad = []
for (top, bottom), want, name in ((bands[0], -1, "north (westbound)"), (bands[1], 1, "south (eastbound)")):
    # The marks: pixels inside the band lighter than its fill (the white
    # marks raise its blue most); a chevron is a run of columns holding some.
    # The road is not quite level: its fill is looked for in each column.
    marks = {}
    for x in range(w):
        fill = [y for y in range(max(top - 8, 0), min(bottom + 8, h)) if orange(px(x, y))]
        if not fill:
            continue
        for y in range(fill[0] + 1, fill[-1]):
            if px(x, y)[2] >= 90:
                marks.setdefault(x, []).append(y)
    chevrons, run = [], []
    for x in range(w + 1):
        if x in marks:
            run.append(x)
        elif run:
            chevrons.append(run)
            run = []
    # The open end spreads widest, the tip is narrow: a chevron whose
    # columns spread more in its western half points east. Runs of fewer
    # than four columns are pieces cut at tile edges.
    chevrons = [c for c in chevrons if len(c) >= 4]
    spread = lambda xs: sum(max(marks[x]) - min(marks[x]) for x in xs)
    ahead = sum(1 for c in chevrons if (spread(c[:len(c) // 2]) > spread(c[(len(c) + 1) // 2:])) == (want > 0))
    total = len(chevrons)
    print("%s: %d of %d chevrons point the way of travel" % (name, ahead, total))
    if total < 3 or ahead < 0.8 * total:
        bad.append("%s: %d of %d chevrons point the way of travel" % (name, ahead, total))
if bad:
    print("FAIL marks:\n  " + "\n  ".join(bad))
    sys.exit(1)
PY

[ "$fail" = 0 ] || cat "$dir/traffic" "$dir/traffic.err" "$dir/tiles.err" "$dir/labels.err" "$dir/shields.err" "$dir/overview.err"
exit $fail
