#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, from fresh seeds
# (tamor_fuzz_corpus) plus what earlier runs kept in the target's corpus
# folder. A target that crashes, leaks or times out leaves its input in
# BUILD/findings/TARGET/ and makes the run fail. Up to JOBS targets at once.
# Usage: scripts/fuzz.sh BUILD SECONDS [JOBS]
set -u
build=$1
seconds=$2
jobs=${3:-2}
src=$(cd "$(dirname "$0")/.." && pwd)

targets=$(cat "$build/fuzz-targets.txt") || exit 1
mkdir -p "$build/logs"

run_one() {
    local t=$1
    local seeds=$build/seeds/$t corpus=$build/corpus/$t findings=$build/findings/$t
    # Findings are this run's: an earlier run's inputs would fail it again
    # after their fault was mended.
    rm -rf "$seeds" "$findings"
    mkdir -p "$corpus" "$findings"
    if ! "$build/tamor_fuzz_corpus" "$t" "$seeds" >/dev/null; then
        echo "$t: no seeds" >"$build/logs/$t.log"
        return 1
    fi
    # The settings files are bundle texts the program really reads.
    [ "$t" = VBundle_fuzz ] && cp "$src"/resources/*.json "$seeds"/
    # A unit is a finding when it times out; one merely slow on a loaded
    # machine (a large picture decoded under the sanitizers) is not.
    "$build/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -report_slow_units=25 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds" >"$build/logs/$t.log" 2>&1
}
export -f run_one
export build seconds src

printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'
status=0
printf '%-20s %12s %8s %8s  %s\n' target executions corpus seeds result
for t in $targets; do
    log=$build/logs/$t.log
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    kept=$(ls "$build/corpus/$t" 2>/dev/null | wc -l)
    seeds=$(ls "$build/seeds/$t" 2>/dev/null | wc -l)
    found=$(ls "$build/findings/$t" 2>/dev/null | wc -l)
    if grep -q 'ERROR: libFuzzer\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:\|==ERROR\|no seeds' "$log" ||
       [ -z "$runs" ] || [ "$found" -gt 0 ]; then
        result="FAILED ($found finding(s); see $log)"
        status=1
    else
        result=ok
    fi
    printf '%-20s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "$kept" "$seeds" "$result"
done
exit $status
