#!/bin/sh
# `tamor-navi fetch` against the tests' loopback server: a gzip body is
# decoded as it arrives and written to the file (never held whole), a plain
# body is written as it comes, and the events name what came. In parallel
# ranges the body comes whole, also from a server that ignores "Range" (one
# plain download then fetches it, and the events say so). A server that
# trickles its answer is given up as a silent one is; one whose head,
# trailers or chunk-size line never end is given up at their bound. An
# answer that is not the file (301, 204, 101) leaves the file as it was.
set -u
bin="$1"
loopserve="$2"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

start_service url 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' "$dir/svc.out" "$dir/svc.err" "$loopserve"

# The server's text: "line N of the demo text" lines, cut to the length asked.
python3 -c 'import sys
n = int(sys.argv[1]); s = ""; i = 0
while len(s) < n:
    s += "line %d of the demo text\n" % i; i += 1
sys.stdout.write(s[:n])' 300000 >"$dir/want.txt"

"$bin" fetch -o "$dir/got.txt" "$url/gzip/300000" >"$dir/events" 2>"$dir/err"
check gzip-status 0 $?
cmp -s "$dir/want.txt" "$dir/got.txt" || { echo "FAIL the decoded body differs"; fail=1; }
has gzip-raw-events "$dir/events" '(gzip)'
has_line gzip-complete "$dir/events" '1003 complete, 300000 bytes decoded'
has_line gzip-summary "$dir/events" "status 200, 300000 body bytes written to $dir/got.txt"
[ -s "$dir/err" ] && { echo "FAIL fetch wrote to standard error:"; cat "$dir/err"; fail=1; }

# To standard output, the events on standard error.
"$bin" fetch "$url/gzip/1000" >"$dir/small.txt" 2>"$dir/small.err"
check gzip-stdout-status 0 $?
head -c 1000 "$dir/want.txt" | cmp -s - "$dir/small.txt" || { echo "FAIL the small body differs"; fail=1; }

"$bin" fetch -o "$dir/plain.bin" "$url/plain/250000" >"$dir/plain.events" 2>&1
check plain-status 0 $?
check plain-size 250000 "$(wc -c <"$dir/plain.bin")"
lacks plain-not-gzip "$dir/plain.events" '(gzip)'

# In parallel byte ranges over three connections: the same bytes.
"$bin" fetch --parallel -o "$dir/parallel.bin" "$url/plain/250000" >"$dir/parallel.events" 2>&1
check parallel-status 0 $?
cmp -s "$dir/plain.bin" "$dir/parallel.bin" || { echo "FAIL the parallel body differs"; fail=1; }
lacks parallel-no-fallback "$dir/parallel.events" 'ignores byte ranges'

# A server that ignores "Range": the first block's answer is the whole body
# with 200, so the ranges are given up (1008) and one plain download follows.
"$bin" fetch --parallel -o "$dir/norange.bin" "$url/norange/250000" >"$dir/norange.events" 2>&1
check norange-status 0 $?
cmp -s "$dir/plain.bin" "$dir/norange.bin" || { echo "FAIL the body from the server without ranges differs"; fail=1; }
has_line norange-refused "$dir/norange.events" '1008 range refused'
has_line norange-says "$dir/norange.events" 'the server ignores byte ranges: fetching the whole body over one connection'
has_line norange-summary "$dir/norange.events" "status 200, 250000 body bytes written to $dir/norange.bin"
# A range the user asked for is not answered with the whole body.
"$bin" fetch --parallel --range 0-99 -o "$dir/norange-range.bin" "$url/norange/250000" >"$dir/norange-range.events" 2>&1
check norange-range-status 1 $?
lacks norange-range-no-fallback "$dir/norange-range.events" 'ignores byte ranges'
has_line norange-range-summary "$dir/norange-range.events" "ended with 1008, 0 body bytes received; $dir/norange-range.bin is left as it was"
[ -e "$dir/norange-range.bin" ] && { echo "FAIL norange-range: a file was left"; fail=1; }
# A failed fetch leaves the file that was there as it was, and makes none
# where there was none: a refused connection, an error status.
printf 'the earlier body' >"$dir/kept.bin"
for target in http://127.0.0.1:1/x "$url/nothing-here"; do
    "$bin" fetch -o "$dir/kept.bin" "$target" >"$dir/kept.events" 2>&1
    check "kept [$target] status" 1 $?
    check "kept [$target] file" "the earlier body" "$(cat "$dir/kept.bin")"
    "$bin" fetch -o "$dir/none.bin" "$target" >/dev/null 2>&1
    [ -e "$dir/none.bin" ] && { echo "FAIL none [$target]: a file was made"; fail=1; rm -f "$dir/none.bin"; }
done
# A server that trickles a byte every 200 ms (the head whole, then a body
# with a length or one that runs to the close; or a head that never ends)
# keeps the fetch no longer than a silent one: less than 1 KiB within the
# time-out ends it, it says so, and the file is left as it was.
for target in trickle/length/100000 trickle/close/100000 trickle/head; do
    timeout 120 "$bin" fetch --timeout 1 -o "$dir/kept.bin" "$url/$target" >"$dir/trickle.events" 2>"$dir/trickle.err"
    check "trickle [$target] status" 1 $?
    has_line "trickle [$target] event" "$dir/trickle.events" "1011 time-out"
    has_line "trickle [$target] said" "$dir/trickle.err" \
        "tamor-navi fetch: no progress: less than 1024 bytes came within 1 s, so the fetch was given up (--timeout sets the time)"
    check "trickle [$target] file" "the earlier body" "$(cat "$dir/kept.bin")"
done
# A server whose answer never ends at full speed: "100 Continue" heads one
# after another, or trailer lines one after another. Their bytes are
# progress, so no time-out ends them: the bounds of a head and of trailers
# do, the fetch says which, and the file is left as it was.
while IFS='|' read -r target said; do
    timeout 120 "$bin" fetch --timeout 2 -o "$dir/kept.bin" "$url/endless/$target" >"$dir/endless.events" \
        2>"$dir/endless.err"
    check "endless [$target] status" 1 $?
    has_line "endless [$target] event" "$dir/endless.events" "1006 bad answer"
    has_line "endless [$target] said" "$dir/endless.err" "tamor-navi fetch: bad answer: $said"
    check "endless [$target] file" "the earlier body" "$(cat "$dir/kept.bin")"
done <<EOF
continue|the head of the answer (interim answers included) runs past 65536 bytes
trailers|the trailers of the chunked body run past 65536 bytes
chunk-extension|a chunk-size line of the chunked body runs past 65536 bytes
chunk-cr|a chunk-size line of the chunked body runs past 65536 bytes
EOF
# An answer that is not the file (a redirect the client does not follow,
# no content, a protocol switch) leaves the file as it was, says why and
# fails; to standard output too.
for status in 301 204 101; do
    printf 'the earlier body' >"$dir/kept.bin"
    "$bin" fetch -o "$dir/kept.bin" "$url/status/$status" >"$dir/status.events" 2>"$dir/status.err"
    check "status $status: exit" 1 $?
    check "status $status: file" "the earlier body" "$(cat "$dir/kept.bin")"
    has_line "status $status: said" "$dir/status.err" \
        "tamor-navi fetch: the server answered status $status, which is not the file; $dir/kept.bin is left as it was"
    "$bin" fetch "$url/status/$status" >/dev/null 2>"$dir/status.err"
    check "status $status to standard output: exit" 1 $?
    has_line "status $status to standard output: said" "$dir/status.err" \
        "tamor-navi fetch: the server answered status $status, which is not the file"
done
for bad in 0 3601 x; do
    "$bin" fetch --timeout "$bad" "$url/plain/10" >/dev/null 2>"$dir/bad.err"
    check "--timeout $bad" 2 $?
    has "--timeout $bad said" "$dir/bad.err" "--timeout takes whole seconds from 1 to 3600"
done
# A full disk (a file size limit of 1 KiB, its signal ignored; the output
# goes through a pipe, which no limit stops): the system's own reason, and
# the earlier file as it was.
for kind in plain gzip; do
    {
        (
            trap '' XFSZ
            ulimit -f 2
            exec timeout 60 "$bin" fetch -o "$dir/kept.bin" "$url/$kind/250000"
        ) 2>&1
        echo "status $?"
    } | cat >"$dir/full.out"
    has_line "full disk [$kind]: status" "$dir/full.out" "status 1"
    has "full disk [$kind]: reason" "$dir/full.out" \
        "tamor-navi fetch: writing the body failed: cannot write $dir/kept.bin: File too large"
    check "full disk [$kind]: the earlier file" "the earlier body" "$(cat "$dir/kept.bin")"
done
exit $fail
