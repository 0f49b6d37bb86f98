#!/bin/sh
# `tamor-navi app` killed at once (SIGKILL) after a day/night style is
# picked on the settings page: at the next launch the page shows the style
# picked and guidance is drawn in it (the map's ground the style's own),
# night picked where the style was automatic, day picked where night was in
# force. While a run holds its Library and Documents folders, every command
# that changes what they keep is refused, naming the folder, and leaves the
# files as they were; a command that only reads is let in.
set -u
bin="$1"
dir=$(mktemp -d)
app=
trap '[ -n "$app" ] && kill -9 "$app" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

copy_app_data appdata-tiny-5 "$dir/data"
# Two Libraries: one as a first launch leaves it (automatic day/night), one
# as a normal quit leaves it once night was picked.
for lib in lib-first lib-night; do
    "$bin" appstore --library "$dir/$lib" --set common:q_navi_config_show_declaration=b:false \
        --set common:showUpdateAlert=b:false dump >/dev/null || { echo "FAIL the Library folder"; exit 1; }
done
"$bin" appstore --library "$dir/lib-night" --set navi-global:q_navi_config_daynight=i:2 \
    --set navi-global:naviDayNightMode=b:true dump >/dev/null || { echo "FAIL the night Library"; exit 1; }
export TAMOR_NETWORK=none

# A style picked on the settings page (from the home screen's More page),
# the page shown with it; then the run waits to be killed.
pick() {  # 白天模式 or 黑夜模式
    cat <<EOF
wait-engine
tap-view @set
wait-page QMoreViewController 5000
tap-text 设置
wait-page QSettingViewController 5000
wait-idle
tap-text 日夜模式切换
wait-page QDayNightModePickerController 5000
wait-idle
tap-text $1
key Escape
wait-page QSettingViewController 5000
wait-idle
shot 01-picked
wait 600000
EOF
}
# The next launch: the settings page, then guidance from the home screen
# to a place 1.4 km away, the receiver standing at the start.
cat >"$dir/restart.txt" <<EOF
wait-engine
tap-view @set
wait-page QMoreViewController 5000
tap-text 设置
wait-page QSettingViewController 5000
wait-idle
shot 01-settings
key Escape
wait-page QMoreViewController 5000
key Escape
wait-idle
tap-text 搜索
wait-idle
tap-text 请输入关键字,如酒店
text 玉玉快捷酒店
key Return
wait-page QPOIPickerViewController 20000
tap-view #104
wait-page QMapDetailViewController 30000
wait-idle
tap 160,200
wait 500
tap-view @navigate_btn
wait-page QNaviViewController 10000
wait 1500
wait-idle
shot 02-guidance
quit
EOF

# run NAME LIBRARY SCRIPT: the application on the Library in the
# background ($app), its shots in $dir/NAME.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN -u TAMOR_LOCATION_SOURCE \
        "$bin" app --data "$dir/data" --library "$dir/$2" --headless --script "$3" --screenshot "$dir/$1" --dump \
        >"$dir/$1.out" 2>"$dir/$1.err" &
    app=$!
}
# shot NAME STEP: waits until the run has shot STEP; status 1, said, when
# it ended first.
shot() {
    wait_line seen "$dir/$1.out" "/\"step\":\"$2\"/p" "$app" 600 && return 0
    echo "FAIL $1: no shot $2"
    grep -a "tamor-navi app" "$dir/$1.err"
    sanitizer_report "$dir/$1.err"
    fail=1
    return 1
}
kill9() {
    kill -9 "$app"
    wait "$app" 2>/dev/null
    app=
}
# ended NAME: the run in the background ended well.
ended() {
    wait "$app"
    _rc=$?
    app=
    check "$1: status" 0 $_rc
    [ $_rc -eq 0 ] || { grep -a "tamor-navi app" "$dir/$1.err"; sanitizer_report "$dir/$1.err"; }
}

# Night picked on a first launch's Library, then killed. Before the kill,
# while the run holds its folders, the commands that change them are
# refused and change nothing.
pick 黑夜模式 >"$dir/pick-night.txt"
run pick-night lib-first "$dir/pick-night.txt"
if shot pick-night 01-picked; then
    lib=$dir/lib-first
    cp -R "$lib/QNaviCaches" "$dir/stores-before"
    cp -R "$dir/data" "$dir/docs-before"
    in_use=": in use by another run of the application"
    places="places --docs $dir/data --package $dir/data --library $lib"
    # Columns: the command as it names itself, the folder said, its words.
    while IFS='|' read -r said folder args; do
        # shellcheck disable=SC2086 # $args is the command's words
        set -- $args
        "$bin" "$@" >"$dir/held.out" 2>"$dir/held.err"
        check "held: $args: status" 1 $?
        has_line "held: $args: said" "$dir/held.err" "tamor-navi $said: $folder$in_use"
    done <<EOF
settings|$lib|settings --docs $dir/data --package $dir/data --library $lib set trafficMode 0
appstore|$lib|appstore --library $lib --set common:q_navi_config_screen_light=b:false dump
favorites|$dir/data|favorites --docs $dir/data add 77 1 11640000 3990000 天安门
favorites|$dir/data|favorites --docs $dir/data delete 1
places|$dir/data|$places home set 家 11640000 3990000
places|$dir/data|$places office del
places|$dir/data|$places history add 景点 11641000 3988000
places|$dir/data|$places fav add 东直门 11643000 3994000
places|$lib|$places searches add 咖啡
citypicker|$lib|citypicker --docs $dir/data --package $dir/data --library $lib --choose 2,10210
offline remove|$dir/data|offline remove 1 --docs $dir/data --package $dir/data --library $lib
offline import|$dir/data|offline import --docs $dir/data --package $dir/data --library $lib
engine-start|$dir/data|engine-start --docs $dir/data --package $dir/data --library $lib
search-ui|$dir/data|search-ui --data $dir/data --library $lib name 公园
EOF
    diff -r "$dir/stores-before" "$lib/QNaviCaches" >"$dir/diff" ||
        { echo "FAIL held: the stores changed:"; cat "$dir/diff"; fail=1; }
    diff -r "$dir/docs-before" "$dir/data" >"$dir/diff" ||
        { echo "FAIL held: the Documents folder changed:"; cat "$dir/diff"; fail=1; }
    "$bin" settings --docs "$dir/data" --package "$dir/data" --library "$lib" list --json >"$dir/list" 2>&1
    check "held: settings list: status" 0 $?
    has "held: settings list: the night picked" "$dir/list" '"dayNightType":2'
fi
kill9
run night lib-first "$dir/restart.txt"
ended night

# Day picked where night was in force, then killed.
pick 白天模式 >"$dir/pick-day.txt"
run pick-day lib-night "$dir/pick-day.txt"
shot pick-day 01-picked
kill9
run day lib-night "$dir/restart.txt"
ended day

# The map's ground colour of each style, from the package's style files.
for style in day night; do
    "$bin" style dump "$dir/data/cfg/h" --file "nav${style}mapstyle.sty" >"$dir/$style.sty" 2>&1 ||
        { echo "FAIL the $style style cannot be read"; cat "$dir/$style.sty"; fail=1; }
done

shots_python "$dir" "$dir/day.sty" "$dir/night.sty" <<'PY' || fail=1
import re
import sys
from collections import Counter
from shots import Shots
folder = sys.argv[1]
bad = 0


def fail(what):
    global bad
    print("FAIL " + what)
    bad = 1


def ground(path):
    for line in open(path, encoding="utf-8"):
        m = re.search(r"background (\d+),(\d+),(\d+),", line)
        if m:
            return tuple(int(g) for g in m.groups())
    fail(f"no background colour in {path}")
    return (0, 0, 0)


grounds = {"day": ground(sys.argv[2]), "night": ground(sys.argv[3])}

# Columns: the run, the value the settings page shows, the style wanted.
for run, shown, style in [("night", "黑夜模式", "night"), ("day", "白天模式", "day")]:
    shots = Shots(f"{folder}/{run}", f"{folder}/{run}.out")
    if not shots.check_tops({"01-settings": "QSettingViewController", "02-guidance": "QNaviViewController"}):
        bad = 1
        continue
    texts = shots.texts("01-settings", onscreen=False)
    if shown not in texts:
        fail(f"{run}: the settings page does not show {shown}: {texts}")
    # The map between the guidance panels: its most common colour is the
    # ground of the style it is drawn in, nearer one style's than the other's.
    colour = Counter(shots.pixels("02-guidance", (0, 160, 320, 160))).most_common(1)[0][0]
    near = min(grounds, key=lambda s: sum((a - b) ** 2 for a, b in zip(colour, grounds[s])))
    if near != style:
        fail(f"{run}: the page shows {shown}, guidance is drawn in the {near} style (ground {colour})")
sys.exit(bad)
PY
exit $fail
