#!/bin/sh
# `tamor-navi usage-log record` fills the log folder from standard input and
# `upload` sends the files to `tamor-navi log-service`, which stores them and
# reads back their heads and records; a rejecting service keeps them.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
cleanup() {
    [ -n "$svc" ] && kill "$svc" 2>/dev/null && wait "$svc" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
export TAMOR_DOCUMENTS="$dir/home"
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}
start_service() {  # extra options
    "$bin" log-service --port 0 --out "$dir/up" "$@" >"$dir/svc.log" 2>"$dir/svc.err" &
    svc=$!
    url=""
    for _ in $(seq 1 100); do
        url=$(sed -n 's/^log service on \([^ ]*\) .*/\1/p' "$dir/svc.log")
        [ -n "$url" ] && break
        sleep 0.1
    done
    [ -n "$url" ] || { echo "FAIL the log service did not start"; cat "$dir/svc.err"; exit 1; }
}
stop_service() { kill "$svc" && wait "$svc" 2>/dev/null; svc=""; }

python3 -c '
import json
for i in range(70): print(json.dumps({"ev": "page", "n": i, "name": "search results"}))
print("not json")' >"$dir/records"
"$bin" usage-log --docs "$dir/docs" record --channel cli --flush <"$dir/records" >"$dir/out" 2>"$dir/err"
check record-status 1 $?   # the last line is refused
check taken "70" "$(grep -c '^1$' "$dir/out")"
check refused "1" "$(grep -c '^2$' "$dir/out")"
files=$(grep -c '/log/.*\.dat$' "$dir/out")
[ "$files" -ge 2 ] || { echo "FAIL expected two files or more, got $files"; fail=1; }
check names-45 "" "$(ls "$dir/docs/log" | grep -v '^.\{45\}\.dat$')"

# A service that answers 404: the first file is kept and the chain stops.
start_service --status 404
TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check rejected-status 1 $?
check rejected-lines 1 "$(grep -c ' 404 kept$' "$dir/out")"
check kept "$files" "$(ls "$dir/docs/log" | wc -l)"
stop_service

start_service
TAMOR_NETWORK=none "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check no-network-status 1 $?
TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check upload-status 0 $?
check sent "$files" "$(grep -c ' 200 sent and deleted$' "$dir/out")"
check emptied "0" "$(ls "$dir/docs/log" | wc -l)"
stop_service
check stored "$files" "$(grep -c '^stored ' "$dir/svc.log")"
check records-70 70 "$(sed -n 's/^stored [^ ]*: \([0-9]*\) records.*/\1/p' "$dir/svc.log" | awk '{s+=$1} END {print s}')"
grep -q '"ch":"cli"' "$dir/svc.log" || { echo "FAIL the head names the channel"; cat "$dir/svc.log"; fail=1; }

# Bad input.
"$bin" usage-log --docs "$dir/docs" upload >/dev/null 2>&1
check no-url 2 $?
"$bin" usage-log --docs "$dir/docs" upload --url https://x/up >/dev/null 2>&1
check https 2 $?
printf '{}\n' | "$bin" usage-log --docs "$dir/docs" --config "$dir/none.json" record >/dev/null 2>&1
check no-config 1 $?
exit $fail
