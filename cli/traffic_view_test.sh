#!/bin/sh
# `tamor-navi traffic view` against `tamor-navi map-service` (with CheckCode
# headers): the tiles of a view with their statuses and the city's events;
# the same view from the road-state files with no request; a view without
# traffic exits 1; bad arguments exit 2.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
port=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
. "$(dirname "$0")/map_service_lib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

start_map_service --size tiny --seed 7 --checkcode

view="--size tiny --seed 7 --at 115.03,39.01 --level 12"
# Historical traffic of a Saturday at 8 from the service, in a folder of its
# own: a view from the service mostly waits on its requests, so it runs
# beside the ones below.
# shellcheck disable=SC2086
"$bin" traffic view --data "$dir/H" $view --online "http://127.0.0.1:$port" --history 6,8 >"$dir/history" \
    2>"$dir/history.err" &
history=$!
# shellcheck disable=SC2086
"$bin" traffic view --data "$dir/D" $view --online "http://127.0.0.1:$port" --events >"$dir/online" 2>"$dir/err"
check online-status 0 $?
has_match online-view "$dir/online" "^view 640x960 at .*, level 12: .*, online$"
has_match online-tiles "$dir/online" "^tiles: [1-9][0-9]* (nearest first)$"
has_match online-first "$dir/online" "^12_781_286 geo 1 status [1-9][0-9]* time [1-9][0-9]* polylines [1-9]"
has_match online-polyline "$dir/online" "^  style 6[1-9][0-9] status [0-3] points [2-9][0-9]*: "
has_match online-events "$dir/online" "^events: [1-9]"
has_match online-event "$dir/online" "^event 10[0-9]_[0-9a-f]* \".*\" at [0-9]*,[0-9]* type [1-4] style [1-3] from [0-9]* to [0-9]*$"
has_match online-counts "$dir/online" "^requests: [1-9][0-9]* sent, 0 local runs, 4138: [1-9][0-9]*, 65289: [1-9][0-9]*$"
check online-none 0 "$(grep -c ' none$' "$dir/online")"
has_match service-tiles "$dir/service.out" "^GET /its.php?qt=vtra&idv=781_286_12,0,0|"
has_match service-events "$dir/service.out" "^GET /its.php?qt=etra&c=10[0-9]$"

# An event by its id: command 402's answer.
id=$(sed -n 's/^event \([0-9]*_[0-9a-f]*\) .*/\1/p' "$dir/online" | head -1)
# shellcheck disable=SC2086
"$bin" traffic view --data "$dir/D" $view --online "http://127.0.0.1:$port" --events --event "$id" >"$dir/byid" 2>"$dir/err"
check byid-status 0 $?
check byid-label 2 "$(grep -c "^event $id " "$dir/byid")"

# The road-state files: the same tiles, no request.
# shellcheck disable=SC2086
"$bin" traffic view --data "$dir/L" $view --local >"$dir/local" 2>"$dir/err"
check local-status 0 $?
has_match local-view "$dir/local" ", local$"
has_match local-first "$dir/local" "^12_781_286 geo 1 status [1-9][0-9]* time [1-9][0-9]* polylines [1-9]"
has_match local-counts "$dir/local" "^requests: 0 sent, 1 local runs, 4138: 0, 65289: [1-9]"
[ -s "$dir/L/navi/0/0.rs" ] || { echo "FAIL local wrote no road-state files"; fail=1; }

# The historical view started first.
wait "$history"
check history-status 0 $?
has_match service-history "$dir/service.out" "^GET /its.php?qt=hisvtra&fv=11&week=6&hour=8&idv="

# Far from the region: nothing loads.
"$bin" traffic view --data "$dir/L" --size tiny --seed 7 --center 0,0 --level 17 --local >"$dir/far" 2>"$dir/err"
check far-status 1 $?
has far-reason "$dir/err" "no traffic tile loaded"

# Refusals.
for args in "$view" "--data $dir/D --at 115.03,39.01" "--data $dir/D $view --online http://x --local" \
    "--data $dir/D $view --center 1,2" "--data $dir/D --size tiny --at 115.03,39.01 --level 2" \
    "--data $dir/D $view --view 0x5" "--data $dir/D $view --history 8,1" "--data $dir/D $view --event 1_abc" \
    "--data $dir/D $view --online ftp://x"; do
    # shellcheck disable=SC2086
    "$bin" traffic view $args >/dev/null 2>"$dir/err"
    check "refused $args" 2 $?
done

stop_service
exit $fail
