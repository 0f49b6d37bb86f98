#!/bin/sh
# Checks of `tamor-navi route` through the built command, on a generated
# region in a folder of its own (the generator's quiet and --progress
# outputs are checked on the way).
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" routedata gen --size tiny "$dir/data" >/dev/null 2>"$dir/gen.err" || { echo "FAIL gen"; exit 1; }
# Progress goes to standard error when asked for; quiet otherwise (standard
# error is not a terminal here).
[ -s "$dir/gen.err" ] && { echo "FAIL gen not quiet"; cat "$dir/gen.err"; fail=1; }
"$bin" routedata gen --size tiny --progress "$dir/data2" >"$dir/gen2.out" 2>"$dir/gen2.err"
check gen-progress-status 0 $?
check gen-progress "tamor-navi routedata gen: generating the tiny region|tamor-navi routedata gen: writing route data into $dir/data2|tamor-navi routedata gen: done" \
    "$(paste -sd'|' "$dir/gen2.err")"
has_start gen-report-on-stdout "$dir/gen2.out" 'region tiny'

out=$("$bin" route --data "$dir/data" --from 115.001,39.001 --via 115.05,39.035 --to 115.09,39.03 --mode 1,4)
check planned 0 $?
check preferences 2 "$(echo "$out" | grep -c '^preference .*: planned')"
check via 4 "$(echo "$out" | grep -c 'arrive at via point 1')"  # step and turn-list item of each preference
contains destination-item "$out" '目的地'

json=$("$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --json)
check json-status 0 $?
contains json-turn-list "$json" '"turnList"'
echo "$json" | grep -q '"statusText":[[:space:]]*"planned"' || { echo "FAIL json status"; fail=1; }

# Outside the data: the point that lies outside is named, and the exit
# status fails; JSON carries the code, its text and no success beside it.
out=$("$bin" route --data "$dir/data" --from 115.001,39.001 --to 116.5,40.5)
check missing-status 1 $?
check missing-text "  the destination lies outside the route data" "$(echo "$out" | grep 'outside')"
out=$("$bin" route --data "$dir/data" --from 116.5,40.5 --via 115.05,39.035 --to 115.09,39.03)
check outside-start "  the start lies outside the route data" "$(echo "$out" | grep 'outside')"
json=$("$bin" route --data "$dir/data" --from 115.001,39.001 --to 116.5,40.5 --json)
echo "$json" | grep -q '"planned":[[:space:]]*false' || { echo "FAIL json planned false"; fail=1; }
echo "$json" | grep -q '"status":[[:space:]]*2147483664' || { echo "FAIL json status code"; fail=1; }
echo "$json" | grep -q '"statusText":[[:space:]]*"route data of a district is missing"' || { echo "FAIL json text"; fail=1; }
echo "$json" | grep -q '"outside":[[:space:]]*\["the destination"\]' || { echo "FAIL json outside"; fail=1; }
echo "$json" | grep -q '"result":[[:space:]]*1\b' && { echo "FAIL success code beside a failed preference"; fail=1; }

"$bin" route --data "$dir/nothing" --from 115.001,39.001 --to 115.09,39.03 >/dev/null 2>&1
check no-data 1 $?
# Positions: one syntax, finite, in range; numbers that do not fit refused.
for p in 115.001 nan,39 inf,39 181,39 115,-90.5 1e999,39 0x1p3,39 115,39,1 ""; do
    "$bin" route --data "$dir/data" --from "$p" --to 115.09,39.03 >/dev/null 2>&1
    check "bad-point [$p]" 2 $?
done
"$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --time 24:00 >/dev/null 2>&1
check bad-time 2 $?
"$bin" route --data "$dir/data" --from=115.001,39.001 --to=115.09,39.03 --time=08:30 >/dev/null
check equals-form 0 $?

# A district file cut to half: the district is refused as missing, with
# the file and the block that runs past its end (as `routedata dump` names
# it), not a bare "failed".
cp -r "$dir/data" "$dir/cut"
size=$(wc -c <"$dir/data/bj/bj.rp")
head -c $((size / 2)) "$dir/data/bj/bj.rp" >"$dir/cut/bj/bj.rp"
"$bin" routedata dump "$dir/cut" >/dev/null 2>"$dir/dump.err"
check cut-dump-status 1 $?
why=$(sed -n 's/^tamor-navi routedata dump: level 0 tables: //p' "$dir/dump.err")
contains cut-dump-why "$why" "$dir/cut/bj/bj.rp: damaged: a block of "
"$bin" route --data "$dir/cut" --from 115.001,39.001 --to 115.09,39.03 >"$dir/cut.out" 2>"$dir/cut.err"
check cut-status 1 $?
has_line cut-missing "$dir/cut.out" "  missing districts: 1"
has_line cut-why "$dir/cut.out" "    district 1: $why"

# A district file emptied, its level-0 region table zeroed (read as a table
# of no regions), or another district's file copied over it: the route
# names the file and why (so does the dump), instead of a bare "failed" or a
# route over the wrong roads.
# case | what is done to bj/bj.rp | the reason named
table=$("$bin" routedata dump --district 1 "$dir/data" |
    sed -n 's/^  level 0: .*region section \([0-9]*\) (table \([0-9]*\) bytes)$/\1 \2/p')
while IFS='|' read -r name how reason; do
    rm -rf "${dir:?}/$name" && cp -r "$dir/data" "$dir/$name"
    case $how in
    empty) : >"$dir/$name/bj/bj.rp" ;;
    zero-table)
        # shellcheck disable=SC2086
        set -- $table
        dd if=/dev/zero of="$dir/$name/bj/bj.rp" bs=1 seek="$1" count="$2" conv=notrunc 2>/dev/null
        ;;
    *) cp "$dir/data/$how/$how.rp" "$dir/$name/bj/bj.rp" ;;
    esac
    "$bin" route --data "$dir/$name" --from 115.001,39.001 --to 115.09,39.03 >"$dir/$name.out" 2>"$dir/$name.err"
    check "$name-status" 1 $?
    cat "$dir/$name.out" "$dir/$name.err" >"$dir/$name.all"
    has "$name-names-file" "$dir/$name.all" "$dir/$name/bj/bj.rp: $reason"
    "$bin" routedata dump --district 1 "$dir/$name" >/dev/null 2>"$dir/$name.dump"
    check "$name-dump-status" 1 $?
    has "$name-dump-names-file" "$dir/$name.dump" "$dir/$name/bj/bj.rp: $reason"
done <<'CASES'
emptied|empty|damaged: 0 bytes, too short for a district route file
zeroed-table|zero-table|damaged: level 0 has 
swapped|tj|holds another district's roads
CASES

# The same done to tj/tj.rp for a trip within district 1 whose way runs
# through district 2: the search reaches the refused file and finds no way,
# and names it rather than saying a bare "failed".
# case | what is done to tj/tj.rp | the reason named
while IFS='|' read -r name how reason; do
    rm -rf "${dir:?}/$name" && cp -r "$dir/data" "$dir/$name"
    case $how in
    empty) : >"$dir/$name/tj/tj.rp" ;;
    *) cp "$dir/data/$how/$how.rp" "$dir/$name/tj/tj.rp" ;;
    esac
    "$bin" route --data "$dir/$name" --from 115.028,39.001 --to 115.029,39.02 >"$dir/$name.out" 2>"$dir/$name.err"
    check "$name-status" 1 $?
    has "$name-names-file" "$dir/$name.out" "    district 2: $dir/$name/tj/tj.rp: $reason"
done <<'CASES'
reached-emptied|empty|damaged: 0 bytes, too short for a district route file
reached-swapped|bj|holds another district's roads
CASES

# Writing the output fails: exit 1, not a cut file and 0.
if [ -w /dev/full ]; then
    "$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --json >/dev/full 2>"$dir/full.err"
    check full-status 1 $?
    has full-message "$dir/full.err" 'writing the output failed'
fi

# Each link carries its name, length, direction and shape points as
# [lon, lat] pairs; the links of each step add up to the step's length.
"$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --json >"$dir/r.json"
if command -v python3 >/dev/null; then
    python3 - "$dir/r.json" <<'PY' || { echo "FAIL json links"; fail=1; }
import json, math, sys
r = json.load(open(sys.argv[1]))["preferences"][0]
prev = None
for leg in r["legs"]:
    for step in leg["steps"]:
        assert step["links"], step
        assert abs(sum(l["length"] for l in step["links"]) - step["length"]) < 1.0, step
        for l in step["links"]:
            assert isinstance(l["name"], str) and 0 <= l["direction"] < 360
            pts = l["shape"]
            assert len(pts) >= 2 and all(len(p) == 2 for p in pts)
            assert all(114 < p[0] < 116 and 38 < p[1] < 40 for p in pts)
            # consecutive links join, so the route can be drawn as one line
            if prev is not None:
                assert math.hypot(prev[0] - pts[0][0], prev[1] - pts[0][1]) < 1e-4, (prev, pts[0])
            prev = pts[-1]
PY
fi
"$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --mode 3 >/dev/null 2>&1
check bad-mode 2 $?
exit $fail
