#!/bin/sh
# Checks of `tamor-navi routedata near` on a generated tiny region.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

rd=$(fixture routedata-tiny) || exit 1

# Just north of the first row's road (S201), between the first two columns.
out=$("$bin" routedata near "$rd" 115.002 39.0001)
check near-status 0 $?
echo "$out" | grep -q '^attached to link 1/0/0 .* "S201": ' || { echo "FAIL attach: $out"; fail=1; }
check items 2 "$(echo "$out" | grep -c '^  on by its ')"
check name "nearest road: S201" "$(echo "$out" | tail -n 1)"

out=$("$bin" routedata near "$rd" 100 20)
check far-status 1 $?
check far "attached to no link: none within 0.19 degree (8, no road within reach)|nearest road: none within 500 m (2, failed)" \
    "$(echo "$out" | tail -n 2 | paste -sd'|')"

"$bin" routedata near "$rd" 115.002 >/dev/null 2>&1
check usage 2 $?
# One position syntax: LON,LAT as one word reads as LON LAT.
check comma-form "$(echo "$out" | head -n 1)" "$("$bin" routedata near "$rd" 100,20 | head -n 1)"
for bad in "nan 39" "115 91" "181 39" "1e999 39" "0x1p3 39"; do
    "$bin" routedata near "$rd" $bad >/dev/null 2>&1
    check "refused $bad" 2 $?
done
"$bin" routedata near "$dir/none" 115.002 39.0001 >/dev/null 2>&1
check no-data 1 $?

exit $fail
