#!/bin/sh
# `tamor-navi render-map --traffic`: with the stand-in map data service
# running, a view of a generated tiny region fetched --online at level 16
# shows roads in the traffic statuses' colours and the traffic events'
# icons (as the traffic style file gives them); --hit on an icon answers
# "ty" 21 with the event's title, validity and description. With
# --its-local the statuses come from the road-state files written into
# DIR/navi/, also for a historical hour. A failing traffic service is
# said, and the command exits 1. Bad arguments are refused.
set -u
bin="$1"
# Under the sanitizer build, LeakSanitizer's exit scan reads the GL driver's
# dynamic thread-local blocks and can crash on them once the event hit has
# run; those blocks hold nothing of ours, so they are not tracked.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
export ASAN_OPTIONS
dir=$(mktemp -d)
svc=""
port=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
. "$(dirname "$0")/map_service_lib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

for bad in "--its-local" "--history 3,8" "--traffic --history 8,1" "--traffic --history 3" \
    "--traffic --online ftp://127.0.0.1:1/" "--traffic --online http:///"; do
    # shellcheck disable=SC2086
    "$bin" render-map --data "$dir/x" --out "$dir/x.png" $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] says why" "$dir/err" "render-map"
    [ -e "$dir/x.png" ] && { echo "FAIL usage [$bad] wrote a PNG"; fail=1; }
done

# The tiny region as render-map writes it, a copy for the online views and
# one for the local ones, which write the road-state files into theirs.
copy_fixture mapfolders-tiny "$dir/map"
copy_fixture mapfolders-tiny "$dir/local-map"
# A view of the first district, whose cities have traffic events.
at="--at 115.03,39.01 --level 16 --overlook 0 --width 540 --height 960 --no-labels --traffic"
view="--data $dir/map $at"

# Local: the road-state files are written and read; real time, then an hour
# of Tuesday. These views share nothing with the online ones, so they run
# beside them (a view waits on its frames some of the time); checked below.
(
    for when in now history; do
        hour=""
        if [ $when = history ]; then hour="--history 2,8"; fi
        # shellcheck disable=SC2086
        "$bin" render-map --data "$dir/local-map" $at --its-local $hour --out "$dir/local-$when.png" \
            >"$dir/local-$when" 2>"$dir/local-$when.err"
        echo $? >"$dir/local-$when.rc"
    done
) &
local_views=$!

start_map_service --size tiny --seed 1

# Online: statuses and events from the service.
# shellcheck disable=SC2086
"$bin" render-map $view --online "http://127.0.0.1:$port" --out "$dir/online.png" >"$dir/run" 2>"$dir/err"
check online-status 0 $?
for what in "traffic tiles built" "traffic tiles drawn" "traffic events"; do
    n=$(sed -n "s/^$what \([0-9]*\)$/\1/p" "$dir/run")
    [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "FAIL online: $what [$n]"; fail=1; }
done
has_start "traffic tile request" "$dir/service.out" 'GET vtra: '
has_start "traffic event request" "$dir/service.out" 'GET etra: '

# The traffic style's colours: status records (from the style dump) and the
# event icons' fills; the centre of the first icon found is hit next.
"$bin" style dump --file trafficstyle.sty "$dir/map/cfg/h" >"$dir/style" 2>"$dir/err" || { echo "FAIL style dump"; fail=1; }
for id in 610 611 612 613 620 621 622 623 630 631 632 633 640 641 642 643 650 651 652 653 660 661 662 663 670 671 672 673; do
    "$bin" style dump --file trafficstyle.sty --id $id --level 16 "$dir/map/cfg/h" 2>/dev/null
done >>"$dir/style"
probe() {  # PNG -> prints "statuses N" and "icon X,Y" (or "icon none")
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$1" "$dir/style" <<'PY'
import colorsys, re, sys
from png_rows import read_png

w, h, ch, rows = read_png(sys.argv[1])
style = open(sys.argv[2]).read()
# The statuses' hues (free, slow, jammed): a band narrower than its road
# is drawn soft-edged over it, so its pixels are the hue, not the exact fill.
fills = {tuple(int(v) for v in m.split(",")[:3]) for m in re.findall(r"line fill (\S+)", style)}
hues = {round(colorsys.rgb_to_hsv(*(v / 255 for v in c))[0] * 36) % 36 for c in fills}
# The event icons' fills (tools/datagen StyleWriter.h).
icons = {(201, 31, 202), (31, 141, 203), (232, 122, 12)}
def xs(row, c):  # the pixels of colour c in a row (found by bytes, which is quick)
    pat, found, i = bytes(c), [], row.find(bytes(c))
    while i >= 0:
        if i % ch == 0:
            found.append(i // ch)
        i = row.find(pat, i + 1)
    return found
def status(p):
    hu, sat, _ = colorsys.rgb_to_hsv(*(v / 255 for v in p))
    return round(hu * 36) % 36 if sat >= 0.6 and round(hu * 36) % 36 in hues else None
seen = {status(tuple(row[x * ch:x * ch + 3])) for row in rows[::2] for x in range(0, w, 2)} - {None}
# Each icon colour's pixels in row order; the colours in the order first seen.
where = {c: [(x, y) for y, row in enumerate(rows) for x in xs(row, c)] for c in icons}
where = [p for p in sorted(where.values(), key=lambda p: p[0][::-1] if p else (h, w)) if p]
print("statuses %d" % len(seen))
best = max(where, key=len) if where else []
if len(best) >= 20:
    # One icon: the pixels of its colour around the first one found.
    x0, y0 = best[0]
    near = [p for p in best if abs(p[0] - x0) <= 16 and abs(p[1] - y0) <= 16]
    print("icon %d,%d" % (sum(p[0] for p in near) // len(near), sum(p[1] for p in near) // len(near)))
else:
    print("icon none")
PY
}
probe "$dir/online.png" >"$dir/probe"
statuses=$(sed -n 's/^statuses //p' "$dir/probe")
[ "${statuses:-0}" -ge 2 ] || { echo "FAIL online: $statuses status colours"; fail=1; }
icon=$(sed -n 's/^icon //p' "$dir/probe")
if [ "$icon" = none ]; then
    echo "FAIL online: no event icon in the picture"
    fail=1
else
    # shellcheck disable=SC2086
    "$bin" render-map $view --online "http://127.0.0.1:$port" --hit "$icon" --out "$dir/hit.png" >"$dir/hit" 2>"$dir/err"
    check hit-status 0 $?
    line=$(grep "^hit $icon " "$dir/hit")
    for key in '"ty": *21' '"dis": *[0-9]' '"ud": *"[0-9]*_' '"tx": *"[^"]' '"geo": *"' '"iest": *[0-9]' \
        '"ieend": *[0-9]' '"iedetail": *"[^"]'; do
        echo "$line" | grep -q "$key" || { echo "FAIL hit: no $key in [$line]"; fail=1; }
    done
fi
stop_service

# The local views started first.
wait "$local_views"
for when in now history; do
    check "local [$when] status" 0 "$(cat "$dir/local-$when.rc")"
    n=$(sed -n 's/^traffic tiles drawn \([0-9]*\)$/\1/p' "$dir/local-$when")
    [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "FAIL local [$when]: traffic tiles drawn [$n]"; fail=1; }
    statuses=$(probe "$dir/local-$when.png" | sed -n 's/^statuses //p')
    [ "${statuses:-0}" -ge 2 ] || { echo "FAIL local [$when]: $statuses status colours"; fail=1; }
done
[ -e "$dir/local-map/navi/0/0.rs" ] || { echo "FAIL no road-state files"; fail=1; }

# A folder's road states are those of the region it holds: a --size naming
# another region is refused, by render-map and traffic view alike, before
# anything is written; without --size the folder's own region is taken.
copy_fixture mapfolders-tiny "$dir/own-map"
"$bin" render-map --data "$dir/own-map" $at --its-local --size city --out "$dir/own.png" >"$dir/own" 2>"$dir/own.err"
check "its-local --size city on a tiny folder" 1 $?
has "its-local --size city says why" "$dir/own.err" "holds the tiny region"
"$bin" traffic view --data "$dir/own-map" --at 115.03,39.01 --level 16 --local --size city >"$dir/own" 2>"$dir/own.err"
check "traffic view --size city on a tiny folder" 1 $?
has "traffic view --size city says why" "$dir/own.err" "holds the tiny region"
[ -e "$dir/own-map/navi/0/0.rs" ] && { echo "FAIL road states of another region were written"; fail=1; }
[ -e "$dir/own-map/cfg/DVDirectory.cfg" ] && { echo "FAIL a map folder was written over the region"; fail=1; }
"$bin" render-map --data "$dir/own-map" $at --its-local --out "$dir/own.png" >"$dir/own" 2>"$dir/own.err"
check "its-local without --size" 0 $?
n=$(sed -n 's/^traffic tiles drawn \([0-9]*\)$/\1/p' "$dir/own")
[ -n "$n" ] && [ "$n" -gt 0 ] || { echo "FAIL its-local without --size: traffic tiles drawn [$n]"; fail=1; }

# A service whose every answer inflates past the reply limit: the traffic
# replies are refused, and the view says so and fails rather than drawing
# no traffic in silence.
stop_service
start_service bomb 's|^listening on \(http://127\.0\.0\.1:[0-9]*\)/$|\1|p' "$dir/bomb.out" "$dir/bomb.err" \
    python3 "$(dirname "$0")/testlib/gzip_bomb_service.py"
# shellcheck disable=SC2086
"$bin" render-map $view --online "$bomb" --out "$dir/bomb.png" >"$dir/bomb-run" 2>"$dir/bomb-run.err"
check over-limit-status 1 $?
has_match over-limit-said "$dir/bomb-run.err" \
    "^tamor-navi render-map: [0-9]* traffic replies from $bomb were refused: larger than the limit of 8388608 bytes$"
stop_service

# A traffic service that fails (every traffic request answered 503) while
# the map data come: the picture of the map is written, and the view says
# that the service failed and exits 1 rather than showing no traffic in
# silence. (A tile request downloads in parallel ranges, for which a 503
# is a bad answer; an event request gives the status.)
start_map_service --size tiny --seed 1 --fail-traffic
# shellcheck disable=SC2086
"$bin" render-map $view --online "http://127.0.0.1:$port" --out "$dir/failing.png" >"$dir/failing-run" \
    2>"$dir/failing-run.err"
check failing-service-status 1 $?
has_match failing-service-said "$dir/failing-run.err" \
    "^tamor-navi render-map: the traffic service at http://127.0.0.1:$port failed: [0-9]* requests* given up (the last: \\(HTTP status 503\\|1006 bad answer\\))$"
has_line failing-service-no-traffic "$dir/failing-run" "traffic tiles built 0"
has_line failing-service-picture "$dir/failing-run" "wrote $dir/failing.png (540 x 960)"
has_start failing-service-asked "$dir/service.out" 'GET vtra: .*, 503$'
stop_service

[ "$fail" = 0 ] || cat "$dir/run" "$dir/err" "$dir/local-now" "$dir/local-now.err" "$dir/local-history" \
    "$dir/local-history.err"
exit $fail
