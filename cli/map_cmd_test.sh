#!/bin/sh
# `tamor-navi map-cmd` on a generated tiny region (written on the first
# run): the city under a point by data kind, the city lists and package
# records as bundles, the cache operations, and map-data events refreshing
# the control's layers; bad arguments are usage errors.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
# Runs map-cmd; the output on one line (JSON without tabs and line ends).
mc() {
    "$bin" map-cmd --data "$dir/d" "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
    flat=$(tr -d '\n\t' <"$dir/out")
}

# The tiny region (seed 1): city 100 (traffic and imagery) of province 199,
# city 200 of province 299 (neither).
mc cityinfo map 115.006,39.018
check "cityinfo map status" 0 $rc
contains "cityinfo map" "$flat" '"rst":1'
contains "cityinfo map code" "$flat" '"code":100'
contains "cityinfo map level" "$flat" '"level":12'
# query type, point, level -> what the bundle holds, exit status
while read -r type at level want status; do
    mc --level "$level" cityinfo "$type" "$at"
    check "cityinfo $type $at $level status" "$status" $rc
    contains "cityinfo $type $at $level" "$flat" "$want"
done <<'EOF2'
its 115.006,39.018 15 "rst":1,"name":"凤长市","code":100} 0
its 115.038,39.018 15 "rst":0} 0
its 115.006,39.018 5 "rst":-1} 0
sat 115.038,39.018 15 "rst":0} 0
map 0,0 15 "rst":-1} 0
bus 115.006,39.018 15 "rst":-1} 1
EOF2
# Map units where they are meant: --center X,Y.
mc cityinfo its --center 12803282,4697921
check "cityinfo --center status" 0 $rc
contains "cityinfo --center" "$flat" '"rst":1,"name":"凤长市","code":100}'


mc citylist bj
check "citylist bj status" 0 $rc
contains "citylist bj" "$flat" '"cty":1'
# The size is the city's package as written.
contains "citylist bj child" "$flat" \
    '"child":[{"cty":2,"size":'"$(wc -c <"$dir/d/vmp/h/fengchang.dat" | tr -d ' ')"',"pinyin":"fengchang","id":100'
mc citylist nowhere
check "citylist nowhere status" 1 $rc
check "citylist nowhere" '{}result 0' "$flat"
mc hotcities
check "hotcities status" 0 $rc
contains "hotcities" "$flat" '"id":100,"name":"凤长市"'
mc downloads
check "downloads status" 0 $rc
contains "downloads" "$flat" '"cty":2'
lacks "downloads without updates" "$dir/out" 'svr_size'
mc download-info 101
check "download-info status" 0 $rc
contains "download-info" "$flat" '"headchar":"ss"'
mc download-info 999
check "download-info missing status" 1 $rc

for kind in 1 2 3 5 4; do
    mc cache-size $kind
    check "cache-size $kind status" 0 $rc
    mc clean-cache $kind
    check "clean-cache $kind" "{}result 1" "$flat"
done
mc cache-size 4
check "cache-size of another kind" "{}result 0" "$flat"
for c in save-cache close-cache resume-cache; do
    mc $c
    check "$c status" 0 $rc
done

# event value -> pending updates of the base layer and the POI layer
while read -r event value base poi; do
    mc event "$event" "$value"
    check "event $event $value status" 0 $rc
    contains "event $event $value base" "$flat" "layer tamor_map_vbaselayer_0 shown 1 pending $base"
    contains "event $event $value poi" "$flat" "layer tamor_map_vbasepoilayer_0 shown 1 pending $poi"
done <<'EOF2'
11 0 0 1
11 1 1 1
31 0 1 1
13 0 0 0
13 1 1 1
21 0 0 0
12 0 0 0
EOF2

for args in "" "frob" "cityinfo map 1" "cityinfo map x,2" "cityinfo map" "cityinfo map 200,39" \
    "cityinfo map --center 1,2 115,39" "cityinfo map --center x,2" "hotcities --center 1,2" "citylist a b" \
    "cache-size x" "download-info" "event 11" "event -1 0" "hotcities x"; do
    # shellcheck disable=SC2086
    mc $args
    check "usage [$args]" 2 $rc
done
mc --level 21 cityinfo map 1,1
check "level out of range" 2 $rc
"$bin" map-cmd citylist >/dev/null 2>&1
check "no --data" 2 $?
exit $fail
