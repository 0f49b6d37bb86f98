#!/bin/sh
# scripts/test-cpu and scripts/costliest-tests: a test's exit status and
# signal pass through the wrapper unchanged, the CPU time of the processes
# below the command counts, and a test ctest stops at its time-out is
# stopped whole and still recorded ("killed"); the listing puts the costliest
# first with how each ended.
#
#   test-cpu_test.sh TEST_CPU COSTLIEST_TESTS CTEST CMAKE
set -u
wrap=$1 costliest=$2 ctest=$3 cmake=$4
case $wrap in /*) ;; *) wrap=$PWD/$wrap ;; esac
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # what, expected, actual; status 1 when they differ
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected [$2], got [$3]"
        fail=1
        return 1
    fi
}
rec=$dir/rec
busy='i=0; while [ $i -lt 100000 ]; do i=$((i + 1)); done'

# name | command | exit status | the record's last word(s)
while IFS='|' read -r name cmd rc status; do
    # (the shell's own word on a killed command, and the missing program's,
    # left out)
    sh -c '"$@"; exit $?' sh "$wrap" "$rec" "$name" sh -c "$cmd" 2>/dev/null
    check "$name: exit status" "$rc" "$?"
    check "$name: recorded end" "$status" "$(cut -d' ' -f4- "$rec/$name")"
done <<EOF
exits3|exit 3|3|3
busy-grandchild|sh -c '$busy'|0|0
terminated|kill -TERM \$\$|143|signal 15
missing|exec ./no-such-program|127|127
EOF
# The CPU time of a process two levels below the command counts.
cpu=$(awk '{ print ($1 + $2 >= 0.03) ? "counted" : "lost: " $1 " " $2 }' "$rec/busy-grandchild")
check "the grandchild's CPU time" counted "$cpu"

# ctest's time-out: ctest kills the process it started and those below it;
# the command still ends, with the processes it started, and its record
# says so.
mkdir -p "$dir/project"
printf '%s\n' "$busy" "$busy" "$busy" "sleep 60 &" "echo \$! >$dir/slow.pid" "wait" >"$dir/slow.sh"
cat >"$dir/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(timeout NONE)
enable_testing()
add_test(NAME slow COMMAND "$wrap" "$rec" slow sh "$dir/slow.sh")
set_tests_properties(slow PROPERTIES TIMEOUT 2)
EOF
"$cmake" -S "$dir/project" -B "$dir/build" >/dev/null || exit 1
(cd "$dir/build" && "$ctest" >"$dir/ctest.out" 2>&1)
check "ctest reports the time-out" 1 "$(grep -c 'Test #1: slow .*Timeout' "$dir/ctest.out")" || cat "$dir/ctest.out"
# The keeper writes the record once the killed command is reaped.
n=0
while [ ! -s "$rec/slow" ] && [ $n -lt 100 ]; do
    sleep 0.1
    n=$((n + 1))
done
check "the timed-out test's record" killed "$(cut -d' ' -f4- "$rec/slow" 2>/dev/null)"
pid=$(cat "$dir/slow.pid" 2>/dev/null)
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    echo "FAIL the timed-out command's process $pid still runs"
    kill "$pid"
    fail=1
fi

# The listing: costliest first, with how each ended where it did not pass.
sh "$costliest" "$rec" 2 >"$dir/list"
check "the listing's heading" "The 2 tests that took the most CPU time (seconds: CPU = user + system, then wall):" \
    "$(head -n 1 "$dir/list")"
check "the listing's order" "slow busy-grandchild" "$(sed -n '2,3p' "$dir/list" | awk '{ print $6 }' | paste -sd' ')"
check "a killed test says so" "(killed)" "$(sed -n 2p "$dir/list" | awk '{ print $7 }')"
exit $fail
