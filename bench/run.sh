#!/usr/bin/env bash
# Runs every benchmark of a release build folder.
set -euo pipefail
dir="${1:-build/release}"
shopt -s nullglob
found=0
for b in "$dir"/bench/*_bench; do
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ "$found" = 1 ] || echo "no benchmarks built yet"
