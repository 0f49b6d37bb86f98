#!/bin/sh
# `tamor-navi usage-log record` fills the log folder from standard input and
# `upload` sends the files to `tamor-navi log-service`, which stores them and
# reads back their heads and records; a rejecting service keeps them.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/home"
log_service() {  # NAME [OPTION...]: the service's output in $dir/NAME.log; sets $url
    _name=$1
    shift
    start_service url 's/^log service on \([^ ]*\) .*/\1/p' "$dir/$_name.log" "$dir/$_name.err" \
        "$bin" log-service --port 0 --out "$dir/up" "$@"
}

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
log_service rejecting --status 404
TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check rejected-status 1 $?
check rejected-lines 1 "$(grep -c ' 404 kept$' "$dir/out")"
check kept "$files" "$(ls "$dir/docs/log" | wc -l)"
stop_service

log_service accepting
TAMOR_NETWORK=none "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check no-network-status 1 $?
TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check upload-status 0 $?
check sent "$files" "$(grep -c ' 200 sent and deleted$' "$dir/out")"
check emptied "0" "$(ls "$dir/docs/log" | wc -l)"
stop_service
check stored "$files" "$(grep -c '^stored ' "$dir/accepting.log")"
check records-70 70 "$(sed -n 's/^stored [^ ]*: \([0-9]*\) records.*/\1/p' "$dir/accepting.log" | awk '{s+=$1} END {print s}')"
has channel "$dir/accepting.log" '"ch":"cli"'

# Bad input.
"$bin" usage-log --docs "$dir/docs" upload >/dev/null 2>&1
check no-url 2 $?
"$bin" usage-log --docs "$dir/docs" upload --url https://x/up >/dev/null 2>&1
check https 2 $?
printf '{}\n' | "$bin" usage-log --docs "$dir/docs" --config "$dir/none.json" record >/dev/null 2>&1
check no-config 1 $?
exit $fail
