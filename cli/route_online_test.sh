#!/bin/sh
# `tamor-navi route --online` against `tamor-navi route-service` on
# 127.0.0.1: the same trip gives the same steps and turn list as offline.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

data=$(fixture routedata-tiny) || exit 1

# Without route data the service does not start: exit 1 as `route` does.
timeout 60 "$bin" route-service --data "$dir/nothing" --port 0 >"$dir/none.out" 2>"$dir/none.err"
check no-data-status 1 $?
lacks "service started without data" "$dir/none.out" 'route service on'
has no-data-message "$dir/none.err" "$dir/nothing/mesh/mesh.rp: No such file or directory"

start_service url 's/^route service on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$dir/svc.out" "$dir/svc.err" \
    "$bin" route-service --data "$data" --port 0

trip="--from 115.001,39.001 --via 115.05,39.035 --to 115.09,39.03 --mode 1,4"
"$bin" route --data "$data" $trip >"$dir/offline.txt"
check offline-status 0 $?
"$bin" route --online "$url" $trip >"$dir/online.txt" 2>"$dir/online.err"
check online-status 0 $?
# The engine's tracing is a debug line: asked for, it shows the request.
lacks request-log-at-default-level "$dir/online.err" 'GetRouteBuffer'
# A route planned leaves standard error empty (not even an empty line).
check online-quiet 0 "$(wc -c <"$dir/online.err")"
TAMOR_LOG_LEVEL=debug "$bin" route --online "$url" $trip >/dev/null 2>"$dir/debug.err"
check debug-status 0 $?
has request-log "$dir/debug.err" "CRouteFactoryOnline::GetRouteBuffer $url/direction?version=6&"
TAMOR_LOG_LEVEL=loud "$bin" route --online "$url" $trip >/dev/null 2>"$dir/level.err"
check bad-log-level-status 2 $?
has bad-log-level-message "$dir/level.err" 'TAMOR_LOG_LEVEL is verbose, debug, info, warning or error'
# A path in the URL is the service's base: the requests go below it.
TAMOR_LOG_LEVEL=debug "$bin" route --online "$url/base/path/" $trip >/dev/null 2>"$dir/base.err"
has request-below-base "$dir/base.err" "CRouteFactoryOnline::GetRouteBuffer $url/base/path/direction?version=6&"
"$bin" route --online "$url/base?x=1" $trip >/dev/null 2>"$dir/query.err"
check base-with-query-status 2 $?
has base-with-query-message "$dir/query.err" 'takes no query'
check online-preferences 2 "$(grep -c '^preference .*: planned' "$dir/online.txt")"

# Steps and turn list without the distances (link lengths travel as whole metres).
strip() { grep -E '^ {4}' "$1" | sed -E 's/ +at +[0-9.]+ m.*$//'; }
strip "$dir/offline.txt" >"$dir/offline.cut"
strip "$dir/online.txt" >"$dir/online.cut"
if ! cmp -s "$dir/offline.cut" "$dir/online.cut"; then
    echo "FAIL steps and turn list differ"; diff "$dir/offline.cut" "$dir/online.cut" | head -20; fail=1
fi
check lines "$(wc -l <"$dir/offline.cut")" "$(wc -l <"$dir/online.cut")"

# Both planners get the same departure: the request carries it (08:30 is
# the five-minute slot 102), and the routes agree.
"$bin" route --data "$data" $trip --time 08:30 >"$dir/offline830.txt"
check offline-830-status 0 $?
TAMOR_LOG_LEVEL=debug "$bin" route --online "$url" $trip --time 08:30 --progress >"$dir/online830.txt" \
    2>"$dir/online830.err"
check online-830-status 0 $?
has departure-time-sent "$dir/online830.err" 'time_index=102'
strip "$dir/offline830.txt" >"$dir/offline830.cut"
strip "$dir/online830.txt" >"$dir/online830.cut"
cmp -s "$dir/offline830.cut" "$dir/online830.cut" || { echo "FAIL 08:30 routes differ"; fail=1; }
# With --progress the wait for the service is shown, with its bound.
has_start waiting-line "$dir/online830.err" "tamor-navi route: waiting for the route service at $url (at most 30 s)"
lacks waiting-line-without-progress "$dir/online.err" 'waiting for the route service'

# Only plain http:// URLs with a host and a port of 1 to 65535 can be reached.
"$bin" route --online https://127.0.0.1:1 $trip >/dev/null 2>"$dir/err.txt"
check https-status 2 $?
has https-message "$dir/err.txt" 'plain http'
for u in 127.0.0.1:1 http:// http://:80/ http://127.0.0.1:0/ http://127.0.0.1:65536/ http://127.0.0.1:99999999999999999999/ \
    "http://a b/"; do
    "$bin" route --online "$u" $trip >/dev/null 2>"$dir/err.txt"
    check "url [$u]" 2 $?
    has "url message [$u]" "$dir/err.txt" 'URL'
done

stop_service
has_start answered-count "$dir/svc.out" 'answered 6 requests'

# A service that takes the connection and never answers: the wait ends
# at --timeout.
python3 "$(dirname "$0")/testlib/silent_service.py" "$dir/silent.port" &
silent=$!
wait_until 60 test -s "$dir/silent.port" || { echo "FAIL the silent service did not start"; fail=1; }
timeout 60 "$bin" route --online "http://127.0.0.1:$(cat "$dir/silent.port")" $trip --timeout 2 --progress \
    >"$dir/silent.out" 2>"$dir/silent.err"
check silent-status 1 $?
has_match silent-bound "$dir/silent.err" 'waiting for the route service at http://127.0.0.1:[0-9]* (at most 2 s)'
has silent-failure "$dir/silent.out" 'the service did not answer in time'
has_match silent-said "$dir/silent.err" \
    '^tamor-navi route: preference 1: the service did not answer in time (http://127.0.0.1:[0-9]*)$'
kill "$silent" 2>/dev/null

# A service that refuses the connection: said on standard error too.
refused="http://127.0.0.1:$(refused_port)"
"$bin" route --online "$refused" $trip >"$dir/refused.out" 2>"$dir/refused.err"
check refused-status 1 $?
has_line refused-said "$dir/refused.err" "tamor-navi route: preference 1: cannot reach the service ($refused)"

# A service that answers, but not whole or not in HTTP: said as what came
# back, not as a service out of reach.
# name, the answer's bytes, what is said
while IFS='|' read -r name answer said; do
    rm -f "$dir/$name.port"
    python3 "$(dirname "$0")/testlib/silent_service.py" "$dir/$name.port" "$answer" &
    liar=$!
    wait_until 60 test -s "$dir/$name.port" || { echo "FAIL the $name service did not start"; fail=1; }
    liar_url="http://127.0.0.1:$(cat "$dir/$name.port")"
    timeout 60 "$bin" route --online "$liar_url" $trip --timeout 5 >"$dir/$name.out" 2>"$dir/$name.err"
    check "$name-status" 1 $?
    has_line "$name-said" "$dir/$name.err" "tamor-navi route: preference 1: $said ($liar_url)"
    kill "$liar" 2>/dev/null
done <<'ANSWERS'
cut|HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{"route":|the service's answer was cut short
garbage|garbage\r\n\r\n|the service's answer is not an HTTP answer
random|\x9c\xf1\x03\xe8\x7fQ\xa2\x00\xd4\x1b\x88.|the service's answer is not an HTTP answer
ANSWERS
exit $fail
