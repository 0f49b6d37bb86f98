#!/bin/sh
# `tamor-navi map-session`: on empty folders it writes the map data in the
# application's layout, starts the map control on a headless map view and
# runs its script: every step in order, the end of the fly-over and of the
# fling announced, conversions that come back to the pixel, the fit level in
# modes 1 and 2 as worked out here by awk, and a screenshot of the view's
# size. A second run uses what is there; a damaged style stops it with the
# reason; bad arguments are refused.
set -u
bin="$1"
dir=$(mktemp -d)
flat=
trap '[ -n "$flat" ] && kill "$flat" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

for bad in "" "--data $dir/x --docs $dir/y" "--docs $dir/y" "--data $dir/x --width 5" \
    "--data $dir/x --fit 1,2,3" "--data $dir/x --size huge" "--data $dir/x extra"; do
    # shellcheck disable=SC2086
    "$bin" map-session $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] says why" "$dir/err" "map-session"
done

# The session's steps wait for their animations on the clock: the flat
# form (below) runs beside the first session.
"$bin" map-session --data "$dir/flat" --width 64 --height 96 >"$dir/flat.out" 2>"$dir/flat.err" &
flat=$!

W=240
H=320
FIT=0,0,20000,-30000
"$bin" map-session --docs "$dir/docs" --package "$dir/app" --width $W --height $H --fit $FIT \
    --out "$dir/shot.png" >"$dir/run" 2>"$dir/err"
check run-status 0 $?
for f in app/cfg/h/DVDirectory.cfg app/cfg/l/DVDirectory.cfg app/cfg/h/ResPack.rs app/cfg/l/mapstyle.sty \
    docs/vmp/h/quanguo.dat docs/vmp/l/quanguo.dat docs/tmp; do
    [ -e "$dir/$f" ] || { echo "FAIL $f was not written"; fail=1; }
done
check init "Init 1" "$(grep '^Init' "$dir/run")"
check steps "centre fly-over drag fling look-around back convert fit screenshot" \
    "$(awk '$1 == "step" { printf "%s%s", sep, $2; sep = " " }' "$dir/run")"
# Every step ends with a status line.
check statuses 7 "$(grep -c '^status ' "$dir/run")"
# The fly-over ends on its level; look-around is within its limits and
# mode 1 gives back what it showed.
check fly-level 13.0000 "$(awk '/^step fly-over/ { f = 1 } f && /^status/ { print $4; exit }' "$dir/run")"
check look-level 19.0000 "$(awk '/^step look-around/ { f = 1 } f && /^status/ { print $4; exit }' "$dir/run")"
check back-level 13.0000 "$(awk '/^step back/ { f = 1 } f && /^status/ { print $4; exit }' "$dir/run")"
check ends 2 "$(grep -c 'message 39 (100, 0)$' "$dir/run")"
has_match start-message "$dir/run" '^t=[0-9]* message 39 (1, 0)$'
has_match stop-message "$dir/run" '^t=[0-9]* message 39 (0, 0)$'
check shot-message 1 "$(grep -c 'message 4000 (0, 1)$' "$dir/run")"
# screen -> map -> screen comes back within a pixel.
awk '/^screen .* -> map .* -> screen/ {
        split($2, a, ","); split($8, b, ",");
        if ((a[1] - b[1]) ^ 2 > 1 || (a[2] - b[2]) ^ 2 > 1) { print "FAIL " $0; bad = 1 } n++ }
     END { if (n != 2) { print "FAIL conversions " n; bad = 1 } exit bad }' "$dir/run" || fail=1
want=$(awk -v W=$W -v H=$H -v fit=$FIT 'function abs(v) { return v < 0 ? -v : v }
    function halvings(g, lim,  n) { n = 0; while (g > lim && g > 0) { g = int(g / 2); n++ } return n }
    BEGIN { split(fit, r, ","); g = abs(r[3] - r[1]); h = abs(r[4] - r[2]);
            hx = halvings(g, int((W - 20) / 4)); hy = halvings(h, int((H - 20) / 4));
            m1 = 20 - (hx > hy ? hx : hy); if (m1 < 3) m1 = 3; if (m1 > 19) m1 = 19;
            la = int(log(W / g) / log(2) + 18); lb = log((H - 20) / h) / log(2) + 18;
            m2 = int(la < lb ? la : lb); if (m2 < 17) m2 = 17; if (m2 > 22) m2 = 22;
            printf "%d %d", m1, m2 }')
check fit "$want" "$(awk '/^fit mode/ { printf "%s%s", sep, $NF; sep = " " }' "$dir/run")"
# A PNG of the view's size: width and height in the header.
check png-size "$W $H" "$(od -An -tu1 -j16 -N8 "$dir/shot.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')"
[ "$fail" = 0 ] || { cat "$dir/run" "$dir/err"; }

# Folders that hold map data are used as they are.
"$bin" map-session --docs "$dir/docs" --package "$dir/app" --width $W --height $H >"$dir/again" 2>"$dir/err"
check again-status 0 $?
check again-wrote 0 "$(grep -c '^wrote the' "$dir/again")"

# The flat form is one folder for both.
wait "$flat"
check flat-status 0 $?
flat=
for f in cfg/h/DVDirectory.cfg cfg/l/ResPack.rs vmp/h/quanguo.dat vmp/l/quanguo.dat tmp; do
    [ -e "$dir/flat/$f" ] || { echo "FAIL flat: $f was not written"; fail=1; }
done

# A damaged resource pack: the control does not start, and says why.
printf 'damaged' >"$dir/app/cfg/h/ResPack.rs"
"$bin" map-session --docs "$dir/docs" --package "$dir/app" --width $W --height $H >"$dir/out" 2>"$dir/err"
check damaged-status 1 $?
has damaged-reason "$dir/err" 'map-session: the map control did not start: '

exit $fail
