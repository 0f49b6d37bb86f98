#!/bin/sh
# Checks of `tamor-navi coord` through the built command.
set -u
bin="$1"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The shortest decimal that reads back as the same number.
out=$("$bin" coord --from wgs84ll --to wgs84ll 2.35 48.85)
check same-type "2.35 48.85" "$out"
out=$("$bin" coord --from wgs84ll --to wgs84ll 116.4 39.9)
check same-type-2 "116.4 39.9" "$out"

gcj=$("$bin" coord --from wgs84ll --to gcj02ll 116.39 39.9)
back=$("$bin" coord --from gcj02ll --to wgs84ll $gcj)
echo "$back" | awk '{ if ((($1-116.39)^2 + ($2-39.9)^2) > 4e-12) exit 1 }' || { echo "FAIL round trip: $back"; fail=1; }

"$bin" coord --from wgs84ll --to gcj02ll 2.35 48.85 >/dev/null 2>&1
check outside-area 1 $?
"$bin" coord --from xy12ll --to gcj02ll 116 40 >/dev/null 2>&1
check bad-type 2 $?
"$bin" coord --from wgs84ll --to gcj02ll 116 >/dev/null 2>&1
check one-number 2 $?

batch=$(printf '116.39 39.9\n\nnot a pair\n2.35,48.85\n116.39,39.9\n' | "$bin" coord --from=wgs84ll --to=gcj02ll 2>/dev/null)
status=$?
check batch-status 1 $status
check batch-lines "$gcj||nan nan|nan nan|$gcj" "$(echo "$batch" | paste -sd'|')"

neg=$("$bin" coord --from wz09mc --to wz09ll -1000000 -2000000)
echo "$neg" | awk '{ if (($1+8.98305509990407)^2 + ($2+17.79161940439778)^2 > 1e-20) exit 1 }' || { echo "FAIL negative args: $neg"; fail=1; }

exit $fail
