#!/bin/sh
# `tamor-navi stats sink` on 127.0.0.1: a gzip POST to /app.gif is printed
# as one JSON line and answered with the chosen status; other requests are
# refused; bad options are refused.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

for bad in "--port 70000" "--status 99" "--status x" "extra"; do
    # shellcheck disable=SC2086
    "$bin" stats sink $bad >/dev/null 2>"$dir/err"
    check "refuse $bad" 2 $?
    has "message for $bad" "$dir/err" 'tamor-navi stats sink'
done

# Each start has files of its own: an earlier run's address line must not
# be read as the new one's.
start() {  # status
    start_service url 's/^stats sink on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$dir/svc$1.out" "$dir/svc$1.err" \
        "$bin" stats sink --port 0 --status "$1"
}
# The sink ends cleanly on SIGTERM.
stop() {
    kill "$svc"; wait "$svc"; check "stop status" 0 $?; svc=""
}
post() {  # file path -> status
    curl -s --max-time 120 -o /dev/null -w '%{http_code}' --data-binary "@$1" "$url$2"
}

printf '{"pr":[],"ev":[{"l":"a\\nb","i":"导航"}],"ex":[],"he":{"t":1797156000000}}' >"$dir/log.json"
gzip -c "$dir/log.json" >"$dir/log.gz"

start 200
check "upload status" 200 "$(post "$dir/log.gz" /app.gif)"
check "plain body status" 400 "$(post "$dir/log.json" /app.gif)"
check "other path status" 404 "$(post "$dir/log.gz" /other)"
check "get status" 404 "$(curl -s --max-time 120 -o /dev/null -w '%{http_code}' "$url/app.gif")"
stop
check "one line per upload" 2 "$(wc -l <"$dir/svc200.out")"
check "the JSON as sent" "$(cat "$dir/log.json")" "$(sed -n 2p "$dir/svc200.out")"
has "refusal told" "$dir/svc200.err" 'not gzip data'
has "count" "$dir/svc200.err" '1 uploads received'

# An upload whose text would act on a terminal (set its title, clear the
# screen, change the colour, a C1 control, a byte that is not UTF-8) or be cut
# by a NUL: one line with each control byte shown as \xNN, the rest as sent.
python3 - "$dir/controls.gz" <<'PY'
import gzip, sys
text = '{"ev":[{"l":"a\x1b]0;title\x07b\x00c\nd\x1b[2J\x1b[31mred\u009bx","i":"导航"}]}'.encode() + b"\xff"
open(sys.argv[1], "wb").write(gzip.compress(text))
PY
start 201
check "controls: status" 201 "$(post "$dir/controls.gz" /app.gif)"
stop
check "controls: one line" 2 "$(wc -l <"$dir/svc201.out")"
check "controls: shown escaped" \
    '{"ev":[{"l":"a\x1B]0;title\x07b\x00c\x0Ad\x1B[2J\x1B[31mred\xC2\x9Bx","i":"导航"}]}\xFF' \
    "$(sed -n 2p "$dir/svc201.out")"

start 500
check "chosen status" 500 "$(post "$dir/log.gz" /app.gif)"
stop
exit $fail
