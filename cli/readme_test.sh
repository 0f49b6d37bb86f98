#!/bin/sh
# Every example of the README, run in order as a newcomer types them, in a
# temporary folder with the ports and /tmp/ paths substituted
# (testlib/readme_examples.py): each exits 0, and none that exits 0 says
# "fail" or "error" on standard error.
#
#   readme_test.sh BIN [K/N]
#
# With K/N, the K-th of N parts (from 0): the examples fall into groups
# that share no folder, file or port, and each part runs some of the groups.
# The generators' examples whose data a shared data set holds copy it
# (testlib/readme_examples.py, FROM_FIXTURES):
#   fixture appdata-tiny, fixture appdata-tiny-5, fixture packages-tiny-5,
#   fixture mapdata-tiny-7, fixture mapdata-tiny-7-nopkg,
#   fixture searchdata-tiny-7, fixture routedata-tiny.
set -u
bin="$1"
readme="$(dirname "$0")/../README.md"
if [ $# -ge 2 ]; then
    exec python3 "$(dirname "$0")/testlib/readme_examples.py" "$bin" "$readme" --shard "$2"
fi
exec python3 "$(dirname "$0")/testlib/readme_examples.py" "$bin" "$readme"
