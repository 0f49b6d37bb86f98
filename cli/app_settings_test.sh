#!/bin/sh
# `tamor-navi app` running scripts/app/settings.txt on the tiny region of
# seed 5 against `tamor-navi info-service`, headless and (with a virtual
# display) in a window: the first launch's guide over the disclaimer, the
# More page, the settings page and its pickers, the About page's version
# check and terms, the feedback sent (and what the service received), and
# the city picker's choice on the search page, and a place of each city
# found once the city is chosen.
set -u
bin="$1"
dir=$(mktemp -d)
service=
trap '[ -n "$service" ] && kill "$service" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/settings.txt"
# As on a machine whose only network is loopback (the README's example runs
# there too): the application starts without a network, and the script
# says which it has.
export TAMOR_NETWORK=none

run() {  # name, then the mode options
    name=$1
    shift
    "$bin" info-service --port 0 --version 99.0 >"$dir/$name.service" 2>"$dir/$name.service.err" &
    service=$!
    wait_line port "$dir/$name.service" 's|^info service on http://127.0.0.1:\([0-9]*\)$|\1|p' "$service" ||
        { echo "FAIL $name: the information service did not start"; fail=1; return; }
    # A Library folder of its own: the first launch, disclaimer and guide.
    run_app --first-launch "$name" --info-service "127.0.0.1:$port" "$@"
    kill "$service"
    wait "$service" 2>/dev/null
    service=
}

# Each step: the page on top, the texts on screen, and what the pictures
# show where it matters; then what the service received.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" "$dir/$1.service" <<'PY' || fail=1
import json, re, sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
service = sys.argv[3]
check, images, pixel = shots.check, shots.images, shots.pixel

def views(step, onscreen=True):
    """The views shown, each with its alert message in place of its text."""
    return [v._replace(text=v.message or v.text) for v in shots.views(step, onscreen)]

def texts(step, onscreen=True):
    return [v.text for v in views(step, onscreen) if v.text]

want_top = {"01-guide": "QDeclarationViewController", "02-disclaimer": "QDeclarationViewController",
            "03-more": "QMoreViewController", "04-settings": "QSettingViewController",
            "05-mode": "QRoutePlanModePickerController", "06-changed": "QSettingViewController",
            "07-about": "QAboutViewController", "08-update": "QAboutViewController",
            "09-terms": "QServiceItemsViewController", "10-form": "QSuggestionViewController",
            "10-sent": "QSuggestionViewController",
            "11-cities": "QCityPickerViewController", "12-open": "QCityPickerViewController",
            "13-chosen": "QSearchContainerViewController"}
if not shots.check_tops(want_top):
    sys.exit(1)

# 01: the guide's first picture covers the disclaimer: its blue field where
# the page is light grey once the guide is gone.
check("guide01" in images("01-guide"), f"01: no guide picture in {images('01-guide')}")
g, p = pixel("01-guide", 100, 300), pixel("02-disclaimer", 100, 300)
check(g[2] > 150 and g[0] < 120, f"01: the guide's field is not blue: {g}")
check(min(p) > 200, f"02: the page under the guide is not light: {p}")
# 02: the four paragraphs, the box (its tick green) and 同意 on the dark bar.
t2 = texts("02-disclaimer")
for t in ["免责声明", "下次不再提示", "同意"]:
    check(t in t2, f"02: \"{t}\" not shown")
check(sum(1 for t in t2 if re.match(r"[1-4]\. ", t)) == 4, f"02: not four paragraphs: {t2}")
def box_of(step, image):
    return next((v.box for v in views(step) if v.image == image), None)

tb = box_of("02-disclaimer", "btn_declaration_yes_select")
tick = pixel("02-disclaimer", tb[0] + 3, tb[1] + 4) if tb else (0, 0, 0)
bar = pixel("02-disclaimer", 250, 470)
check(tick[1] > 150 and tick[0] < 130, f"02: the box is not ticked: {tick}")
check(max(bar) < 110, f"02: the bottom bar is not dark: {bar}")
# 03: the six rows of More, each with its icon.
t3 = texts("03-more")
for t in ["检查数据更新", "自动更新数据", "(仅WIFI)", "数据管理", "设置", "关于", "意见反馈"]:
    check(t in t3, f"03: \"{t}\" not shown")
for i in ["more_icon_detect", "more_icon_update", "more_icon_data", "more_icon_setting", "more_icon_about",
          "more_icon_suggest"]:
    check(i in images("03-more"), f"03: no icon {i}")
ab = box_of("03-more", "more_icon_about")
icon = pixel("03-more", ab[0] + 4, ab[1] + ab[3] / 2) if ab else (0, 0, 0)
check(icon[2] > 150 and icon[0] < 120, f"03: the About row's icon is not blue: {icon}")
# 04: the nine settings rows and their values.
t4 = texts("04-settings", onscreen=False)
for t in ["免责声明", "屏幕保持唤醒", "历史/实时路况切换", "日夜模式切换", "算路方式选择", "开启超速提示",
          "开启直行提示", "家庭地址", "公司地址", "历史路况", "自动", "离线优先", "未设置"]:
    check(t in t4, f"04: \"{t}\" not shown")
# 05, 06: the mode picker's two rows; the new values on the settings page.
for t in ["离线优先", "在线优先"]:
    check(t in texts("05-mode"), f"05: \"{t}\" not shown")
for t in ["黑夜模式", "在线优先"]:
    check(t in texts("06-changed"), f"06: \"{t}\" not shown")
# 07, 08: the name with the version; the store's newer version.
check(any(re.fullmatch(r"曜途导航v\d+(\.\d+)*版", t) for t in texts("07-about")), "07: no name and version")
check("icon_app" in images("07-about"), "07: no application icon")
check("发现新版本，是否更新?" in texts("08-update"), f"08: no new version in {texts('08-update')}")
# 09: the package's terms in the web view.
t9 = " ".join(texts("09-terms"))
check("曜途导航服务条款" in t9 and "曜途导航官网" in t9, f"09: no terms text: {t9}")
# 10: the form's two fields, each drawn over its frame: the frame's border
# line shows along the top and the bottom edge of each.
frames = [v.box for v in views("10-form") if v.image.startswith("frame_enter")]
check(len(frames) == 2, f"10: not two field frames: {frames}")
for x, y, w, h in frames:
    for edge in (y + 0.25, y + h - 0.25):
        p = pixel("10-form", x + w / 2, edge)
        check(max(p) < 230, f"10: no border line at y {edge} of the field frame at {(x, y, w, h)}: {p}")
# 10: the report accepted.
check("提交成功，感谢您的反馈" in texts("10-sent"), f"10: not sent: {texts('10-sent')}")
# 11-13: provinces with downloaded data; one opened; its choice on the search page.
t11 = texts("11-cities")
check("选择省市" in t11 and "(已下载)" in t11, f"11: {t11}")
opened = [v.text for v in views("12-open") if v.text and "QCityCell" in v.chain]
check(opened, "12: no city rows under the opened province")
heads = [v.text for v in views("12-open") if v.text and v.chain[-1:] == ["Button"] and v.text != "(已下载)"]
city = [v.text for v in views("13-chosen") if v.cls == "Button" and v.text]
check(heads and city and city[0] == heads[0], f"13: the city button shows {city}, not {heads[:1]}")
# 14-19: each city chosen, a place of it found by name (the generated
# region's places, one per city).
for step, town, place in [("14-平泰市", "平泰市", "驿家西玉店"), ("15-桥泰市", "桥泰市", "驿家新华路店"),
                          ("16-玉城市", "玉城市", "汇佳解放路店"), ("17-西泰市", "西泰市", "康泰泰玉店"),
                          ("18-长山市", "长山市", "汇佳东风路店"), ("19-宁源市", "宁源市", "红炉西清店")]:
    top = shots.tops.get(step, ["no shot"])[-1]
    check(top == "QPOIPickerViewController", f"{step}: {top} on top, not the results")
    t = texts(step, onscreen=False) if step in shots.tops else []
    check(place in t and any(x.startswith(town) for x in t), f"{step}: {place} of {town} not listed in {t}")

# What the service received: the lookup, and one report of category 6 with
# the description, a token and no contact.
lines = [json.loads(l) for l in open(service, encoding="utf-8") if l.startswith("{")]
check(any(l["path"] == "/lookup" for l in lines), f"no version lookup: {lines}")
reports = [l["fields"] for l in lines if l["path"] == "/mis/reactor/suggest"]
check(len(reports) == 1, f"not one report: {lines}")
if reports:
    f = reports[0]
    check(f.get("suggestion_type") == "6", f"the category is {f.get('suggestion_type')}")
    check(f.get("suggestion") == "地图显示不清楚", f"the description is {f.get('suggestion')}")
    check(re.fullmatch(r"[0-9a-f]{32}", f.get("token", "")) is not None, f"the token is {f.get('token')}")
    check(re.fullmatch(r"[0-9a-f]{32}", f.get("device_uid", "")) is not None, f"the uid is {f.get('device_uid')}")
    check("contact" not in f, "an empty contact was sent")
sys.exit(shots.bad)
PY
}

run_both_ways
exit $fail
