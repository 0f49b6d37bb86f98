#!/bin/sh
# `tamor-navi mapdata id` and `mapdata url`: the key texts of an id, the
# 10 road-state block bytes, the address of each request kind, and the
# refusals (usage errors exit 2, no address exit 1).
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# An id of the vector map: unit id and store key differ in the second field.
"$bin" mapdata id --levels 0,16,18,17,17 --units 9432,13,45,6 >"$dir/out" 2>"$dir/err"
check id-status 0 $?
has_line unit-id "$dir/out" "unit id: 1179432134506"
has_line store-key "$dir/out" "store key: 1009432134506"
[ -s "$dir/err" ] && { echo "FAIL id wrote to standard error"; cat "$dir/err"; fail=1; }

# A tile id: every key text, and the block bytes (version at byte 6).
"$bin" mapdata id --kind 65537 --levels 2,10,13,11,12 --column 12 --row -34 --versions 9,8,0x1 \
    >"$dir/out" 2>"$dir/err"
check id-bad-version 2 $?
"$bin" mapdata id --kind 65537 --levels 2,10,13,11,12 --column 12 --row -34 --versions 9,8,168496141 \
    --name "ab c" >"$dir/out" 2>"$dir/err"
check tile-status 0 $?
for line in "version key: 9" "ITS key: 12_-34_10,168496141,8" "ITS tile key: 10_12_-34" "DOM tile key: 12_-34" \
    "DOM cache key: 11_12_-34" "SG tile key: 12_-34" "SG cache key: 11_12_-34" "SD tile key: -34_12" \
    "SD cache key: ab0c_13_-34_12" "block: 0c 00 de ff 0a 00 0d 0c 0b 0a"; do
    has_line tile "$dir/out" "$line"
done
check key-lines 12 "$(wc -l <"$dir/out")"

# The address of a unit request.
"$bin" mapdata url unit c=1179432134506 v=0 --host 127.0.0.1:8765 >"$dir/out" 2>"$dir/err"
check url-status 0 $?
has_line unit-url "$dir/out" "http://127.0.0.1:8765/low/?qt=vUnit&c=1179432134506&v=0&fv=1000"

# kind, parameters and options, address
while IFS='#' read -r kind args want; do
    # shellcheck disable=SC2086
    "$bin" mapdata url $kind $args >"$dir/out" 2>"$dir/err"
    check "url $kind $args status" 0 $?
    check "url $kind $args" "$want" "$(cat "$dir/out")"
done <<'EOF2'
version#c=131 v=5 --host m#http://m/low/?qt=vVer&c=131&v=5&p=map
bak#c=1,2 v=3,4 --map-host m:81 --quality 2#http://m:81/high/?qt=vBak&c=1,2&v=3,4&fv=2000
lab#c=1 v=2 --host m#http://m/low/?qt=vLab&c=1&v=2&fv=2000
city#c=131 v=7 --host m#http://m/low/?qt=vCity&c=131&v=7&fv=1000
citybak#c=131 v=7 --host m#http://m/low/?qt=vCity&t=bak&c=131&v=7&fv=2000
citylab#c=131 v=7 --host m#http://m/low/?qt=vCity&t=lab&c=131&v=7&fv=2000
serverversion#--street-host s#http://s/scape/?qt=ver
streetconfig#v=12 --host s#http://s/scape/?qt=vcfg&v=12
trafficevent#city=131 --traffic-host t#http://t:8003/its.php?qt=etra&c=131
traffic#idv=1_2_3,4,5|6_7_8,9,10 fv=3 --host t:9#http://t:9/its.php?qt=vtra&idv=1_2_3,4,5|6_7_8,9,10&fv=3
historytraffic#week=3 hour=17 fv=2 --host t#http://t:8003/its.php?qt=hisvtra&fv=2&week=3&hour=17
streetdata#z=3 pos=12.5,40 sid=abc --host s#http://s/scape/?qt=pdata&pos=12.5,40&z=3&sid=abc
streetroad#level=18 id=r1 style=1 --host s#http://s/scape/?qt=proad&id=r1&l=18&style=pl
streetdes#request=1 getTopo=1 z=4 x=12.7 --host s#http://s/scape/?qt=qsdata&x=12
streetdesid#sid=p&q --host s#http://s/scape/?qt=sdata&sid=p%26q
streetmove#bx=1 by=-2 tx=3 ty=4 --host s#http://s/scape/?qt=qmdata&bx=1&by=-2&tx=3&ty=4&action=2
unit#c=1&v=9 v=0 --host m#http://m/low/?qt=vUnit&c=1%26v%3D9&v=0&fv=1000
EOF2

# The satellite address is wrapped for the relay: checked against a plain
# encoder (every byte but letters and digits as %XX).
"$bin" mapdata url satellite level=15 tiles='12_34;13_34' --image-host img.test --relay-host r:81 --quality 2 \
    >"$dir/out" 2>"$dir/err"
check sat-status 0 $?
inner='http://img.test/?type=rawsateH&l=15&c=12_34;13_34'
enc=$(python3 -c 'import sys; print("".join(c if c.isascii() and c.isalnum() else "%%%02X" % ord(c) for c in sys.argv[1]))' "$inner")
check satellite "http://r:81/?qt=rg&url=$enc" "$(cat "$dir/out")"

# No host, or a parameter the builder needs: no address, exit 1.
for args in "unit c=1 v=2" "unit c=1 --host m" "trafficevent --host t" "streetdata z=1 --host s" \
    "satellite level=1 --image-host i" "serverversion --map-host m"; do
    # shellcheck disable=SC2086
    "$bin" mapdata url $args >"$dir/out" 2>"$dir/err"
    check "no address [$args]" 1 $?
    [ -s "$dir/out" ] && { echo "FAIL no address [$args] printed"; fail=1; }
    has "no address [$args] message" "$dir/err" "no address"
done

# Usage errors: exit 2 with a reason.
for args in "" "frob" "unit x=1 --host m" "unit c --host m" "unit c=1 c=2 --host m" "historytraffic week=1 --host t" \
    "unit c=1 v=1 --host http://m" "unit c=1 v=1 --host m/x" "unit c=1 v=1 --host m:0" \
    "unit c=1 v=1 --host m --map-host n" "unit c=1 v=1 --host m --quality 3" "streetdes x=abc --host s" \
    "streetroad level=1.5 --host s"; do
    # shellcheck disable=SC2086
    "$bin" mapdata url $args >"$dir/out" 2>"$dir/err"
    check "usage [$args]" 2 $?
    has_start "usage [$args] message" "$dir/err" "tamor-navi mapdata url: "
done
for args in "--levels 1,2,3,4" "--levels 0,0,0,0,128" "--units 1,2,3" "--kind 2" "--row x" "extra" \
    "--name $(printf '%065d' 0)" "--versions 1,2,3,"; do
    # shellcheck disable=SC2086
    "$bin" mapdata id $args >"$dir/out" 2>"$dir/err"
    check "usage id [$args]" 2 $?
done
exit $fail
