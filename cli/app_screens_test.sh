#!/bin/sh
# `tamor-navi app` on phones and tablets of several sizes, the tour's pages
# on each: no two controls the user can touch overlap, none lies off the
# screen, the pictures have the display's size with the pages magnified
# and centred; a display smaller than the pages' 320x480 points is refused.
# Each page of the home screen and of More is also pushed with the phone
# held sideways (or upright, for those More opens upright) and turned both
# ways: its parts span the screen's width each time.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
data=$(fixture appdata-tiny) || exit 1

# The tour's pages without its gestures.
cat >"$dir/script" <<'EOF'
shot 01-disclaimer
drag 300,240 20,240 200
wait 400
drag 300,240 20,240 200
wait 400
drag 300,240 20,240 200
wait 400
drag 300,240 20,240 200
wait-idle
tap-text 同意
wait-engine
wait-idle
shot 03-home
tap-text 查地图
wait-idle
# The map page's first-use guide goes with a tap.
tap 160,300
wait 500
wait-idle
shot 04-map
key Escape
wait-idle
tap-text 收藏夹
wait-idle
shot 07-favorites
key Escape
wait-idle
orient 3
wait-idle
shot 08-home-landscape
# Settings are reached from the home page's bar, also held sideways.
tap-view @set
wait-page QMoreViewController 5000
wait-idle
shot 09-more
quit
EOF

# The pages pushed held sideways and turned: upright, sideways the other
# way, sideways again (the pages More opens upright the other way round).
# Each shot is checked as the tour's are.
# The first launch's picture guide and disclaimer as the tour goes through.
sed -n '/^drag/,/^wait-engine/p' "$dir/script" >"$dir/landscape-script"
cat >>"$dir/landscape-script" <<'EOF'
wait-idle
orient 3
wait-idle
tap-text 我要去
wait-idle
# Its first-use guide goes with a tap.
tap 5,300
wait 500
wait-idle
shot l01-iwillgo
orient 1
wait-idle
shot l02-iwillgo-upright
orient 4
wait-idle
shot l03-iwillgo-left
tap-text 路线规划
wait-idle
tap 5,300
wait 500
wait-idle
shot l04-route
orient 1
wait-idle
shot l05-route-upright
orient 3
wait-idle
shot l06-route-sideways
key Escape
wait-idle
tap-text 搜索
wait-idle
shot l07-search
tap-view @city_picker_btn
wait-page QCityPickerViewController 5000
wait-idle
shot l08-cities
orient 1
wait-idle
shot l09-cities-upright
orient 3
wait-idle
key Escape
wait-idle
shot l10-search-back
orient 4
wait-idle
shot l11-search-left
key Escape
wait-idle
orient 3
wait-idle
tap-text 查地图
wait-idle
tap 5,300
wait 500
wait-idle
shot l12-map
orient 1
wait-idle
shot l13-map-upright
orient 4
wait-idle
shot l14-map-left
key Escape
wait-idle
tap-text 搜周边
wait-idle
shot l15-nearby
orient 1
wait-idle
shot l16-nearby-upright
orient 3
wait-idle
shot l17-nearby-sideways
key Escape
wait-idle
tap-text 收藏夹
wait-idle
shot l18-favorites
orient 1
wait-idle
shot l19-favorites-upright
orient 4
wait-idle
shot l20-favorites-left
key Escape
wait-idle
orient 3
wait-idle
tap-text 语音命令
wait-idle
shot l21-voice
orient 1
wait-idle
shot l22-voice-upright
orient 3
wait-idle
shot l23-voice-sideways
key Escape
wait-idle
tap-view @set
wait-page QMoreViewController 5000
wait-idle
tap-text 设置
wait-idle
shot l24-settings
orient 3
wait-idle
shot l25-settings-sideways
orient 4
wait-idle
shot l26-settings-left
orient 1
wait-idle
shot l27-settings-upright
key Escape
wait-idle
tap-text 数据管理
wait-idle
shot l28-data
orient 3
wait-idle
shot l29-data-sideways
tap-text 省市列表
wait-idle
shot l30-provinces-sideways
orient 1
wait-idle
shot l31-provinces-upright
key Escape
wait-idle
tap-text 关于
wait-idle
orient 3
wait-idle
shot l32-about-sideways
orient 1
wait-idle
key Escape
wait-idle
tap-text 意见反馈
wait-idle
orient 4
wait-idle
shot l33-feedback-left
orient 1
wait-idle
shot l34-feedback-upright
quit
EOF

tour() {  # name screen [script]
    # The region of seed 5 (a river runs by the phone), a copy of the shared
    # data set each: cli.app checks the application's own generation.
    copy_app_data appdata-tiny-5 "$dir/data-$1"
    env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN "$bin" app --data "$dir/data-$1" \
        --size tiny --seed 5 \
        --library "$dir/lib-$1" --headless --screen "$2" --script "${3:-$dir/script}" --screenshot "$dir/$1" --dump \
        >"$dir/$1.out" 2>"$dir/$1.err"
    echo $? >"$dir/$1.rc"
}

# Side by side: each mostly waits for the engine's start.
tour phone 320x480@2 &
tour tall 320x568@2 &
tour sideways 480x320@2 &
tour tablet 768x1024@1 &
tour landscape 320x480@2 "$dir/landscape-script" &
tour large 1080x1920@3
wait
for n in phone tall sideways tablet large landscape; do
    check "$n status" 0 "$(cat "$dir/$n.rc")"
    [ "$(cat "$dir/$n.rc")" = 0 ] || sanitizer_report "$dir/$n.err"
done

shots_python "$dir" <<'PY' || fail=1
import glob, json, os, struct, sys
from shots import read_png, with_ancestors
base = sys.argv[1]

bad = []
# name: display points (portrait), scale
displays = {"phone": (320, 480, 2), "tall": (320, 568, 2), "sideways": (320, 480, 2),
            "tablet": (768, 1024, 1), "large": (1080, 1920, 3), "landscape": (320, 480, 2)}
steps = ["01-disclaimer", "03-home", "04-map", "07-favorites", "08-home-landscape", "09-more"]
# The landscape tour's shots, as many as its script takes (34).
turned = sorted(os.path.basename(p)[:-5] for p in glob.glob("%s/landscape/l*.json" % base))
if len(turned) != 34:
    bad.append("landscape: %d shots, not 34" % len(turned))


def seen(v, chain):
    return all(not x["hidden"] and x["alpha"] > 0.01 for x in chain + [v])


def clip(r, c):
    x0, y0 = max(r[0], c[0]), max(r[1], c[1])
    x1, y1 = min(r[0] + r[2], c[0] + c[2]), min(r[1] + r[3], c[1] + c[3])
    return [x0, y0, max(0, x1 - x0), max(0, y1 - y0)]


def scroller(chain):
    for x in reversed(chain):
        if x["class"] in ("ScrollView", "TableView") or "offset" in x:
            return x
    return None


def laid_out(where, v, r, s, up_w, up_h):
    """A part of the page is laid out for the screen as it is."""
    if s is not None:
        r = clip(r, s["screen"])
    if r[2] <= 0.5 or r[3] <= 0.5:
        return  # scrolled out of sight
    what = "%s %s at %s" % (v["class"], v.get("text", v.get("image", "")), v["screen"])
    # Laid out for the upright phone and not stretched with the page: from
    # the left edge across the 320 points, short of a screen held sideways.
    if up_w > 320 and r[0] < 20 and 290 <= r[0] + r[2] <= 320.5 and r[2] > 100 and r[3] > 2:
        bad.append("%s: %s ends at 320 points of %d" % (where, what, up_w))
    # Laid out for a wider screen: a text runs past its edge.
    if s is None and v.get("text") and (r[0] < -0.5 or r[1] < -0.5 or r[0] + r[2] > up_w + 0.5
                                        or r[1] + r[3] > up_h + 0.5):
        bad.append("%s: %s is off the %sx%s screen" % (where, what, up_w, up_h))


for name, (pw, ph, scale) in displays.items():
    for step in turned if name == "landscape" else steps:
        path = "%s/%s/%s.json" % (base, name, step)
        if not os.path.exists(path):
            bad.append("%s: no %s" % (name, step))
            continue
        d = json.load(open(path))
        up_w, up_h = d["screen"][0], d["screen"][1]
        if d["orientation"] in (3, 4):
            up_w, up_h = up_h, up_w
        dw, dh = (pw, ph) if d["orientation"] in (1, 2) else (ph, pw)
        if d["display"][:2] != [dw, dh]:
            bad.append("%s %s: display %s, not %sx%s" % (name, step, d["display"], dw, dh))
        # Every page is laid out 320 points wide in portrait.
        if d["screen"][0] != 320 or d["screen"][1] < 480:
            bad.append("%s %s: laid out on %s" % (name, step, d["screen"][:2]))
        touch = []
        # The top window takes the touches: views of lower windows under an
        # alert do not count.
        top = max(w["level"] for w in d["windows"])
        for w in d["windows"]:
            if w["level"] < top and top >= 2000:
                continue
            for v, chain in with_ancestors(w["view"]):
                if not seen(v, chain):
                    continue
                r = v["screen"]
                if r[2] <= 0 or r[3] <= 0:
                    continue
                s = scroller(chain)
                laid_out("%s %s" % (name, step), v, r, s, up_w, up_h)
                if not v.get("touch"):
                    continue
                if s is not None:
                    r = clip(r, s["screen"])
                    if r[2] <= 0 or r[3] <= 0:
                        continue  # scrolled out of sight
                elif r[0] < -0.5 or r[1] < -0.5 or r[0] + r[2] > up_w + 0.5 or r[1] + r[3] > up_h + 0.5:
                    bad.append("%s %s: %s %s at %s is off the %sx%s screen" %
                               (name, step, v["class"], v.get("text", v.get("image", "")), v["screen"], up_w, up_h))
                touch.append((v, chain, r))
        if not touch:
            bad.append("%s %s: %d controls found" % (name, step, len(touch)))
        for i, (a, ca, ra) in enumerate(touch):
            for b, cb, rb in touch[i + 1:]:
                if any(x is b for x in ca) or any(x is a for x in cb):
                    continue  # one inside the other (a button in a cell)
                o = clip(ra, rb)
                if o[2] > 0.5 and o[3] > 0.5:
                    bad.append("%s %s: %s %s %s overlaps %s %s %s" %
                               (name, step, a["class"], a.get("text", a.get("image", "")), ra,
                                b["class"], b.get("text", b.get("image", "")), rb))

# The tablet's picture: the display's pixels, the 320x480 pages magnified by
# 1024 / 480 and centred, black bars of 42 pixels left and right.
w, h, ch, rows = read_png("%s/tablet/03-home.png" % base)
if (w, h) != (768, 1024):
    bad.append("tablet picture %dx%d" % (w, h))
else:
    def px(x, y):
        return tuple(rows[y][x * ch:x * ch + 3])
    for x in (5, 40, 727, 762):
        if px(x, 500) != (0, 0, 0):
            bad.append("tablet: no bar at x=%d: %s" % (x, px(x, 500)))
    for x in (46, 384, 721):
        if px(x, 500) == (0, 0, 0):
            bad.append("tablet: the page does not reach x=%d" % x)
# The map is magnified with the pages and its scale bar measures it as
# drawn: the river's width in pixels of each picture, over the bar's
# bracket in the same pixels, times the distance the bar names, is the
# river's width in metres, the same on every screen.
def metres(text):
    """The metres a distance text names ("200米", "5公里"); 0 for another."""
    n = "".join(ch for ch in text if ch.isdigit() or ch == ".")
    if not n:
        return 0
    return float(n) * (1000 if text.endswith("公里") else 1 if text.endswith("米") else 0)


def river_and_bar(name):
    w, h, ch, rows = read_png("%s/%s/04-map.png" % (base, name))
    d = json.load(open("%s/%s/04-map.json" % (base, name)))
    s = d["screen"][2]
    up_w, up_h = d["screen"][0], d["screen"][1]
    if d["orientation"] in (3, 4):
        up_w, up_h = up_h, up_w
    ox, oy = (w - up_w * s) / 2, (h - up_h * s) / 2
    x = int(w * 0.3)
    water = [y for y in range(h) if tuple(rows[y][x * ch:x * ch + 3]) == (166, 201, 240)]
    box = [v for win in d["windows"] for v, _ in with_ancestors(win["view"]) if v["class"] == "QNaviMapScaleView"]
    if not water or not box:
        return None
    b, named = box[0]["screen"], metres(box[0].get("text", ""))
    x0, x1 = int(b[0] * s + ox) - 2, int((b[0] + b[2]) * s + ox) + 2
    longest = 0
    for y in range(int(b[1] * s + oy), min(int((b[1] + b[3]) * s + oy), h)):
        run = 0
        for xx in range(max(x0, 0), min(x1, w)):
            run = run + 1 if max(rows[y][xx * ch:xx * ch + 3]) < 60 else 0
            longest = max(longest, run)
    river = max(water) - min(water) + 1
    return (river, longest, named, river / longest * named if longest else 0)


phone = river_and_bar("phone")
if not phone or not phone[3]:
    bad.append("phone: no river or no scale bar with its distance on the map: %s" % (phone,))
else:
    for name in ("tall", "tablet", "large"):
        other = river_and_bar(name)
        if not other or not other[3]:
            bad.append("%s: no river or no scale bar with its distance on the map: %s" % (name, other))
            continue
        if abs(other[3] / phone[3] - 1) > 0.06:
            bad.append("%s: river %d px to a scale bar of %d px naming %g m, %.0f m wide; on the phone %d px "
                       "to %d px naming %g m, %.0f m" % ((name, ) + other + phone))
# The large display's pictures have its pixels.
with open("%s/large/03-home.png" % base, "rb") as f:
    size = struct.unpack(">II", f.read(24)[16:24])
if size != (3240, 5760):
    bad.append("large picture %s" % (size,))
for b in bad:
    print("FAIL", b)
sys.exit(1 if bad else 0)
PY

# Displays the pages do not fit are refused with the reason.
for screen in 240x320@2 320x400@2 400x300@2 5000x5000@1 320x480@5; do
    "$bin" app --data "$data" --headless --screen "$screen" >"$dir/bad.out" 2>"$dir/bad.err"
    check "refused $screen" 2 $?
done
"$bin" app --data "$data" --headless --screen 240x320@2 >/dev/null 2>"$dir/bad.err"
has "the small screen's reason" "$dir/bad.err" "smaller than the 320x480 points"
for cmd in "map-view --docs $data --package $data" ui-gallery; do
    # shellcheck disable=SC2086
    "$bin" $cmd --headless --screen 240x320@2 >/dev/null 2>"$dir/bad.err"
    check "$cmd refuses it too" 2 $?
    has "$cmd: the reason" "$dir/bad.err" "smaller than the 320x480 points"
done
exit $fail
