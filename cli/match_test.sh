#!/bin/sh
# Checks of `tamor-navi match` through the built command, on the shared
# tiny region: a drive along the route arrives, its matched positions stay
# near the fixes and its last route distance near the route's length; a
# drive that leaves the route is judged off it.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

data=$(fixture routedata-tiny) || exit 1
from=115.001,39.001
to=115.03,39.03
"$bin" route --data "$data" --from $from --to $to --json >"$dir/route.json"
check route 0 $?

"$bin" match --data "$data" --from $from --to $to --json >"$dir/on.json" 2>"$dir/on.err"
check on-route-status 0 $?
python3 - "$dir/route.json" "$dir/on.json" <<'PY' || fail=1
import json, math, sys
length = json.load(open(sys.argv[1]))["preferences"][0]["length"]
fixes = json.load(open(sys.argv[2]))
keys = {"state", "arrival", "weight", "routeDist", "held", "lon", "lat", "fixLon", "fixLat"}
bad = []
if not fixes or any(set(f) != keys for f in fixes):
    bad.append("every fix has exactly the keys %s" % sorted(keys))
last = fixes[-1]
if last["arrival"] != 2:
    bad.append("last arrival %d, not 2" % last["arrival"])
if abs(last["routeDist"] - length) > 60:
    bad.append("last route distance %d m, route %.0f m" % (last["routeDist"], length))
def metres(a, b, c, d):
    k = 6378137 * math.pi / 180
    return math.hypot((c - a) * k * math.cos(math.radians((b + d) / 2)), (d - b) * k)
far = [i for i, f in enumerate(fixes) if f["state"] == 3 and not f["held"] and f["arrival"] < 2
       and metres(f["lon"], f["lat"], f["fixLon"], f["fixLat"]) > 30]
if far:
    bad.append("matched positions over 30 m from their fixes at %s" % far[:5])
if any(f["state"] in (1, 2) for f in fixes):
    bad.append("a yaw on a drive along the route")
for b in bad:
    print("FAIL on-route:", b)
sys.exit(1 if bad else 0)
PY

# Leave the route 60 m before its first turn and drive straight on across
# the junction: a yaw follows once the car is past it.
turn=$(python3 - "$dir/route.json" <<'PY'
import json, sys
steps = json.load(open(sys.argv[1]))["preferences"][0]["legs"][0]["steps"]
# A turn at a junction: not a fork (straight on may still be the road) and
# not the destination's step ("no turn", where the car arrives instead).
def is_turn(text):
    return any(w in text for w in ("left", "right")) and "fork" not in text
turns = [s for s in steps if is_turn(s.get("manoeuvre", {}).get("turn", ""))]
print(int(turns[0]["distance"] + turns[0]["length"]) if turns else 0)
PY
)
[ "$turn" -gt 100 ] || { echo "FAIL no turn on the test route"; exit 1; }
leave=$((turn - 60))
"$bin" match --data "$data" --from $from --to $to --leave-at $leave --json >"$dir/off.json" 2>"$dir/off.err"
check off-route-status 0 $?
python3 - "$dir/off.json" "$leave" <<'PY' || fail=1
import json, sys
fixes = json.load(open(sys.argv[1]))
left = int(sys.argv[2]) // 12  # the fix at which the run-off begins
yaws = [i for i, f in enumerate(fixes) if f["state"] in (1, 2)]
if not yaws or yaws[0] < left or yaws[0] > left + 25:
    print("FAIL off-route: run-off from fix %d, yaw fixes %s" % (left, yaws[:10]))
    sys.exit(1)
PY

# Text: a header, one line per fix, the last state.
out=$("$bin" match --data "$data" --from $from --to $to --noise 0)
check text-status 0 $?
echo "$out" | head -1 | grep -q '^route [0-9]* m, [0-9]* fixes at 12.0 m/s$' || { echo "FAIL text header"; fail=1; }
echo "$out" | tail -1 | grep -q '^last: state 3, arrival 2' || { echo "FAIL text last line: $(echo "$out" | tail -1)"; fail=1; }

# The noise of a seed: the same fixes for the same seed, others for another.
for run in 2a 2b 3; do
    "$bin" match --data "$data" --from $from --to $to --seed "${run%[ab]}" --json >"$dir/seed$run.json" 2>/dev/null
done
cmp -s "$dir/seed2a.json" "$dir/seed2b.json" || { echo "FAIL a seed gives the same drive"; fail=1; }
cmp -s "$dir/seed2a.json" "$dir/seed3.json" && { echo "FAIL another seed gives another drive"; fail=1; }

# Bad input: usage errors (2) and failures (1) with a message, nothing on standard output.
for args in "--from $from --to $to" "--data $data --to $to" "--data $data --from $from --to $to --speed 0" \
    "--data $data --from $from --to $to --noise -1" "--data $data --from $from --to 200,39" \
    "--data $data --from $from --to $to --seed -1" "--data $data --from $from --to $to --seed 1.5"; do
    # shellcheck disable=SC2086
    "$bin" match $args >"$dir/out" 2>"$dir/err"
    check "usage [$args]" 2 $?
    [ -s "$dir/out" ] && { echo "FAIL output on a usage error [$args]"; fail=1; }
done
"$bin" match --data "$dir/nothing" --from $from --to $to >"$dir/out" 2>"$dir/err"
check no-data 1 $?
has no-data-message "$dir/err" "$dir/nothing"
mkdir -p "$dir/cfg" && echo '{"ver": 1}' >"$dir/cfg/MMConfig.cfg"
"$bin" match --data "$data" --from $from --to $to --config "$dir/cfg" >/dev/null 2>"$dir/err"
check bad-config-still-drives 0 $?
has bad-config-said "$dir/err" "MMConfig.cfg"
exit $fail
