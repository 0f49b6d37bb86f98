#!/bin/sh
# Every example of the README, run in order as a newcomer types them, in a
# temporary folder with the ports and /tmp/ paths substituted
# (testlib/readme_examples.py): each exits 0, and none that exits 0 says
# "fail" on standard error.
set -u
bin="$1"
readme="$(dirname "$0")/../README.md"
exec python3 "$(dirname "$0")/testlib/readme_examples.py" "$bin" "$readme"
