#!/bin/sh
# Checks of `tamor-navi search` through the built command on generated
# data: a POI name from `searchdata pois` finds that POI in its city, and
# `routedata near` of the same seed attaches its guide point to the road of
# its address; type, nearest, uid, suggestion and district searches; the
# JSON shape; refusals.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

search=$(fixture searchdata-tiny-3) || exit 1
# The route data of the same seed: no other test needs it, and it is quick
# to write.
"$bin" routedata gen --size tiny --seed 3 "$dir/route" >/dev/null 2>"$dir/gen.err"
check routedata-gen 0 $?
"$bin" searchdata pois --size tiny --seed 3 --json >"$dir/pois.json"
check pois 0 $?

python3 - "$bin" "$dir" "$search" <<'PY' || fail=1
import json, subprocess, sys
bin, d, search = sys.argv[1:4]
pois = json.load(open(d + "/pois.json"))
names = {}
for p in pois:
    names[p["name"]] = names.get(p["name"], 0) + 1
def run(*args):
    r = subprocess.run([bin] + list(args), capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr
bad, found, tried = [], 0, 0
for p in pois:
    if names[p["name"]] != 1 or p["name"].endswith("市") or tried == 6:
        continue
    tried += 1
    rc, out, err = run("search", "--data", search, "--district", str(p["city"]), "--count", "50", "--json",
                       p["name"])
    if rc != 0:
        bad.append("search %s: %d %s" % (p["name"], rc, err))
        continue
    # The engine's lines stay in its log: standard error holds nothing on success.
    if err:
        bad.append("search %s: standard error says %r" % (p["name"], err[:200]))
    res = json.loads(out)["results"]
    hit = [r for r in res if r["name"] == p["name"] and r["x"] == p["x"] and r["y"] == p["y"]]
    if not hit:
        continue  # a POI the deletion file hides (about 1 in 100)
    found += 1
    r = hit[0]
    if set(r) != {"id", "type", "name", "address", "tel", "x", "y", "district", "weight"}:
        bad.append("keys %s" % sorted(r))
    if r["district"] != p["county"] or r["type"] != 0 or r["weight"] <= 0:
        bad.append("record %s" % r)
    # The guide point lies on the road its address names.
    rc, out, err = run("routedata", "near", d + "/route", "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5))
    road = [l[len("nearest road: "):] for l in out.splitlines() if l.startswith("nearest road: ")]
    if rc != 0 or not road or not p["address"].startswith(road[0]):
        bad.append("near %s (%s): %s" % (p["name"], p["address"], road))
    if found > 1:
        continue
    # By uid, in the province of the city.
    rc, out, err = run("search", "--data", search, "--district", str(p["province"] << 16), "--uid",
                       str(p["uid"]), "--json")
    if rc != 0 or json.loads(out)["results"][0]["name"] != p["name"]:
        bad.append("uid %s: %d %s" % (p["uid"], rc, out))
if found < tried - 1 or found < 4:
    bad.append("found %d of %d names" % (found, tried))

# A category in a city: every result is of that city's county.
p = pois[0]
rc, out, err = run("search", "--data", search, "--district", str(p["city"]), "--type", str(p["category"]),
                   "--json")
res = json.loads(out)["results"] if rc == 0 else []
if not res or any(r["district"] != p["county"] for r in res):
    bad.append("type search: %d %s" % (rc, out))
# Nearest points carry the POIs standing there.
rc, out, err = run("search", "--data", search, "--district", str(p["province"] << 16), "--nearest",
                   "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5), "--count", "3", "--json")
pts = json.loads(out)["points"] if rc == 0 else []
if not pts or (pts[0]["x"], pts[0]["y"]) != (p["x"], p["y"]) or not pts[0]["results"]:
    bad.append("nearest: %d %s" % (rc, out))
# The district of a position.
rc, out, err = run("search", "--data", search, "--district", str(p["city"]), "--point",
                   "%.5f,%.5f" % (p["x"] / 1e5, p["y"] / 1e5), "--json")
if rc != 0 or json.loads(out)["id"] != p["city"]:
    bad.append("point: %d %s" % (rc, out))
# Suggestions for the first character of a name.
rc, out, err = run("search", "--data", search, "--district", str(p["city"]), "--suggest", p["name"][0],
                   "--json")
sug = json.loads(out)["suggestions"] if rc == 0 else []
if not sug or any(not s.startswith(p["name"][0]) for s in sug):
    bad.append("suggest: %d %s" % (rc, out))
# Completions are for one to four characters: the beginning of a long word
# typed out is completed by it; five characters of it or the whole word are
# refused saying the rule (a usage error), not answered as a text no stored
# word begins with.
# typed | completed by the long word (None: refused for its length)
long = [s for s in sug if len(s) >= 5]
if not long:
    bad.append("suggest: no word of five characters or more among %s" % sug)
else:
    w = long[0]
    cases = [(w[:2], True), (w[:4], True), (w[:5], None), (w, None), (w[0] + "x", False)]
    for typed, completed in cases:
        rc, out, err = run("search", "--data", search, "--district", str(p["city"]), "--suggest", typed, "--json")
        got = json.loads(out)["suggestions"] if rc == 0 else []
        if completed and (w not in got or any(not s.startswith(typed) for s in got)):
            bad.append("suggest %s: %d %s %s" % (typed, rc, out, err))
        rule = "'%s' has %d characters; suggestions complete one to four" % (typed, len(typed))
        if completed is None and (rc != 2 or out or rule not in err):
            bad.append("suggest %s (too long): %d %r %r" % (typed, rc, out, err))
        if completed is False and (rc != 1 or out or "no stored word begins with it" not in err):
            bad.append("suggest %s: %d %r %r" % (typed, rc, out, err))
# A uid no POI has is named, not given as a failed search.
unknown = max(q["uid"] for q in pois) + 1
rc, out, err = run("search", "--data", search, "--district", str(p["province"] << 16), "--uid", str(unknown))
if rc != 1 or out or err != "search: uid %d: no POI of district %d has it\n" % (unknown, p["province"] << 16):
    bad.append("unknown uid: %d %r %r" % (rc, out, err))
# Uids no POI has that meet a POI's key: one folding (modulus 65521) as a
# long uid that opens its POI, and one whose low 25 bits are a short uid.
def fold(v, m=65521):
    a, q = 0, v // m
    while q:
        a, q = (a << 5) | (q & 0xFF), q // m
    return (v % m & 0xFFFF) | ((a & 0x3FF) << 15) | 0x2000000
province = str(p["province"] << 16)
uids = {q["uid"] for q in pois}
opened = None
for q in pois:
    if q["uid"] >= 1 << 25 and not opened:
        rc, out, err = run("search", "--data", search, "--district", province, "--uid", str(q["uid"]), "--json")
        if rc == 0 and json.loads(out)["results"][0]["name"] == q["name"]:
            opened = q["uid"]
short = min(q["uid"] for q in pois)
folding = opened + 65521 if opened else 0
while opened and (fold(folding) != fold(opened) or folding in uids):
    folding += 65521
for uid in (folding, (1 << 50) | short):
    rc, out, err = run("search", "--data", search, "--district", province, "--uid", str(uid))
    if not opened or rc != 1 or out or err != "search: uid %d: no POI of district %s has it\n" % (uid, province):
        bad.append("uid %d no POI has (key of %s, %d): %d %r %r" % (uid, opened, short, rc, out, err))
for b in bad:
    print("FAIL", b)
sys.exit(1 if bad else 0)
PY

# Refusals: name|arguments|status.
while IFS='|' read -r name args want; do
    # shellcheck disable=SC2086
    "$bin" search $args >/dev/null 2>"$dir/err"
    check "$name" "$want" $?
done <<EOF
nothing to search|--data $search --district 10100|2
no district|--data $search 加油站|2
rectangle of three numbers|--data $search --district 10100 --rect 115,39,116 加油站|2
keyword and nearest|--data $search --district 10100 --nearest 115,39 加油站|2
count 0|--data $search --district 10100 --count 0 加油站|2
nothing to complete|--data $search --district 10100 --suggest=|2
no data|--data $dir/nothing --district 10100 加油站|1
EOF
has "no data message" "$dir/err" "nothing: no such folder"
# Search data without their files, or with an emptied model (the copy of a
# fixture: the kind read by the word segmenter, which speaks for itself):
# the command's own message alone names them.
mkdir "$dir/empty"
copy_fixture searchdata-tiny-3 "$dir/emptied"
: >"$dir/emptied/0/name.model"
for data in empty emptied; do
    "$bin" search --data "$dir/$data" --district 10100 加油站 >"$dir/out" 2>"$dir/err"
    check "$data data" 1 $?
    check "$data data: only the command speaks" "" "$(grep -v '^search: ' "$dir/err")"
    has "$data data: named" "$dir/err" "search: $dir/$data: "
done

# A district the data does not hold (none, or none in the province) is
# refused with the reason, not searched for nothing.
for d in 32767 229375; do
    "$bin" search --data "$search" --district $d 加油站 >"$dir/out" 2>"$dir/err"
    check "district $d not in the data" 1 $?
    has "district $d says why" "$dir/err" "is not in the d"
done

# refused_keyword NAME KEYWORD TEXT: the keyword is refused as a usage
# error saying TEXT, and nothing is printed as results.
refused_keyword() {
    "$bin" search --data "$search" --district 10100 "$2" >"$dir/out" 2>"$dir/err"
    check "$1" 2 $?
    [ -s "$dir/out" ] && { echo "FAIL $1: results printed"; fail=1; }
    has "$1 says why" "$dir/err" "$3"
}

# A keyword of blanks and punctuation alone asks for nothing, as an empty
# one does: refused the same way, not answered "0 results".
for k in "" "   " "，。！" ". - /" "　、"; do
    refused_keyword "keyword [$k]" "$k" "search: nothing to search for"
done
# Typed text that no stored word completes: said plainly, exit 1 (no
# failure code).
"$bin" search --data "$search" --district 10100 --suggest 龘 >"$dir/out" 2>"$dir/err"
check "suggest without completions" 1 $?
check "suggest without completions says so" "search: suggest 龘: no stored word begins with it" "$(cat "$dir/err")"

# Typed text echoed in a message shows bytes that are not UTF-8 and control
# characters as \xNN, never raw (an escape sequence would reach the
# terminal): no stored word begins with these, and a text of five is too
# long. typed | status | message
while IFS='|' read -r typed want said; do
    typed=$(printf "$typed")
    "$bin" search --data "$search" --district 10100 --suggest "$typed" >"$dir/out" 2>"$dir/err"
    check "suggest echo $said" "$want" $?
    has "suggest echo $said" "$dir/err" "$said"
    lacks "suggest echo no escape byte" "$dir/err" "$(printf '\033')"
    iconv -f UTF-8 -t UTF-8 "$dir/err" >/dev/null 2>&1 || { echo "FAIL suggest echo $said: the message is not UTF-8"; fail=1; }
done <<EOF
龘\033|1|search: suggest 龘\\x1B: no stored word begins with it
龘\351|1|search: suggest 龘\\xE9: no stored word begins with it
加油站\033[2J|2|--suggest: '加油站\\x1B[2J' has 7 characters; suggestions complete one to four
EOF

# A nearest search with no POI near says so ("0 points"), as a keyword
# search says "0 results".
"$bin" search --data "$search" --district 10100 --nearest 180,90 >"$dir/out" 2>"$dir/err"
check "nearest nothing near" 0 $?
check "nearest nothing near says so" "0 points" "$(cat "$dir/out")"
# A district id above 2^31 is said as given, not as a negative number.
"$bin" search --data "$search" --district 4294967295 加油站 >"$dir/out" 2>"$dir/err"
check "district 4294967295" 1 $?
has "district 4294967295 said as given" "$dir/err" "district 4294967295: province 65535 is not in the district table"
lacks "district 4294967295 not negative" "$dir/err" "district -1"

# A keyword that is not UTF-8 or holds a control character is refused with
# the reason, not searched for nothing.
for k in "$(printf 'caf\351')" "$(printf '\344\270')" "$(printf '加油\033站')" "$(printf '加油站\a')"; do
    refused_keyword "refused keyword" "$k" "keyword refused: byte "
done
has "control character named" "$dir/err" "is the control character U+0007"

# A keyword longer than the word segmenter cuts is refused once, with its
# length; one byte shorter is searched.
long=$(head -c 122880 /dev/zero | tr '\0' 'a')
"$bin" search --data "$search" --district 10100 "$long" >"$dir/out" 2>"$dir/err"
check "120 KB keyword" 2 $?
check "120 KB keyword said once" 1 "$(grep -c 'keyword refused' "$dir/err")"
has "120 KB keyword says how long" "$dir/err" "keyword refused: it is 122880 bytes long, keywords take at most 32766"
lacks "no raw segmenter line" "$dir/err" "iLen="
"$bin" search --data "$search" --district 10100 "$(head -c 32766 /dev/zero | tr '\0' 'a')" >"$dir/out" 2>"$dir/err"
check "longest keyword searched" 0 $?
[ -s "$dir/err" ] && { echo "FAIL longest keyword: standard error says"; head -c 300 "$dir/err"; fail=1; }
# A keyword of characters the data cannot hold (emoji) says which; one
# that holds other words too is searched for them.
"$bin" search --data "$search" --district 10100 "$(printf '\360\237\230\200')" >"$dir/out" 2>"$dir/err"
check "emoji keyword" 1 $?
has "emoji keyword says why" "$dir/err" "the keyword holds no character the search data can hold (GBK text), such as U+1F600"
"$bin" search --data "$search" --district 10100 "加油站$(printf '\360\237\230\200')" >"$dir/out" 2>"$dir/err"
check "emoji beside words" 0 $?

# A data folder whose name is not UTF-8 is read whole, the word segmenter's
# models included: n\351\377/search lacks 0/dict.model, its sibling
# n/search (the name without those bytes) has every file.
odd=$(printf '%s/n\351\377' "$dir")
mkdir -p "$odd" "$dir/n"
cp -r "$search" "$odd/search"
cp -r "$search" "$dir/n/search"
rm "$odd/search/0/dict.model"
"$bin" search --data "$odd/search" --district 196608 银行 >"$dir/out" 2>"$dir/err"
check odd-name-status 1 $?
[ -s "$dir/out" ] && { echo "FAIL a folder without its models gave results"; fail=1; }
has odd-name-message "$dir/err" "$odd/search/0/dict.model"
exit $fail
