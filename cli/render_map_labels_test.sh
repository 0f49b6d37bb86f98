#!/bin/sh
# `tamor-navi render-map` with labels: the default view of a generated tiny
# region places point labels, shields and road names; every listed box
# changes the picture against the same view drawn with --no-labels; boxes
# keep their margins (point labels and shields at least 44 pixels apart on
# a window of more than 1024 x 768, nothing overlapping); the hit test at a
# point label's anchor answers that label ("ty" 17, its name) or nothing
# for a label without an id, and at least one POI answers. The window's
# density sets the text size; labels far off in the tilted view are as large
# as near ones.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# The tiny region as render-map writes it; the renders here only read it.
map=$(fixture mapfolders-tiny) || exit 1

"$bin" render-map --data "$map" --out "$dir/labels.png" --list-labels >"$dir/run" 2>"$dir/err"
check run-status 0 $?
"$bin" render-map --data "$map" --out "$dir/bare.png" --no-labels >"$dir/bare" 2>"$dir/err2"
check bare-status 0 $?
lacks "--no-labels placed labels" "$dir/bare" 'labels placed'
has_match "labels placed" "$dir/run" '^labels placed [1-9][0-9]*$'
grep -E '^(point|shield|line) ' "$dir/run" >"$dir/labels"
check listed "$(sed -n 's/^labels placed //p' "$dir/run")" "$(wc -l <"$dir/labels" | tr -d ' ')"
for kind in point shield line; do
    has_start "$kind label listed" "$dir/labels" "$kind "
done

# Hit tests at every point label's anchor, in one run.
hits=$(awk '$1 == "point" { printf " --hit %s,%s", $2, $3 }' "$dir/labels")
# shellcheck disable=SC2086
"$bin" render-map --data "$map" --out "$dir/hit.png" $hits >"$dir/hits" 2>"$dir/err3"
check hit-status 0 $?

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/labels.png" "$dir/bare.png" "$dir/labels" "$dir/hits" <<'PY' || fail=1
import json, struct, sys, zlib

from png_rows import read_png

w, h, ch, shown = read_png(sys.argv[1])
_, _, _, bare = read_png(sys.argv[2])
labels = []
for line in open(sys.argv[3]):
    kind, ax, ay, l, t, r, b, text = line.rstrip("\n").split(" ", 7)
    labels.append((kind, int(ax), int(ay), (int(l), int(t), int(r), int(b)), text))
bad = []

# Every box changes the picture (the window is y down, the PNG rows too).
for kind, ax, ay, (l, t, r, b), text in labels:
    changed = sum(1 for y in range(max(t, 0), min(b, h)) for x in range(max(l, 0), min(r, w))
                  if shown[y][x * ch:x * ch + 3] != bare[y][x * ch:x * ch + 3])
    if changed == 0:
        bad.append("%s %r: nothing drawn in its box" % (kind, text))
    if not (l <= r and t <= b and 0 <= l and 0 <= t and r <= w and b <= h):
        bad.append("%s %r: box %s outside the window" % (kind, text, (l, t, r, b)))

# Margins between the boxes.
def gap(p, q):
    return max(q[0] - p[2], p[0] - q[2], q[1] - p[3], p[1] - q[3])
for i in range(len(labels)):
    for j in range(i + 1, len(labels)):
        p, q = labels[i], labels[j]
        g = gap(p[3], q[3])
        want = 44 if p[0] != "line" and q[0] != "line" else 1
        if g < want:
            bad.append("%s %r and %s %r only %d pixels apart" % (p[0], p[4], q[0], q[4], g))

# The default window is a phone's of 1080 x 1920 pixels and takes its
# density (480): road names of 12-point text are about 23 pixels high (a
# name running across the screen claims its text's height).
across = [b - t for kind, ax, ay, (l, t, r, b), text in labels if kind == "line" and r - l > 3 * (b - t)]
if not across or min(across) < 20:
    bad.append("road names across the screen %s pixels high" % across)

# In the tilted view labels keep their size on the screen: the rows a point
# label's drawing takes up (where it changes the picture) far off, in the
# top third, are mostly as many as near by, in the bottom third.
def drawn_rows(l, t, r, b):
    return sum(1 for y in range(max(t, 0), min(b, h))
               if any(shown[y][x * ch:x * ch + 3] != bare[y][x * ch:x * ch + 3] for x in range(max(l, 0), min(r, w))))
far = sorted(drawn_rows(*box) for kind, ax, ay, box, text in labels if kind == "point" and ay < h / 3)
near = sorted(drawn_rows(*box) for kind, ax, ay, box, text in labels if kind == "point" and ay > 2 * h / 3)
if not far or not near or far[len(far) // 4] < 0.85 * near[len(near) // 2]:
    bad.append("point labels far off %s rows high, near by %s" % (far, near))

# The hit test at each point label's anchor.
points = {(ax, ay): text for kind, ax, ay, box, text in labels if kind == "point"}
answered = 0
for line in open(sys.argv[4]):
    if not line.startswith("hit "):
        continue
    _, at, rest = line.rstrip("\n").split(" ", 2)
    x, y = (int(v) for v in at.split(","))
    if rest == "none":
        continue
    items = json.loads(rest)["dataset"]
    if len(items) != 1 or items[0]["ty"] != 17 or items[0]["tx"] != points.get((x, y)):
        bad.append("hit %s: %s, not the label %r" % (at, rest, points.get((x, y))))
        continue
    if not items[0]["ud"] or items[0]["dis"] > 40 or "geo" not in items[0]:
        bad.append("hit %s: %s" % (at, rest))
    answered += 1
if answered == 0:
    bad.append("no POI answered the hit test")
if bad:
    print("FAIL render-map labels:\n  " + "\n  ".join(bad[:20]))
    sys.exit(1)
PY
[ "$fail" = 0 ] || cat "$dir/run" "$dir/err" "$dir/hits" "$dir/err3"

# Shields claim the box they are drawn in, so that no two overlap at any
# window size: a phone's small and large windows and one at double density.
# A shield's drawn plate is found in the pixels: from its anchor along its
# row and column as far as the picture differs from the one without labels.
for size in "320 480 320 13" "640 960 320 13" "1080 1920 480 14"; do
    set -- $size
    for labels in "--list-labels" "--no-labels"; do
        "$bin" render-map --data "$map" --level $4 --overlook 0 --width $1 --height $2 --dpi $3 $labels \
            --out "$dir/shields-$1$labels.png" >"$dir/shields-$1$labels" 2>"$dir/err4" ||
            { echo "FAIL render-map $size $labels"; fail=1; }
    done
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/shields-$1--list-labels.png" \
        "$dir/shields-$1--no-labels.png" "$dir/shields-$1--list-labels" "$size" <<'PY' || fail=1
import sys
from png_rows import read_png

w, h, ch, shown = read_png(sys.argv[1])
_, _, _, bare = read_png(sys.argv[2])
listed = []
for line in open(sys.argv[3]):
    f = line.rstrip("\n").split(" ", 7)
    if f[0] in ("point", "shield", "line"):
        listed.append((int(f[1]), int(f[2]), tuple(int(v) for v in f[3:7])))
others = []
def changed(x, y):
    # A pixel inside another label's box is that label's: a road name may
    # run a pixel below a plate. A label may draw a pixel past its box, as
    # a plate may (below).
    if any(l - 1 <= x < r + 1 and t - 1 <= y < b + 1 for l, t, r, b in others):
        return False
    return 0 <= x < w and 0 <= y < h and shown[y][x * ch:x * ch + 3] != bare[y][x * ch:x * ch + 3]
def reach(x, y, dx, dy):
    # As far as the picture is changed, over gaps of two pixels at most
    # (a plate's colour may match the road under it between two digits).
    last, gap = 0, 0
    for k in range(1, 200):
        if changed(x + k * dx, y + k * dy):
            last, gap = k, 0
        else:
            gap += 1
            if gap > 2:
                break
    return last
plates, bad = [], []
for line in open(sys.argv[3]):
    f = line.rstrip("\n").split(" ", 7)
    if f[0] != "shield":
        continue
    ax, ay = int(f[1]), int(f[2])
    box = tuple(int(v) for v in f[3:7])
    others = [b for x, y, b in listed if (x, y, b) != (ax, ay, box)]
    drawn = (ax - reach(ax, ay, -1, 0), ay - reach(ax, ay, 0, -1), ax + reach(ax, ay, 1, 0) + 1,
             ay + reach(ax, ay, 0, 1) + 1)
    plates.append((f[7], drawn))
    if drawn[0] < box[0] - 1 or drawn[1] < box[1] - 1 or drawn[2] > box[2] + 1 or drawn[3] > box[3] + 1:
        bad.append("shield %r drawn in %s, claims %s" % (f[7], drawn, box))
overlaps = 0
for i in range(len(plates)):
    for j in range(i + 1, len(plates)):
        p, q = plates[i][1], plates[j][1]
        if p[0] < q[2] and q[0] < p[2] and p[1] < q[3] and q[1] < p[3]:
            overlaps += 1
            bad.append("shields %r and %r overlap: %s %s" % (plates[i][0], plates[j][0], p, q))
print("shields at %s: %d placed, %d overlapping pairs" % (sys.argv[4], len(plates), overlaps))
if not plates:
    bad.append("no shield placed")
if bad:
    print("FAIL render-map shields at %s:\n  %s" % (sys.argv[4], "\n  ".join(bad[:12])))
    sys.exit(1)
PY
done

# --hit outside the view and --list-labels without labels are refused.
for bad in "--hit 1080,5" "--hit 5" "--no-labels --list-labels"; do
    # shellcheck disable=SC2086
    "$bin" render-map --data "$map" --out "$dir/x.png" $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    [ -e "$dir/x.png" ] && { echo "FAIL usage [$bad] wrote a PNG"; fail=1; }
done

exit $fail
