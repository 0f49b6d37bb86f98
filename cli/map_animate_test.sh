#!/bin/sh
# `tamor-navi map-animate`: a long move dips to the fit level of the window
# at half time and ends on its target with one end message; a short one goes
# direct; a fling ends half of v·T away along the drag; --layers shows the
# update decisions of two layers; bad arguments are refused. The expected
# values are worked out here by awk, not taken from the command.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# The field of the line of step t.
at() {  # file t field
    awk -v t="$2" -v f="$3" '$1 == t { print $f }' "$1"
}

# Fly-over: 5,000,000 by 3,000,000 map units in a 1080x1920 window. The
# fit level halves each side until it fits a quarter of the window less 20
# pixels: 20 minus the larger count.
"$bin" map-animate --from-xy 0,0,15 --to-xy 5000000,3000000,15 --ms 1000 >"$dir/fly" 2>"$dir/err"
check fly-status 0 $?
[ -s "$dir/err" ] && { echo "FAIL fly wrote to standard error"; cat "$dir/err"; fail=1; }
fit=$(awk 'function halvings(g, lim,  n) { n = 0; while (g > lim) { g = int(g / 2); n++ } return n }
    BEGIN { hx = halvings(5000000, int((1080 - 20) / 4)); hy = halvings(3000000, int((1920 - 20) / 4));
            printf "%.4f", 20 - (hx > hy ? hx : hy) }')
check fly-dip "$fit" "$(at "$dir/fly" 500 4)"
check fly-half-x 2500000.00 "$(at "$dir/fly" 500 2)"
check fly-end "5000000.00 3000000.00 15.0000 0.0000 0.0000" "$(awk '$1 == 1000 { print $2, $3, $4, $5, $6 }' "$dir/fly")"
check fly-steps 11 "$(grep -c '^[0-9]' "$dir/fly")"
check fly-message 1 "$(grep -c '^message 39 (100, 0)$' "$dir/fly")"
check fly-message-last "message 39 (100, 0)" "$(tail -n 1 "$dir/fly")"
# Every level on the way lies between the dip and the start.
awk -v lo="$fit" '/^[0-9]/ && ($4 < lo - 0.0001 || $4 > 15.0001) { bad = 1 } END { exit bad }' "$dir/fly" ||
    { echo "FAIL fly levels out of range"; cat "$dir/fly"; fail=1; }

# Under three window sizes at the start scale (1920 x 2^3 x 3 = 46080): no
# dip, the level goes straight from 15 to 17.
"$bin" map-animate --from-xy 0,0,15 --to-xy 46079,0,17 --ms 1000 --every 250 >"$dir/near"
check near-half 16.0000 "$(at "$dir/near" 500 4)"
check near-quarter 15.2500 "$(at "$dir/near" 250 4)"

# Rotation from 350 to 10 turns through 360 and stays within 0..360.
"$bin" map-animate --from-xy 0,0,10,350,0 --to-xy 0,0,10,10,0 --ms 200 --every 20 >"$dir/turn"
check turn-half 0.0000 "$(at "$dir/turn" 100 5)"
check turn-end 10.0000 "$(at "$dir/turn" 200 5)"
awk '/^[0-9]/ && ($5 < 0 || $5 > 360) { bad = 1 } END { exit bad }' "$dir/turn" ||
    { echo "FAIL turn outside 0..360"; fail=1; }

# Fling at level 16 (4 map units a pixel): 1000 px/s for 500 ms along
# (100, 50) - (0, 0) ends half of v·T away.
"$bin" map-animate --from-xy 0,0,16 --fling 100,50,0,0 --speed 1000 --ms 500 --every 50 >"$dir/fling"
check fling-status 0 $?
want=$(awk 'BEGIN { c = sqrt(100 * 100 + 50 * 50); d = 0.5 * 1000 / 1000 * 500 * 4;
    printf "%.2f %.2f", d * 100 / c, d * 50 / c }')
check fling-end "$want" "$(awk '$1 == 500 { print $2, $3 }' "$dir/fling")"
check fling-start "0.00 0.00" "$(awk '$1 == 0 { print $2, $3 }' "$dir/fling")"
check fling-message 1 "$(grep -c '^message 39 (100, 0)$' "$dir/fling")"
# Decelerating: each step moves less than the one before.
awk '/^[0-9]/ { if (n && $2 - px > step + 0.01) bad = 1; if (n) step = $2 - px; else step = 1e9; px = $2; n++ }
    END { exit bad }' "$dir/fling" || { echo "FAIL fling does not slow down"; cat "$dir/fling"; fail=1; }

# A mode-3 fling of zero speed does nothing: one step, no end message.
"$bin" map-animate --from-xy 0,0,19,10,-80 --fling 10,0,0,0 --speed 0 --ms 300 --mode 3 >"$dir/still"
check still "0 0.00 0.00 19.0000 10.0000 -80.0000" "$(cat "$dir/still")"

# Duration 0: the target at once.
"$bin" map-animate --from-xy 0,0,10 --to-xy 100,200,12 --ms 0 >"$dir/now"
check now "0 100.00 200.00 12.0000 0.0000 0.0000" "$(cat "$dir/now")"

# Layers: the base-map-like layer refreshes on every move and once more
# after 500 ms of rest; the POI-like one only then.
"$bin" map-animate --from-xy 0,0,15 --to-xy 40000,0,16 --ms 300 --layers >"$dir/layers"
check layers-moving "base=2 poi=0" "$(awk '$1 == 200 { print $7, $8 }' "$dir/layers")"
check layers-rest "base=0 poi=0" "$(awk '$1 == 800 { print $7, $8 }' "$dir/layers")"
check layers-settled "base=4 poi=4" "$(awk '$1 == 900 { print $7, $8 }' "$dir/layers")"
check layers-settled-once 1 "$(grep -c 'poi=4' "$dir/layers")"
check layers-last 1300 "$(grep '^[0-9]' "$dir/layers" | tail -n 1 | cut -d' ' -f1)"

# Positions in degrees: the steps run in map units, from and to where the
# coordinate conversion puts the two places.
"$bin" map-animate --from 115.0,39.0,15 --to 115.1,39.02,15 --ms 200 >"$dir/deg" 2>"$dir/err"
check degrees-status 0 $?
start=$("$bin" coord --from gcj02ll --to wz09mc 115.0 39.0 | awk '{ printf "%.2f %.2f", $1, $2 }')
end=$("$bin" coord --from gcj02ll --to wz09mc 115.1 39.02 | awk '{ printf "%.2f %.2f", $1, $2 }')
check degrees-start "$start" "$(awk '$1 == 0 { print $2, $3 }' "$dir/deg")"
check degrees-end "$end" "$(awk '$1 == 200 { print $2, $3 }' "$dir/deg")"

# Bad arguments: usage errors (2) that say what is wrong.
bad() {  # name words...
    name=$1
    shift
    "$bin" map-animate "$@" >"$dir/out" 2>"$dir/err"
    check "$name status" 2 $?
    has_start "$name message" "$dir/err" "tamor-navi map-animate: "
    [ -s "$dir/out" ] && { echo "FAIL $name printed steps"; fail=1; }
}
bad "no from" --to-xy 1,1,10 --ms 100
bad "from twice" --from 115,39,10 --from-xy 1,1,10 --to-xy 1,1,10 --ms 100
bad "to twice" --from 115,39,10 --to-xy 1,1,10 --to 115,39,10 --ms 100
bad "latitude" --from 115,91,10 --to 115,39,10 --ms 100
bad "two values" --from-xy 1,1 --to-xy 1,1,10 --ms 100
bad "not a number" --from-xy 1,x,10 --to-xy 1,1,10 --ms 100
bad "infinite" --from-xy 1,inf,10 --to-xy 1,1,10 --ms 100
bad "level" --from-xy 1,1,31 --to-xy 1,1,10 --ms 100
bad "rotation" --from-xy 1,1,10,361,0 --to-xy 1,1,10 --ms 100
bad "overlook" --from-xy 1,1,10,0,5 --to-xy 1,1,10 --ms 100
bad "both" --from-xy 1,1,10 --to-xy 1,1,10 --fling 1,1,0,0 --speed 10 --ms 100
bad "neither" --from-xy 1,1,10 --ms 100
bad "fling without speed" --from-xy 1,1,10 --fling 1,1,0,0 --ms 100
bad "speed without fling" --from-xy 1,1,10 --to-xy 1,1,10 --speed 10 --ms 100
bad "three fling values" --from-xy 1,1,10 --fling 1,1,0 --speed 10 --ms 100
bad "no ms" --from-xy 1,1,10 --to-xy 1,1,10
bad "ms too long" --from-xy 1,1,10 --to-xy 1,1,10 --ms 600001
bad "every 0" --from-xy 1,1,10 --to-xy 1,1,10 --ms 100 --every 0
bad "mode 4" --from-xy 1,1,10 --to-xy 1,1,10 --ms 100 --mode 4
bad "window" --from-xy 1,1,10 --to-xy 1,1,10 --ms 100 --window 1080
bad "argument" --from-xy 1,1,10 --to-xy 1,1,10 --ms 100 extra
exit $fail
