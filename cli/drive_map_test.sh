#!/bin/sh
# `tamor-navi drive-map` on a generated region: eight frames of a car
# driving a planned route, in which the route ahead of the car shrinks, the
# car marker and the location icon move with the car; with --shape passed
# the driven part turns to the passed style's colour, growing frame by
# frame; the pieces shape (through a via point) draws its pieces. Bad
# input is refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

trip="--data $dir/map --size tiny --seed 7 --from 115.001,39.001 --to 115.09,39.03 --width 480 --height 480"
# The first run writes the region into the map folder; the other two only
# read it and run side by side (their frames wait on the map's drawing as
# much as they compute).
# shellcheck disable=SC2086
"$bin" drive-map $trip --via 115.05,39.035 --shape pieces --frames 2 --follow --level 15 --out-dir "$dir/pieces" \
    >"$dir/pieces.out" 2>"$dir/pieces.err"
check pieces-status 0 $?
# shellcheck disable=SC2086
"$bin" drive-map $trip --frames 8 --out-dir "$dir/plain" >"$dir/plain.out" 2>"$dir/plain.err" &
plain=$!
# shellcheck disable=SC2086
"$bin" drive-map $trip --shape passed --frames 4 --out-dir "$dir/passed" >"$dir/passed.out" 2>"$dir/passed.err"
check passed-status 0 $?
wait $plain
check plain-status 0 $?
check plain-frames 8 "$(ls "$dir/plain" | grep -c '^frame-00[1-8]\.png$')"
check passed-frames 4 "$(ls "$dir/passed" | grep -c '^frame-00[1-4]\.png$')"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir" <<'PY' || fail=1
import os, re, sys

from png_rows import read_png

d = sys.argv[1]
bad = []


def frames(out):
    """Per frame: the car's index and position, the route layer's keys and
    the places of the location icon and the car marker."""
    f = {}
    for line in open(os.path.join(d, out)):
        m = re.match(r"frame (\d+) (.*)", line)
        if m:
            f.setdefault(int(m.group(1)), []).append(m.group(2).strip())
    return f


def field(lines, prefix):
    for l in lines:
        if l.startswith(prefix):
            return l[len(prefix):].strip()
    return None


# Each frame is decoded once: the pure-Python decoder is the slow part.
decoded = {}


def pixels(png):
    if png not in decoded:
        decoded[png] = read_png(png)
    return decoded[png]


def count(png, colour, tol):
    """The pixels within tol of colour in each of red, green and blue: per
    row and channel a 0/1 mask (bytes.translate), the masks ANDed as
    integers and their bits counted."""
    w, h, ch, rows = pixels(png)
    tables = [bytes(1 if abs(v - c) <= tol else 0 for v in range(256)) for c in colour]
    n = 0
    for row in rows:
        hit = -1
        for i, table in enumerate(tables):
            hit &= int.from_bytes(row[i:w * ch:ch].translate(table), "big")
        n += bin(hit).count("1")
    return n


plain = frames("plain.out")
if sorted(plain) != list(range(1, 9)):
    bad.append("plain: frames %r" % sorted(plain))
else:
    cars = [field(plain[n], "car ") for n in range(1, 9)]
    index = [int(c.split()[0]) for c in cars]
    if index != sorted(index) or index[0] != 0 or index[-1] <= index[0]:
        bad.append("plain: the car's index does not run along the route: %r" % index)
    for what in ("location ", "car marker "):
        places = [field(plain[n], what) for n in range(1, 9)]
        spots = [p.split()[0] for p in places if p and p != "none"]
        if len(spots) != 8 or len(set(spots)) < 7:
            bad.append("plain: the %sdid not move with the car: %r" % (what, places))
    # The car's place as printed is where the location layer drew it.
    for n in range(1, 9):
        car = field(plain[n], "car ").split()[1]
        x, y = (int(float(v)) for v in car.split(","))
        loc = field(plain[n], "location ").split()[0]
        if loc != "%d,%d" % (x, y):
            bad.append("plain frame %d: car at %s, location drawn at %s" % (n, car, loc))
    # Every frame differs from the one before (the car moved).
    for n in range(2, 9):
        a = pixels(os.path.join(d, "plain", "frame-%03d.png" % (n - 1)))[3]
        b = pixels(os.path.join(d, "plain", "frame-%03d.png" % n))[3]
        if a == b:
            bad.append("plain: frame %d is frame %d" % (n, n - 1))

# The route ahead of the car in style 80's colour (42, 127, 255) shrinks
# frame by frame (the driven part is not drawn in the plain shape); the
# accuracy circle's border (40, 120, 255) stays out of the tolerance.
ROUTE, PASSED = (42, 127, 255), (120, 110, 170)
if len(plain) == 8:
    ahead = [count(os.path.join(d, "plain", "frame-%03d.png" % n), ROUTE, 3) for n in range(1, 9)]
    if ahead[0] < 200 or any(b > a + 20 for a, b in zip(ahead, ahead[1:])) or ahead[-1] * 3 > ahead[0]:
        bad.append("plain: the route ahead does not shrink: %r" % ahead)
    for n in range(1, 9):
        route = field(plain[n], "route ")
        m = re.match(r"keys (\d+) vertices (\d+) drawn (\d+) first (\d+)$", route or "")
        if not m or int(m.group(2)) < 4 or int(m.group(3)) < 1:
            bad.append("plain frame %d: route layer %r" % (n, route))

# With the passed shape the driven part turns to style 105's colour, more
# of it each frame, and the route ahead still shrinks.
passed = frames("passed.out")
if sorted(passed) != [1, 2, 3, 4]:
    bad.append("passed: frames %r" % sorted(passed))
else:
    driven = [count(os.path.join(d, "passed", "frame-%03d.png" % n), PASSED, 3) for n in range(1, 5)]
    ahead = [count(os.path.join(d, "passed", "frame-%03d.png" % n), ROUTE, 3) for n in range(1, 5)]
    if driven[0] > 20 or any(b + 20 < a for a, b in zip(driven, driven[1:])) or driven[-1] < 200:
        bad.append("passed: the driven part does not grow: %r" % driven)
    if ahead[-1] * 3 > ahead[0]:
        bad.append("passed: the route ahead does not shrink: %r" % ahead)

# The pieces shape: every piece twice and the two car pieces; the first key
# drawn moves on with the car's piece.
pieces = frames("pieces.out")
m = re.search(r"route \d+ points, (\d+) pieces", open(os.path.join(d, "pieces.out")).read())
if sorted(pieces) != [1, 2] or not m:
    bad.append("pieces: frames %r" % sorted(pieces))
else:
    n = int(m.group(1))
    keys = [re.match(r"keys (\d+) .* first (\d+)$", field(pieces[f], "route ") or "") for f in (1, 2)]
    if not all(keys) or any(int(k.group(1)) != 2 * n + 2 for k in keys):
        bad.append("pieces: route keys %r for %d pieces" % ([field(pieces[f], "route ") for f in (1, 2)], n))
    elif int(keys[0].group(2)) != 1 or int(keys[1].group(2)) != n:
        bad.append("pieces: first keys %s, %s (the car's piece + 1)" % (keys[0].group(2), keys[1].group(2)))

if bad:
    print("FAIL drive-map:\n  " + "\n  ".join(bad))
    sys.exit(1)
PY
[ "$fail" = 0 ] || cat "$dir/plain.out" "$dir/passed.out" "$dir/pieces.out" "$dir/plain.err"

# Bad input: a usage error (2) that names the command, and no frame.
for bad in "" "--data" "--data $dir/map --from 115.001,39.001" "--data $dir/map --to 115.09,39.03" \
    "--data $dir/map --from 200,39 --to 115.09,39.03 --out-dir $dir/x" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x --shape wavy" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x --frames 0" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x --level 17" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x --follow --level 25" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x --width 8" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x --size huge" \
    "--data $dir/map --from 115.001,39.001 --to 115.09,39.03 --out-dir $dir/x extra"; do
    # shellcheck disable=SC2086
    "$bin" drive-map $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] names the command" "$dir/err" "drive-map"
    [ -e "$dir/x" ] && { echo "FAIL usage [$bad] made the frames' folder"; fail=1; }
done
# A trip outside the region: no route, exit 1 with the reason, no frame.
"$bin" drive-map --data "$dir/map" --size tiny --seed 7 --from 115.001,39.001 --to 116.5,40.5 --out-dir "$dir/far" \
    >"$dir/out" 2>"$dir/err"
check far-status 1 $?
has "far: the reason" "$dir/err" "no route"
[ -e "$dir/far/frame-001.png" ] && { echo "FAIL far: wrote a frame"; fail=1; }
# Another region asked of the folder (here the default, tiny seed 1): its
# route data would not lie on the roads of the seed-7 map. Refused with what
# the folder holds, no frame, and the route data stay the map's region's.
"$bin" drive-map --data "$dir/map" --from 115.001,39.001 --to 115.09,39.03 --out-dir "$dir/other" \
    >"$dir/out" 2>"$dir/err"
check other-region-status 1 $?
has "other region: what the folder holds" "$dir/err" "holds the map of the tiny region (seed 7)"
[ -e "$dir/other/frame-001.png" ] && { echo "FAIL other region: wrote a frame"; fail=1; }
has "other region: the route data kept" "$dir/map/navi/datagen.stamp" "region tiny seed 7 "

exit $fail
