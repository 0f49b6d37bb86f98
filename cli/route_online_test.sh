#!/bin/sh
# `tamor-navi route --online` against `tamor-navi route-service` on
# 127.0.0.1: the same trip gives the same steps and turn list as offline.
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

"$bin" routedata gen --size tiny "$dir/data" >/dev/null || { echo "FAIL gen"; exit 1; }

# Without route data the service does not start: exit 1 as `route` does.
timeout 60 "$bin" route-service --data "$dir/nothing" --port 0 >"$dir/none.out" 2>"$dir/none.err"
check no-data-status 1 $?
grep -q 'route service on' "$dir/none.out" && { echo "FAIL service started without data"; fail=1; }
grep -q "$dir/nothing/mesh/mesh.rp: No such file or directory" "$dir/none.err" || { echo "FAIL no-data message"; cat "$dir/none.err"; fail=1; }

"$bin" route-service --data "$dir/data" --port 0 >"$dir/svc.out" 2>&1 &
svc=$!
url=""
for _ in $(seq 1 100); do
    url=$(sed -n 's/^route service on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$dir/svc.out")
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { echo "FAIL service did not start"; cat "$dir/svc.out"; exit 1; }

trip="--from 115.001,39.001 --via 115.05,39.035 --to 115.09,39.03 --mode 1,4"
"$bin" route --data "$dir/data" $trip >"$dir/offline.txt"
check offline-status 0 $?
"$bin" route --online "$url" $trip >"$dir/online.txt" 2>"$dir/online.err"
check online-status 0 $?
grep -q 'CRouteFactoryOnline::GetRouteBuffer Start' "$dir/online.err" || { echo "FAIL request log"; fail=1; }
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
"$bin" route --data "$dir/data" $trip --time 08:30 >"$dir/offline830.txt"
check offline-830-status 0 $?
"$bin" route --online "$url" $trip --time 08:30 --progress >"$dir/online830.txt" 2>"$dir/online830.err"
check online-830-status 0 $?
grep -q 'time_index=102' "$dir/online830.err" || { echo "FAIL departure time not sent"; fail=1; }
strip "$dir/offline830.txt" >"$dir/offline830.cut"
strip "$dir/online830.txt" >"$dir/online830.cut"
cmp -s "$dir/offline830.cut" "$dir/online830.cut" || { echo "FAIL 08:30 routes differ"; fail=1; }
# With --progress the wait for the service is shown, with its bound.
grep -q "^tamor-navi route: waiting for the route service at $url (up to 3 attempts of 60 s each)" "$dir/online830.err" ||
    { echo "FAIL waiting line"; cat "$dir/online830.err"; fail=1; }
grep -q 'waiting for the route service' "$dir/online.err" && { echo "FAIL waiting line without --progress"; fail=1; }

# Only plain http:// URLs with a host and a port of 1 to 65535 can be reached.
"$bin" route --online https://127.0.0.1:1 $trip >/dev/null 2>"$dir/err.txt"
check https-status 2 $?
grep -q 'plain http' "$dir/err.txt" || { echo "FAIL https message"; fail=1; }
for u in 127.0.0.1:1 http:// http://:80/ http://127.0.0.1:0/ http://127.0.0.1:65536/ http://127.0.0.1:99999999999999999999/ \
    "http://a b/"; do
    "$bin" route --online "$u" $trip >/dev/null 2>"$dir/err.txt"
    check "url [$u]" 2 $?
    grep -q 'URL' "$dir/err.txt" || { echo "FAIL url message [$u]"; cat "$dir/err.txt"; fail=1; }
done

kill "$svc"; wait "$svc" 2>/dev/null; svc=""
grep -q '^answered 4 requests' "$dir/svc.out" || { echo "FAIL answered count"; cat "$dir/svc.out"; fail=1; }
exit $fail
