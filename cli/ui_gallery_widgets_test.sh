#!/bin/sh
# ui-gallery --set widgets offscreen: the built-in script's four shots show
# the three sections, the row 乙2 swiped away, the block half faded and then
# gone, in their dumps and in their pixels.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery --set widgets --headless --screenshot "$dir/s" --dump \
    >"$dir/out" 2>"$dir/err"
check "widgets status" 0 $?
for n in w1-sections w2-deleted w3-fading w4-faded; do
    has "$n.png listed" "$dir/out" "$n.png"
done
s="$dir/s"
has sections "$s/w1-sections.json" '"controllers":["GalleryWidgetsController"]'
for t in 甲 乙 丙 乙2 甲5; do has "section text $t" "$s/w1-sections.json" "\"text\":\"$t\""; done
has "rich text without markup" "$s/w1-sections.json" '"class":"RichTextLabel"'
has "rich text without markup" "$s/w1-sections.json" '"text":"左转进入人民路，"'
lacks "no markup in the dump" "$s/w1-sections.json" '<font'
lacks "乙2 deleted" "$s/w2-deleted.json" '"text":"乙2"'
has "乙3 stays" "$s/w2-deleted.json" '"text":"乙3"'
lacks "the confirmation gone" "$s/w2-deleted.json" '"text":"删除"'
has "half faded" "$s/w3-fading.json" '"tag":601,"hidden":false,"alpha":0.5,'
has "faded" "$s/w4-faded.json" '"tag":601,"hidden":false,"alpha":0,'

PYTHONDONTWRITEBYTECODE=1 python3 - "$s" "$(dirname "$0")" <<'PY' || fail=1
import json, sys
base, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from png_rows import read_png

bad = []


def find(v, pred):
    if pred(v):
        return v
    for s in v["subviews"]:
        f = find(s, pred)
        if f:
            return f
    return None


def view(step, pred):
    d = json.load(open("%s/%s.json" % (base, step)))
    for w in d["windows"]:
        f = find(w["view"], pred)
        if f:
            return f, d["screen"][2]
    bad.append("%s: view not found" % step)
    return None, 1


def colours(step, box, scale):
    """The pixels of a box of the upright screen (points)."""
    w, h, ch, rows = read_png("%s/%s.png" % (base, step))
    out = []
    x0, y0, bw, bh = [int(round(v * scale)) for v in box]
    for y in range(y0 + 2, y0 + bh - 2):
        for x in range(x0 + 2, x0 + bw - 2):
            out.append(tuple(rows[y][x * ch:x * ch + 3]))
    return out


def near(c, want, tol=10):
    return all(abs(a - b) <= tol for a, b in zip(c, want))


block = lambda v: v.get("tag") == 601
# The block: orange, then half way to the white page, then white.
for step, want in (("w1-sections", (240, 120, 0)), ("w3-fading", (248, 188, 128)), ("w4-faded", (255, 255, 255))):
    v, scale = view(step, block)
    if v:
        px = colours(step, v["screen"], scale)
        wrong = [c for c in px if not near(c, want)]
        if not px or wrong:
            bad.append("%s: block pixels %s, not %s" % (step, wrong[:1] or "none", want))
# The rich text: dark grey runs (#666666 and the bold #333333) on white.
v, scale = view("w1-sections", lambda v: v["class"] == "RichTextLabel")
if v:
    px = colours("w1-sections", v["screen"], scale)
    grey = sum(1 for c in px if near(c, (0x66, 0x66, 0x66), 12))
    dark = sum(1 for c in px if near(c, (0x33, 0x33, 0x33), 12))
    if grey < 20 or dark < 20:
        bad.append("rich text: %d #666666 and %d #333333 pixels" % (grey, dark))
# Where 乙2 was, 乙3 is now, and no red confirmation is left.
v, scale = view("w2-deleted", lambda v: v.get("text") == "乙3" and v["class"] == "Label")
if v and abs(v["screen"][1] - 400) > 20:
    bad.append("乙3 at y=%s, not where 乙2 was" % v["screen"][1])
w, h, ch, rows = read_png("%s/w2-deleted.png" % base)
red = sum(1 for y in range(0, h, 2) for x in range(0, w, 2) if near(tuple(rows[y][x * ch:x * ch + 3]), (230, 50, 40)))
if red:
    bad.append("w2-deleted: %d red pixels left" % red)
for b in bad:
    print("FAIL", b)
sys.exit(1 if bad else 0)
PY

env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery --set nothing >/dev/null 2>"$dir/err"
check "unknown set status" 2 $?
has "unknown set message" "$dir/err" '--set: "nothing" is not tour or widgets'
exit $fail
