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
# GGA sentences alone give no speed and no course, and the engine takes no
# such fix: refused, saying so (it was a drive on no fix that "ended before
# the destination").
grep GGA "$dir/detour.nmea" >"$dir/gga.nmea"
"$bin" simulate --data "$data" --from $from --to $to --nmea "$dir/gga.nmea" >"$dir/gga" 2>"$dir/gga.err"
check gga-only-status 1 $?
grep -q "no usable fix: .*no speed and no course" "$dir/gga.err" || { echo "FAIL GGA alone says why"; cat "$dir/gga.err"; fail=1; }
# The same drive in the southern and in the western hemisphere (hemisphere
# letters swapped, checksums made anew): outside the route data, said so, not
# a drive on no fix.
for h in S W; do
    python3 - "$dir/detour.nmea" "$dir/hemi$h.nmea" $h <<'PY' || fail=1
import functools, sys
out = []
for l in (l.strip() for l in open(sys.argv[1])):
    if not l:
        continue
    f = l[1:l.rindex("*")].split(",")
    f = [sys.argv[3] if (x == "N" and sys.argv[3] == "S") or (x == "E" and sys.argv[3] == "W") else x for x in f]
    body = ",".join(f)
    out.append("$%s*%02X" % (body, functools.reduce(lambda a, c: a ^ ord(c), body, 0)))
open(sys.argv[2], "w").write("\r\n".join(out) + "\r\n")
PY
    "$bin" simulate --data "$data" --from $from --to $to --nmea "$dir/hemi$h.nmea" >"$dir/hemi$h" 2>"$dir/hemi$h.err"
    check hemisphere-$h-status 1 $?
    grep -q "hemi$h.nmea: its [0-9]* fixes lie outside the route data" "$dir/hemi$h.err" ||
        { echo "FAIL hemisphere $h: says the fixes lie outside the route data"; cat "$dir/hemi$h.err"; fail=1; }
done
# The same sentences two minutes before midnight, their date kept past it (a
# receiver late with its date): the fixes after midnight come by their
# times, and the drive is the first one (it was fed them all at once).
python3 - "$dir/detour.nmea" "$dir/midnight.nmea" <<'PY' || fail=1
import functools, sys
lines = [l.strip() for l in open(sys.argv[1]) if l.strip()]
def secs(t):
    return int(t[0:2]) * 3600 + int(t[2:4]) * 60 + float(t[4:])
first = secs(lines[0][1:].split(",")[1])
out = []
for l in lines:
    f = l[1:l.rindex("*")].split(",")
    s = (secs(f[1]) - first + 23 * 3600 + 58 * 60) % 86400
    f[1] = "%02d%02d%06.3f" % (s // 3600, s % 3600 // 60, s % 60)
    body = ",".join(f)
    out.append("$%s*%02X" % (body, functools.reduce(lambda a, c: a ^ ord(c), body, 0)))
open(sys.argv[2], "w").write("\r\n".join(out) + "\r\n")
PY
"$bin" simulate --data "$data" --from $from --to $to --nmea "$dir/midnight.nmea" >"$dir/midnight" 2>"$dir/midnight.err"
check midnight-status 0 $?
guided() { sed -n 's/^end: route [0-9]* guided for \([0-9.]*\) s.*/\1/p' "$1"; }
check midnight-drive "$(guided "$dir/nmea")" "$(guided "$dir/midnight")"
grep -q "^end: .*guidance ended at the destination" "$dir/midnight" || { echo "FAIL the drive past midnight arrives"; tail -3 "$dir/midnight"; fail=1; }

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

# What is heard at a start near the first turn, on the city region: the
# drive's WAV is cut into its sounds (silences of a quarter second), each
# sound is matched in order to a prompt by the length the prompt has spoken
# alone; no sound may be a prompt cut short, and a prompt heard with a
# distance ("二百米后") must say the car's true distance to the first corner
# of the route's shape when it is heard. Starts 75 m and 210 m before it.
city=$(fixture routedata-city) || exit 1
corner=115.04828,39.03197
for start in 115.04826,39.0311 115.05,39.03; do
    "$bin" track gen --data "$city" --from $start --to 115.40,39.25 --speed 14 --noise 0 --out "$dir/near.track" \
        --nmea "$dir/near.nmea" >/dev/null 2>&1 || { echo "FAIL track gen near $start"; fail=1; }
    head -80 "$dir/near.nmea" >"$dir/near40.nmea"
    "$bin" simulate --data "$city" --from $start --to 115.40,39.25 --nmea "$dir/near40.nmea" --jsonl \
        --wav "$dir/near.wav" >"$dir/near.jsonl" 2>/dev/null
    check "simulate near $start" 0 $?
    "$bin" route --data "$city" --from $start --to 115.40,39.25 --json >"$dir/near-route.json"
    i=0
    python3 -c 'import json,sys; [print(m["text"]) for m in map(json.loads, open(sys.argv[1])) if m["type"] == 2]' \
        "$dir/near.jsonl" | while IFS= read -r text; do
        "$bin" voice say --text "$text" --wav "$dir/solo$i.wav" >/dev/null 2>&1
        i=$((i + 1))
    done
    python3 - "$dir" "$corner" <<'PY' || fail=1
import array, json, math, sys, wave
d = sys.argv[1]
corner = [float(v) for v in sys.argv[2].split(",")]

def sounds(path, upto=40.0):
    w = wave.open(path)
    r = w.getframerate()
    a = array.array("h", w.readframes(min(w.getnframes(), int(upto * r))))
    win, out, on, last = r // 100, [], None, 0.0
    for i in range(0, len(a), win):
        t = i / r
        if max(abs(x) for x in a[i:i + win]) > 300:
            on = t if on is None else on
            last = t + 0.01
        elif on is not None and t - last > 0.25:
            out.append((on, last))
            on = None
    if on is not None:
        out.append((on, last))
    return out

def metres(a, b):
    k = 6371000.79 * math.pi / 180
    return math.hypot((b[0] - a[0]) * k * math.cos(math.radians(a[1])), (b[1] - a[1]) * k)

DIGITS = {"零": 0, "一": 1, "幺": 1, "二": 2, "两": 2, "三": 3, "四": 4, "五": 5, "六": 6, "七": 7, "八": 8, "九": 9}
def said(text):
    """Metres said before "后" ("二百米后", "一点五公里后"), None without a distance."""
    for unit, scale in (("公里后", 1000), ("米后", 1)):
        if unit in text:
            words = text.split(unit)[0].split(",")[-1]
            whole, _, tenth = words.partition("点")
            n, cur = 0, 0
            for ch in whole:
                if ch in DIGITS:
                    cur = DIGITS[ch]
                elif ch in "十百千":
                    n += (cur or 1) * {"十": 10, "百": 100, "千": 1000}[ch]
                    cur = 0
                else:
                    return None
            n += cur
            return (n + (DIGITS[tenth[0]] / 10 if tenth else 0)) * scale
    return None

texts = [m["text"] for m in map(json.loads, open(d + "/near.jsonl")) if m["type"] == 2]
solo = []
for i in range(len(texts)):
    s = sounds("%s/solo%d.wav" % (d, i))
    solo.append(s[-1][1] - s[0][0])
# The car's true track: a fix a second from the drive's start.
track = []
for line in open(d + "/near40.nmea"):
    f = line.split(",")
    if f[0] == "$GPGGA":
        lat = float(f[2][:2]) + float(f[2][2:]) / 60
        lon = float(f[4][:3]) + float(f[4][3:]) / 60
        track.append((lon, lat))
route = json.load(open(d + "/near-route.json"))
shape = []
for leg in route["preferences"][0]["legs"]:
    for step in leg["steps"]:
        for link in step["links"]:
            shape += [p for p in link["shape"] if not shape or p != shape[-1]]
# The track is in WGS-84 and the shape in the map's datum: over a few
# hundred metres the shift between them is one vector, the one between the
# track's first fix and the route's start.
dx, dy = shape[0][0] - track[0][0], shape[0][1] - track[0][1]
track = [(x + dx, y + dy) for x, y in track]
# Along the shape to the corner, from the car's nearest point on it.
k = [i for i, p in enumerate(shape) if metres(p, corner) < 3][0]
def to_corner(t):
    i = min(int(t), len(track) - 2)
    f = t - i
    car = (track[i][0] + f * (track[i + 1][0] - track[i][0]), track[i][1] + f * (track[i + 1][1] - track[i][1]))
    best = None
    for j in range(k):
        a, b = shape[j], shape[j + 1]
        ab = metres(a, b)
        u = max(0, min(1, ((car[0] - a[0]) * (b[0] - a[0]) * math.cos(math.radians(a[1])) ** 2 +
                           (car[1] - a[1]) * (b[1] - a[1])) /
                       (((b[0] - a[0]) * math.cos(math.radians(a[1]))) ** 2 + (b[1] - a[1]) ** 2 or 1)))
        p = (a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1]))
        rest = metres(p, b) + sum(metres(shape[q], shape[q + 1]) for q in range(j + 1, k))
        if best is None or metres(car, p) < best[0]:
            best = (metres(car, p), rest)
    return best[1] if best and best[0] < 20 else -1

bad, n = [], 0
for on, off in sounds(d + "/near.wav"):
    length = off - on
    if n == len(texts):
        bad.append("a sound of %.2f s at %.1f s is no prompt" % (length, on))
        break
    # The next prompt heard whole (those before it were dropped), or two
    # heard without a pause between them; else the next one, cut short.
    whole = [m for m in range(n, len(texts)) if abs(solo[m] - length) <= 0.15 or
             any(abs(solo[m] + solo[q] - length) < 0.3 for q in range(m + 1, len(texts)))]
    if whole:
        n = whole[0]
    else:
        bad.append("%r is cut short: %.2f s heard of %.2f s at %.1f s" % (texts[n], length, solo[n], on))
    m = said(texts[n])
    if m is not None and m < 1000:
        true = to_corner(on)
        if true >= 0 and abs(true - m) > max(25, m / 10) + 15:
            bad.append("%r heard at %.1f s, %.0f m before the corner" % (texts[n], on, true))
    n += 1
for b in bad:
    print("FAIL prompts at the start near a turn:", b)
sys.exit(1 if bad else 0)
PY
done

# A long drive's WAV keeps the drive's clock: each sound starts at the drive
# time of the voice message it speaks (the refreshes of guidance before it,
# a drive step each, times the step the summary tells) times the file's rate,
# or right after the sound before it; after a quarter of an hour a clock
# a few parts in a thousand off puts the prompts seconds away.
"$bin" simulate --data "$city" --from 115.05,39.03 --to 115.40,39.25 --time 10:00 --demo --demo-speed 60 --jsonl \
    --wav "$dir/long.wav" >"$dir/long.jsonl" 2>"$dir/long.err"
check "simulate long demo" 0 $?
python3 - "$dir/long.jsonl" "$dir/long.err" "$dir/long.wav" <<'PY' || fail=1
import array, json, sys, wave
err = open(sys.argv[2]).read()
drive = float(err.split("guided for ")[1].split(" s")[0])
step = drive / int(err.split(" s in ")[1].split(" steps")[0])
n, said = 0, []
for m in map(json.loads, open(sys.argv[1])):
    if m["type"] == 4 and m["kind"] == 8:
        n += 1
    elif m["type"] == 2 and n:
        said.append(n * step)
w = wave.open(sys.argv[3])
r = w.getframerate()
a = array.array("h", w.readframes(w.getnframes()))
win, sounds, on, last = r // 100, [], None, 0.0
for i in range(0, len(a), win):
    if max(abs(x) for x in a[i:i + win]) > 300:
        on = i / r if on is None else on
        last = i / r + 0.01
    elif on is not None and i / r - last > 0.25:
        sounds.append((on, last))
        on = None
bad, end = [], None
for s, e in sounds:
    if s > 1 and not any(-step - 0.05 <= s - t <= step + 0.3 for t in said) and not (end and s - end < 0.6):
        bad.append("a sound at %.2f s (sample %d) with no voice message then" % (s, round(s * r)))
    end = e
if drive < 600 or len(sounds) < 20:
    bad.append("a drive of %.0f s with %d sounds is too short to tell" % (drive, len(sounds)))
for b in bad[:5]:
    print("FAIL long drive's WAV on the drive's clock:", b)
sys.exit(1 if bad else 0)
PY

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
