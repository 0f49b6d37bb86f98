#!/bin/sh
# `tamor-navi render-map` with a compass and a popup on a turned map: the
# popup's bubble stands 10 pixels above its place (the view's centre here),
# a hit on the compass answers "ty" 19, and two hits on the popup answer
# "ty" 23 with its text, the second one firing it: message 512 (area 0)
# follows the second hit and only it. Bad overlay options are refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# The tiny region as render-map writes it; the render here only reads it.
map=$(fixture mapfolders-tiny) || exit 1

# The bubble spans x 80..240 and y 62..110 on a 320 x 240 window. A view
# this small is drawn at the frame rate, mostly waiting, so the refusals
# below are checked meanwhile.
"$bin" render-map --data "$map" --at 115.03,39.01 --level 17 --rotation 30 --width 320 --height 240 \
    --compass 40,40 --popup "115.03,39.01,新华路" --hit 40,40 --hit 160,86 --hit 160,86 \
    --out "$dir/o.png" >"$dir/run" 2>"$dir/run.err" &
view=$!

for bad in "--compass 5" "--compass 10,y" "--compass -1,10" "--popup 115.03,39.01" "--popup 115.03,39.01," \
    "--popup x,39.01,A" "--popup 115.03,99,A"; do
    # shellcheck disable=SC2086
    "$bin" render-map --data "$dir/x" --out "$dir/x.png" --width 320 --height 240 $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] says why" "$dir/err" "render-map"
    [ -e "$dir/x.png" ] && { echo "FAIL usage [$bad] wrote a PNG"; fail=1; }
done

wait "$view"
check run-status 0 $?
grep -E '^(hit|message) ' "$dir/run" >"$dir/hits"
check overlays "overlay compass 1
overlay popup 1" "$(grep '^overlay ' "$dir/run")"

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/o.png" "$dir/hits" <<'PY' || fail=1
import json, sys

from png_rows import read_png

w, h, ch, rows = read_png(sys.argv[1])
bad = []
def px(x, y):
    return tuple(rows[y][x * ch:x * ch + 3])
def near(c, want, d=12):
    return all(abs(a - b) <= d for a, b in zip(c, want))
# The bubble: its dark rim at the left edge, its white body inside.
if not near(px(81, 86), (64, 77, 102)):
    bad.append("rim %s" % (px(81, 86),))
for x, y in ((86, 66), (234, 106), (160, 66)):
    if not near(px(x, y), (255, 255, 255)):
        bad.append("body at %d,%d %s" % (x, y, px(x, y)))
if near(px(160, 116), (255, 255, 255), 3) and near(px(160, 56), (255, 255, 255), 3):
    bad.append("the bubble is taller than it should be")

lines = [l.rstrip("\n") for l in open(sys.argv[2])]
want = ["hit 40,40", "hit 160,86", "hit 160,86", "message 512 0 0"]
got = [" ".join(l.split(" ")[:2]) if l.startswith("hit") else l for l in lines]
if got != want:
    bad.append("lines %r" % lines)
else:
    answers = [json.loads(l.split(" ", 2)[2])["dataset"][0] for l in lines[:3]]
    if (answers[0]["ty"], answers[0]["tx"], answers[0]["dis"]) != (19, "Compass", 0):
        bad.append("compass hit %r" % answers[0])
    for a in answers[1:]:
        if (a["ty"], a["tx"], a["in"], a["dis"]) != (23, "新华路", 0, 0):
            bad.append("popup hit %r" % a)
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

[ $fail -eq 0 ] && echo "render-map popup: ok"
exit $fail
