#!/bin/sh
# `tamor-navi nl-map` on the data set of `appdata gen`: the camera with its
# clamps and level messages, conversions checked against `coord`, a pick
# on a POI label, styles, layers, the density folders, the saved frame
# showing the style's background, and the refusals.
set -u
bin="$1"
# Under the sanitizer build, LeakSanitizer's exit scan reads the GL driver's
# dynamic thread-local blocks and can crash on them; those blocks hold
# nothing of ours, so they are not tracked.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
export ASAN_OPTIONS
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# nl-map writes its temporary stores into the Documents folder: each run
# below that starts the map has a copy of its own (two run at once).
copy_fixture appdata-tiny "$dir/a"
copy_fixture appdata-tiny "$dir/b"
nlmap() {  # COPY OPTION...: nl-map on that copy of the data set
    _copy=$1
    shift
    "$bin" nl-map --docs "$dir/$_copy/docs" --package "$dir/$_copy/pkg" "$@"
}
"$bin" coord --from gcj02ll --to wz09mc 115.03 39.01 >"$dir/centre" 2>/dev/null || { echo "FAIL coord"; exit 1; }
"$bin" coord --from gcj02ll --to wz09mc 115.0 39.0 >"$dir/lb" 2>/dev/null || { echo "FAIL coord"; exit 1; }
"$bin" coord --from gcj02ll --to wz09mc 115.06 39.05 >"$dir/rt" 2>/dev/null || { echo "FAIL coord"; exit 1; }
"$bin" style dump --file mapstyle.sty "$dir/a/pkg/cfg/h" >"$dir/style" 2>/dev/null || { echo "FAIL style dump"; exit 1; }

# The four POI labels nearest the view's top left at level 16 (anchors as
# the labels of this view are placed), each picked and converted.
picks="pick 104,202,20; s2g 104,202; pick 121,324,20; s2g 121,324; pick 92,407,20; s2g 92,407; pick 148,152,20; s2g 148,152"
# The commands in two runs side by side, since the command mostly waits for
# drawing to settle: the camera, conversions and picks in one; turns,
# styles, layers, the level limits and the fit in the other, which starts
# from the same level 16 view. Their lines, the second run's first two left
# out, read as one run of every command.
camera="level 16; center 115.03,39.01; zoomin; zoomout; s2g 160,240; g2s 115.03,39.01; $picks"
turns="level 16; center 115.03,39.01; rotate 1 30; setrot 1 -30; rotate 2 -60; setrot 2 0; style 3; style 5;
layer 14 1; layer 12 1; level 25; zoomin; level 0; bound 115.0,39.05,115.06,39.0"
# The density folders, after the camera run on its copy: below 180 dpi the
# l/ ones, from 180 the h/ ones.
(
    nlmap a --width 320 --height 480 --location 115.03,39.01 --do "$camera" >"$dir/camera.out" 2>"$dir/camera.err"
    echo $? >"$dir/camera.rc"
    for dpi in 179 180; do
        # The folders read are traced at the debug level.
        TAMOR_LOG_LEVEL=debug nlmap a --width 64 --height 64 --dpi "$dpi" --log --do "level 16" >"$dir/d$dpi.out" 2>"$dir/d$dpi.err"
        echo $? >"$dir/d$dpi.rc"
    done
) &
lane=$!
nlmap b --width 320 --height 480 --location 115.03,39.01 --do "$turns" --out "$dir/view.png" >"$dir/turns.out" 2>"$dir/turns.err"
rc=$?
[ $rc = 0 ] || { echo "FAIL nl-map (turns) exit $rc"; cat "$dir/turns.err"; fail=1; }
wait "$lane"
rc=$(cat "$dir/camera.rc")
[ "$rc" = 0 ] || { echo "FAIL nl-map (camera) exit $rc"; cat "$dir/camera.err"; fail=1; }
{ cat "$dir/camera.out"; tail -n +3 "$dir/turns.out"; } >"$dir/out"
cat "$dir/camera.err" "$dir/turns.err" >"$dir/err"
# Every command's view settles, the lowest level (where "level 0" clamps)
# included. The first view is only waited for a while (it may never rest
# on some data), so a busy machine may go on before it settles.
if grep -v "the first view is still drawing" "$dir/err" | grep -q "still drawing"; then
    echo "FAIL a view kept drawing:"
    grep "still drawing" "$dir/err"
    fail=1
fi

PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir" <<'PY' || fail=1
import json, re, sys
from png_rows import read_png
d = sys.argv[1]
bad = []
def expect(name, ok, detail=""):
    if not ok:
        bad.append("%s %s" % (name, detail))
lines = [json.loads(l) for l in open(d + "/out")]
by = {}
for l in lines:
    by.setdefault(l["cmd"], []).append(l)
first = lambda c: by[c][0]
level_msg = [[4097, 0, 0]]
cx, cy = [int(float(v)) for v in open(d + "/centre").read().split()]
lb = [int(float(v)) for v in open(d + "/lb").read().split()]
rt = [int(float(v)) for v in open(d + "/rt").read().split()]

expect("lines", len(lines) == 26, len(lines))
expect("keys", all(set(l) >= {"cmd", "result", "level", "rotation", "overlook", "x", "y", "style", "msgs"}
                   for l in lines))
l = first("level 16"); expect("level", l["result"] == 0 and l["level"] == 16 and l["msgs"] == level_msg, l)
l = first("center 115.03,39.01"); expect("center", (l["x"], l["y"]) == (cx, cy) and l["msgs"] == [], l)
l = first("zoomin"); expect("zoomin", l["level"] == 17 and l["msgs"] == level_msg, l)
l = first("zoomout"); expect("zoomout", l["level"] == 16 and l["msgs"] == level_msg, l)
l = first("s2g 160,240")
expect("s2g centre", l["result"] == 0 and abs(l["point"][0] - 115.03) < 1e-4 and abs(l["point"][1] - 39.01) < 1e-4, l)
l = first("g2s 115.03,39.01")
expect("g2s centre", l["result"] == 0 and abs(l["point"][0] - 160) <= 1 and abs(l["point"][1] - 240) <= 1, l)
# A label found lies within the pick radius (20 pixels, 80 map units at
# level 16, under 0.001 degree) of the point picked.
found = 0
for p in ("104,202", "121,324", "92,407", "148,152"):
    k, s = first("pick %s,20" % p), first("s2g " + p)
    if k["result"] != 0:
        continue
    found += 1
    it = k["item"]
    expect("pick " + p, it["type"] == 12 and it["text"] != "" and it["uid"] != "" and
           abs(it["x"] - s["point"][0]) < 1e-3 and abs(it["y"] - s["point"][1]) < 1e-3, (k, s))
expect("picks", found > 0, "no label found")
expect("rotate", first("rotate 1 30")["rotation"] == 330)
expect("setrot", first("setrot 1 -30")["rotation"] == 330)
expect("overlook", first("rotate 2 -60")["overlook"] == -45 and first("setrot 2 0")["overlook"] == 0)
expect("style night", first("style 3")["style"] == 3 and first("style 3")["result"] == 0)
expect("style other", first("style 5")["style"] == 1)
expect("layers", first("layer 14 1")["result"] == 0 and first("layer 12 1")["result"] == 0)
l = first("level 25"); expect("level 25", l["level"] == 19 and l["msgs"] == level_msg, l)
l = by["zoomin"][1]; expect("zoomin at 19", l["result"] == 1 and l["level"] == 19 and l["msgs"] == [], l)
l = first("level 0"); expect("level 0", l["result"] == -1 and l["level"] == 19 and l["msgs"] == [], l)
l = first("bound 115.0,39.05,115.06,39.0")
expect("bound", l["result"] == 0 and l["msgs"] == level_msg and 3 <= l["level"] < 19 and
       abs(l["x"] - (lb[0] + rt[0]) // 2) <= 1 and abs(l["y"] - (lb[1] + rt[1]) // 2) <= 1, (l, lb, rt))
expect("no other messages", all(m[0] == 4097 for l in lines for m in l["msgs"]))

# The saved frame: the view's size, and the day style's background over a
# good part of it (the fitted view shows the land around the city).
w, h, ch, rows = read_png(d + "/view.png")
bg = bytes(int(v) for v in re.search(r"background (\S+)", open(d + "/style").read()).group(1).split(",")[:3])
n = sum(1 for row in rows for x in range(0, w * ch, ch) if bytes(row[x:x + 3]) == bg)
expect("png", (w, h) == (320, 480) and n > w * h // 20, (w, h, n, bg))
if bad:
    print("FAIL nl-map:", "; ".join(bad))
    sys.exit(1)
PY
[ "$fail" = 0 ] || { cat "$dir/out" "$dir/err"; }

for case in 179:l 180:h; do
    dpi=${case%:*}
    want=${case#*:}
    check "dpi $dpi status" 0 "$(cat "$dir/d$dpi.rc")"
    has_line "dpi $dpi reads vmp/$want/" "$dir/d$dpi.err" "strVMPDataRoot:$dir/a/docs/vmp/$want/"
    has_line "dpi $dpi reads cfg/$want/" "$dir/d$dpi.err" "strCFGDataRoot:$dir/a/pkg/cfg/$want/"
done

# Refusals: usage errors before anything runs, and folders without data.
docs="--docs $dir/a/docs"
pkg="--package $dir/a/pkg"
for args in "$pkg --do zoomin" "$docs --do zoomin" "$docs $pkg" "$docs $pkg --do fly" "$docs $pkg --do level" \
    "$docs $pkg --do layer_3_2" "$docs $pkg --do pick_1,2" "$docs $pkg --do ;" "$docs $pkg --width 5 --do zoomin" \
    "$docs $pkg --dpi 10 --do zoomin" "$docs $pkg --location 200,0 --do zoomin" "$docs $pkg --do zoomin extra"; do
    # shellcheck disable=SC2086
    set -- $args
    cmd=""
    for a in "$@"; do cmd="$cmd '$(printf %s "$a" | tr _ ' ')'"; done
    eval "\"\$bin\" nl-map $cmd" >"$dir/r.out" 2>"$dir/r.err"
    rc=$?
    if [ $rc != 2 ] || ! grep -q "nl-map" "$dir/r.err" || [ -s "$dir/r.out" ]; then
        echo "FAIL refused $args: exit $rc"
        cat "$dir/r.out" "$dir/r.err"
        fail=1
    fi
done
"$bin" nl-map --docs "$dir/nothing" --package "$dir/a/pkg" --do zoomin >"$dir/r.out" 2>"$dir/r.err"
rc=$?
[ $rc = 1 ] && grep -q "appdata gen" "$dir/r.err" || { echo "FAIL no data: exit $rc"; cat "$dir/r.err"; fail=1; }

exit $fail
