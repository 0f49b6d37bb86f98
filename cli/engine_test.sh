#!/bin/sh
# Checks of `tamor-navi engine` through the built command: an NMEA drive
# whose fixes stop for 15 s, with corrupt sentences in it, gives exactly
# three GPS states (fixed, lost, fixed again) with ascending ids; the text
# form shows inbound and outbound messages; bad input and a daemon that
# cannot be reached are refused.
set -u
bin="$1"
dir=$(mktemp -d)
drive=
trap '[ -n "$drive" ] && kill "$drive" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

data=$(fixture routedata-tiny) || exit 1
# Fixes until 3 s, none until 18 s: the engine calls a fix lost 10 s after
# the last one (and no sooner than 10 s after the first), so the loss comes
# at about 12 s, 6 s before the fixes return; the run goes on 12 s after.
"$bin" track gen --data "$data" --from 115.001,39.001 --to 115.03,39.03 --outage 3:18 --out "$dir/t.txt" \
    --nmea "$dir/n.nmea" >/dev/null 2>&1 || { echo "FAIL track gen"; exit 1; }
# A wrong checksum, a line that is no sentence, a sentence without fields.
awk 'NR==5 {
    print "$GPRMC,080912.00,A,3900.02219,N,11459.62131,E,23.33,0.9,050324,,,A*00"
    print "not a sentence at all"
    print "$GPGGA,,,,,,,,,,,,,,*56"
} { print }' "$dir/n.nmea" >"$dir/bad.nmea"

# The engine takes the sentences at their own pace: the drive runs in the
# background while the shorter checks below run.
"$bin" engine --nmea "$dir/bad.nmea" --data "$data" --seconds 30 --jsonl >"$dir/out.jsonl" 2>"$dir/drive.err" &
drive=$!

# The text form: both directions on standard output.
"$bin" engine --nmea "$dir/n.nmea" --seconds 3 >"$dir/out.txt" 2>"$dir/err"
check text-status 0 $?
has_start text-inbound "$dir/out.txt" "in  type 10 (GPS fix state)  kind 2"
has_start text-outbound "$dir/out.txt" "out id [0-9]*  type 5  GPS fixed"
# The first usable position places the start marker, then the vehicle.
has_start text-markers "$dir/out.txt" "out id 0  type 4"

# Refused input: usage errors (2) and things that are not there (1).
refuse() {  # expected status, text on standard error, arguments...
    want=$1 text=$2
    shift 2
    "$bin" engine "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
    check "engine $* status" "$want" $rc
    has_match "engine $* message" "$dir/err" "$text"
    [ -s "$dir/out" ] && { echo "FAIL engine $*: wrote results"; fail=1; }
}
refuse 2 "one of --nmea FILE and --gpsd HOST:PORT" --seconds 1
refuse 2 "one of --nmea FILE and --gpsd HOST:PORT" --nmea "$dir/n.nmea" --gpsd 127.0.0.1:2947
refuse 2 "--seconds takes a whole number" --nmea "$dir/n.nmea" --seconds 0
refuse 2 "--seconds takes a whole number" --nmea "$dir/n.nmea" --seconds 1x
refuse 2 "--gpsd takes HOST:PORT" --gpsd 127.0.0.1:0
refuse 1 "cannot read the NMEA file" --nmea "$dir/missing.nmea"
refuse 1 "is not a folder" --nmea "$dir/n.nmea" --data "$dir/n.nmea"
refuse 2 "unexpected argument" --nmea "$dir/n.nmea" extra
# Nothing listens on port 1: the engine is stopped and released, status 1.
refuse 1 "cannot reach the daemon" --gpsd 127.0.0.1:1 --seconds 5

wait "$drive"
check jsonl-status 0 $?
drive=
python3 - "$dir/out.jsonl" <<'PY' || fail=1
import json, sys
lines = open(sys.argv[1]).read().splitlines()
msgs = [json.loads(l) for l in lines]
bad = []
if any(not {"id", "type"} <= set(m) for m in msgs):
    bad.append("every line has an id and a type")
gps = [m for m in msgs if m["type"] == 5]
states = [(m["fixed"], m["lost"]) for m in gps]
if states != [(True, False), (False, True), (True, False)]:
    bad.append("GPS states %s, expected fixed, lost, fixed" % states)
ids = [m["id"] for m in gps]
if ids != sorted(ids) or len(set(ids)) != len(ids):
    bad.append("ids not ascending: %s" % ids)
# No guidance runs: nothing is spoken.
if any(m["type"] == 2 for m in msgs):
    bad.append("a prompt without guidance")
for b in bad:
    print("FAIL engine --jsonl: " + b)
sys.exit(1 if bad else 0)
PY
has_start inbound-on-stderr "$dir/drive.err" "in  type 7 (location)"
has_start summary "$dir/drive.err" "engine: [0-9]* fixes fed"
exit $fail
