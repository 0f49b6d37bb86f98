#!/bin/sh
# `tamor-navi locate` on a generated drive's NMEA sentences with a 70 s
# outage, on the manual clock: a first fix, a fix each second, one loss
# sixty seconds after the last fix, a restart during the outage, fixes
# again after it, each handed to the guidance at the sentences' positions;
# the motion-sensor reckoner's fifty samples each second; a denial that
# holds everything back for 10 s; bad input refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The application installs its resources into the Documents folder: a
# copy. The package is only read.
app=$(fixture appdata-tiny) || exit 1
pkg="$app/pkg"
cp -R "$app/docs" "$dir/docs"
docs="$dir/docs"
data=$(fixture routedata-tiny) || exit 1
"$bin" track gen --data "$data" --from 115.001,39.001 --to 115.03,39.03 --outage 60:130 --out "$dir/t.txt" \
    --nmea "$dir/n.nmea" --sensor "$dir/s.txt" >/dev/null 2>"$dir/err" || { echo "FAIL track gen"; cat "$dir/err"; exit 1; }

locate() {  # output file, then options
    out="$1"
    shift
    "$bin" locate --docs "$docs" --package "$pkg" --library "$dir/lib" "$@" >"$out" 2>"$dir/err"
}

locate "$dir/run.json" --nmea "$dir/n.nmea" --sensor "$dir/s.txt"
check run-status 0 $?
locate "$dir/deny.json" --nmea "$dir/n.nmea" --deny-at 20 --seconds 45
check deny-status 0 $?

python3 - "$dir" <<'PY' || fail=1
import json, sys
d = sys.argv[1]
bad = []

def ang(v, h, digits):
    a = float(v[:digits]) + float(v[digits:]) / 60
    return -a if h in "SW" else a

# The sentences' positions, in order: what the guidance must receive.
want = []
for line in open(d + "/n.nmea", newline="").read().split("\r\n"):
    if line.startswith("$GPRMC"):
        f = line.split("*")[0].split(",")
        want.append((ang(f[5], f[6], 3), ang(f[3], f[4], 2)))

def load(name):
    events = [json.loads(l) for l in open(d + "/" + name)]
    if any("t" not in e for e in events):
        bad.append(name + ": a line without t")
    if [e["t"] for e in events] != sorted(e["t"] for e in events):
        bad.append(name + ": lines out of time order")
    return events

run = load("run.json")
reports = [(e["t"], e["report"]) for e in run if "report" in e]
gps = [e for e in run if e.get("guidance") == "gps"]
fixes = [t for t, r in reports if r in (0, 2)]
if not reports or reports[0] != (0, 2):
    bad.append("run: the first report is not a first fix at 0: %s" % reports[:2])
if [r for t, r in reports].count(2) != 1 or [r for t, r in reports].count(1) != 1:
    bad.append("run: not one first fix and one loss: %s" % sorted(set(r for t, r in reports)))
if any(r not in (0, 1, 2) for t, r in reports):
    bad.append("run: unexpected reports %s" % [x for x in reports if x[1] not in (0, 1, 2)])
gaps = [(a, b) for a, b in zip(fixes, fixes[1:]) if b - a != 1000]
if len(gaps) != 1:
    bad.append("run: fixes not one a second around one outage: %s" % gaps)
else:
    before, after = gaps[0]
    loss = [t for t, r in reports if r == 1]
    if loss != [before + 60000]:
        bad.append("run: loss at %s, last fix before the outage at %d" % (loss, before))
    if not 70000 <= after - before <= 72000:
        bad.append("run: outage of %d ms" % (after - before))
    restarts = [e["t"] for e in run if e.get("restart") == "navi"]
    if not restarts or any(not before < t < after for t in restarts):
        bad.append("run: navi restarts %s not within the outage %d..%d" % (restarts, before, after))
    if (after, 0) not in reports:
        bad.append("run: the fix after the outage is not reported as a fix")
if len(fixes) != len(want) or len(gps) != len(want):
    bad.append("run: %d reported fixes, %d guidance fixes, %d sentences" % (len(fixes), len(gps), len(want)))
for e, (lon, lat) in zip(gps, want):
    if abs(e["lon"] - lon) > 1e-6 or abs(e["lat"] - lat) > 1e-6:
        bad.append("run: guidance fix %s, sentence %.7f,%.7f" % (e, lon, lat))
        break
if len([e for e in run if e.get("guidance") == "precision"]) != len(want):
    bad.append("run: not one precision per fix")
if len([e for e in run if e.get("notification") == "q_notification_location_success"]) != len(want):
    bad.append("run: not one map success per fix")
sensor = [(e["t"], e["sensor"]) for e in run if "sensor" in e]
if not sensor or [t for t, c in sensor] != [1000 * (i + 1) for i in range(len(sensor))] or \
        any(c != 50 for t, c in sensor) or sensor[-1][0] < run[-1]["t"] - 1000:
    bad.append("run: sensor counts not 50 each second: %s" % [x for x in sensor if x[1] != 50][:3])

deny = load("deny.json")
seq = [(e["t"], e.get("report", e.get("notification"))) for e in deny
       if "report" in e or "notification" in e]
held = [x for x in seq if 20000 < x[0] < 30000]
if (20000, 4) not in seq or (20000, "q_notification_location_use_close") not in seq:
    bad.append("deny: no denial at 20 s: %s" % [x for x in seq if x[0] == 20000])
if held:
    bad.append("deny: events while denied: %s" % held[:3])
if (30000, 2) not in seq:
    bad.append("deny: the first fix after the denial is not a first fix: %s" % [x for x in seq if x[0] >= 30000][:3])
if deny[-1]["t"] != 45000:
    bad.append("deny: --seconds 45 ended at %d" % deny[-1]["t"])
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

# A daemon that is not there: the service fails (report 100), standard
# error says why, and the command ends with an error at once rather than
# following nothing (the time-out only stops a hang).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
timeout 300 "$bin" locate --docs "$docs" --package "$pkg" --library "$dir/lib" --gpsd 127.0.0.1:$port \
    >"$dir/gone.json" 2>"$dir/err"
check gone-status 1 $?
has gone-report-100 "$dir/gone.json" '"report":100'
has gone-reason "$dir/err" "location source unavailable (tamor.location 2): 127.0.0.1:$port: Connection refused"
has gone-said "$dir/err" "no gpsd daemon to follow at 127.0.0.1:$port"
# A listener that takes the connection and never says a word: no daemon
# either, said as such.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
print(s.getsockname()[1], flush=True)
time.sleep(300)' >"$dir/silent.port" &
silent=$!
until [ -s "$dir/silent.port" ]; do sleep 0.1; done
port=$(cat "$dir/silent.port")
timeout 300 "$bin" locate --docs "$docs" --package "$pkg" --library "$dir/lib" --gpsd 127.0.0.1:$port \
    >/dev/null 2>"$dir/err"
check silent-status 1 $?
has silent-reason "$dir/err" "127.0.0.1:$port: the daemon sent nothing within 5 s"
kill $silent

# Refused.
refuse() {  # expected status, message, options
    want="$1"
    msg="$2"
    shift 2
    "$bin" locate "$@" >/dev/null 2>"$dir/err"
    st=$?
    check "refuse $*" "$want" "$st"
    has "refuse $* message" "$dir/err" "$msg"
}
opts="--docs $docs --package $pkg"
refuse 2 "--docs DIR and --package DIR are required" --nmea "$dir/n.nmea"
refuse 2 "one of --nmea FILE and --gpsd HOST:PORT" $opts
refuse 2 "one of --nmea FILE and --gpsd HOST:PORT" $opts --nmea "$dir/n.nmea" --gpsd 127.0.0.1:2947
refuse 2 "--gpsd takes HOST:PORT" $opts --gpsd 127.0.0.1:0
refuse 2 "--seconds takes a whole number" $opts --nmea "$dir/n.nmea" --seconds 0
refuse 2 "--deny-at takes a whole number" $opts --nmea "$dir/n.nmea" --deny-at -1
refuse 1 "none.nmea" $opts --nmea "$dir/none.nmea"
refuse 1 "is a folder, not a file" $opts --nmea "$dir"
refuse 1 "none.txt" $opts --nmea "$dir/n.nmea" --sensor "$dir/none.txt"
mkfifo "$dir/fifo.nmea"
refuse 1 "a FIFO, not a regular file" $opts --nmea "$dir/fifo.nmea"
# A file its user may not read: as root, run as nobody, whom the mode stops.
cp "$dir/n.nmea" "$dir/locked.nmea"
chmod 000 "$dir/locked.nmea"
chmod 755 "$dir"
as_reader=
[ "$(id -u)" = 0 ] && as_reader="setpriv --reuid=65534 --regid=65534 --clear-groups"
# shellcheck disable=SC2086
$as_reader "$bin" locate $opts --nmea "$dir/locked.nmea" >/dev/null 2>"$dir/err"
check "refuse unreadable" 1 $?
has "refuse unreadable message" "$dir/err" "locked.nmea: Permission denied"
exit $fail
