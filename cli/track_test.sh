#!/bin/sh
# Checks of `tamor-navi track` through the built command on a generated
# region: a drive with a GPS outage replayed against its route shows the
# route extrapolation (and dead reckoning with the motion track) during the
# outage and GPS fixes after it; a recording of the drive's NMEA sentences
# holds their positions; a gpsd daemon run by gpsfake (when installed) on
# 127.0.0.1 is followed the same way; tracks with LF lines play; bad input
# is refused.
set -u
bin="$1"
dir=$(mktemp -d)
gpsfake_pid=
cleanup() {
    [ -n "$gpsfake_pid" ] && kill "$gpsfake_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

data=$(fixture routedata-tiny) || exit 1
from=115.001,39.001
to=115.03,39.03
"$bin" track gen --data "$data" --from $from --to $to --outage 60:90 --out "$dir/t.txt" \
    --sensor "$dir/s.txt" --nmea "$dir/n.nmea" >"$dir/gen.out" 2>"$dir/gen.err"
check gen-status 0 $?
has gen-summary "$dir/gen.out" "none from 60 to 90 s (30 left out)"

"$bin" track play "$dir/t.txt" --data "$data" --from $from --to $to --json >"$dir/play.json" 2>"$dir/play.err"
check play-status 0 $?
# Positions are not logged by default, in the outage neither.
lacks play-no-positions "$dir/play.err" "AvgSpeed_OK"
"$bin" track play "$dir/t.txt" --sensor "$dir/s.txt" --data "$data" --from $from --to $to --json \
    >"$dir/sensor.json" 2>/dev/null
check play-sensor-status 0 $?
"$bin" track play "$dir/t.txt" --json >"$dir/noroute.json" 2>/dev/null
check play-noroute-status 0 $?

# A run that fails before writing (a destination outside the data) leaves
# the older set as it was: the same bytes, its stamp whole, and it plays.
mkdir "$dir/kept"
cp "$dir/t.txt" "$dir/s.txt" "$dir/n.nmea" "$dir/t.txt.stamp" "$dir/kept/"
"$bin" track gen --data "$data" --from $from --to 121.5,31.2 --out "$dir/t.txt" --sensor "$dir/s.txt" \
    --nmea "$dir/n.nmea" >/dev/null 2>"$dir/err"
check gen-outside-status 1 $?
for f in t.txt s.txt n.nmea t.txt.stamp; do
    cmp -s "$dir/kept/$f" "$dir/$f" || { echo "FAIL a failed track gen changed $f"; fail=1; }
done
"$bin" track play "$dir/t.txt" --sensor "$dir/s.txt" >/dev/null 2>"$dir/err"
check play-after-failed-gen 0 $?
python3 - "$dir" <<'PY' || fail=1
import json, sys
d = sys.argv[1]
bad = []
def load(name):
    cycles = json.load(open(d + "/" + name))
    keys = {"tick", "source", "fixed", "lose", "lon", "lat"}
    if not cycles or any(set(c) != keys for c in cycles):
        bad.append("%s: every cycle has exactly the keys %s" % (name, sorted(keys)))
    first = cycles[0]["tick"]
    return [((c["tick"] - first) / 1000.0, c) for c in cycles]
for name, during in (("play.json", {4}), ("sensor.json", {3, 4})):
    cycles = load(name)
    seen = {c["source"] for t, c in cycles if 60 <= t < 90 and c["fixed"]}
    if not during <= seen or (3 in seen and 3 not in during):
        bad.append("%s: sources during the outage %s, expected %s" % (name, sorted(seen), sorted(during)))
    after = [c for t, c in cycles if 91 <= t <= 100]
    if not after or any(c["source"] != 2 or c["fixed"] != 1 or c["lose"] for c in after):
        bad.append("%s: after the outage not GPS fixes: %s" % (name, after[:3]))
    before = [c for t, c in cycles if t < 60]
    if any(c["source"] != 2 or c["fixed"] != 1 for c in before):
        bad.append("%s: before the outage not GPS fixes" % name)
# Without a route nothing judges the fixes: the last one stands.
if any(c["source"] != 2 or c["fixed"] != 1 for t, c in load("noroute.json")):
    bad.append("noroute.json: not every cycle a GPS fix")
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# A recording of the NMEA sentences: the WGS-84 positions come back.
compare() {  # recording nmea [count]
    python3 - "$@" <<'PY'
import sys
rec = [l.split(",") for l in open(sys.argv[1], newline="").read().split("\r\n") if l]
def ang(v, h, d):
    a = float(v[:d]) + float(v[d:]) / 60
    return -a if h in "SW" else a
pts = []
for l in open(sys.argv[2], newline="").read().split("\r\n"):
    if l.startswith("$GPRMC"):
        f = l.split("*")[0].split(",")
        pts.append((ang(f[5], f[6], 3), ang(f[3], f[4], 2)))
want = int(sys.argv[3]) if len(sys.argv) > 3 else len(pts)
if len(rec) != want:
    print("FAIL %s: %d records, expected %d" % (sys.argv[1], len(rec), want)); sys.exit(1)
worst = max(min(max(abs(float(r[1]) - p[0]), abs(float(r[2]) - p[1])) for p in pts) for r in rec)
if worst > 2e-6:
    print("FAIL %s: a position %.2g degrees from the NMEA ones" % (sys.argv[1], worst)); sys.exit(1)
PY
}
mkdir "$dir/rec"
"$bin" track record --nmea "$dir/n.nmea" --out "$dir/rec" >"$dir/rec.out" 2>"$dir/rec.err"
check record-status 0 $?
path=$(cat "$dir/rec.out")
case "$path" in "$dir/rec/T_"[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].txt) ;;
    *) echo "FAIL record path [$path]"; fail=1 ;; esac
[ -f "$path" ] && compare "$path" "$dir/n.nmea" || fail=1
"$bin" track record --nmea "$dir/n.nmea" --count 5 --out "$dir/rec5" >"$dir/rec5.out" 2>/dev/null
check record-count-status 0 $?
compare "$(cat "$dir/rec5.out")" "$dir/n.nmea" 5 || fail=1

# A disk that takes some 1 KiB of the recording (a file size limit, its
# signal ignored): a failure naming the file and the reason, and no file
# left under the recording's name.
mkdir "$dir/full"
(
    trap '' XFSZ
    ulimit -f 2
    exec "$bin" track record --nmea "$dir/n.nmea" --out "$dir/full"
) >"$dir/full.out" 2>"$dir/full.err"
check record-full-status 1 $?
has record-full-message "$dir/full.err" "cannot write $dir/full/T_"
has record-full-reason "$dir/full.err" "File too large"
check record-full-no-whole-file 0 "$(find "$dir/full" -name 'T_*.txt' | wc -l)"
check record-full-part-kept 1 "$(find "$dir/full" -name 'T_*.txt.partial' -size +0 | wc -l)"

# Refused: a missing file, a closed port, a track without fixes.
"$bin" track record --nmea "$dir/none.nmea" --out "$dir/rec" >/dev/null 2>"$dir/err"
check record-missing-status 1 $?
has record-missing-message "$dir/err" "none.nmea"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$bin" track record --gpsd 127.0.0.1:$port --out "$dir/rec" >/dev/null 2>"$dir/err"
check record-refused-status 1 $?
has record-refused-message "$dir/err" "cannot reach the daemon"
printf 'not a track\r\n' >"$dir/empty.txt"
"$bin" track play "$dir/empty.txt" >/dev/null 2>"$dir/err"
check play-empty-status 1 $?
"$bin" track gen --data "$dir/none" --from $from --to $to --out "$dir/x.txt" >/dev/null 2>&1
check gen-no-data-status 1 $?

# Lines ended by a bare LF play as those ended by CR LF; a malformed line is
# refused with its number and what is wrong with it.
tr -d '\r' <"$dir/t.txt" >"$dir/lf.txt"
"$bin" track play "$dir/lf.txt" --json >"$dir/lf.json" 2>"$dir/err"
check play-lf-status 0 $?
cmp -s "$dir/noroute.json" "$dir/lf.json" || { echo "FAIL a track with LF lines plays as with CR LF"; fail=1; }
{ printf '2,nan,39.9,10,90\n'; cat "$dir/lf.txt"; } >"$dir/nan.txt"
"$bin" track play "$dir/nan.txt" >/dev/null 2>"$dir/err"
check play-nan-status 1 $?
has play-nan-message "$dir/err" "nan.txt line 1: the longitude or latitude is not a number"

# gpsd itself, fed the NMEA sentences by gpsfake, followed by the client.
if command -v gpsfake >/dev/null 2>&1; then
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    gpsfake -1 -q -c 0.05 -P "$port" "$dir/n.nmea" >"$dir/gpsfake.out" 2>&1 &
    gpsfake_pid=$!
    listening() { python3 -c "import socket, sys; s = socket.socket(); sys.exit(s.connect_ex(('127.0.0.1', $port)))"; }
    if wait_until 120 listening; then
        "$bin" track record --gpsd 127.0.0.1:$port --count 5 --out "$dir/gpsd" >"$dir/gpsd.out" 2>"$dir/gpsd.err"
        check gpsd-status 0 $?
        compare "$(cat "$dir/gpsd.out")" "$dir/n.nmea" 5 || fail=1
    else
        echo "FAIL gpsfake did not listen on $port"; cat "$dir/gpsfake.out"; fail=1
    fi
    kill "$gpsfake_pid" 2>/dev/null
    wait "$gpsfake_pid" 2>/dev/null
    gpsfake_pid=
else
    echo "gpsfake is not installed: the gpsd check is skipped"
fi
exit $fail
