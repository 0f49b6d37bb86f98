#!/bin/sh
# `tamor-navi mapdata offline` against `tamor-navi map-service`: a data set
# without packages downloads a city's package (progress, 12, the import,
# state 4), after which `mapdata view` reads the city's units from it; the
# records are listed, removed, imported from the import folder; the Wi-Fi
# log, search and hot cities answer; bad arguments are refused.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
. "$(dirname "$0")/map_service_lib.sh"
province=
trap '[ -n "$province" ] && kill "$province" 2>/dev/null; stop_service; rm -rf "$dir"' EXIT

# The data set without packages is downloaded into: copies. The one with
# packages is only read.
copy_fixture mapdata-tiny-7-nopkg "$dir/d"
copy_fixture mapdata-tiny-7-nopkg "$dir/prov"
p=$(fixture mapdata-tiny-7) || exit 1

start_map_service --size tiny --seed 7
url="http://127.0.0.1:$port"

off() { "$bin" mapdata offline --data "$dir/d" "$@"; }

# A province starts each of its cities; the event names the last. An online
# command first waits for the data versions, on the clock: the province
# goes into a folder of its own beside the city below.
"$bin" mapdata offline --data "$dir/prov" --online "$url" start bj >"$dir/province" 2>"$dir/province.err" &
province=$!

off --online "$url" start 101 >"$dir/start" 2>"$dir/err"
check start-status 0 $?
has_match start "$dir/start" '^event 9: 101$'
has_match start "$dir/start" '^event 8: city 101 100%$'
has_match start "$dir/start" '^event 12: 0$'
has_match start "$dir/start" '^import from the data folder: command 210: 1$'
has_match start "$dir/start" '^event 0: 101 (state 4)$'
has_match start "$dir/start" '^city 101 .* p=pingxin format 1000 state 4 progress 100 '
cmp -s "$dir/d/vmp/pingxin.dat" "$p/vmp/pingxin.dat" || { echo "FAIL the package differs from mapdata gen's"; fail=1; }
has_match service-request "$dir/service.out" '^GET vCity: 0 units, 206$'
has_match service-request "$dir/service.out" '^GET ver: 0 units, 206$'
"$bin" mapdata view --data "$dir/d" --level 17 --at 115.03,39.01 >"$dir/view"
has_match view "$dir/view" 'layers, package pingxin.dat$'

off list >"$dir/list"
check list-status 0 $?
has_match list "$dir/list" '^package records: 1, '
has_match list "$dir/list" '^city 101 .* state 4 '

off remove 101 >"$dir/remove"
check remove-status 0 $?
has_match remove "$dir/remove" '^event 0: 101$'
[ ! -e "$dir/d/vmp/pingxin.dat" ] || { echo "FAIL pingxin.dat left"; fail=1; }

# The import folder: a right package is installed, a damaged one deleted.
cp "$p/vmp/pingxin.dat" "$dir/d/import/pingxin.dat_svc"
cp "$p/vmp/anxin.dat" "$dir/d/import/anxin.dat_svc"
printf 'x' | dd of="$dir/d/import/anxin.dat_svc" bs=1 seek=5000 conv=notrunc 2>/dev/null
off import --from-import --delete-invalid >"$dir/import"
check import-status 0 $?
has_match import "$dir/import" '^event 101: 2$'
has_match import "$dir/import" '^event 102: 1$'
has_match import "$dir/import" '^event 6: 1$'
cmp -s "$dir/d/vmp/pingxin.dat" "$p/vmp/pingxin.dat" || { echo "FAIL import did not install pingxin"; fail=1; }
[ ! -e "$dir/d/import/anxin.dat_svc" ] || { echo "FAIL damaged package kept"; fail=1; }

off wifi 200 >"$dir/wifi"
check wifi-status 0 $?
has_match wifi "$dir/wifi" '^event 1: 200$'
off wifi 101 >/dev/null
check wifi-record 1 $?
off search ping >"$dir/search"
has_match search "$dir/search" '^search "ping": 1 found$'
off hot >"$dir/hot"
has_match hot "$dir/hot" '^hot cities: 3 found$'
off stop-all 2 >"$dir/stop"
check stop-status 0 $?

wait "$province"
check province-status 0 $?
province=
has_match province "$dir/province" '^event 9: 101$'
has_match province "$dir/province" '^city 100 .* state 4 '
[ -f "$dir/prov/vmp/fengning.dat" ] || { echo "FAIL fengning.dat not installed"; fail=1; }
stop_service

# Refusals: exit 2 and the reason.
for args in "" "frobnicate" "start" "list 1" "resume-all 7" "stop-all x" "--online ftp://x start 101" \
    "--pause-at 101 start 101" "--from-import start 101"; do
    # shellcheck disable=SC2086
    off $args >/dev/null 2>"$dir/err"
    check "refused [$args]" 2 $?
    [ -s "$dir/err" ] || { echo "FAIL no reason for [$args]"; fail=1; }
done
"$bin" mapdata offline start 101 >/dev/null 2>&1
check no-data 2 $?
# A download whose service refuses the connection leaves the city failed:
# exit 1, and standard error says which city and from where.
copy_fixture mapdata-tiny-7-nopkg "$dir/refused"
refused="http://127.0.0.1:$(refused_port)"
"$bin" mapdata offline --data "$dir/refused" --online "$refused" start 101 >"$dir/out" 2>"$dir/err"
check refused-status 1 $?
has_match refused-state "$dir/out" '^city 101 .* state 6 '
has refused-said "$dir/err" "city 101 平新市: the download failed (state 6), from $refused"
off start nowhere >/dev/null 2>"$dir/err"
check unknown-city 1 $?
has_match err "$dir/err" 'nowhere: no such city'
for args in "--drip x" "--drip 0,5" "--drip 10,-1" "--cver -1"; do
    # shellcheck disable=SC2086
    "$bin" map-service $args >/dev/null 2>&1
    check "service refused $args" 2 $?
done
exit $fail
