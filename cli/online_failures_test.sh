#!/bin/sh
# Every online client against a service that fails: one that answers 500 or
# 503 with a JSON body of its own, one that takes the connection and never
# answers, one that answers what is no HTTP, and one that is down (nothing
# listens). Each client says the failure on standard error and exits 1;
# none reads the error body as an answer with nothing in it, and `fetch -o`
# leaves the file that was there byte for byte.
set -u
bin="$1"
# As in the other GL renders under the sanitizer build: LeakSanitizer's exit
# scan can trip over the GL driver's thread-local blocks.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
export ASAN_OPTIONS
dir=$(mktemp -d)
liar=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap '[ -n "$liar" ] && kill "$liar" 2>/dev/null; rm -rf "$dir"' EXIT

search=$(fixture searchdata-tiny-3) || exit 1
app=$(fixture appdata-tiny) || exit 1
copy_fixture mapfolders-tiny "$dir/map"
printf 'the earlier body\n\001\002\377' >"$dir/earlier.bin"

# CLIENT URL NAME: runs the client against the service at URL, its status
# in $dir/NAME.rc, its output in $dir/NAME.out and .err.
run_client() {
    case $1 in
    search) set -- "$3" "$bin" search --online "$2/" --data "$search" --district 10100 abc ;;
    nl-search) set -- "$3" "$bin" nl-search --docs "$app/docs" --district 1 --online "$2/" 川菜馆 ;;
    render-map)
        set -- "$3" "$bin" render-map --data "$dir/map" --online "$2" --satellite --at 115.01,39.01 --level 17 \
            --overlook 0 --width 270 --height 480 --no-labels --out "$dir/view.png"
        ;;
    fetch)
        cp "$dir/earlier.bin" "$dir/kept.bin"
        set -- "$3" "$bin" fetch --timeout 2 -o "$dir/kept.bin" "$2/file"
        ;;
    esac
    _rc_name=$1
    shift
    timeout 300 "$@" >"$dir/$_rc_name.out" 2>"$dir/$_rc_name.err"
    echo $? >"$dir/$_rc_name.rc"
}

# The services: the bytes each answers every request with (none: it never
# answers), or "down" for a port nothing listens on.
json503='{"error":"Service Unavailable"}'
json500='{"error":"Internal Server Error"}'
service_answer() {
    case $1 in
    503) printf 'HTTP/1.1 503 Service Unavailable\\r\\nContent-Type: application/json\\r\\nContent-Length: %s\\r\\n\\r\\n%s' \
        ${#json503} "$json503" ;;
    500) printf 'HTTP/1.1 500 Internal Server Error\\r\\nContent-Type: application/json\\r\\nContent-Length: %s\\r\\n\\r\\n%s' \
        ${#json500} "$json500" ;;
    not-http) printf 'SSH-2.0-OpenSSH_9.2\\r\\n' ;;
    esac
}

# service, client, what its standard error says (a basic regex; SERVICE
# stands for the service's URL). The clients of a service run side by
# side (most of their time is waiting), then are checked.
cat >"$dir/cases" <<'EOF'
503|search|^search: the search failed: .*: the place service answered HTTP status 503 (its message: "Service Unavailable")$
503|nl-search|^nl-search: the search failed: .*the place service answered HTTP status 503 (its message: "Service Unavailable")
503|render-map|^tamor-navi render-map: the satellite service at SERVICE failed: [0-9]* requests* given up (the last: HTTP status 503)$
503|fetch|^tamor-navi fetch: the server answered status 503, which is not the file; .* is left as it was$
500|search|^search: the search failed: .*: the place service answered HTTP status 500 (its message: "Internal Server Error")$
500|nl-search|^nl-search: the search failed: .*the place service answered HTTP status 500 (its message: "Internal Server Error")
500|render-map|^tamor-navi render-map: the satellite service at SERVICE failed: [0-9]* requests* given up (the last: HTTP status 500)$
500|fetch|^tamor-navi fetch: the server answered status 500, which is not the file; .* is left as it was$
not-http|search|^search: the search failed: .*: the place service request failed: transfer error (1006 bad answer)$
not-http|nl-search|^nl-search: the search failed: .*the place service request failed: transfer error (1006 bad answer)
not-http|render-map|^tamor-navi render-map: the satellite service at SERVICE failed: [0-9]* requests* given up (the last: 1006 bad answer)$
not-http|fetch|^tamor-navi fetch: the request ended with 1006 bad answer; .* is left as it was$
down|search|^search: the search failed: .*: the place service request failed: transfer error (1004 network failure)$
down|nl-search|^nl-search: the search failed: .*the place service request failed: transfer error (1004 network failure)
down|render-map|^tamor-navi render-map: the satellite service at SERVICE failed: [0-9]* requests* given up (the last: 1004 network failure)$
down|fetch|^tamor-navi fetch: the request ended with 1004 network failure; .* is left as it was$
silent|search|^search: the search failed: .*: the place service request failed: time-out$
silent|nl-search|^nl-search: the search failed: .*the place service request failed: time-out
silent|render-map|^tamor-navi render-map: the satellite service at SERVICE failed: [0-9]* requests* given up (the last: 1011 time-out)$
silent|fetch|^tamor-navi fetch: no progress: less than 1024 bytes came within 2 s
EOF
for service in 503 500 not-http down silent; do
    if [ "$service" = down ]; then
        url="http://127.0.0.1:$(refused_port)"
    else
        rm -f "$dir/port"
        if [ "$service" = silent ]; then
            python3 "$(dirname "$0")/testlib/silent_service.py" "$dir/port" &
        else
            python3 "$(dirname "$0")/testlib/silent_service.py" "$dir/port" "$(service_answer "$service")" &
        fi
        liar=$!
        wait_until 60 test -s "$dir/port" || { echo "FAIL the $service service did not start"; fail=1; }
        url="http://127.0.0.1:$(cat "$dir/port")"
    fi
    clients=""
    for client in search nl-search render-map fetch; do
        run_client "$client" "$url" "$client-$service" &
        clients="$clients $!"
    done
    # shellcheck disable=SC2086
    wait $clients
    [ -n "$liar" ] && kill "$liar" 2>/dev/null
    liar=""
    grep "^$service|" "$dir/cases" >"$dir/row"
    while IFS='|' read -r _ client said; do
        name="$client [$service]"
        out="$dir/$client-$service"
        check "$name status" 1 "$(cat "$out.rc")"
        has_match "$name said" "$out.err" "$(echo "$said" | sed "s|SERVICE|$url|g")"
        case $client in
        search) lacks "$name no results" "$out.out" "0 results" ;;
        nl-search) lacks "$name no success" "$out.out" '"code":0' ;;
        fetch) cmp -s "$dir/earlier.bin" "$dir/kept.bin" || { echo "FAIL $name: the earlier file changed"; fail=1; } ;;
        esac
    done <"$dir/row"
done
exit $fail
