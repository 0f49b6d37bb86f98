#!/bin/sh
# `tamor-navi mapdata units` and `mapdata unit-read` on the tiny region: the
# unit holding the position first, the road names joined across units
# (the road `routedata near` names there among them), the records kept and
# read again, damaged records and bad arguments refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" mapdata units --size tiny --seed 7 --at 115.03,39.01 --level 17 --write-dir "$dir/units" \
    >"$dir/out" 2>"$dir/err"
check units-status 0 $?
[ -s "$dir/err" ] && { echo "FAIL units wrote to standard error"; cat "$dir/err"; fail=1; }
check units 9 "$(grep -c '^unit ' "$dir/out")"
grep '^unit ' "$dir/out" | head -n 1 | grep -q '(holds the position)' || { echo "FAIL the first unit"; fail=1; }
check holding 1 "$(grep -c '(holds the position)' "$dir/out")"
has_start labels "$dir/out" 'multi-part labels: [1-9]'
rd=$(fixture routedata-tiny-7) || exit 1
road=$("$bin" routedata near "$rd" 115.03 39.01 | sed -n 's/^nearest road: //p')
check road 新华路 "$road"
has_match "label $road" "$dir/out" "^  \"$road\" (style [0-9]*): [0-9]* parts, [0-9]* points\$"

# Every record kept is read again whole, with the layers listed.
check files 9 "$(ls "$dir/units" | grep -c '^1170*[0-9]*\.unit$')"
first=$(grep '^unit ' "$dir/out" | head -n 1 | cut -d' ' -f2)
"$bin" mapdata unit-read "$dir/units/$first.unit" >"$dir/read"
check read-status 0 $?
layers=$(awk '/^unit /{n++} n==1 && /^  layer /{c++} END{print c}' "$dir/out")
check read-layers "$layers" "$(grep -c '^  layer ' "$dir/read")"
# Cut short, it is refused.
head -c 100 "$dir/units/$first.unit" >"$dir/cut.unit"
"$bin" mapdata unit-read "$dir/cut.unit" >"$dir/read"
check cut-status 1 $?
has cut-message "$dir/read" 'invalid unit record'
# Its head zeroed (the layer count and the set headers), it is refused too.
cp "$dir/units/$first.unit" "$dir/zeroed.unit"
head -c 64 /dev/zero | dd of="$dir/zeroed.unit" conv=notrunc 2>/dev/null
"$bin" mapdata unit-read "$dir/zeroed.unit" >"$dir/read"
check zeroed-status 1 $?
has zeroed-message "$dir/read" 'invalid unit record'
: >"$dir/empty.unit"
"$bin" mapdata unit-read "$dir/empty.unit" >/dev/null
check empty-status 1 $?
"$bin" mapdata unit-read "$dir/none.unit" >/dev/null 2>&1
check missing-status 1 $?
"$bin" mapdata unit-read "$dir/units" >/dev/null 2>&1
check folder-status 1 $?

# Point labels of record version 2000; one unit; a coarser row.
"$bin" mapdata units --size tiny --seed 7 --at 115.03,39.01 --level 13 --radius 0 --version 2000 \
    --write-dir "$dir/v2" >"$dir/out"
check v2-status 0 $?
check v2-units 1 "$(grep -c '^unit ' "$dir/out")"
has_start row-1 "$dir/out" 'region tiny seed 7: level 13 is row 1 '
file=$(ls "$dir/v2"/*.unit)
"$bin" mapdata unit-read --version 2000 "$file" >/dev/null
check v2-read 0 $?

# Refusals: usage errors exit 2.
for bad in "--at 115.03,39.01" "--level 17" "--at 115.03,39.01 --level 21" "--at 115.03,39.01 --level 2" \
    "--at 115.03 --level 17" "--at 115.03,39.01 --level 17 --radius 16" \
    "--at 115.03,39.01 --level 17 --version 3000" "--at 115.03,39.01 --level 17 --size huge" \
    "--at 115.03,39.01 --level 17 --seed -1" "--at 115.03,39.01 --level 17 extra"; do
    # shellcheck disable=SC2086
    "$bin" mapdata units $bad >/dev/null 2>&1
    check "refused $bad" 2 $?
done
"$bin" mapdata unit-read >/dev/null 2>&1
check read-no-file 2 $?
"$bin" mapdata unit-read --version 1500 "$file" >/dev/null 2>&1
check read-bad-version 2 $?

exit $fail
