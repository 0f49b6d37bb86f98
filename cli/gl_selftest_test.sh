#!/bin/sh
# `tamor-navi gl-selftest` writes both pictures as PNG files, headless.
set -u
bin="$1"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
"$bin" gl-selftest "$dir/shot.png" || { echo "FAIL: exit status $?"; exit 1; }
for f in "$dir/shot.png" "$dir/shot-gdi.png"; do
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "FAIL: $f is not a PNG"; exit 1; }
done
"$bin" gl-selftest >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL: usage error expected"; exit 1; }
exit 0
