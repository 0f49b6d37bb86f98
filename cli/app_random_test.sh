#!/bin/sh
# Random input on the whole application at a small size: two runs of 100
# actions (seeds 1 and 2: one without a location, one at the region's first
# place) through scripts/random-input, which fails on a crash or on a check
# that finds no way back to the home screen.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$(dirname "$0")/../scripts/random-input" "$bin" 1 2 100 "$dir" >"$dir/out" 2>&1
rc=$?
[ $rc -eq 0 ] || {
    echo "FAIL random input (status $rc):"
    cat "$dir/out"
    for f in "$dir"/seed-*.err; do
        grep -a "tamor-navi app\|runtime error" "$f"
        sed -n '/^==[0-9]*==ERROR: /,/^SUMMARY: /p' "$f" | head -n 40
    done
}
exit $rc
