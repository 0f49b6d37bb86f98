#!/bin/sh
# Checks of `tamor-navi route` through the built command, on a generated
# region in a folder of its own.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$bin" routedata gen --size tiny "$dir/data" >/dev/null || { echo "FAIL gen"; exit 1; }

out=$("$bin" route --data "$dir/data" --from 115.001,39.001 --via 115.05,39.035 --to 115.09,39.03 --mode 1,4)
check planned 0 $?
check preferences 2 "$(echo "$out" | grep -c '^preference .*: planned')"
check via 4 "$(echo "$out" | grep -c 'arrive at via point 1')"  # step and turn-list item of each preference
echo "$out" | grep -q '目的地' || { echo "FAIL destination item"; fail=1; }

json=$("$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --json)
check json-status 0 $?
echo "$json" | grep -q '"turnList"' || { echo "FAIL json turn list"; fail=1; }
echo "$json" | grep -q '"statusText":[[:space:]]*"planned"' || { echo "FAIL json status"; fail=1; }

# Outside the data: a missing district (entry 0) and a failing exit status.
out=$("$bin" route --data "$dir/data" --from 115.001,39.001 --to 116.5,40.5)
check missing-status 1 $?
check missing-text "  missing districts: 0" "$(echo "$out" | grep 'missing districts')"

"$bin" route --data "$dir/nothing" --from 115.001,39.001 --to 115.09,39.03 >/dev/null 2>&1
check no-data 1 $?
"$bin" route --data "$dir/data" --from 115.001 --to 115.09,39.03 >/dev/null 2>&1
check bad-point 2 $?
"$bin" route --data "$dir/data" --from 115.001,39.001 --to 115.09,39.03 --mode 3 >/dev/null 2>&1
check bad-mode 2 $?
exit $fail
