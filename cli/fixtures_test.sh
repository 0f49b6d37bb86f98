#!/bin/sh
# The shared data sets' digest list (testlib/fixtures.sh): every file is in
# it, names with spaces included, and a changed file of any name fails the
# check after the tests.
set -u
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
fx="$(dirname "$0")/testlib/fixtures.sh"

set1="$dir/root/set1"
mkdir -p "$set1/img"
printf 'plain\n' >"$set1/a.dat"
printf 'picture bytes\n' >"$set1/img/Voice_Pop up_icon@2x.png"
printf 'two  spaces\n' >"$set1/img/b  c.png"
# The list as cksum gives it file by file, in byte order of the names
# ("V" before "b").
for f in ./a.dat "./img/Voice_Pop up_icon@2x.png" "./img/b  c.png"; do
    printf '%s %s\n' "$(cksum <"$set1/$f")" "$f"
done >"$dir/want"
sh "$fx" digest "$set1" >"$dir/got" 2>"$dir/err"
check digest-status 0 $?
check digest-list "$(cat "$dir/want")" "$(cat "$dir/got")"
check digest-stderr "" "$(cat "$dir/err")"

# As made: the check passes; a changed picture whose name has a space fails it.
cp "$dir/want" "$dir/root/set1.done"
out=$(sh "$fx" check "$dir/root" set1 2>&1)
check unchanged-status 0 $?
check unchanged-output "" "$out"
printf 'changed\n' >>"$set1/img/Voice_Pop up_icon@2x.png"
out=$(sh "$fx" check "$dir/root" set1 2>&1)
check changed-status 1 $?
contains changed-output "$out" "FAIL fixture set1 was changed by a test"
contains changed-name "$out" "./img/Voice_Pop up_icon@2x.png"
exit $fail
