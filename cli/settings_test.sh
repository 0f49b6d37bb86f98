#!/bin/sh
# `tamor-navi settings` on the tiny application data set: the defaults on
# empty stores, each setter's effects in order on the running engine, the
# settings that survive a restart and those their setter does not save, the
# automatic day/night style at the minutes around sunrise and sunset, and
# the refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# A copy: the engine the settings start writes into the Documents folder.
copy_fixture appdata-tiny "$dir/app"
app="$dir/app"

settings() {  # options and words; stdout to $dir/out
    "$bin" settings --docs "$app/docs" --package "$app/pkg" --library "$dir/lib" "$@" >"$dir/out" 2>"$dir/err"
}
# The effect lines of a set, without the closing NAME = value.
effects() {
    settings "$@"
    rc=$?
    [ $rc -eq 0 ] || { echo "FAIL set $* status $rc"; cat "$dir/err"; fail=1; }
    sed '$d' "$dir/out"
}
json() { settings list --json && cat "$dir/out"; }

check defaults \
    '{"showAnnounces":true,"keepScreenUnlock":true,"canLandscape":true,"overSpeedWarning":true,"straightWarning":false,"dayNightType":0,"calcNetMode":0,"trafficMode":1}' \
    "$(json)"
settings list
check list-line 'trafficMode       global q_navi_config_trafficmode       1' "$(sed -n 8p "$dir/out")"

# Over-speed: the engine hears it before the store holds it.
check over-speed "NL_Guidance_SetOverSpeedWarning(guidance, 0) = 0
global[\"q_navi_config_show_over_speed\"] = false
save global store" "$(effects set overSpeedWarning NO)"
check over-speed-value 'overSpeedWarning = false' "$(tail -n 1 "$dir/out")"

# The screen stays lit or not: the idle timer follows, the common store is
# saved, and the next launch reads NO.
check screen "common[\"q_navi_config_screen_light\"] = false
idle timer disabled = false
save common store" "$(effects set keepScreenUnlock false)"
check screen-restart '"keepScreenUnlock":false' "$(json | grep -o '"keepScreenUnlock":[a-z]*')"

# Traffic: ITS mode 1 for real-time (0), 0 for historical (1); saved.
check traffic-1 "global[\"q_navi_config_trafficmode\"] = 1
NL_Map_SwitchITSMode(map, 0)
save global store" "$(effects set trafficMode 1)"
check traffic-0 "global[\"q_navi_config_trafficmode\"] = 0
NL_Map_SwitchITSMode(map, 1)
save global store" "$(effects set trafficMode 0)"
# Network mode m reaches the engine as m + 1 (inside the logic layer); saved.
check netmode "global[\"q_navi_config_calcnetmode\"] = 1
NL_Guidance_SetNetMode(guidance, 1) = 0
save global store" "$(effects set calcNetMode 1)"
check straight "global[\"q_navi_config_show_straight\"] = true
NL_Guidance_SetStraightWarning(guidance, 1) = 0
save global store" "$(effects set straightWarning YES)"
# Each kept by its own save: the next run reads them.
check kept '"straightWarning":true,"dayNightType":0,"calcNetMode":1,"trafficMode":0' \
    "$(json | grep -o '"straightWarning.*0')"

# Day and night: 2 night, 1 day, each telling the views; the style in force
# saved with the choice (a kill after the save keeps the two together).
check night "global[\"q_navi_config_daynight\"] = 2
global[\"naviDayNightMode\"] = true
save global store
post Notification_QNavi_UpdateSubviews" "$(effects set dayNightType 2)"
check day "global[\"q_navi_config_daynight\"] = 1
global[\"naviDayNightMode\"] = false
save global store
post Notification_QNavi_UpdateSubviews" "$(effects set dayNightType 1)"
# Automatic, at the capital (no fix): the calculator's sunrise and sunset
# for today in China, and the minutes around them.
today=$(date -u -d '+8 hours' +%Y-%m-%d)
times=$("$bin" suntime --date "$today" --lat 40 --lon 116 2>/dev/null)
rise=${times% *}
sunset=${times#* }
shift_min() {  # HH:MM, minutes to add
    h=${1%:*}
    m=${1#*:}
    # Without a leading zero, which would read as octal.
    m=$((${h#0} * 60 + ${m#0} + $2))
    printf '%02d:%02d' $((m / 60)) $((m % 60))
}
mode() { json | grep -o '"dayNightType":[0-9]*'; }
# The style line "set dayNightType 0" writes at a time (empty when the
# style in force stays); the timer saves what it writes.
at() {  # time, expected line
    effects --at "$1" set dayNightType 0 >"$dir/fx"
    check "auto-$1" "$2" "$(grep -F 'naviDayNightMode' "$dir/fx")"
}
at "$sunset" "global[\"naviDayNightMode\"] = true"
at "$(shift_min "$sunset" 1)" ""
at "$rise" ""
at "$(shift_min "$rise" 1)" "global[\"naviDayNightMode\"] = false"
at 12:30 ""
at "$(shift_min "$sunset" -1)" ""
at "$sunset" "global[\"naviDayNightMode\"] = true"
check auto-mode '"dayNightType":0' "$(mode)"

# Out of range: stored as given, the style left alone.
check out-of-range "global[\"q_navi_config_daynight\"] = 7
save global store
post Notification_QNavi_UpdateSubviews" "$(effects set dayNightType 7)"
check out-of-range-kept '"dayNightType":7' "$(mode)"

# Without an engine the calls do nothing (a null handle) and the value is
# stored all the same.
mkdir -p "$dir/empty"
"$bin" settings --docs "$dir/empty" --package "$dir/empty" --library "$dir/lib" set calcNetMode 1 >"$dir/out" 2>"$dir/err"
check no-engine-status 0 $?
check no-engine "global[\"q_navi_config_calcnetmode\"] = 1
NL_Guidance_SetNetMode(guidance null, 1) = -1
save global store
calcNetMode = 1" "$(cat "$dir/out")"
has no-engine-warning "$dir/err" "the engine calls do nothing"

# Refusals.
for bad in "set noSuchSetting 1" "set canLandscape maybe" "set trafficMode x" "set trafficMode" "get x" \
    "list extra" "set calcNetMode 99999999999"; do
    # shellcheck disable=SC2086
    settings $bad
    check "refuse [$bad]" 2 $?
done
settings --at 24:00 set dayNightType 0
check refuse-at 2 $?
settings set canLandscape NO --json
check refuse-json 2 $?
"$bin" settings --package "$app/pkg" list >/dev/null 2>&1
check refuse-no-docs 2 $?
exit $fail
