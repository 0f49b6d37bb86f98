#!/bin/sh
# `tamor-navi mapdata offline` against `tamor-navi map-service`: a data set
# without packages downloads a city's package (progress, 12, the import,
# state 4), after which `mapdata view` reads the city's units from it; the
# records are listed, removed, imported from the import folder; the Wi-Fi
# log, search and hot cities answer; bad arguments are refused; a service
# that refuses the connection or answers 404 fails the download.
set -u
bin="$1"
. "$(dirname "$0")/testlib/testlib.sh"
# Its mounts go with it, however it ends.
own_mounts "$0" "$@"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/map_service_lib.sh"
province=
trap '[ -n "$province" ] && kill "$province" 2>/dev/null; stop_service; unmount_below "$dir"; rm -rf "$dir"' EXIT
# The mounts go also when the test is stopped (a time-out).
trap 'exit 1' INT TERM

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

# The import folder: a right package is installed, a damaged one deleted
# and said (exit 1).
cp "$p/vmp/pingxin.dat" "$dir/d/import/pingxin.dat_svc"
cp "$p/vmp/anxin.dat" "$dir/d/import/anxin.dat_svc"
printf 'x' | dd of="$dir/d/import/anxin.dat_svc" bs=1 seek=5000 conv=notrunc 2>/dev/null
off import --from-import --delete-invalid >"$dir/import" 2>"$dir/err"
check import-status 1 $?
has_match import "$dir/import" '^event 101: 2$'
has_match import "$dir/import" '^event 102: 1$'
has_match import "$dir/import" '^event 6: 1$'
cmp -s "$dir/d/vmp/pingxin.dat" "$p/vmp/pingxin.dat" || { echo "FAIL import did not install pingxin"; fail=1; }
[ ! -e "$dir/d/import/anxin.dat_svc" ] || { echo "FAIL damaged package kept"; fail=1; }
has import-damaged-said "$dir/err" "$dir/d/import/anxin.dat_svc: not imported: "
has import-damaged-deleted "$dir/err" "; deleted"

# Packages the import folder holds and the import does not take are each
# said with the reason, exit 1; they stay in import/, and the package in
# use with them. Columns: the file in import/, what the reason says.
cp "$dir/d/vmp/pingxin.dat" "$dir/pingxin.before"
cp "$p/vmp/anxin.dat" "$dir/d/import/anxin.dat_svc"
dd if=/dev/zero of="$dir/d/import/anxin.dat_svc" bs=4096 seek=1 count=1 conv=notrunc 2>/dev/null
cp "$p/vmp/anxin.dat" "$dir/d/import/ANXIN.dat_svc"
# A whole package of city 999, which the catalogue does not list: the city
# id at byte 52 and the check text (the MD5 of the file from byte 32).
python3 - "$p/vmp/pingxin.dat" "$dir/d/import/pingxin.dat_svc" <<'PY' || fail=1
import hashlib, struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
assert len(b) - 32 <= 1048576
b[52:56] = struct.pack("<i", 999)
b[0:32] = hashlib.md5(bytes(b[32:])).hexdigest().encode()
open(sys.argv[2], "wb").write(b)
PY
ls "$dir/d/import" >"$dir/import.before"
off import --from-import >"$dir/out" 2>"$dir/err"
check import-none-status 1 $?
while IFS='|' read -r f why; do
    has "import-none [$f]" "$dir/err" "tamor-navi mapdata offline: import: $dir/d/import/$f: not imported: $why"
done <<'EOF2'
anxin.dat_svc|the check text does not match the package's bytes
ANXIN.dat_svc|its name is no package name (lower-case letters, digits, _ and -, then .dat_svc)
pingxin.dat_svc|city 999 is not in the catalogue
EOF2
check import-none-lines 3 "$(grep -c ': not imported: ' "$dir/err")"
check import-none-left "$(cat "$dir/import.before")" "$(ls "$dir/d/import")"
cmp -s "$dir/d/vmp/pingxin.dat" "$dir/pingxin.before" || { echo "FAIL import-none: the package in use changed"; fail=1; }
rm -f "$dir/d/import/"*

# A package in use is replaced only once the new one is whole beside it.
# From an import folder on another file system (a card) it is copied in;
# on a read-only package folder, a full one or under a file-size limit
# nothing changes: the package in use and its record stay, and the command
# exits 1 naming the package and the reason. Removing from a read-only
# folder is refused the same way.
# Columns: the case, the reason said ("-": none, it succeeds).
cp "$dir/d/vmp/pingxin.dat" "$dir/pingxin.in-use"
while read -r case reason; do
    rm -f "$dir/d/import/pingxin.dat_svc"
    ready=yes
    case $case in
    card) other_fs "$dir/d/import" || ready=no ;;
    read-only) read_only "$dir/d/vmp" || ready=no ;;
    full) cp -R "$dir/d/vmp" "$dir/vmp.keep" && other_fs "$dir/d/vmp" 1m && cp -R "$dir/vmp.keep/." "$dir/d/vmp/" &&
        fill_fs "$dir/d/vmp" || ready=no ;;
    esac
    if [ $ready = no ]; then
        echo "SKIP import [$case]: the folder cannot be mounted here"
        unmount_below "$dir"
        continue
    fi
    cp "$p/vmp/pingxin.dat" "$dir/d/import/pingxin.dat_svc"
    if [ "$case" = size-limit ]; then
        # Under a file-size limit of 0, its signal ignored; standard error
        # through a pipe, which the limit does not touch.
        {
            (
                trap '' XFSZ
                ulimit -f 0
                exec "$bin" mapdata offline --data "$dir/d" import --from-import
            ) 2>&1 >/dev/null
            echo "status $?"
        } | cat >"$dir/err"
        st=$(sed -n 's/^status //p' "$dir/err")
    else
        off import --from-import >"$dir/out" 2>"$dir/err"
        st=$?
    fi
    cmp -s "$dir/d/vmp/pingxin.dat" "$dir/pingxin.in-use" || { echo "FAIL import [$case]: the package in use is not whole"; fail=1; }
    off list >"$dir/list" 2>&1
    has_match "import [$case] record" "$dir/list" '^city 101 .* p=pingxin format 1000 state 4 '
    if [ "$case" = card ]; then
        check "import [$case] status" 0 $st
        [ ! -e "$dir/d/import/pingxin.dat_svc" ] || { echo "FAIL import [$case]: the package stays in import/"; fail=1; }
    else
        check "import [$case] status" 1 $st
        has "import [$case] says" "$dir/err" "pingxin.dat_svc: not imported: "
        has "import [$case] why" "$dir/err" "$reason"
    fi
    if [ "$case" = read-only ]; then
        off remove 101 >"$dir/out" 2>"$dir/err"
        check "remove [$case] status" 1 $?
        has "remove [$case] why" "$dir/err" "vmp/pingxin.dat: cannot be removed: Read-only file system"
        [ -e "$dir/d/vmp/pingxin.dat" ] || { echo "FAIL remove [$case]: the package is gone"; fail=1; }
        off list >"$dir/list" 2>&1
        has_match "remove [$case] record" "$dir/list" '^city 101 .* state 4 '
    fi
    unmount_below "$dir"
    rm -rf "$dir/vmp.keep"
done <<EOF2
card -
read-only Read-only file system
full No space left on device
size-limit File too large
EOF2
rm -f "$dir/d/import/pingxin.dat_svc"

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
# A service that answers 404 (it holds no such package) fails the city as a
# server error does: exit 1, said with the city and the service.
stop_service
start_service missing 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$dir/ls.out" "$dir/ls.err" "$2"
copy_fixture mapdata-tiny-7-nopkg "$dir/missing"
"$bin" mapdata offline --data "$dir/missing" --online "$missing" start 101 >"$dir/out" 2>"$dir/err"
check missing-status 1 $?
has_match missing-state "$dir/out" '^city 101 .* state 6 '
has missing-said "$dir/err" "city 101 平新市: the download failed (state 6), from $missing"
stop_service
off start nowhere >/dev/null 2>"$dir/err"
check unknown-city 1 $?
has_match err "$dir/err" 'nowhere: no such city'
for args in "--drip x" "--drip 0,5" "--drip 10,-1" "--cver -1"; do
    # shellcheck disable=SC2086
    "$bin" map-service $args >/dev/null 2>&1
    check "service refused $args" 2 $?
done
exit $fail
