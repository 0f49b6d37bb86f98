#!/bin/sh
# Checks of `tamor-navi searchdata` through the built command: the POIs of a
# tiny region as JSON, the same on every run, whose guide points
# `routedata near` attaches to the road their address names; `header` on
# hand-made good and damaged files; `gen` and `dump`: the data set written
# and read back (records behind their city and county, uids, terms,
# suggestions), the same bytes for the same seed, damaged files reported.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" searchdata pois --size tiny --seed 5 --json >"$dir/pois.json" 2>"$dir/pois.err"
check pois-status 0 $?
[ -s "$dir/pois.err" ] && { echo "FAIL pois wrote to standard error"; cat "$dir/pois.err"; fail=1; }
"$bin" searchdata pois --size tiny --seed 5 --json >"$dir/again.json"
cmp -s "$dir/pois.json" "$dir/again.json" || { echo "FAIL the same seed gave other POIs"; fail=1; }
"$bin" searchdata pois --size tiny --seed 5 --district 2 --limit 3 --json >"$dir/some.json"
check some-status 0 $?

# Every POI has exactly the keys; a sample of guide points is written out
# for `routedata near` with the road its address names.
python3 - "$dir/pois.json" "$dir/some.json" "$dir/sample" <<'PY' || fail=1
import json, re, sys
pois = json.load(open(sys.argv[1]))
some = json.load(open(sys.argv[2]))
keys = {"uid", "name", "words", "address", "tel", "category", "x", "y", "province", "city", "county"}
bad = []
if len(pois) != 450:
    bad.append("%d POIs, not 450" % len(pois))
for p in pois:
    if set(p) != keys:
        bad.append("keys %s" % sorted(p))
        break
    if "".join(p["words"]) != p["name"] or not re.fullmatch(r".+[1-9][0-9]{0,2}号", p["address"]):
        bad.append("name %s words %s address %s" % (p["name"], p["words"], p["address"]))
    if len(p["tel"]) > 3 or p["province"] not in (3, 14, 25) or p["category"] & 0x3F == 0:
        bad.append("tel, province or category of %s" % p["name"])
if len({p["uid"] for p in pois}) != len(pois):
    bad.append("uids repeat")
if not any(p["uid"] < 2**25 for p in pois) or not any(p["uid"] > 2**53 for p in pois):
    bad.append("no small or no large uid")
if [p["province"] for p in some] != [14, 14, 14] or some != [p for p in pois if p["province"] == 14][:3]:
    bad.append("--district 2 --limit 3: %s" % some)
with open(sys.argv[3], "w") as out:
    for p in pois[::38]:
        # the guide point in degrees, nudged half a unit so that it reads back exactly
        out.write("%.6f %.6f %s\n" % ((p["x"] + 0.5) / 1e5, (p["y"] + 0.5) / 1e5, p["address"]))
for b in bad[:10]:
    print("FAIL " + b)
sys.exit(1 if bad else 0)
PY

"$bin" routedata gen --size tiny --seed 5 "$dir/rd" >/dev/null || { echo "FAIL gen"; exit 1; }
check sample-size 12 "$(wc -l <"$dir/sample")"
# The address is the road's name, a number and 号 (a road named with digits
# runs straight into the number, so the road is read from the attachment).
# shellcheck disable=SC2016
xargs -P 4 -L 1 sh -c '
    out=$("$0" routedata near "$1" "$2" "$3" | sed -n 2p)
    road=$(printf "%s\n" "$out" | sed -n "s/^attached to link [^\"]*\"\([^\"]*\)\": .*/\1/p")
    rest=${4#"$road"}
    if [ -z "$road" ] || [ "$rest" = "$4" ] || ! printf "%s\n" "$rest" | grep -qE "^[1-9][0-9]{0,2}号\$"; then
        echo "FAIL near $2 $3: attached to [$road], the address is $4: $out"
    fi' "$bin" "$dir/rd" <"$dir/sample" >"$dir/near.out"
[ -s "$dir/near.out" ] && { cat "$dir/near.out"; fail=1; }

# Usage errors: nothing printed on standard output.
for bad in "--limit -1" "--size huge" "extra" "--district 9"; do
    # shellcheck disable=SC2086
    "$bin" searchdata pois $bad >"$dir/out" 2>"$dir/err"
    check "refused $bad" 2 $?
    [ -s "$dir/out" ] && { echo "FAIL $bad printed results"; fail=1; }
done
has "--district 9 message" "$dir/err" "district 9 is not part of the tiny region (districts 1, 2, 3)"

# Headers, good and damaged by hand: file, expected line.
python3 - "$dir" <<'PY' || fail=1
import struct, sys
d = sys.argv[1]
def header(endian=b"\0\0\0\0", word=0, magic=0x45534C4F, version=b"2.1.0", data=b"city-1", maker=b"TAMOR"):
    return (endian + struct.pack("<II", word, magic) + version.ljust(16, b"\0")[:16] + data.ljust(16, b"\0")[:16]
            + maker.ljust(24, b"\0")[:24])
files = {
    "good.dat": header() + b"more data after the header",
    "odd-but-good.dat": header(endian=b"\0\xff\xff\xff", word=0xDEADBEEF, version=b"2.1.0\0junk", maker=b"TAMOR\0xyz"),
    "magic.dat": header(magic=0x4F4C5345),
    "maker.dat": header(maker=b"TAMOX"),
    "version.dat": header(version=b"2.0.9"),
    "endian.dat": header(endian=b"\x01\0\0\0"),
    "short.dat": header()[:67],
    "empty.dat": b"",
}
for name, data in files.items():
    open(d + "/" + name, "wb").write(data)
PY
"$bin" searchdata header "$dir/good.dat" "$dir/odd-but-good.dat" >"$dir/h.out" 2>"$dir/h.err"
check header-good-status 0 $?
check header-good "$dir/good.dat: valid, data version \"city-1\"|$dir/odd-but-good.dat: valid, data version \"city-1\"" \
    "$(paste -sd'|' "$dir/h.out")"
"$bin" searchdata header "$dir/good.dat" "$dir/magic.dat" "$dir/maker.dat" "$dir/version.dat" "$dir/endian.dat" \
    "$dir/short.dat" "$dir/empty.dat" "$dir/missing.dat" >"$dir/h.out" 2>"$dir/h.err"
check header-bad-status 1 $?
i=0
while IFS= read -r line; do
    i=$((i + 1))
    case $i in
        1) want="$dir/good.dat: valid, data version \"city-1\"" ;;
        2) want="$dir/magic.dat: invalid: invalid data file: magic 0x4F4C5345, not 0x45534C4F" ;;
        3) want="$dir/maker.dat: invalid: invalid data file: maker \"TAMOX\", not \"TAMOR\"" ;;
        4) want="$dir/version.dat: invalid: invalid data file: version \"2.0.9\", this build reads \"2.1.0\"" ;;
        5) want="$dir/endian.dat: invalid: not support endian 1: only little-endian files (0) are read" ;;
        6) want="$dir/short.dat: invalid: short file: 67 of the 68 header bytes" ;;
        7) want="$dir/empty.dat: invalid: short file: 0 of the 68 header bytes" ;;
        *) want="$dir/missing.dat: cannot be read: "*;;
    esac
    # shellcheck disable=SC2254
    case "$line" in $want) ;; *) echo "FAIL header line $i: expected [$want] got [$line]"; fail=1 ;; esac
done <"$dir/h.out"
check header-lines 8 "$i"
# The engine's own log lines go to standard error.
has_line "endian log line" "$dir/h.err" "not support endian 1"
"$bin" searchdata header >/dev/null 2>&1
check header-no-file 2 $?

# gen and dump.
"$bin" searchdata gen --size tiny --seed 7 "$dir/sd" >"$dir/gen.out" 2>"$dir/gen.err"
check gen-status 0 $?
# Besides the POI files: the district raster, the catalogue and the word
# lists (searchdata probe's), and the word segmenter's models (wordseg's).
for f in pub/district.dat 1/1.poi 1/1_1.poi 1/1_d.poi 2/2.poi 3/3_d.poi pub/district_polygon.dat pub/district_city.dat \
    pub/catalog.dat 0/synterm.dat 0/stopword.dat 0/dict.model 0/name.model 0/userDict.model; do
    [ -s "$dir/sd/$f" ] || { echo "FAIL gen wrote no $f"; fail=1; }
done
has_match gen-raster-line "$dir/gen.out" "^pub/district_polygon.dat: [0-9]* bytes, [1-9][0-9]* direct cells, [1-9][0-9]* blocks"
has_start gen-models "$dir/gen.out" "0/dict.model: "
has_start gen-summary "$dir/gen.out" "province 3 (route district 1, folder 1): 150 POIs"
has_match gen-total "$dir/gen.out" "^total [0-9]* bytes; region [0-9.]* ms, search data [0-9.]* ms$"
# The district file cut to half its length has a sound header, but its
# records lie past its end: refused, as the search would refuse it.
mkdir -p "$dir/half"
size=$(wc -c <"$dir/sd/pub/district.dat")
head -c $((size / 2)) "$dir/sd/pub/district.dat" >"$dir/half/district.dat"
"$bin" searchdata header "$dir/sd/pub/district.dat" >"$dir/h.out" 2>&1
check header-district-whole 0 $?
"$bin" searchdata header "$dir/half/district.dat" >"$dir/h.out" 2>&1
check header-district-half 1 $?
has_match header-district-half-line "$dir/h.out" "^$dir/half/district.dat: invalid: .*past the end of the file ($((size / 2)) bytes)"
# The catalogue and the synonyms cut to half likewise: whole, each is valid;
# half, what the file promises lies past its end.
for f in pub/catalog.dat 0/synterm.dat; do
    base=${f#*/}
    size=$(wc -c <"$dir/sd/$f")
    head -c $((size / 2)) "$dir/sd/$f" >"$dir/half/$base"
    "$bin" searchdata header "$dir/sd/$f" "$dir/half/$base" >"$dir/h.out" 2>&1
    check "header-$base-half" 1 $?
    has_start "header-$base-whole-line" "$dir/h.out" "$dir/sd/$f: valid"
    has_start "header-$base-half-line" "$dir/h.out" "$dir/half/$base: invalid: "
done
# What the header check calls damaged the search refuses too, naming the
# file and why (it found fewer or other results before): the catalogue and
# the synonyms cut to half, the district tree's last record overwritten.
# A copy of the set is damaged, one file at a time.
"$bin" search --data "$dir/sd" --district $((14 << 16)) 源山 >"$dir/s.out" 2>"$dir/s.err"
check search-whole 0 $?
for damage in "pub/catalog.dat cut" "0/synterm.dat cut" "pub/district.dat ff"; do
    # shellcheck disable=SC2086
    set -- $damage
    rm -rf "$dir/dmg" && cp -r "$dir/sd" "$dir/dmg"
    size=$(wc -c <"$dir/sd/$1")
    if [ "$2" = cut ]; then
        head -c $((size / 2)) "$dir/sd/$1" >"$dir/dmg/$1"
    else
        { head -c $((size - 16)) "$dir/sd/$1"; printf '\377%.0s' $(seq 16); } >"$dir/dmg/$1"
    fi
    "$bin" searchdata header "$dir/dmg/$1" >"$dir/h.out" 2>&1
    check "header-$1-$2" 1 $?
    "$bin" search --data "$dir/dmg" --district $((14 << 16)) 源山 >"$dir/s.out" 2>"$dir/s.err"
    check "search-$1-$2-status" 1 $?
    [ -s "$dir/s.out" ] && { echo "FAIL search-$1-$2 printed results"; cat "$dir/s.out"; fail=1; }
    has_match "search-$1-$2-says" "$dir/s.err" "^search: $dir/dmg: the search data cannot be loaded: $dir/dmg/.*$1: [a-z0-9]"
done
# A deletion or update file whose place holds no readable file is refused
# naming it: read as absent, deleted POIs came back.
# file | what stands in its place
while IFS='|' read -r f what; do
    rm -rf "$dir/dmg" && cp -r "$dir/sd" "$dir/dmg"
    rm "$dir/dmg/$f"
    if [ "$what" = folder ]; then mkdir "$dir/dmg/$f"; else mkfifo "$dir/dmg/$f"; fi
    "$bin" search --data "$dir/dmg" --district $((14 << 16)) 源山 >"$dir/s.out" 2>"$dir/s.err"
    check "search-$f-$what-status" 1 $?
    has "search-$f-$what-says" "$dir/s.err" "$dir/dmg/$f: cannot be read ("
done <<'EOF2'
2/2_d.poi|folder
2/2_d.poi|fifo
2/2_1.poi|folder
EOF2
# The probe says the same once, without the reader's log lines before it.
rm -rf "$dir/dmg" && cp -r "$dir/sd" "$dir/dmg"
size=$(wc -c <"$dir/sd/pub/catalog.dat")
head -c $((size / 2)) "$dir/sd/pub/catalog.dat" >"$dir/dmg/pub/catalog.dat"
"$bin" searchdata probe --catalog 银行 "$dir/dmg" >"$dir/p.out" 2>"$dir/p.err"
check probe-cut-catalog-status 1 $?
check probe-cut-catalog-out "" "$(cat "$dir/p.out")"
check probe-cut-catalog-err 1 "$(grep -c . "$dir/p.err")"
has_match probe-cut-catalog-says "$dir/p.err" \
    "^searchdata probe: $dir/dmg/pub/catalog.dat: [0-9]* of its [0-9]* categories can be read (cut short or damaged)$"
# The province raster missing its last byte: the position search refuses
# it, naming it (it said only "no district at that position" before).
rm -rf "$dir/dmg" && cp -r "$dir/sd" "$dir/dmg"
size=$(wc -c <"$dir/sd/pub/district_polygon.dat")
head -c $((size - 1)) "$dir/sd/pub/district_polygon.dat" >"$dir/dmg/pub/district_polygon.dat"
"$bin" search --data "$dir/dmg" --district $((14 << 16)) --point 116.4,39.9 >"$dir/s.out" 2>"$dir/s.err"
check point-cut-polygon-status 1 $?
has_match point-cut-polygon-says "$dir/s.err" "$dir/dmg/.*pub/district_polygon.dat: .*cut short"
rm -rf "$dir/dmg"
"$bin" searchdata gen --size tiny --seed 7 --district 2 "$dir/one" >/dev/null 2>&1
check gen-one-status 0 $?
[ -d "$dir/one/1" ] && { echo "FAIL --district 2 wrote province 1"; fail=1; }
for f in pub/district.dat 2/2.poi 2/2_1.poi 2/2_d.poi; do
    cmp -s "$dir/one/$f" "$dir/sd/$f" || { echo "FAIL $f differs between two runs"; fail=1; }
done

"$bin" searchdata pois --size tiny --seed 7 --district 1 --json >"$dir/pois7.json"
uid=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[5]['uid'])" "$dir/pois7.json")
word=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[5]['words'][0])" "$dir/pois7.json")
"$bin" searchdata dump "$dir/sd" --province 3 --districts --records 20 --uid "$uid" --term "$word" \
    --suggest "$(printf '%s' "$word" | cut -c1-3)" --json >"$dir/dump.json" 2>"$dir/dump.err"
check dump-status 0 $?
python3 - "$dir/dump.json" "$dir/pois7.json" "$uid" "$word" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1]))
pois = json.load(open(sys.argv[2]))
uid, word = int(sys.argv[3]), sys.argv[4]
bad = []
names = {x["id"]: x for x in d["districts"]}
if d["district_file"]["districts"] != len(names) or names[1]["name"] != "全国":
    bad.append("district tree %s" % d["district_file"])
[p] = d["provinces"]
if p["id"] != 3 or p["folder"] != "1" or p["problems"]:
    bad.append("province %s %s %s" % (p["id"], p["folder"], p["problems"]))
files = [f["file"] for f in p["files"]]
if files != ["1.poi", "1_1.poi"]:
    bad.append("files %s" % files)
main = p["files"][0]
if len(main["records"]) != 20:
    bad.append("%d records" % len(main["records"]))
keys = {"index", "locator", "name", "address", "tel", "x", "y", "district"}
for r in main["records"]:
    county = names[r["district"]]
    city = names[county["parent"]]
    if set(r) != keys or not r["address"].startswith(city["name"] + county["name"]) or len(r["tel"]) > 2:
        bad.append("record %s" % r)
# The uid's record is its POI.
poi = [x for x in pois if x["uid"] == uid][0]
u = p["uid"]
if u["record"]["name"] != poi["name"] or not u["record"]["address"].endswith(poi["address"]) \
        or u["record"]["x"] != poi["x"] or u["record"]["tel"] != poi["tel"][:2]:
    bad.append("uid %s: %s, model %s" % (uid, u, poi))
# The word is in the names of the POIs that hold it.
holders = {x["name"] for x in pois if word in x["words"]}
if not main["term"]["name"] and not p["files"][1]["term"]["name"]:
    bad.append("term %s: no postings" % word)
if not isinstance(p["suggestions"], list):
    bad.append("suggestions %s" % p.get("suggestions"))
for b in bad[:10]:
    print("FAIL dump " + b)
sys.exit(1 if bad else 0)
PY
# The text form shows the records with their addresses.
"$bin" searchdata dump "$dir/sd" --province 14 --records 3 >"$dir/dump.txt" 2>/dev/null
check dump-text-status 0 $?
has_start "dump text records" "$dir/dump.txt" "    0 (locator 0x"
has_start "dump text deletions" "$dir/dump.txt" "  2_d.poi: [0-9]* bytes; hides [1-9]"

# Damaged files are reported, and the status says so.
head -c 500 "$dir/sd/2/2.poi" >"$dir/cut.poi" && mv "$dir/cut.poi" "$dir/sd/2/2.poi"
"$bin" searchdata dump "$dir/sd" --province 14 >"$dir/bad.out" 2>/dev/null
check dump-damaged-status 1 $?
has "damaged report" "$dir/bad.out" "2.poi: the records cannot be read"
"$bin" searchdata dump "$dir/nothing" >"$dir/bad.out" 2>/dev/null
check dump-missing-status 1 $?
has "missing report" "$dir/bad.out" "nothing/pub/district.dat: cannot be read"

exit $fail
