#!/bin/sh
# `tamor-navi render-map` with overlays: markers, a solid and a textured
# line on one "pkg" layer and route nodes with their guide line on a
# "navinode" layer change the picture against the same view without them
# (the guide line in its green); --focus reports the focused marker; the
# hit test at a marker answers its text and type. Bad overlay options are
# refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# The tiny region as render-map writes it; the renders here only read it.
map=$(fixture mapfolders-tiny) || exit 1

view="--data $map --at 115.03,39.01 --level 17 --rotation 30 --width 400 --height 400"
# The view without overlays and with them, side by side: a view this small
# is drawn at the frame rate, mostly waiting.
# shellcheck disable=SC2086
"$bin" render-map $view --out "$dir/bare.png" >"$dir/bare" 2>"$dir/err0" &
bare=$!
# shellcheck disable=SC2086
"$bin" render-map $view --out "$dir/over.png" --marker 115.03,39.01,A --marker "115.0306,39.0106,B, the second" \
    --line "115.026,39.008;115.034,39.008" --textured-line "115.026,39.012;115.034,39.012" \
    --nodes "115.025,39.005;115.03,39.0135;115.035,39.015" --focus 1 --hit 200,200 >"$dir/run" 2>"$dir/err"
check run-status 0 $?
wait "$bare"
check bare-status 0 $?
check pkg "overlay pkg 4" "$(grep '^overlay pkg' "$dir/run")"
check navinode "overlay navinode 4" "$(grep '^overlay navinode' "$dir/run")"
check focus "focus 1 B, the second" "$(grep '^focus ' "$dir/run")"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/over.png" "$dir/bare.png" "$dir/run" <<'PY' || fail=1
import json, sys

from png_rows import read_png

w, h, ch, over = read_png(sys.argv[1])
_, _, _, bare = read_png(sys.argv[2])
bad = []
changed = green = 0
for y in range(h):
    for x in range(w):
        p, q = over[y][x * ch:x * ch + 3], bare[y][x * ch:x * ch + 3]
        if p != q:
            changed += 1
            # The guide line's green (77, 222, 120) where it is solid.
            if abs(p[0] - 77) < 30 and abs(p[1] - 222) < 30 and abs(p[2] - 120) < 30:
                green += 1
if changed < 500:
    bad.append("the overlays changed only %d pixels" % changed)
if green < 50:
    bad.append("only %d pixels in the guide line's green" % green)
# The marker at the view's centre answers the hit test.
hits = [l for l in open(sys.argv[3]) if l.startswith("hit ")]
if len(hits) != 1 or hits[0].split(" ", 2)[2].strip() == "none":
    bad.append("no hit answer: %r" % hits)
else:
    items = json.loads(hits[0].split(" ", 2)[2])["dataset"]
    if items[0].get("tx") != "A" or items[0].get("ty") != 1 or items[0].get("in") != 0:
        bad.append("hit: %r" % items)
if bad:
    print("FAIL render-map overlays:\n  " + "\n  ".join(bad))
    sys.exit(1)
PY
[ "$fail" = 0 ] || cat "$dir/run" "$dir/err"

for bad in "--marker 200,39" "--marker 115.03" "--line 115.03,39.01" "--textured-line 115.03,39.01;x,y" \
    "--nodes 115.03,39.01" "--nodes 115,39;115.1,39;115.2,39;115.3,39;115.4,39;115.5,39;115.6,39" "--focus 1" \
    "--marker 115.03,39.01 --focus x" "--marker 115.03,39.01 --focus -1"; do
    # shellcheck disable=SC2086
    "$bin" render-map $view --out "$dir/x.png" $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] says why" "$dir/err" "render-map"
    [ -e "$dir/x.png" ] && { echo "FAIL usage [$bad] wrote a PNG"; fail=1; }
done

exit $fail
