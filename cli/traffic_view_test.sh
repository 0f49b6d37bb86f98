#!/bin/sh
# `tamor-navi traffic view` against `tamor-navi map-service` (with CheckCode
# headers): the tiles of a view with their statuses and the city's events;
# the same view from the road-state files with no request; a view without
# traffic exits 1; bad arguments exit 2.
set -u
bin="$1"
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
. "$(dirname "$0")/map_service_lib.sh"
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}
has() {  # name file pattern
    grep -q -- "$3" "$2" || { echo "FAIL $1: no line matching [$3] in"; cat "$2"; fail=1; }
}

start_map_service --size tiny --seed 7 --checkcode

view="--size tiny --seed 7 --at 115.03,39.01 --level 12"
# shellcheck disable=SC2086
"$bin" traffic view --data "$dir/D" $view --online "http://127.0.0.1:$port" --events >"$dir/online" 2>"$dir/err"
check online-status 0 $?
has online-view "$dir/online" "^view 640x960 at .*, level 12: .*, online$"
has online-tiles "$dir/online" "^tiles: [1-9][0-9]* (nearest first)$"
has online-first "$dir/online" "^12_781_286 geo 1 status [1-9][0-9]* time [1-9][0-9]* polylines [1-9]"
has online-polyline "$dir/online" "^  style 6[1-9][0-9] status [0-3] points [2-9][0-9]*: "
has online-events "$dir/online" "^events: [1-9]"
has online-event "$dir/online" "^event 10[0-9]_[0-9a-f]* \".*\" at [0-9]*,[0-9]* type [1-4] style [1-3] from [0-9]* to [0-9]*$"
has online-counts "$dir/online" "^requests: [1-9][0-9]* sent, 0 local runs, 4138: [1-9][0-9]*, 65289: [1-9][0-9]*$"
check online-none 0 "$(grep -c ' none$' "$dir/online")"
has service-tiles "$dir/service.out" "^GET /its.php?qt=vtra&idv=781_286_12,0,0|"
has service-events "$dir/service.out" "^GET /its.php?qt=etra&c=10[0-9]$"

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
has local-view "$dir/local" ", local$"
has local-first "$dir/local" "^12_781_286 geo 1 status [1-9][0-9]* time [1-9][0-9]* polylines [1-9]"
has local-counts "$dir/local" "^requests: 0 sent, 1 local runs, 4138: 0, 65289: [1-9]"
[ -s "$dir/L/navi/0/0.rs" ] || { echo "FAIL local wrote no road-state files"; fail=1; }

# Historical traffic of a Saturday at 8 from the service.
# shellcheck disable=SC2086
"$bin" traffic view --data "$dir/D" $view --online "http://127.0.0.1:$port" --history 6,8 >"$dir/history" 2>"$dir/err"
check history-status 0 $?
has service-history "$dir/service.out" "^GET /its.php?qt=hisvtra&fv=11&week=6&hour=8&idv="

# Far from the region: nothing loads.
"$bin" traffic view --data "$dir/L" --size tiny --seed 7 --center 0,0 --level 17 --local >"$dir/far" 2>"$dir/err"
check far-status 1 $?
grep -q "no traffic tile loaded" "$dir/err" || { echo "FAIL far: no reason"; cat "$dir/err"; fail=1; }

# Refusals.
for args in "$view" "--data $dir/D --at 115.03,39.01" "--data $dir/D $view --online http://x --local" \
    "--data $dir/D $view --center 1,2" "--data $dir/D --size tiny --at 115.03,39.01 --level 2" \
    "--data $dir/D $view --view 0x5" "--data $dir/D $view --history 8,1" "--data $dir/D $view --event 1_abc" \
    "--data $dir/D $view --online ftp://x"; do
    # shellcheck disable=SC2086
    "$bin" traffic view $args >/dev/null 2>"$dir/err"
    check "refused $args" 2 $?
done

kill "$pid"
wait "$pid"
pid=
exit $fail
