#!/bin/sh
# `tamor-navi replay` on the application's data set: the timer manager feeds
# the track's positions one a second (also across an outage of the track),
# the playback manager feeds fixes, exchanged precision pairs and sensor
# samples through the engine's test tool; and the refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# A copy: the engine writes its stores into the Documents folder, and the
# package's track is swapped below.
copy_fixture appdata-tiny "$dir/app"
replay() {  # mode [options]: stdout to $dir/out
    "$bin" replay --docs "$dir/app/docs" --package "$dir/app/pkg" --library "$dir/lib" "$@" >"$dir/out" 2>"$dir/err"
}

# Every line of FILE ($1) a guidance call of the kind ($2) with t = 1000 x
# its number from $3 on, lon, lat within 3e-6 degree of the track's fixes
# in order (the track holds WGS-84 like the API's input), course as written.
positions() {
    python3 - "$1" "$dir/out" "$2" "$3" <<'PY'
import json, sys
track = [l.split(",") for l in open(sys.argv[1]).read().splitlines() if l.startswith("2,")]
lines = [json.loads(l) for l in open(sys.argv[2])]
gps = [l for l in lines if l.get("guidance") == "gps"]
n = int(sys.argv[3]) if sys.argv[3] != "all" else len(track)
start = int(sys.argv[4])
bad = [] if len(gps) == n else ["%d fixes, not %d" % (len(gps), n)]
for i, (g, f) in enumerate(zip(gps, track)):
    if g["t"] != 1000 * (i + start) or abs(g["lon"] - float(f[1])) > 3e-6 or abs(g["lat"] - float(f[2])) > 3e-6 \
            or abs(g["course"] - float(f[4])) > 0.006 or abs(g["speed"] - float(f[3])) > 0.006:
        bad.append("line %d: %s against %s" % (i, g, ",".join(f[:5])))
print("\n".join(bad[:5]) if bad else "ok")
PY
}

# The timer manager: the whole track, one fix a second, nothing else.
replay --timer
check timer-status 0 $?
check timer-positions ok "$(positions "$dir/app/pkg/gpstest.txt" all 1)"
check timer-only-gps 0 "$(grep -vc '"guidance":"gps"' "$dir/out")"
replay --timer --seconds 5
check timer-seconds 5 "$(wc -l <"$dir/out")"

# A track with a 70 s outage: records follow one a second all the same.
set -- $(awk -F, 'NR == 1 { a = $2 "," $3 } /^2,/ { b = $2 "," $3 } END { print a, b }' "$dir/app/pkg/gpstest.txt")
"$bin" track gen --data "$dir/app/docs/navi" --from "$1" --to "$2" --outage 30:100 --out "$dir/outage.txt" >/dev/null 2>"$dir/err" ||
    { echo "FAIL track gen"; cat "$dir/err"; fail=1; }
cp "$dir/app/pkg/gpstest.txt" "$dir/gpstest.keep"
cp "$dir/outage.txt" "$dir/app/pkg/gpstest.txt"
replay --timer
check outage-status 0 $?
check outage-positions ok "$(positions "$dir/outage.txt" all 1)"
cp "$dir/gpstest.keep" "$dir/app/pkg/gpstest.txt"

# The playback manager: the first fix at once, then each second a fix, its
# precision pair (vertical 8 and horizontal 5 in the file, handed on
# exchanged) and the fifty samples up to it.
replay --testtool --seconds 5
check tool-status 0 $?
check tool-positions ok "$(positions "$dir/app/pkg/gpstest.txt" 6 0)"
check tool-precision "5" "$(grep -c '"guidance":"precision","h":8.00,"v":5.00}' "$dir/out")"
check tool-sensor "$(printf '1000 51\n2000 50\n3000 50\n4000 50\n5000 50')" \
    "$(sed -n 's/^{"t":\([0-9]*\),"sensor":\([0-9]*\)}$/\1 \2/p' "$dir/out")"
check tool-lines 16 "$(wc -l <"$dir/out")"

# Refusals.
replay >/dev/null
check no-mode 2 $?
replay --timer --testtool
check both-modes 2 $?
replay --timer --seconds 0
check bad-seconds 2 $?
mkdir -p "$dir/empty"
"$bin" replay --docs "$dir/app/docs" --package "$dir/empty" --timer >/dev/null 2>"$dir/err"
check no-track 1 $?
has no-track-message "$dir/err" "gpstest.txt cannot be read"

exit $fail
