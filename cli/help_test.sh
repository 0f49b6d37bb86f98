#!/bin/sh
# Every subcommand, as a new user meets it: -h, --help and `help COMMAND`
# print the same usage with one line per option and exit 0; a bad argument
# and an option without its value are usage errors (exit 2) that say what
# is wrong. Neither writes a file nor starts the work.
set -u
bin="$1"
# The commands are shared out over NSHARDS runs (ctest runs them side by
# side); the top-level checks belong to shard 0.
shard=${2:-0}
nshards=${3:-1}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}
# Runs in an empty folder of its own; nothing may appear there.
run() {
    mkdir -p "$dir/cwd"
    (cd "$dir/cwd" && TAMOR_SAMPLE_DATA="$dir/cwd/sample" "$bin" "$@" </dev/null >"$dir/out" 2>"$dir/err")
    rc=$?
    left=$(ls -A "$dir/cwd")
    [ -z "$left" ] || { echo "FAIL files appeared for [$*]: $left"; fail=1; rm -rf "$dir/cwd"/*; }
    return $rc
}

# command:an option that takes a value (for the missing-value case), one a line
entries=$(cat <<'EOF'
app:--data
appdata gen:--docs
appstore:--library
asr command:--docs
asr features:--frames
asr gen:--docs
asr lexicon:--docs
asr net:--docs
asr recognise:--docs
citypicker:--district
coord:--from
data-service:--packages
datamgr app:--docs
datamgr check:--docs
datamgr download:--docs
datamgr fixture:--docs
datamgr list:--docs
datamgr packages:--size
demo:
devinfo:--package
drive-map:--data
engine:--nmea
engine-start:--docs
favorites:--docs
fetch:-o
gl-selftest:
guide:--data
imagery:--online
junction:--res
kvstore:--engine
locate:--nmea
log-service:--port
map-animate:--from
map-cmd:--data
map-service:--port
map-session:--docs
map-view:--docs
mapdata catalog:--search
mapdata gen:--size
mapdata id:--levels
mapdata offline:--data
mapdata unit-read:--version
mapdata units:--size
mapdata url:--host
mapdata view:--data
match:--data
mmconfig:--dir
nl-datamgr:--docs
nl-guide:--data
nl-map:--docs
nl-search:--docs
offline download:--docs
offline import:--docs
offline list:--docs
offline missions:--docs
offline pack:--packages
offline pause:--docs
offline pinyin:
offline remove:--docs
offline update:--docs
place-service:--port
portal:--port
render-map:--data
replay:--docs
route-service:--port
roadstate gen:--size
roadstate query:--tile
route:--data
routedata dump:--district
routedata gen:--size
routedata near:
routedata search:--from
search:--data
searchdata dump:--records
searchdata gen:--size
searchdata header:
searchdata pois:--size
searchdata probe:--point
settings:--docs
simulate:--data
stats crash:--data
stats demo:--data
stats sink:--port
streetview ids:--rect
streetview view:--data
style dump:--file
style gen:
style merge:
suntime:--date
sysconfig:--dir
tile-build:--line
track gen:--outage
track play:--sensor
track record:--count
traffic local:--data
traffic reply:--at
traffic store:--chunk
traffic view:--level
ui-gallery:--screen
usage-log:--docs
voice compose:--code
voice expand:
voice say:--text
wordseg:--models
EOF
)
n=0
while IFS= read -r entry; do
    n=$((n + 1))
    [ $((n % nshards)) -eq "$shard" ] || continue
    cmd=${entry%%:*}
    opt=${entry#*:}
    # shellcheck disable=SC2086
    run $cmd --help
    check "$cmd --help status" 0 $rc
    cp "$dir/out" "$dir/help"
    grep -q "^usage: tamor-navi $cmd " "$dir/help" || { echo "FAIL $cmd --help usage line"; fail=1; }
    grep -qE '^  -h, --help +print this help' "$dir/help" || { echo "FAIL $cmd --help option lines"; fail=1; }
    [ -s "$dir/err" ] && { echo "FAIL $cmd --help wrote to standard error"; fail=1; }
    # shellcheck disable=SC2086
    run $cmd -h
    check "$cmd -h status" 0 $rc
    cmp -s "$dir/out" "$dir/help" || { echo "FAIL $cmd -h differs from --help"; fail=1; }
    # shellcheck disable=SC2086
    run help $cmd
    check "help $cmd status" 0 $rc
    cmp -s "$dir/out" "$dir/help" || { echo "FAIL help $cmd differs from --help"; fail=1; }
    # Help wins over everything else on the line, work included.
    # shellcheck disable=SC2086
    run $cmd --help "$dir/cwd/x.png"
    check "$cmd --help with more status" 0 $rc

    # shellcheck disable=SC2086
    run $cmd --no-such-option
    check "$cmd bad option status" 2 $rc
    grep -q "^tamor-navi $cmd: unknown option --no-such-option" "$dir/err" || { echo "FAIL $cmd bad option message"; cat "$dir/err"; fail=1; }
    grep -q "^usage: tamor-navi $cmd " "$dir/err" || { echo "FAIL $cmd usage after the error"; fail=1; }
    if [ -n "$opt" ]; then
        # shellcheck disable=SC2086
        run $cmd $opt
        check "$cmd $opt without value status" 2 $rc
        grep -q "option $opt needs a value" "$dir/err" || { echo "FAIL $cmd missing value message"; cat "$dir/err"; fail=1; }
    fi
done <<EOF
$entries
EOF

[ "$shard" -eq 0 ] || exit $fail

# Top level: the overview lists every command; unknown ones are refused.
run help
check "help status" 0 $rc
listed=$(cat <<'EOF'
app
appdata gen
appstore
asr command
asr features
asr gen
asr lexicon
asr net
asr recognise
citypicker
coord
data-service
datamgr app
datamgr check
datamgr download
datamgr fixture
datamgr list
datamgr packages
demo
devinfo
drive-map
engine
engine-start
favorites
fetch
gl-selftest
guide
imagery
junction
kvstore
locate
log-service
map-animate
map-cmd
map-service
map-session
map-view
mapdata catalog
mapdata gen
mapdata id
mapdata offline
mapdata unit-read
mapdata units
mapdata url
mapdata view
match
mmconfig
nl-datamgr
nl-guide
nl-map
nl-search
offline download
offline import
offline list
offline missions
offline pack
offline pause
offline pinyin
offline remove
offline update
place-service
render-map
replay
roadstate gen
roadstate query
route
route-service
routedata gen
routedata near
search
searchdata dump
searchdata gen
searchdata header
searchdata pois
searchdata probe
settings
simulate
stats crash
stats demo
stats sink
streetview ids
streetview view
style dump
style gen
style merge
suntime
sysconfig
tile-build
track gen
track play
track record
traffic local
traffic reply
traffic store
traffic view
ui-gallery
usage-log
voice compose
voice expand
voice say
wordseg
EOF
)
while IFS= read -r cmd; do
    grep -q "^  $cmd " "$dir/out" || { echo "FAIL help lists $cmd"; fail=1; }
done <<EOF
$listed
EOF
run no-such-command
check "unknown command status" 2 $rc
run help no-such-command
check "help unknown command status" 2 $rc
run routedata
check "routedata alone status" 2 $rc
run routedata frob
check "routedata unknown subcommand status" 2 $rc
run routedata --help
check "routedata --help status" 0 $rc
grep -q "routedata near" "$dir/out" || { echo "FAIL routedata --help lists near"; fail=1; }
run datamgr
check "datamgr alone status" 2 $rc
run datamgr --help
check "datamgr --help status" 0 $rc
grep -q "datamgr list" "$dir/out" || { echo "FAIL datamgr --help lists list"; fail=1; }
run voice --help
check "voice --help status" 0 $rc
for sub in say compose expand; do
    grep -q "voice $sub" "$dir/out" || { echo "FAIL voice --help lists $sub"; fail=1; }
done

# Bad values of each kind: usage errors, nothing written.
run routedata gen --seed 18446744073709551617 x
check "seed that does not fit" 2 $rc
run routedata gen --size huge x
check "unknown size" 2 $rc
run routedata dump --district 34 x
check "district out of range" 2 $rc
run routedata search x --from nan,39 --to 115,39
check "search NaN position" 2 $rc
run searchdata pois --district 34
check "searchdata district out of range" 2 $rc
run searchdata header
check "searchdata header without file" 2 $rc
run searchdata gen --district 34 x
check "searchdata gen district out of range" 2 $rc
run searchdata gen --size tiny --district 9 x
check "searchdata gen district not in the region" 2 $rc
run searchdata gen
check "searchdata gen without folder" 2 $rc
run searchdata dump x --records -1
check "searchdata dump negative count" 2 $rc
run searchdata dump x --uid 18446744073709551616
check "searchdata dump uid that does not fit" 2 $rc
run searchdata dump x --suggest 12345
check "searchdata dump five characters" 2 $rc
run searchdata dump
check "searchdata dump without folder" 2 $rc
run search --data x --district 0 abc
check "search district 0" 2 $rc
run search --data x --district 10100 --type 0x10000
check "search type over 16 bits" 2 $rc
run search --data x --district 10100 --uid -1
check "search negative uid" 2 $rc
run wordseg x
check "wordseg without models" 2 $rc
run wordseg --models x
check "wordseg without text" 2 $rc
run wordseg --models x --switches 1FFFFFFFF abc
check "wordseg switches over 32 bits" 2 $rc
run wordseg --models x --switches zz abc
check "wordseg switches not hexadecimal" 2 $rc
run route-service --port 65536 --data x
check "port that does not fit" 2 $rc
run data-service --port 65536 --packages x
check "data-service port that does not fit" 2 $rc
run datamgr download --docs x --service http://127.0.0.1:1 37
check "datamgr download province out of range" 2 $rc
run datamgr check --docs x --service ftp://127.0.0.1/
check "datamgr check other scheme" 2 $rc
run datamgr app --docs x
check "datamgr app without service" 2 $rc
run coord --from wgs84llx --to gcj02ll 116 40
check "coord type not exact" 2 $rc
run coord --from wgs84mc --to gcj02ll 116 40
check "coord type not one of the four" 2 $rc
run fetch ftp://127.0.0.1/x
check "fetch other scheme" 2 $rc
run fetch 127.0.0.1:8080/x
check "fetch without scheme" 2 $rc
grep -q 'http://' "$dir/err" || { echo "FAIL fetch scheme message"; fail=1; }
run fetch http://127.0.0.1:0/x
check "fetch port 0" 2 $rc
run fetch http://127.0.0.1/x -o
check "fetch -o without value" 2 $rc
run gl-selftest
check "gl-selftest without file" 2 $rc
run demo extra
check "demo with an argument" 2 $rc
run track gen --data x --from 115,39 --to 115.1,39 --out x --outage 90:60
check "track gen outage backwards" 2 $rc
run track play
check "track play without a file" 2 $rc
run track play x --data y
check "track play route without ends" 2 $rc
run track record --nmea x --gpsd 127.0.0.1:2947
check "track record two sources" 2 $rc
run track record --gpsd 127.0.0.1:0
check "track record port 0" 2 $rc
run track record --nmea x --count 0
check "track record count 0" 2 $rc
exit $fail
