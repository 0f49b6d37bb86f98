#!/bin/sh
# Checks of `tamor-navi nl-guide` through the built command: a route
# planned, selected and driven through the logic layer's guidance on a
# generated region written under the logic layer's file names.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The generator's logic-layer names are checked here, on the data the
# guidance then reads.
"$bin" routedata gen --logic-names --size tiny "$dir/data" >/dev/null 2>&1 || { echo "FAIL gen"; exit 1; }
check logic-names "0/0.rp" "$(cd "$dir/data" && ls 0/0.rp)"
[ -e "$dir/data/mesh" ] && { echo "FAIL the mesh index under its usual name"; fail=1; }

"$bin" nl-guide --data "$dir/data" --from 115.001,39.001 --to 115.03,39.03 --focus >"$dir/out" 2>"$dir/err"
check plan-status 0 $?
has_start plan-result "$dir/out" '{"msg":4099,'
has_line calculated "$dir/out" '{"msg":4115,"w":2,"l":0}'
has_line selected "$dir/out" '{"msg":4115,"w":4,"l":0}'
has_start bound "$dir/out" '{"bound":\['
# The markers at the requested points in "wz09mc" x 100, as coord converts
# them; the engine moves them onto the nearest road (here within 10 m and
# 300 m).
near() {  # name text lon lat metres
    mc=$("$bin" coord --from gcj02ll --to wz09mc "$3" "$4")
    grep '^{"layer":"navinode"' "$dir/out" | sed -n "s/.*\"tx\":\"$2\",\"points\":\[\[\([0-9]*\),\([0-9]*\)\]\].*/\1 \2/p" |
        awk -v mc="$mc" -v m="$5" '{ split(mc, p, " "); dx = $1 / 100 - p[1]; dy = $2 / 100 - p[2]; ok = dx * dx + dy * dy <= m * m }
            END { exit !ok }' || { echo "FAIL $1 not within $5 m of $3,$4"; grep '^{"layer":"navinode"' "$dir/out"; fail=1; }
}
near start-marker 起点 115.001 39.001 10
near destination-marker 终点 115.03 39.03 300
grep '^{"layer":"naviroute"' "$dir/out" | grep -q '"dataupdate":true' || { echo "FAIL route layer"; fail=1; }
check navispec-labels 1 "$(grep '^{"layer":"navispec"' "$dir/out" | grep -c '"tx":"[^"]*米"')"
check guide-line-without-guidance '{"layer":"guideline","keys":{},"dataset":[]}' "$(grep '^{"layer":"guideline"' "$dir/out")"

# The route demo: the car moves, the remaining route keeps coming and the
# rectangles ahead are as wide as asked.
"$bin" nl-guide --data "$dir/data" --from 115.001,39.001 --to 115.03,39.03 --simulate --seconds 11 --ahead 2000,300 \
    >"$dir/sim" 2>"$dir/simerr"
check simulate-status 0 $?
cars=$(grep -c '^{"msg":7001,"w":3,"l":0}$' "$dir/sim")
[ "$cars" -ge 5 ] || { echo "FAIL car updates: $cars"; fail=1; }
remain=$(grep -c '^{"msg":4107,' "$dir/sim")
[ "$remain" -ge 1 ] || { echo "FAIL remain info: $remain"; fail=1; }
has_start ahead "$dir/sim" '{"ahead":\[\['
has_match ahead-result "$dir/sim" '"result":0}$'
has car-marker "$dir/sim" '"tx":"我的车点"'
# Each rectangle spans at least the 600 m asked for, in one direction or the other
# (1e-5 degrees: 600 m is about 540 of latitude, 700 of longitude at 39 N).
grep '^{"ahead"' "$dir/sim" | head -1 | tr -d '{}"ahead:' | sed 's/\],\[/\n/g; s/[][]//g' | grep -v result |
    awk -F, '{ w = $3 - $1; h = $2 - $4; if (w < 690 && h < 530) bad = 1 } END { exit bad }' ||
    { echo "FAIL rectangle narrower than asked"; grep '^{"ahead"' "$dir/sim" | head -1; fail=1; }

# The engine runs stepped on the manual clock: the same arguments print the
# same lines, byte for byte (here with a via point, the whole minute and the
# route's steps).
for run in 1 2; do
    "$bin" nl-guide --data "$dir/data" --from 115.001,39.001 --via 115.02,39.01 --to 115.03,39.03 --focus --simulate \
        --ahead 1000,50 >"$dir/again$run" 2>/dev/null
    check "repeat-$run-status" 0 $?
done
cmp -s "$dir/again1" "$dir/again2" || { echo "FAIL the same arguments printed different lines"; diff "$dir/again1" "$dir/again2" | head; fail=1; }
check repeat-ahead 6 "$(grep -c '^{"ahead":\[\[' "$dir/again1")"

# Refusals: name|arguments|status.
while IFS='|' read -r name args want; do
    # shellcheck disable=SC2086
    "$bin" nl-guide $args >/dev/null 2>&1
    check "$name" "$want" $?
done <<EOF2
no-destination|--data $dir/data --from 115.001,39.001|2
mode-16|--data $dir/data --from 115.001,39.001 --to 115.03,39.03 --mode 16|2
ahead-without-simulate|--data $dir/data --from 115.001,39.001 --to 115.03,39.03 --ahead 100,10|2
missing-folder|--data $dir/nothing --from 115.001,39.001 --to 115.03,39.03|1
EOF2
exit $fail
