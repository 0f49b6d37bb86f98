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
has_line refused-said "$dir/err" "tamor-navi usage-log: line 71 refused: not a JSON text"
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

# A service that takes the request and never answers: the time-out ends the
# upload, the file is kept and the command says so.
python3 "$(dirname "$0")/testlib/silent_service.py" "$dir/silent.port" &
silent=$!
wait_until 60 test -s "$dir/silent.port" || { echo "FAIL the silent service did not start"; fail=1; }
TAMOR_NETWORK=wifi timeout 60 "$bin" usage-log --docs "$dir/docs" upload --timeout 2 \
    --url "http://127.0.0.1:$(cat "$dir/silent.port")/up" >"$dir/out" 2>"$dir/err"
check silent-status 1 $?
check silent-lines 1 "$(grep -c '/log/.*\.dat time-out kept$' "$dir/out")"
has_line silent-count "$dir/out" "0 sent, 1 kept"
has silent-said "$dir/err" "the log service answered nothing within 2 s; the files are kept"
check silent-kept "$files" "$(ls "$dir/docs/log" | wc -l)"
kill "$silent" 2>/dev/null

# Links in the service's folder under the names of two uploads, one to a
# file outside, one dangling: each upload replaces its link with a file,
# and nothing outside the folder is written or made.
mkdir -p "$dir/up"
set -- $(ls "$dir/docs/log")
echo outside >"$dir/outside"
ln -sf "$dir/outside" "$dir/up/$1"
ln -sf "$dir/made-outside" "$dir/up/$2"
linked="$1 $2"
log_service accepting
TAMOR_NETWORK=none "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check no-network-status 1 $?
TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check upload-status 0 $?
check sent "$files" "$(grep -c ' 200 sent and deleted$' "$dir/out")"
check emptied "0" "$(ls "$dir/docs/log" | wc -l)"
stop_service
check stored "$files" "$(grep -c '^stored ' "$dir/accepting.log")"
[ "$(cat "$dir/outside")" = outside ] || { echo "FAIL the file a link named outside the folder was written"; fail=1; }
[ ! -e "$dir/made-outside" ] || { echo "FAIL a dangling link's target was made"; fail=1; }
for f in $linked; do
    [ -f "$dir/up/$f" ] && [ ! -L "$dir/up/$f" ] || { echo "FAIL $f is not a file of its own in the folder"; fail=1; }
done
check records-70 70 "$(sed -n 's/^stored [^ ]*: \([0-9]*\) records.*/\1/p' "$dir/accepting.log" | awk '{s+=$1} END {print s}')"
has channel "$dir/accepting.log" '"ch":"cli"'

# Bad input.
"$bin" usage-log --docs "$dir/docs" upload >/dev/null 2>&1
check no-url 2 $?
"$bin" usage-log --docs "$dir/docs" upload --url https://x/up >/dev/null 2>&1
check https 2 $?
for t in 0 3601 x; do
    "$bin" usage-log --docs "$dir/docs" upload --url http://127.0.0.1:9/up --timeout "$t" >/dev/null 2>"$dir/err"
    check "timeout-$t" 2 $?
done
printf '{}\n' | "$bin" usage-log --docs "$dir/docs" --config "$dir/none.json" record >/dev/null 2>&1
check no-config 1 $?
# On a disk that takes nothing (a file size limit of 0, its signal ignored;
# standard error through a pipe) the records are not said to be written,
# and no empty log file is left for an upload to send.
mkdir "$dir/full"
{
    (
        trap '' XFSZ
        ulimit -f 0
        printf '{"a":1}\n' | exec timeout 60 "$bin" usage-log --docs "$dir/full" record --flush
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line full-disk-status "$dir/full.err" "status 1"
has_match full-disk-said "$dir/full.err" "the records could not be written: cannot write $dir/full/log/.*: File too large"
check full-disk-no-file "" "$(ls -A "$dir/full/log")"
# Lines taken (1) into the buffer before the disk refused its file are not
# kept either: every one of them is named (output and messages through one
# pipe; the answers are the lines without the command's name).
mkdir "$dir/full-many"
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec timeout 60 "$bin" usage-log --docs "$dir/full-many" record --flush <"$dir/records"
    ) 2>&1
    echo "status $?"
} | cat >"$dir/full-many.all"
has_line full-many-status "$dir/full-many.all" "status 1"
taken=$(grep -c '^1$' "$dir/full-many.all")
[ "$taken" -ge 2 ] || { echo "FAIL full-many: $taken lines taken before the buffer was full"; fail=1; }
has_line full-many-named "$dir/full-many.all" "tamor-navi usage-log: not kept, though taken: lines 1-$taken"
check full-many-no-file "" "$(ls -A "$dir/full-many/log")"
# Without --flush the lines still collected at the end are dropped, as the
# help says; they are named too.
printf '{"a":1}\n{"a":2}\n' | "$bin" usage-log --docs "$dir/docs-noflush" record >"$dir/out" 2>"$dir/err"
check noflush-status 0 $?
has_line noflush-named "$dir/err" "tamor-navi usage-log: dropped unwritten, though taken (--flush writes them): lines 1-2"
# A log service on a full disk (its file size limit 0, its signal ignored;
# its output through a pipe): the upload is refused with the file's name and
# the system's reason, the client keeps its file, and nothing stands under
# the upload's name.
python3 -c 'import json; print(json.dumps({"ev": "page"}))' |
    "$bin" usage-log --docs "$dir/docs3" record --flush >/dev/null 2>&1
mkdir "$dir/up-full"
sh -c 'echo $$ >"$1/full-service.pid"; trap "" XFSZ; ulimit -f 0; exec "$2" log-service --port 0 --out "$1/up-full"' \
    sh "$dir" "$bin" 2>&1 | cat >"$dir/full-service.log" &
piped=$!
wait_line url "$dir/full-service.log" 's/^log service on \([^ ]*\) .*/\1/p' ||
    { echo "FAIL the log service on a full disk did not start"; fail=1; }
TAMOR_NETWORK=wifi "$bin" usage-log --docs "$dir/docs3" upload --url "$url/up" >"$dir/out" 2>"$dir/err"
check full-service-status 1 $?
check full-service-kept 1 "$(grep -c ' 500 kept$' "$dir/out")"
kill "$(cat "$dir/full-service.pid")"
wait $piped
has_match full-service-said "$dir/full-service.log" "^refused .*: cannot write $dir/up-full/[^ ]*\.dat: File too large -> 500$"
check full-service-nothing-stored "" "$(ls -A "$dir/up-full")"
# A Documents folder that is a FIFO: the records are refused with the log
# folder and the reason (and the FIFO is never waited on).
mkfifo "$dir/docs.fifo"
printf '{"a":1}\n' | timeout 60 "$bin" usage-log --docs "$dir/docs.fifo" record >/dev/null 2>"$dir/err"
check fifo-docs-status 1 $?
has fifo-docs-said "$dir/err" "tamor-navi usage-log: line 1 refused: $dir/docs.fifo/log/: the log folder cannot be made: Not a directory"
exit $fail
