#!/bin/sh
# stats demo with the stand-in sink on 127.0.0.1: the uploads are gzip JSON
# with the header "he"; after stats crash an upload holds the "ex" record;
# without --host nothing arrives and the log stays; bad input is refused.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

for bad in "" "--data $dir/d --host :80" "--data $dir/d --host 127.0.0.1" "--data $dir/d --host 127.0.0.1:0" "--data $dir/d --policy 3" "--data $dir/d extra"; do
    # shellcheck disable=SC2086
    "$bin" stats demo $bad >/dev/null 2>"$dir/err"
    check "refuse [$bad]" 2 $?
    has "message for [$bad]" "$dir/err" 'tamor-navi stats demo'
done

start_service host 's/^stats sink on http:\/\/\(127\.0\.0\.1:[0-9]*\)$/\1/p' "$dir/sink.out" "$dir/sink.err" \
    "$bin" stats sink --port 0

# Without a host: nothing arrives, the log keeps the session and events.
TAMOR_NETWORK=wifi "$bin" stats demo --data "$dir/quiet" >"$dir/quiet.out" 2>"$dir/quiet.err"
check "demo without host" 0 $?
has "kept events" "$dir/quiet.out" '"i":"2208"'
has "kept count" "$dir/quiet.out" '"c":3'
has "kept session" "$dir/quiet.out" '"n":"QMapViewController"'

# A store that cannot be written is a failure naming it, not an empty log:
# the store's name taken by a folder.
mkdir -p "$dir/unwritable/UserDefaults.json"
"$bin" stats demo --data "$dir/unwritable" >"$dir/unwritable.out" 2>"$dir/unwritable.err"
check "unwritable store" 1 $?
has "unwritable store named" "$dir/unwritable.err" "cannot write $dir/unwritable/UserDefaults.json"
check "unwritable store prints no log" 0 "$(wc -c <"$dir/unwritable.out")"

"$bin" stats crash --data "$dir/data" 2>/dev/null
check "crash" 139 $?
TAMOR_NETWORK=wifi "$bin" stats demo --data "$dir/data" --host "$host" >"$dir/demo.out" 2>"$dir/demo.err"
check "demo with host" 0 $?
# The sink prints each upload as it takes it, which may be after the demo
# has ended.
uploads() { grep -c '"he":' "$dir/sink.out"; }
two_uploads() { [ "$(uploads)" -ge 2 ]; }
wait_until 120 two_uploads
check "uploads" 2 "$(uploads)"
has "crash record" "$dir/sink.out" '"ex":[{"c":"tag：TamorNavi_V2.0\nHi \n'
has "events" "$dir/sink.out" '"c":3,"d":0,"i":"2208","l":"default","s":"0|'
has "channel" "$dir/sink.out" '"c":"d2005"'
has "app key" "$dir/sink.out" '"k":"3e7a2c85d9"'
has "sent log is blank" "$dir/demo.out" '{"ev":[],"ex":[],"pr":[]}'
exit $fail
