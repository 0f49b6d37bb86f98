#!/bin/sh
# The shipped command links no test framework: no GoogleTest or GoogleMock
# library among its dynamic dependencies and no symbol of theirs inside it.
set -u
bin="$1"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

if ldd "$bin" | grep -E 'libg(test|mock)'; then
    echo "FAIL tamor-navi links a test framework library"
    fail=1
fi
# One pass over the symbols; the first few are shown when there are any.
syms=$(nm -C "$bin" | grep -E '(testing::|gtest|gmock)')
check "test framework symbols" 0 "$(printf '%s' "$syms" | grep -c .)"
[ -n "$syms" ] && printf '%s\n' "$syms" | head -5
[ "$fail" = 0 ] && echo "ok: no test framework in $bin"
exit $fail
