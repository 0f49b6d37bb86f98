#!/bin/sh
# Checks of `tamor-navi guide` through the built command: on a generated
# region the guide points of both windows come in route order and the drive
# reaches the end with the arrival sub-statuses; a described route is driven
# to its end; one right turn gets its spoken prompts in their windows, and
# with --wav a WAV with sound as long as the drive; bad input is refused with
# a message.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/docs"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

data=$(fixture routedata-tiny) || exit 1
from=115.001,39.001
to=115.03,39.03

"$bin" guide --data "$data" --from $from --to $to --points --jsonl >"$dir/points.jsonl" 2>"$dir/points.err"
check planned-status 0 $?
python3 - "$dir/points.jsonl" "$dir/points.err" <<'PY' || fail=1
import json, re, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
points = [l for l in lines if "window" in l]
bad = []
keys = {"window", "pos", "extent", "kinds", "icon"}
if any(set(p) != keys for p in points):
    bad.append("every point has exactly the keys %s" % sorted(keys))
for window in ("manoeuvre", "sign"):
    pos = [p["pos"] for p in points if p["window"] == window]
    if pos != sorted(pos):
        bad.append("%s points out of route order: %s" % (window, pos))
man = [p for p in points if p["window"] == "manoeuvre"]
if len(man) < 2:
    bad.append("a planned city route has turns: %d manoeuvre points" % len(man))
elif not man[-1]["kinds"] & 4 or man[-1]["icon"] != 24:
    bad.append("the last manoeuvre point is the destination: %s" % man[-1])
if any(p["kinds"] & 1 and p["icon"] == 0 for p in man):
    bad.append("no turn point without an icon")
end = open(sys.argv[2]).read()
m = re.search(r"end: route distance (\d+) m of (\d+) m, \d+ fixes, \d+ events, guide status 2, sub-status 5", end)
if not m or m.group(1) != m.group(2):
    bad.append("the drive ends at the route's end, arrived: %r" % end)
for b in bad:
    print("FAIL guide --points:", b)
sys.exit(1 if bad else 0)
PY

# The plain form says the same in lines.
"$bin" guide --data "$data" --from $from --to $to --points --speed 30 >"$dir/points.txt" 2>/dev/null
check plain-status 0 $?
has_start plain-points "$dir/points.txt" "point manoeuvre "
has_match plain-end-line "$dir/points.txt" '^end: route distance .* sub-status 5$'

# A described route: two legs, a turn with a direction board, lanes.
cat >"$dir/route.json" <<'JSON'
{"origin": [116.3, 39.9],
 "legs": [[{"name": "长安街", "links": [{"moves": [[400, 0]], "class": 2}],
            "guides": [{"kind": 1025, "maneuver": {"turnCode": 3, "flags": 9,
                         "graphs": [{"type": 6, "district": "1", "pattern": "EXIT 12", "arrow": "EXIT"}],
                         "graphCount": 1},
                        "lane": {"laneCount": 2, "laneBitsLow": 132, "laneTurn": 1}}]},
           {"name": "B", "links": [{"moves": [[0, 300]]}],
            "guides": [{"kind": 1, "maneuver": {"turnCode": 7, "flags": 1}}]}],
          [{"name": "C", "links": [{"moves": [[-200, 0]]}],
            "guides": [{"kind": 1, "maneuver": {"turnCode": 1, "flags": 8}}]}]]}
JSON
"$bin" guide --route "$dir/route.json" --points >"$dir/route.txt" 2>"$dir/route.err"
check route-status 0 $?
has_match route-driven-to-its-end "$dir/route.txt" '^end: route distance \([0-9]*\) m of \1 m, 91 fixes, .* sub-status 5$'
check route-points 3 "$(grep -c '^point manoeuvre ' "$dir/route.txt")"

# One right turn at 3,000 m on an ordinary road, driven at 10 m/s: the
# prompts and where they are spoken (a fix every 10 m).
cat >"$dir/turn.json" <<'JSON'
{"origin": [116.3, 39.9],
 "legs": [[{"name": "长安街", "links": [{"moves": [[3000, 0]], "class": 2}],
            "guides": [{"kind": 1, "maneuver": {"turnCode": 3, "flags": 1}}]},
           {"name": "王府井大街", "links": [{"moves": [[0, 500]]}],
            "guides": [{"kind": 1, "maneuver": {"turnCode": 1, "flags": 8}}]}]]}
JSON
"$bin" guide --route "$dir/turn.json" --speed 10 --jsonl --replay-at 1000 --wav "$dir/turn.wav" \
    >"$dir/turn.jsonl" 2>"$dir/turn.err"
check spoken-status 0 $?
python3 - "$dir/turn.jsonl" "$dir/turn.err" "$dir/turn.wav" <<'PY' || fail=1
import json, re, struct, sys, wave
said = [l for l in map(json.loads, open(sys.argv[1])) if l.get("event") == 1]
bad = []
def spoken(text, lo, hi, kind=None):
    at = [s["routeDist"] for s in said if s["text"].startswith(text) and (kind is None or s["voiceType"] == kind)]
    if len(at) != 1 or not lo <= at[0] <= hi:
        bad.append("%s once between %d and %d m: %s" % (text, lo, hi, at))
spoken("三公里后右转", 0, 10, 22)
spoken("一公里后右转", 1935, 1985, 21)
spoken("五百米后右转", 2435, 2485)
spoken("三百米后右转", 2635, 2685)
spoken("一百五十米后右转", 2785, 2835, 20)
spoken("右转。", 2912, 2962, 21)
spoken("二公里后右转", 1000, 1000, 26)  # the replay at 1,000 m
# The destination has no name: arriving says the approach's words, once.
arrivals = [s["routeDist"] for s in said if s["voiceType"] == 19]
if len(arrivals) != 1 or min(arrivals) < 3300:
    bad.append("one arrival prompt near the end: %s" % arrivals)
m = re.search(r"turn.wav: ([0-9.]+) s for ([0-9.]+) s of drive, (\d+) prompts spoken", open(sys.argv[2]).read())
if not m or int(m.group(3)) != len(said):
    bad.append("every prompt spoken: %s" % (m and m.group(0)))
w = wave.open(sys.argv[3])
seconds = w.getnframes() / w.getframerate()
samples = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
if not 330 <= seconds <= 380:
    bad.append("the WAV lasts the drive (350 s): %.1f s" % seconds)
if max(abs(v) for v in samples) < 1000:
    bad.append("the WAV has sound")
for b in bad:
    print("FAIL guide --wav:", b)
sys.exit(1 if bad else 0)
PY
"$bin" guide --route "$dir/turn.json" --wav "" >/dev/null 2>&1
check empty-wav-status 2 $?
"$bin" guide --route "$dir/turn.json" --wav "$dir/no/such/dir/x.wav" >/dev/null 2>"$dir/err"
check unwritable-wav-status 1 $?
"$bin" guide --route "$dir/turn.json" --replay-at -5 >/dev/null 2>&1
check replay-status 2 $?
# A junction picture at 3,000 m on an ordinary road: the raster view shows
# once 300 m remain and hides when the turn is passed.
cat >"$dir/view.json" <<'JSON'
{"origin": [116.3, 39.9],
 "legs": [[{"name": "西大街", "links": [{"moves": [[3000, 0]], "class": 4}],
            "guides": [{"kind": 1, "maneuver": {"turnCode": 3, "flags": 1,
                         "graphs": [{"type": 1, "district": "1", "pattern": "EXIT 56", "arrow": "EXIT"}],
                         "graphCount": 1}}]},
           {"name": "北路", "links": [{"moves": [[0, 500]], "class": 4}]}]]}
JSON
"$bin" guide --route "$dir/view.json" --jsonl >"$dir/view.jsonl" 2>/dev/null
check view-status 0 $?
# A turn with lanes, a camera half way and a road name from the start.
cat >"$dir/signs.json" <<'JSON'
{"origin": [116.3, 39.9],
 "legs": [[{"name": "长安街", "links": [{"moves": [[1000, 0]], "class": 4}, {"moves": [[1000, 0]], "class": 4}],
            "guides": [{"kind": 4096, "link": 0, "shape": 0, "roadName": {"name": "长安街", "distToNext": 2000}},
                       {"kind": 2, "link": 0, "shape": 1, "pointSpeed": {"subtype": 1, "speed": 60, "offset": -1}},
                       {"kind": 1025, "maneuver": {"turnCode": 3, "flags": 1},
                        "lane": {"laneCount": 3, "laneBitsLow": 292, "laneTurn": 4}}]},
           {"name": "北路", "links": [{"moves": [[0, 800]], "class": 4}]}]]}
JSON
"$bin" guide --route "$dir/signs.json" --jsonl >"$dir/signs.jsonl" 2>/dev/null
check signs-status 0 $?
"$bin" guide --route "$dir/signs.json" >"$dir/signs.txt" 2>/dev/null
python3 - "$dir/view.jsonl" "$dir/signs.jsonl" <<'PY' || fail=1
import json, sys
def events(path):
    return [l for l in map(json.loads, filter(str.strip, open(path))) if "event" in l]
bad = []
view = [e for e in events(sys.argv[1]) if e["event"] in (8, 9, 10)]
shown = [e["routeDist"] for e in view if e["event"] == 8]
hidden = [e["routeDist"] for e in view if e["event"] == 10]
if len(shown) != 1 or not 2700 < shown[0] <= 2710:
    bad.append("the raster view shows once, at the first fix past 2,700 m: %s" % shown)
if not hidden or min(hidden) <= 3000 or any(e["routeDist"] > 3000 and e["event"] != 10 for e in view):
    bad.append("the view hides after 3,000 m: %s" % [(e["routeDist"], e["event"]) for e in view])
if view and (view[0]["name1"], view[0]["name2"], view[0]["distance"]) != ("1&EXIT 56", "1&EXIT", 300):
    bad.append("the view names its pictures and its 300 m: %s" % view[0])
signs = events(sys.argv[2])
def first(kind):
    return next((e for e in signs if e["event"] == kind), None)
road, turn, lanes, camera, rest = first(2), first(5), first(11), first(41), first(50)
if not road or road["roadName"] != "长安街" or road["routeDist"] != 10:
    bad.append("the road name shows at the first fix: %s" % road)
if not turn or turn["name1"] != "turn_right.png" or turn["text"] != "北路" or turn["distance"] != 2000:
    bad.append("the simple map of the turn from the start: %s" % turn)
# The engine rounds positions to single precision (about a metre east-west
# here), so a place 300 m before the turn falls on the fix there or the next.
if not lanes or not 1700 <= lanes["routeDist"] <= 1710 or [l["arrows"] for l in lanes["lanes"]] != [[7], [5], [3]] \
        or [l["mode"] for l in lanes["lanes"]] != [7, 0, 0]:
    bad.append("the lanes 300 m before the turn, arrows by lane: %s" % lanes)
if not camera or not 660 <= camera["routeDist"] <= 670 or (camera["flag"], camera["value"]) != (1, 60):
    bad.append("the camera 340 m before it (300 + 40): %s" % camera)
if not rest or rest["reference"] != 2800 or rest["extra"] <= 0:
    bad.append("the remaining route once at the start: %s" % rest)
if sum(1 for e in signs if e["event"] == 50) != 1:
    bad.append("one remaining-route sign")
for b in bad:
    print("FAIL guide signs:", b)
sys.exit(1 if bad else 0)
PY
has_match plain-simple-map "$dir/signs.txt" "event  5 .*simple map: [0-9]* positions, bearing 0.0"
has_match plain-lanes "$dir/signs.txt" "event 11 .*lanes 3: 7\* 5 3"
has_match plain-camera "$dir/signs.txt" "event 41 .*camera flag 1 value 60"

# Along the expressway at 25 m/s: the route joins it from a ramp, then
# passes three interchanges, each with an on-ramp merging from the right.
# One merge warning per merge, spoken where its window lies: 200 m and a
# lead of 120 m before a merge on the carriageway, 100 m and 40 m before
# the one the ramp makes; 25 m either way, and a fix every 25 m.
# The departure is pinned: the historical speeds change the route with the
# time of day.
"$bin" guide --data "$data" --from 115.0165,39.023 --to 115.085,39.0262 --time 08:30 --speed 25 --points --jsonl \
    >"$dir/merges.jsonl" 2>/dev/null
check merges-status 0 $?
python3 - "$dir/merges.jsonl" <<'PY' || fail=1
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
merges = [p["pos"] for p in lines if p.get("window") == "sign" and p["kinds"] & 2]
said = [(e["routeDist"], e["text"]) for e in lines if e.get("voiceType") == 1]
bad = []
if len(merges) != 4:
    bad.append("the ramp's merge and three on-ramps: %s" % merges)
if len(said) != len(merges):
    bad.append("one warning per merge: %s at %s" % (said, merges))
for i, (at, text) in enumerate(said[:len(merges)]):
    side = "左侧" if i == 0 else "右侧"
    before = merges[i] - at
    lo, hi = (115, 165) if i == 0 else (295, 345)
    if side not in text or not lo <= before <= hi:
        bad.append("merge at %d m: %s %d m before it, %d to %d m wanted" % (merges[i], text, before, lo, hi))
for b in bad:
    print("FAIL guide merges:", b)
sys.exit(1 if bad else 0)
PY

# Refusals.
"$bin" guide --data "$data" --from $from --to $to --speed 0.1 --step-ms 10 >/dev/null 2>"$dir/err"
check tiny-steps-status 1 $?
has tiny-steps-message "$dir/err" "more than 2,000,000 fixes"
"$bin" guide --route "$dir/route.json" --data "$data" >/dev/null 2>"$dir/err"
check both-status 2 $?
"$bin" guide --data "$data" --from $from >/dev/null 2>"$dir/err"
check no-to-status 2 $?
"$bin" guide --route "$dir/route.json" --speed 0 >/dev/null 2>"$dir/err"
check speed-status 2 $?
"$bin" guide --route "$dir/missing.json" >/dev/null 2>"$dir/err"
check missing-status 1 $?
has missing-file-message "$dir/err" "missing.json: No such file or directory"
printf '{"origin": [0, 0], "legs": [[{"links": [{"moves": [[1]]}]}]]}' >"$dir/bad.json"
"$bin" guide --route "$dir/bad.json" >/dev/null 2>"$dir/err"
check bad-status 1 $?
has bad-route-message "$dir/err" "legs[0][0].links[0].moves[0]"
exit $fail
