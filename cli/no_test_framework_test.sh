#!/bin/sh
# The shipped command links no test framework: no GoogleTest or GoogleMock
# library among its dynamic dependencies and no symbol of theirs inside it.
bin=$1
if ldd "$bin" | grep -E 'libg(test|mock)'; then
  echo "FAIL tamor-navi links a test framework library"; exit 1
fi
n=$(nm -C "$bin" | grep -c -E '(testing::|gtest|gmock)')
if [ "$n" -ne 0 ]; then
  echo "FAIL tamor-navi holds $n test framework symbols:"
  nm -C "$bin" | grep -E '(testing::|gtest|gmock)' | head -5
  exit 1
fi
echo "ok: no test framework in $bin"
