#!/bin/sh
# `tamor-navi map-view` offscreen over a generated tiny region: the
# built-in tour's shots and JSON lines show each gesture's effect on the
# map (zooms, moves, a turn, the tilt ignored), no frames in the background
# and frames again after it, the map view back in the map page after a pop
# and a push, and the day style's colours in the picture. Bad input is
# refused.
set -u
bin="$1"
dir=$(mktemp -d)
tour=
trap '[ -n "$tour" ] && kill "$tour" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The application installs its resources into the Documents folder: a
# copy for each run that starts it. The package is only read.
app=$(fixture appdata-tiny) || exit 1
pkg="$app/pkg"
cp -R "$app/docs" "$dir/docs"
cp -R "$app/docs" "$dir/docs2"
cp -R "$app/docs" "$dir/docs3"

# The tour's gestures and animations take their time on the clock: it runs
# in the background while the shorter checks below run. One pixel a point
# draws a quarter of the default's pixels, which keeps the drawing up with
# the clock on a busy machine; the default screen has a run of its own.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" map-view --docs "$dir/docs" --package "$pkg" --library "$dir/lib" \
    --headless --screen 320x480@1 --screenshot "$dir/shots" --dump >"$dir/out" 2>"$dir/err" &
tour=$!

# The map page on the default screen (320 x 480 points at scale 2), as
# the tour's first shot shows it: the picture is checked below.
printf 'tap-text 地图\nwait-idle\nshot idle\nquit\n' >"$dir/idle"
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" map-view --docs "$dir/docs3" --package "$pkg" --library "$dir/lib3" \
    --headless --script "$dir/idle" --screenshot "$dir/default" >"$dir/out3" 2>"$dir/err3"
check "default screen status" 0 $?

# A centre and level of its own: the map page shows the map there, the
# centre as the coordinate conversion gives it in map units.
printf 'tap-text 地图\nwait-idle\nshot here\nquit\n' >"$dir/here"
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" map-view --docs "$dir/docs2" --package "$pkg" --library "$dir/lib2" \
    --headless --script "$dir/here" --center 115.05,39.03 --level 12 >"$dir/out2" 2>"$dir/err2"
check "centre status" 0 $?
want=$("$bin" coord --from gcj02ll --to wz09mc 115.05,39.03)
got=$(sed -n 's/.*"step":"here","level":\([0-9.]*\),.*"x":\(-*[0-9]*\),"y":\(-*[0-9]*\),.*/\1 \2 \3/p' "$dir/out2")
# Map units are whole: the centre lies within one unit of the conversion.
echo "$got $want" | awk '{ dx = $2 - $4; dy = $3 - $5; exit !($1 == 12 && dx * dx <= 1 && dy * dy <= 1) }' ||
    { echo "FAIL centre: [$(cat "$dir/out2")] wants level 12 at $want"; fail=1; }

# Refusals: exit status and what stderr says.
refuse() {  # name status text args...
    name=$1 want=$2 text=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin" map-view "$@" >"$dir/o" 2>"$dir/e"
    check "$name status" "$want" $?
    has "$name message" "$dir/e" "$text"
}
refuse "no folders" 2 "--docs DIR and --package DIR are required"
refuse "bad level" 2 "--level" --docs "$dir/docs2" --package "$pkg" --level 21
refuse "bad centre" 2 "--center" --docs "$dir/docs2" --package "$pkg" --center 200,39
refuse "dump alone" 2 "--dump needs" --docs "$dir/docs2" --package "$pkg" --dump
refuse "both hosts" 2 "exclude" --docs "$dir/docs2" --package "$pkg" --headless --window
refuse "no data" 1 "no application data" --docs "$dir/none" --package "$pkg"
printf 'fly away\n' >"$dir/bad"
refuse "unknown verb" 2 "unknown command" --docs "$dir/docs2" --package "$pkg" --library "$dir/lib2" \
    --headless --script "$dir/bad"

for id in 101 103 203; do
    "$bin" style dump --file mapstyle.sty --id $id --level 15 "$pkg/cfg/h" 2>/dev/null
done >"$dir/style"

wait "$tour"
check status 0 $?
tour=
steps="idle tap double-tap two-finger-tap drag fling pinch twist tilt long-press background foreground pop push"
for n in $steps; do
    [ -s "$dir/shots/$n.png" ] || { echo "FAIL $n.png missing"; fail=1; }
    [ -s "$dir/shots/$n.json" ] || { echo "FAIL $n.json missing"; fail=1; }
done
# The map view lives in the map page's view; after the pop it is gone from
# the screen, after the push back in the new map page.
for n in idle push; do
    has "$n: the map page on top" "$dir/shots/$n.json" '"controllers":["QMapViewRootController","QMapViewPageController"]'
    has "$n: the map view on screen" "$dir/shots/$n.json" '"class":"QMapView"'
done
lacks "pop: the map view gone from the screen" "$dir/shots/pop.json" '"class":"QMapView"'
has "pop: back home" "$dir/shots/pop.json" '"controllers":["QMapViewRootController"]'
has "pop: the root page's button shown" "$dir/shots/pop.json" '"text":"地图"'

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/out" "$dir/default/idle.png" "$dir/style" $steps <<'PY' || fail=1
import json, re, sys
from png_rows import read_png

out, idle, style, steps = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
bad = []
lines = [json.loads(l) for l in open(out) if l.startswith("{")]
s = {l["step"]: l for l in lines}
if [l["step"] for l in lines] != steps:
    bad.append("steps %s" % [l["step"] for l in lines])
else:
    for l in lines:
        for k in ("level", "rotation", "overlook", "x", "y", "frames", "hooks"):
            if k not in l:
                bad.append("%s lacks %s" % (l["step"], k))
    expect = [
        ("the first view at level 15", s["idle"]["level"] == 15),
        ("a tap keeps the level", s["tap"]["level"] == s["idle"]["level"]),
        ("a double tap zooms in one level", s["double-tap"]["level"] == s["tap"]["level"] + 1),
        ("a two-finger tap zooms back out", s["two-finger-tap"]["level"] == s["tap"]["level"]),
        ("the drag moves the centre east", s["drag"]["x"] > s["two-finger-tap"]["x"]),
        ("the drag keeps the centre's y", s["drag"]["y"] == s["two-finger-tap"]["y"]),
        ("the fling moves the centre east", s["fling"]["x"] > s["drag"]["x"]),
        ("the fling goes further than the drag",
         s["fling"]["x"] - s["drag"]["x"] > s["drag"]["x"] - s["two-finger-tap"]["x"]),
        ("the pinch zooms in one level", s["pinch"]["level"] == s["fling"]["level"] + 1),
        ("the twist turns the map", s["twist"]["rotation"] != s["pinch"]["rotation"]),
        ("the tilt leaves the overlook", s["tilt"]["overlook"] == s["twist"]["overlook"]),
        ("no frames in the background", s["background"]["frames"] == 0),
        ("frames again in the foreground", s["foreground"]["frames"] > 0),
        ("frames after the push", s["push"]["frames"] > 0),
        ("the touches reach the delegate's hooks", "onTouchMapBegan" in s["tap"]["hooks"]),
        ("the drag's moves reach the delegate's hooks", "onTouchMapMoved" in s["drag"]["hooks"]),
    ]
    bad += [what for what, ok in expect if not ok]

# The day style's colours at level 15 on the default screen: its
# background, the land and water areas and a main road's fill.
text = open(style).read()
rgb = lambda t: bytes(int(v) for v in t.split(",")[:3])
areas = re.findall(r"area fill (\S+)", text)
want = {"background": rgb(re.search(r"background (\S+)", text).group(1)),
        "land": rgb(areas[0]), "water": rgb(areas[1]),
        "road fill": rgb(re.search(r"line fill (\S+)", text).group(1))}
w, h, ch, rows = read_png(idle)
if (w, h) != (640, 960):
    bad.append("idle.png is %dx%d" % (w, h))
seen = {}
for row in rows:
    for x in range(0, w * ch, ch):
        k = bytes(row[x:x + 3])
        seen[k] = seen.get(k, 0) + 1
for name, c in want.items():
    if seen.get(c, 0) < 50:
        bad.append("idle.png lacks the %s colour %s" % (name, tuple(c)))
if bad:
    print("FAIL map-view:", "; ".join(bad))
    sys.exit(1)
PY
[ "$fail" = 0 ] || { cat "$dir/out"; tail -20 "$dir/err"; }
exit $fail
