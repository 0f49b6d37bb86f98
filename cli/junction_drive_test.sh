#!/bin/sh
# A drive over an expressway exit shows the exit's junction picture: on a
# generated city the route demo from the national road onto G11 and off at
# the next interchange announces the exit as a fork to keep right at, shows
# the picture from 1 km before it and hides it after; the picture and its
# arrow named by the event are in the junction package of the district.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/docs"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

city=$(fixture routedata-city) || exit 1
"$bin" simulate --data "$city" --from 115.016,39.075 --to 115.1445,39.1 --time 10:00 --demo --demo-speed 40 \
    --jsonl >"$dir/drive" 2>"$dir/drive.err"
check drive-status 0 $?
# The packages the events name, and what each lists.
python3 - "$dir/drive" >"$dir/packages" <<'PY' || fail=1
import json, sys
views = [json.loads(l) for l in open(sys.argv[1]) if '"type":9' in l]
print(" ".join(sorted({n.split("&")[0] for v in views for n in v["names"] if n})))
PY
for pkg in $(cat "$dir/packages"); do
    "$bin" junction --res "$city" --list "$pkg" >>"$dir/listed" 2>/dev/null || { echo "FAIL list $pkg"; fail=1; }
done
python3 - "$dir/drive" "$dir/listed" <<'PY' || fail=1
import json, sys
msgs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
listed = {l.split("  ")[0] for l in open(sys.argv[2]) if "  " in l}
bad = []
views = [m for m in msgs if m["type"] == 9]
actions = [v["action"] for v in views]
if not views or actions[0] != 1 or actions[-1] != 3 or set(actions[1:-1]) - {2}:
    bad.append("one picture shown, updated, then hidden: %s" % actions)
for v in views:
    back, arrow = v["names"][0], v["names"][1]
    if not back.split("&")[-1].startswith("EXIT ") or arrow.split("&")[-1] != "EXIT":
        bad.append("an exit's board and its arrow: %s" % v["names"])
        break
    if back not in listed or arrow not in listed:
        bad.append("%s and %s are in the package" % (back, arrow))
        break
if views and views[0]["refValue"] > 1000:
    bad.append("shown from 1 km before the exit: %s" % views[0])
said = [m["text"] for m in msgs if m["type"] == 2]
if not any("靠右前方,驶出G幺幺" in t for t in said):
    bad.append("the exit is announced: %s" % said)
if not any(m["type"] == 3 and m["guideSubState"] == 5 for m in msgs):
    bad.append("the drive arrives")
for b in bad:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY
exit $fail
