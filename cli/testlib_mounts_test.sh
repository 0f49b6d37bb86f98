#!/bin/sh
# A command test that mounts (a tmpfs card, a read-only bind mount) and is
# killed with SIGKILL, as a time-out kills it, runs no EXIT trap: its mounts
# must go with it all the same. A small test of that shape mounts through
# the test library, says it is ready and is killed; then nothing is mounted
# below its folder, seen from here.
set -u
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
lib="$(cd "$(dirname "$0")" && pwd)/testlib/testlib.sh"
dir=$(mktemp -d)
trap 'unmount_below "$dir"; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM

mounted_below() {
    awk -v d="$1/" 'index($2, d) == 1 { n++ } END { print n + 0 }' /proc/mounts
}

cat >"$dir/mounting_test.sh" <<'EOT'
set -u
. "$1"
own_mounts "$0" "$@"
trap 'unmount_below "$2"' EXIT
other_fs "$2/card" 1m || { echo none >"$2/state"; exit 0; }
mkdir -p "$2/ro" && read_only "$2/ro"
awk -v d="$2/" 'index($2, d) == 1 { n++ } END { print n + 0 }' /proc/mounts >"$2/state"
sleep 600
EOT

sh "$dir/mounting_test.sh" "$lib" "$dir" &
pid=$!
if ! wait_until 60 test -s "$dir/state"; then
    echo "FAIL the mounting test never said it was ready"
    kill -9 $pid 2>/dev/null
    exit 1
fi
state=$(cat "$dir/state")
if [ "$state" = none ]; then
    echo "SKIP no tmpfs can be mounted here"
    kill -9 $pid 2>/dev/null
    exit 0
fi
check "mounts the test sees inside" 2 "$state"
# The shell of the test and the sleep it waits for: killed as a time-out
# kills them, with no chance to run a trap.
pkill -9 -P $pid 2>/dev/null
kill -9 $pid 2>/dev/null
wait $pid 2>/dev/null
wait_until 10 test "$(mounted_below "$dir")" = 0
check "mounts left below the killed test's folder" 0 "$(mounted_below "$dir")"

# Every command test that mounts through the helpers runs so.
for t in "$(dirname "$0")"/*_test.sh; do
    [ "$t" -ef "$0" ] && continue
    grep -qE '(^|[^_a-z])(other_fs|read_only) ' "$t" || continue
    grep -q '^own_mounts "\$0" "\$@"' "$t" || { echo "FAIL $(basename "$t") mounts but does not call own_mounts first"; fail=1; }
done
[ "$fail" = 0 ] && echo "ok: a killed test's mounts go with it"
exit $fail
