#!/bin/sh
# `tamor-navi stats sink` on 127.0.0.1: a gzip POST to /app.gif is printed
# as one JSON line and answered with the chosen status; other requests are
# refused; bad options are refused.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
cleanup() {
    if [ -n "$svc" ]; then kill "$svc" 2>/dev/null; wait "$svc" 2>/dev/null; fi
    rm -rf "$dir"
}
trap cleanup EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

for bad in "--port 70000" "--status 99" "--status x" "extra"; do
    # shellcheck disable=SC2086
    "$bin" stats sink $bad >/dev/null 2>"$dir/err"
    check "refuse $bad" 2 $?
    grep -q 'tamor-navi stats sink' "$dir/err" || { echo "FAIL message for $bad"; cat "$dir/err"; fail=1; }
done

start() {  # status
    "$bin" stats sink --port 0 --status "$1" >"$dir/svc.out" 2>"$dir/svc.err" &
    svc=$!
    url=""
    for _ in $(seq 1 200); do
        url=$(sed -n 's/^stats sink on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$dir/svc.out")
        [ -n "$url" ] && break
        sleep 0.1
    done
    [ -n "$url" ] || { echo "FAIL sink did not start"; cat "$dir/svc.out" "$dir/svc.err"; exit 1; }
}
stop() {
    kill "$svc"; wait "$svc"; check "stop status" 0 $?; svc=""
}
post() {  # file path -> status
    curl -s -o /dev/null -w '%{http_code}' --data-binary "@$1" "$url$2"
}

printf '{"pr":[],"ev":[{"l":"a\\nb","i":"导航"}],"ex":[],"he":{"t":1797156000000}}' >"$dir/log.json"
gzip -c "$dir/log.json" >"$dir/log.gz"

start 200
check "upload status" 200 "$(post "$dir/log.gz" /app.gif)"
check "plain body status" 400 "$(post "$dir/log.json" /app.gif)"
check "other path status" 404 "$(post "$dir/log.gz" /other)"
check "get status" 404 "$(curl -s -o /dev/null -w '%{http_code}' "$url/app.gif")"
stop
check "one line per upload" 2 "$(wc -l <"$dir/svc.out")"
check "the JSON as sent" "$(cat "$dir/log.json")" "$(sed -n 2p "$dir/svc.out")"
grep -q 'not gzip data' "$dir/svc.err" || { echo "FAIL no refusal told"; cat "$dir/svc.err"; fail=1; }
grep -q '1 uploads received' "$dir/svc.err" || { echo "FAIL no count"; cat "$dir/svc.err"; fail=1; }

start 500
check "chosen status" 500 "$(post "$dir/log.gz" /app.gif)"
stop
exit $fail
