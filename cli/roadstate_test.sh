#!/bin/sh
# `tamor-navi roadstate gen` and `roadstate query`: the road-state files of a
# generated region, the slot of a local time, the version rules per query,
# the result buffer written as it is, damaged files and the refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

rs="$dir/rs"
"$bin" roadstate gen --size tiny --seed 7 "$rs" >"$dir/out" 2>"$dir/err"
check gen-status 0 $?
has_start gen "$dir/out" "region tiny seed 7: [0-9]* tiles in 3 districts"
has_start gen-common "$dir/out" "wrote $rs/0/0.rs"
"$bin" roadstate gen --size tiny --seed 7 "$dir/again" >/dev/null 2>&1
for f in 0/0.rs 1/1.rs 2/2.rs 3/3.rs; do
    cmp -s "$rs/$f" "$dir/again/$f" || { echo "FAIL gen is not repeatable: $f"; fail=1; }
done

# 00:10 on a Saturday is slot 48; 13:45 on a Thursday slot 27.
t="--tile 1563,573,16"
# shellcheck disable=SC2086
"$bin" roadstate query "$rs" $t $t,1 $t,2 --tile 1,1,9 --tile 7,7,16,70000 --at "2026-12-12 00:10" -o "$dir/q.bin" >"$dir/out" 2>"$dir/err"
check query-status 0 $?
has_start slot-48 "$dir/out" "slot 48 time [0-9]*: 5 queries, [0-9]* bytes"
check query-lines 6 "$(wc -l <"$dir/out")"
sed -n 2p "$dir/out" | grep -q "^1563,573,16 version 1 rect 12804096,4694016..12812288,4702208 slot [1-9][0-9]* tail [1-9]" || { echo "FAIL newer block"; cat "$dir/out"; fail=1; }
sed -n 3p "$dir/out" | grep -q "^1563,573,16 version 1 rect .* slot [1-9][0-9]* tail 0$" || { echo "FAIL same version"; fail=1; }
sed -n 4p "$dir/out" | grep -q "^1563,573,16 version 1 rect .* slot 0 tail 0$" || { echo "FAIL older block"; fail=1; }
sed -n 5p "$dir/out" | grep -q "^1,1,9 version 0 rect 0,0..0,0 slot 0 tail 0$" || { echo "FAIL level 9"; fail=1; }
sed -n 6p "$dir/out" | grep -q "^7,7,16 version 4464 rect 57344,57344..65536,65536 slot 0 tail 0$" || { echo "FAIL absent tile"; fail=1; }
check buffer-bytes "$(sed -n 's/.*: 5 queries, \([0-9]*\) bytes/\1/p' "$dir/out")" "$(wc -c <"$dir/q.bin")"
"$bin" roadstate query "$rs" $t --at "2026-12-10 13:45" >"$dir/out" 2>"$dir/err"
has_start slot-27 "$dir/out" "slot 27 "
"$bin" roadstate query "$rs" >"$dir/out" 2>"$dir/err"
check no-query-status 0 $?
has_start no-query "$dir/out" "slot [0-9]* time [0-9]*: 0 queries, 38 bytes"

# Damage: a cut common index is refused; a cut district file still answers.
head -c 80 "$rs/0/0.rs" >"$dir/cut" && cp "$dir/cut" "$rs/0/0.rs"
"$bin" roadstate query "$rs" $t >/dev/null 2>"$dir/err"
check cut-index 1 $?
cp "$dir/again/0/0.rs" "$rs/0/0.rs"
for f in 1/1.rs 2/2.rs 3/3.rs; do head -c 200 "$dir/again/$f" >"$rs/$f"; done
"$bin" roadstate query "$rs" $t >"$dir/out" 2>"$dir/err"
check cut-district 0 $?
has_start cut-district-line "$dir/out" "1563,573,16 version [0-9]* rect .* slot 0 tail 0"

# Refusals.
for bad in "--tile 1,2" "--tile 1,2,3,4,5" "--tile a,b,c" "--tile 1,2,70000" "--at 2026-02-30 10:00" "--at 10:00"; do
    # shellcheck disable=SC2086
    "$bin" roadstate query "$rs" $bad >/dev/null 2>"$dir/err"
    check "query $bad" 2 $?
done
"$bin" roadstate query "$dir/none" >/dev/null 2>"$dir/err"
check missing-folder 1 $?
"$bin" roadstate gen --size huge "$dir/x" >/dev/null 2>"$dir/err"
check gen-bad-size 2 $?
[ -e "$dir/x" ] && { echo "FAIL a refused gen wrote its folder"; fail=1; }
exit $fail
