#!/bin/sh
# `tamor-navi gl-selftest` writes both pictures as PNG files, headless.
set -u
bin="$1"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
"$bin" gl-selftest "$dir/shot.png"
check status 0 $?
for f in "$dir/shot.png" "$dir/shot-gdi.png"; do
    check "$f is a PNG" 89504e470d0a1a0a "$(head -c 8 "$f" 2>/dev/null | od -An -tx1 | tr -d ' \n')"
done
"$bin" gl-selftest >/dev/null 2>&1
check usage-error 2 $?
exit $fail
