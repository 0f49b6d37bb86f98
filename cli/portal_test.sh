#!/bin/sh
# portal: serves the view tree and the log of its headless screen on
# 127.0.0.1 to a caller with the token, refuses one without, stops at
# SIGTERM and at --seconds (writing the screen with --out), and refuses bad
# input.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

start_service base 's/^address \(http:[^ ]*\)\/$/\1/p' "$dir/out" "$dir/err" \
    env -u DISPLAY "$bin" portal --port 0 --token t0k3n-test
has token "$dir/out" "token t0k3n-test"
case "$base" in http://127.0.0.1:*) ;; *) echo "FAIL address $base is not on 127.0.0.1"; fail=1 ;; esac

# The page's running time changes every second, so the first long poll is
# answered with the tree within a second or so.
curl -s -m 30 "$base/api/loadViewTree?token=t0k3n-test" >"$dir/tree"
has tree "$dir/tree" '{"state":"success","data":{"code":200,"lastUpdate":"'
has tree "$dir/tree" '"className":"Application"'
has tree "$dir/tree" '"className":"Label"'
has tree "$dir/tree" '"text":"调试门户"'
has tree "$dir/tree" '"className":"Button"'
has tree "$dir/tree" '"text":"开始"'
has banner "$dir/tree" "\"text\":\"LVW: $base\""
stamp=$(sed -n 's/.*"lastUpdate":"\([0-9]*\)".*/\1/p' "$dir/tree")
curl -s -m 30 "$base/api/loadViewTree?lastupdate=$stamp&token=t0k3n-test" >"$dir/tree2"
has "next tree" "$dir/tree2" '"text":"已运行'
# The portal logs a line each second it runs: the log holds the first once
# a second has passed, however long that takes here.
first_logged() {
    curl -s -m 30 -H "X-Portal-Token: t0k3n-test" "$base/api/loadLog" >"$dir/log" &&
        grep -qF '"content":"portal running for 1 s"' "$dir/log"
}
wait_until 120 first_logged
has log "$dir/log" '{"state":"success","data":{"code":"200","content":[{"type":"userlog","content":"portal running for 1 s"'
check "no token" 403 "$(curl -s -o /dev/null -w '%{http_code}' "$base/api/loadLog")"
check "wrong token" 403 "$(curl -s -o /dev/null -w '%{http_code}' "$base/api/loadLog?token=t0k3n-tesT")"
check "page" 200 "$(curl -s -o "$dir/page" -w '%{http_code}' "$base/?token=t0k3n-test")"
has page "$dir/page" '<title>LVW</title>'

kill -TERM "$svc"
wait "$svc"
check "stopped by SIGTERM" 0 $?
svc=""
has stopped "$dir/out" "stopped after"

# Timed, with the screen written at the end.
env -u DISPLAY "$bin" portal --port 0 --seconds 1 --out "$dir/screen.png" >"$dir/out2" 2>"$dir/err2"
check "timed status" 0 $?
[ -s "$dir/screen.png" ] || { echo "FAIL screen.png missing"; cat "$dir/err2"; fail=1; }
has_match "random token" "$dir/out2" '^token [0-9a-f]\{32\}$'

# Bad input.
"$bin" portal --port 70000 >/dev/null 2>"$dir/bad"
check "bad port" 2 $?
"$bin" portal --token 'a b' >/dev/null 2>"$dir/bad"
check "bad token" 2 $?
"$bin" portal --seconds 0 >/dev/null 2>"$dir/bad"
check "bad seconds" 2 $?
has "bad seconds message" "$dir/bad" "--seconds takes"
exit $fail
