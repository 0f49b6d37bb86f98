#!/bin/sh
# Checks of `tamor-navi wordseg` through the built command, on the models
# `searchdata gen` writes: a Latin and full-width digit run is one word of
# all its bytes; generated POI names come out as the words they were made
# of (person names joined by the name step); versions; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The generator's report of the models is checked in searchdata_test.sh.
sd=$(fixture searchdata-tiny-7) || exit 1
models="$sd/0"

"$bin" wordseg --models "$models" "QZJ８８８" >"$dir/plain.out" 2>/dev/null
check plain-status 0 $?
check plain-version "module version 105, model version wordseg tiny-7" "$(head -1 "$dir/plain.out")"
check plain-word "  offset 0 length 12 flags 0x03  QZJ８８８" "$(sed -n 3p "$dir/plain.out")"

"$bin" searchdata pois --size tiny --seed 7 --json >"$dir/pois.json"
python3 - "$bin" "$dir" "$models" <<'PY' || fail=1
import json, subprocess, sys
bin, d, models = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
names = [p["name"] for p in pois]
r = subprocess.run([bin, "wordseg", "--models", models, "--json", "QZJ８８８"] + names,
                   capture_output=True, text=True)
if r.returncode != 0:
    sys.exit("wordseg --json failed: " + r.stderr)
out = json.loads(r.stdout)
bad = []
if out["module"] != "105" or out["model"] != "wordseg tiny-7":
    bad.append("versions %s %s" % (out["module"], out["model"]))
first = out["texts"][0]["words"]
if first != [{"text": "QZJ８８８", "offset": 0, "length": 12, "flags": 3}]:
    bad.append("QZJ888: %s" % first)
persons = 0
for p, t in zip(pois, out["texts"][1:]):
    words = [w["text"] for w in t["words"]]
    if words != p["words"]:
        bad.append("%s: %s, made of %s" % (p["name"], words, p["words"]))
    if t["words"][0]["flags"] & 0x10:
        persons += 1
if len(out["texts"]) != len(pois) + 1:
    bad.append("%d texts" % len(out["texts"]))
if persons == 0:
    bad.append("no person name joined")
if bad:
    print("FAIL wordseg: " + "; ".join(bad[:10]))
    sys.exit(1)
PY

# The switches: without the Chinese numeral step a numeral run stays cut.
"$bin" wordseg --models "$models" --json --switches FFFFFFEE "三十五" >"$dir/sw.json" 2>/dev/null
check switches-status 0 $?
python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["texts"][0]["words"]; sys.exit(0 if len(t)==3 else 1)' \
    "$dir/sw.json" || { echo "FAIL switches"; fail=1; }

# Refusals: no models there, a damaged model, a text too long.
"$bin" wordseg --models "$dir/none" abc >/dev/null 2>"$dir/err"
check missing-status 1 $?
has "missing models named" "$dir/err" "dict.model"
mkdir "$dir/bad" && head -c 100 "$models/dict.model" >"$dir/bad/dict.model" && cp "$models/name.model" "$dir/bad/"
"$bin" wordseg --models "$dir/bad" abc >/dev/null 2>"$dir/err"
check damaged-status 1 $?
has "damaged model reported" "$dir/err" "cannot be read"
long=$(python3 -c 'print("a" * 40000)')
"$bin" wordseg --models "$models" "$long" >/dev/null 2>"$dir/err"
check long-status 1 $?
exit $fail
