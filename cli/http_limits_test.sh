#!/bin/sh
# Every command that asks a service over HTTP, answered with a small gzip
# body that inflates to 256 MiB: the answer stops inflating at the caller's
# own limit, the command fails and names that limit, and its peak memory
# stays below what the answer inflates to. The stand-in statistics sink
# refuses such an upload the same way.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT
bomb="$(dirname "$0")/testlib/gzip_bomb_service.py"
inflated=$((256 * 1024))  # KiB

start_service url 's|^listening on \(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' "$dir/bomb.out" "$dir/bomb.err" \
    python3 "$bomb"

# peak NAME STATUS COMMAND...: runs the command with its peak memory in
# $dir/NAME.kib, standard output and error in $dir/NAME.out and .err, and
# checks the status and the peak.
peak() {
    _pk=$1 _want=$2
    shift 2
    /usr/bin/time -f %M -o "$dir/$_pk.kib" "$@" >"$dir/$_pk.out" 2>"$dir/$_pk.err"
    check "$_pk-status" "$_want" $?
    _kib=$(tail -n 1 "$dir/$_pk.kib")
    echo "$_pk: peak $_kib KiB"
    [ "$_kib" -lt "$inflated" ] || { echo "FAIL $_pk: peak $_kib KiB, the answer inflates to $inflated KiB"; fail=1; }
}

search=$(fixture searchdata-tiny-3) || exit 1
peak search 1 "$bin" search --online "$url/" --data "$search" --district 10100 abc
has search-limit "$dir/search.err" "the place service's reply is larger than the limit of 8388608 bytes"

pk=$(fixture packages-tiny-4) || exit 1
"$bin" datamgr fixture --packages "$pk" --docs "$dir/docs" --state fresh --server "$url/navi-vok/" >/dev/null 2>&1
check datamgr-fixture-status 0 $?
peak datamgr 1 "$bin" datamgr check --docs "$dir/docs" --service "$url"
has datamgr-limit "$dir/datamgr.err" "the update service's reply is larger than the limit of 16777216 bytes"

mkdir "$dir/mm"
peak mmconfig 1 "$bin" mmconfig --dir "$dir/mm" --update "$url"
has mmconfig-limit "$dir/mmconfig.out" "update: failed (the answer is larger than the limit of 1048576 bytes)"

python3 -c 'import json
for i in range(300): print(json.dumps({"ev": "page", "n": i}))' |
    "$bin" usage-log --docs "$dir/docs" record --flush >/dev/null 2>&1
peak usage-log 1 env TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs" upload --url "$url/up"
has usage-log-limit "$dir/usage-log.out" "kept: the answer is larger than the limit of 65536 bytes"
lacks usage-log-sent "$dir/usage-log.out" "sent and deleted"

trip="--from 115.001,39.001 --to 115.09,39.03"
peak route 1 "$bin" route --online "$url" $trip
has route-limit "$dir/route.out" "the service's answer is larger than the reply limit of"
stop_service

# The sink takes the bomb as an upload.
python3 "$bomb" --write "$dir/bomb.gz"
start_service url 's|^stats sink on \(http://127\.0\.0\.1:[0-9]*\)$|\1|p' "$dir/sink.out" "$dir/sink.err" \
    "$bin" stats sink --port 0
check sink-answer 413 "$(curl -s -o /dev/null -w '%{http_code}' --data-binary @"$dir/bomb.gz" "$url/app.gif")"
kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$svc/status")
stop_service
has sink-limit "$dir/sink.err" "refused an upload of $(wc -c <"$dir/bomb.gz") bytes: it unpacks to more than the limit of 4194304 bytes"
echo "stats sink: peak $kib KiB"
[ "$kib" -lt "$inflated" ] || { echo "FAIL stats sink: peak $kib KiB"; fail=1; }

# A plain answer over the limit, its length announced, is said as too large
# too (not as memory that ran out).
start_service url 's|^listening on \(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' "$dir/plain.out" "$dir/plain.err" \
    python3 "$bomb" --plain 20000000
"$bin" datamgr check --docs "$dir/docs" --service "$url" >"$dir/datamgr-plain.out" 2>"$dir/datamgr-plain.err"
check datamgr-plain-status 1 $?
has datamgr-plain-limit "$dir/datamgr-plain.err" "the update service's reply is larger than the limit of 16777216 bytes"
stop_service

# fetch decodes a gzip body no further than the engine's limit (512 MiB),
# then fails and says so (a file it writes is then not put in place).
start_service url 's|^listening on \(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' "$dir/big.out" "$dir/big.err" \
    python3 "$bomb" --mib 520
{
    "$bin" fetch "$url/" 2>"$dir/fetch.err"
    echo $? >"$dir/fetch.status"
} | wc -c >"$dir/fetch.bytes"
check fetch-status 1 "$(cat "$dir/fetch.status")"
[ "$(cat "$dir/fetch.bytes")" -le 536870912 ] || { echo "FAIL fetch wrote $(cat "$dir/fetch.bytes") bytes"; fail=1; }
has fetch-limit "$dir/fetch.err" "the gzip body decodes to more than the limit of 536870912 bytes"
stop_service

exit $fail
