#!/bin/sh
# Checks of `tamor-navi simulate` through the built command on a generated
# region: the route demo from the calculation to arrival prints the same
# lines on every run (with --wav also a WAV as long as the drive); a track
# driven by way of a point off the route is rerouted and arrives; the fixes
# of an NMEA file are fed by their times; the route driven is the one
# planned for the departure (--time); bad input is refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/docs"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

data=$(fixture routedata-tiny) || exit 1
from=115.001,39.001
to=115.09,39.03
via=115.035,39.036

# A track by way of a point off the planned route, and its NMEA sentences.
# The track player feeds the fixes at its own pace, mostly waiting, so the
# drive runs beside the route demo (with a Documents folder of its own).
"$bin" track gen --data "$data" --from $from --via $via --to $to --speed 15 --out "$dir/detour.track" \
    --nmea "$dir/detour.nmea" >/dev/null 2>&1 || { echo "FAIL track gen"; exit 1; }
TAMOR_DOCUMENTS="$dir/track-docs" "$bin" simulate --data "$data" --from $from --to $to --track "$dir/detour.track" \
    >"$dir/track" 2>"$dir/track.err" &
trackdrive=$!

# The route demo, twice: the second run also speaks into a WAV.
"$bin" simulate --data "$data" --from $from --to $to --time 10:00 --demo --demo-speed 40 --jsonl >"$dir/demo1" \
    2>"$dir/demo1.err"
check demo-status 0 $?
"$bin" simulate --data "$data" --from $from --to $to --time 10:00 --demo --demo-speed 40 --jsonl --wav "$dir/demo.wav" \
    >"$dir/demo2" 2>"$dir/demo2.err"
check demo-wav-status 0 $?
cmp -s "$dir/demo1" "$dir/demo2" || { echo "FAIL the same drive prints the same lines"; fail=1; }
python3 - "$dir/demo1" "$dir/demo1.err" "$dir/demo.wav" "$dir/demo2.err" <<'PY' || fail=1
import json, sys, wave
msgs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
err = open(sys.argv[2]).read()
bad = []
keys = {1: {"event"}, 2: {"voiceType", "text"}, 3: {"browseStatus", "paused", "guideState", "guideSubState"},
        4: {"kind", "points", "routeDist", "absShapeIdx", "jumpCount"}, 6: {"status", "async"}}
for m in msgs:
    if not {"id", "type"} <= set(m) or not keys.get(m["type"], set()) <= set(m):
        bad.append("fields of %s" % m)
        break
events = [m["event"] for m in msgs if m["type"] == 1]
if events[:4] != [1, 2, 4, 5]:
    bad.append("events 1, 2, 4, 5 first: %s" % events)
lines = [m for m in msgs if m["type"] == 4 and m["kind"] == 1]
if len(lines) != 1 or len(lines[0]["points"]) < 2 or any(len(p) != 2 for p in lines[0]["points"]):
    bad.append("one route line of [lon, lat] pairs")
# Up to the arrival (guidance sub-state 5); the demo then puts the car back
# at the start.
vehicle = []
for m in msgs:
    if m["type"] == 3 and m["guideSubState"] == 5:
        break
    if m["type"] == 4 and m["kind"] == 8:
        vehicle.append(m["routeDist"])
if len(vehicle) < 20 or vehicle != sorted(vehicle):
    bad.append("vehicle refreshes with a route distance that never goes back")
# The calculation's result prompt (24), then the demo's start prompt (23)
# and, last, its stop prompt.
voices = [m for m in msgs if m["type"] == 2]
if [v["voiceType"] for v in voices[:2]] != [24, 23] or voices[-1]["voiceType"] != 23:
    bad.append("the result prompt, then the start and stop prompts around the drive: %s" %
               [v["voiceType"] for v in voices])
if "guidance ended at the destination" not in err:
    bad.append("the summary says it arrived: %r" % err)
w = wave.open(sys.argv[3])
seconds = w.getnframes() / w.getframerate()
drive = float(err.split("guided for ")[1].split(" s")[0])
if not drive <= seconds <= drive + 60:
    bad.append("the WAV (%.1f s) holds the drive (%.1f s)" % (seconds, drive))
# The summary tells the length of the file as written, and no more prompts
# spoken than there were voice messages.
told = [l for l in open(sys.argv[4]) if "voice messages spoken" in l]
if len(told) != 1 or abs(float(told[0].split(": ")[1].split(" s,")[0]) - seconds) > 0.01:
    bad.append("the summary's WAV length against the file's %.2f s: %s" % (seconds, told))
elif not 0 < int(told[0].split(" s, ")[1].split(" ")[0]) <= len(voices):
    bad.append("prompts spoken against %d voice messages: %s" % (len(voices), told))
for b in bad:
    print("FAIL simulate --demo:", b)
sys.exit(1 if bad else 0)
PY

# The track drive, run while the route demo runs.
wait "$trackdrive"
check track-status 0 $?
grep -q "^out id [0-9]*  type 2  voice type 25  " "$dir/track" || { echo "FAIL the off-route prompt"; fail=1; }
grep -q "^out id [0-9]*  type 6  route 1  status 0x0 (.*)  async 1" "$dir/track" || { echo "FAIL a reroute's result"; fail=1; }
check route-lines 1 $(grep -c "^out id [0-9]*  type 4  kind 1  route 1  [0-9]* points" "$dir/track" | awk '{print ($1 >= 2)}')
grep -q "^end: .*guidance ended at the destination" "$dir/track" || { echo "FAIL the track arrives"; tail -3 "$dir/track"; fail=1; }
"$bin" simulate --data "$data" --from $from --to $to --nmea "$dir/detour.nmea" >"$dir/nmea" 2>"$dir/nmea.err"
check nmea-status 0 $?
grep -q "^end: .*guidance ended at the destination" "$dir/nmea" || { echo "FAIL the NMEA drive arrives"; tail -3 "$dir/nmea"; fail=1; }

# The departure: the trip's route changes with the hour, and simulate drives
# the route that `route` plans for the same --time (the length of its route
# line against the planned length); a track made for that time, with 15 m
# of GPS noise, is driven without an off-route prompt or a reroute.
for t in 03:00 08:00; do
    "$bin" route --data "$data" --from $from --to $to --time $t --json >"$dir/route-$t.json"
    "$bin" simulate --data "$data" --from $from --to $to --time $t --demo --demo-speed 40 --jsonl \
        >"$dir/demo-$t" 2>/dev/null
    check "simulate --time $t" 0 $?
done
python3 - "$dir" <<'PY' || fail=1
import json, math, sys
def metres(a, b):
    k = 6378137 * math.pi / 180
    return math.hypot((b[0] - a[0]) * k * math.cos(math.radians((a[1] + b[1]) / 2)), (b[1] - a[1]) * k)
lengths = {}
for t in ("03:00", "08:00"):
    planned = json.load(open("%s/route-%s.json" % (sys.argv[1], t)))["preferences"][0]["length"]
    line = [m for m in map(json.loads, open("%s/demo-%s" % (sys.argv[1], t))) if m["type"] == 4 and m["kind"] == 1]
    pts = line[0]["points"]
    driven = sum(metres(pts[i], pts[i + 1]) for i in range(len(pts) - 1))
    lengths[t] = planned
    if abs(driven - planned) > 0.01 * planned:
        print("FAIL simulate --time %s drives a route line of %.0f m, route plans %.0f m" % (t, driven, planned))
        sys.exit(1)
if abs(lengths["03:00"] - lengths["08:00"]) < 0.02 * lengths["08:00"]:
    print("FAIL the trip's route does not change with the hour: %s" % lengths)
    sys.exit(1)
PY
"$bin" track gen --data "$data" --from $from --to $to --time 03:00 --speed 15 --noise 15 --out "$dir/night.track" \
    >/dev/null 2>&1 ||
    { echo "FAIL track gen --time"; fail=1; }
"$bin" simulate --data "$data" --from $from --to $to --time 03:00 --track "$dir/night.track" >"$dir/night" 2>/dev/null
check night-status 0 $?
lacks "a track for the same departure is not rerouted" "$dir/night" "async 1"
lacks "a noisy track on its road is never off the route" "$dir/night" "voice type 25"
has_match "the night track arrives" "$dir/night" "^end: .*guidance ended at the destination"

# Refusals: usage errors (2) and what cannot be driven (1).
while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    "$bin" simulate $args >/dev/null 2>"$dir/err"
    check "simulate $args" "$want" $?
    [ -s "$dir/err" ] || { echo "FAIL simulate $args says why"; fail=1; }
done <<EOF
--data $data --from $from --to $to|2
--data $data --from $from --to $to --demo --track $dir/detour.track|2
--data $data --from $from --to $to --track $dir/detour.track --demo-speed 5|2
--data $data --from $from --to $to --demo --sensor $dir/detour.track|2
--data $data --from $from --to $to --demo --mode 64|2
--data $data --from $from --to $to --demo --time 25:00|2
--data $data --from 200,39 --to $to --demo|2
--data $data --from $from --to $to --demo --mode 63|1
--data $data --from $from --to $to --track $dir/no-such.track|1
--data $dir/no-such-data --from $from --to $to --demo|1
EOF
exit $fail
