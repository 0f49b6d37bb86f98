#!/bin/sh
# Every subcommand, as a new user meets it: -h, --help and `help COMMAND`
# print the same usage with one line per option and exit 0; a bad argument
# and an option without its value are usage errors (exit 2) that say what
# is wrong. Neither writes a file nor starts the work.
#
#   help_test.sh BIN [SHARD NSHARDS]
#
# The commands are shared out over NSHARDS runs (ctest runs them side by
# side); the top-level checks and the bad values belong to shard 0. Each
# run checks a sample of the bad values, chosen by TAMOR_TEST_SEED (a fresh
# seed when unset, printed first); TAMOR_HELP_ROWS=all checks every row.
set -u
bin="$1"
shard=${2:-0}
nshards=${3:-1}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# Runs in an empty folder with an empty home of its own; nothing may appear
# in either. The sample region would go into the folder too, were the demo
# to start.
mkdir -p "$dir/cwd" "$dir/home"
run() {
    (cd "$dir/cwd" && env -u TAMOR_DOCUMENTS -u TAMOR_LIBRARY -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
        -u XDG_CACHE_HOME HOME="$dir/home" TAMOR_SAMPLE_DATA="$dir/cwd/sample" \
        "$bin" "$@" </dev/null >"$dir/out" 2>"$dir/err")
    rc=$?
    left=$(find "$dir/cwd" "$dir/home" -mindepth 1 -maxdepth 1)
    if [ -n "$left" ]; then
        echo "FAIL files appeared for [$*]: $left"
        fail=1
        rm -rf "${dir:?}/cwd" "${dir:?}/home"
        mkdir -p "$dir/cwd" "$dir/home"
    fi
    return $rc
}

# command:an option that takes a value (for the missing-value case), one a
# line; `tamor-navi help` must list exactly these commands.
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
asr train:--docs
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
info-service:--port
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
places:--docs
portal:--port
render-map:--data
replay:--docs
route-service:--port
route-ui:--data
guide-ui:--data
roadstate gen:--size
roadstate query:--tile
route:--data
routedata dump:--district
routedata gen:--size
routedata near:
routedata search:--from
search:--data
search-ui:--data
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

# Bad values of each kind: usage errors (exit 2) that say so on standard
# error, nothing written. Columns: what is wrong | the arguments (split at
# blanks) | a part of the message, where one is checked.
bad_values=$(cat <<'EOF'
seed that does not fit|routedata gen --seed 18446744073709551617 x|
unknown size|routedata gen --size huge x|
district out of range|routedata dump --district 34 x|
search NaN position|routedata search x --from nan,39 --to 115,39|
searchdata district out of range|searchdata pois --district 34|
searchdata header without file|searchdata header|
searchdata gen district out of range|searchdata gen --district 34 x|
searchdata gen district not in the region|searchdata gen --size tiny --district 9 x|
searchdata gen without folder|searchdata gen|
searchdata dump negative count|searchdata dump x --records -1|
searchdata dump uid that does not fit|searchdata dump x --uid 18446744073709551616|
searchdata dump nothing to complete|searchdata dump x --suggest=|
searchdata dump without folder|searchdata dump|
search district 0|search --data x --district 0 abc|
search-ui count out of range|search-ui --data x --count 513 name abc|--count
search-ui circle without categories|search-ui --data x circle 116.4,39.9,500|--type
search-ui fix not WGS-84 degrees|search-ui --data x --location fix:116.4,95 name abc|--location
places longitude not whole 1e-5 degrees|places --data x fav add a 1.5 2|LON
places history repeated 0 times|places --data x history add a 1 2 --repeat 0|--repeat
route-ui mode not a preference|route-ui --data x plan --to 115,39 --mode 3|--mode
route-ui answer without index|route-ui --data x plan --to 115,39 --answer 0|--answer
guide-ui action unknown|guide-ui --data x --to 115,39 --do fly@3|--do
search type over 16 bits|search --data x --district 10100 --type 0x10000|
search negative uid|search --data x --district 10100 --uid -1|
wordseg without models|wordseg x|
wordseg without text|wordseg --models x|
wordseg switches over 32 bits|wordseg --models x --switches 1FFFFFFFF abc|
wordseg switches not hexadecimal|wordseg --models x --switches zz abc|
port that does not fit|route-service --port 65536 --data x|
data-service port that does not fit|data-service --port 65536 --packages x|
info-service errno with a reply|info-service --errno 1 --reply x|--reply
app info-service without a port|app --info-service 127.0.0.1|--info-service
app route service of another scheme|app --route-service ftp://127.0.0.1:8760|--route-service: only plain
app route service with a query|app --route-service http://127.0.0.1:8760/?a=1|--route-service: the service URL is a base
app route time-out of none|app --route-timeout 0|--route-timeout takes whole seconds
data-service rate of none|data-service --packages x --rate 0|--rate
datamgr download province out of range|datamgr download --docs x --service http://127.0.0.1:1 37|
datamgr check other scheme|datamgr check --docs x --service ftp://127.0.0.1/|
datamgr app without service|datamgr app --docs x|
coord type not exact|coord --from wgs84llx --to gcj02ll 116 40|
coord type not one of the four|coord --from wgs84mc --to gcj02ll 116 40|
fetch other scheme|fetch ftp://127.0.0.1/x|
fetch without scheme|fetch 127.0.0.1:8080/x|http://
fetch port 0|fetch http://127.0.0.1:0/x|
fetch -o without value|fetch http://127.0.0.1/x -o|
gl-selftest without file|gl-selftest|
demo with an argument|demo extra|
track gen outage backwards|track gen --data x --from 115,39 --to 115.1,39 --out x --outage 90:60|
track play without a file|track play|
track play route without ends|track play x --data y|
track record two sources|track record --nmea x --gpsd 127.0.0.1:2947|
track record port 0|track record --gpsd 127.0.0.1:0|
track record count 0|track record --nmea x --count 0|
EOF
)

if [ "$shard" -eq 0 ]; then
    seed=${TAMOR_TEST_SEED:-$(date +%s)}
    case $seed in '' | *[!0-9]* | ?????????????????*)
        echo "FAIL TAMOR_TEST_SEED must be a number of up to 16 digits, not [$seed]"; exit 1 ;;
    esac
    echo "help_test: seed $seed (TAMOR_TEST_SEED=$seed repeats this sample)"
fi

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
    has_start "$cmd --help usage line" "$dir/help" "usage: tamor-navi $cmd "
    grep -qE '^  -h, --help +print this help' "$dir/help" || { echo "FAIL $cmd --help option lines"; cat "$dir/help"; fail=1; }
    [ -s "$dir/err" ] && { echo "FAIL $cmd --help wrote to standard error:"; cat "$dir/err"; fail=1; }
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
    cmp -s "$dir/out" "$dir/help" || { echo "FAIL $cmd --help with more differs from --help"; fail=1; }

    # shellcheck disable=SC2086
    run $cmd --no-such-option
    check "$cmd bad option status" 2 $rc
    has_start "$cmd bad option message" "$dir/err" "tamor-navi $cmd: unknown option --no-such-option"
    has_start "$cmd usage after the error" "$dir/err" "usage: tamor-navi $cmd "
    if [ -n "$opt" ]; then
        # shellcheck disable=SC2086
        run $cmd $opt
        check "$cmd $opt without value status" 2 $rc
        has "$cmd missing value message" "$dir/err" "option $opt needs a value"
    fi
done <<EOF
$entries
EOF

[ "$shard" -eq 0 ] || exit $fail

# Top level: the overview lists every command, and exactly the commands
# above (a new one needs its line there); unknown ones are refused.
run help
check "help status" 0 $rc
sed -n '/^commands:/,/^$/s/^  \([a-z][a-z0-9 -]*[a-z0-9]\)  .*/\1/p' "$dir/out" | grep -v '^help$' |
    LC_ALL=C sort >"$dir/listed"
printf '%s\n' "$entries" | sed 's/:.*//' | LC_ALL=C sort >"$dir/known"
if ! cmp -s "$dir/listed" "$dir/known"; then
    echo "FAIL the commands of tamor-navi help (<) and of this test (>) differ:"
    diff "$dir/listed" "$dir/known" | grep '^[<>]'
    fail=1
fi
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
has "routedata --help lists near" "$dir/out" "routedata near"
run datamgr
check "datamgr alone status" 2 $rc
run datamgr --help
check "datamgr --help status" 0 $rc
has "datamgr --help lists list" "$dir/out" "datamgr list"
run voice --help
check "voice --help status" 0 $rc
for sub in say compose expand; do
    has "voice --help lists $sub" "$dir/out" "voice $sub"
done

# A sample of the bad values: the rows with the smallest keys, each key a
# hash of the seed and the row's number in shell arithmetic, so that a seed
# picks the same rows on every machine.
rows=${TAMOR_HELP_ROWS:-15}
[ "$rows" = all ] && rows=100000
i=0
printf '%s\n' "$bad_values" | while IFS= read -r row; do
    i=$((i + 1))
    k=$(((seed % 2147483647) ^ (i * 40503)))
    for _ in 1 2 3; do k=$((((k ^ (k >> 15)) * 48271 + 12345) % 2147483647)); done
    printf '%s\t%s\t%s\n' "$k" "$i" "$row"
done | sort -n | head -n "$rows" | sort -t "$(printf '\t')" -k2,2n | cut -f3- >"$dir/sample"
set -f
while IFS='|' read -r what args part; do
    # shellcheck disable=SC2086
    run $args
    check "$what status" 2 $rc
    [ -s "$dir/err" ] || { echo "FAIL $what: no message on standard error"; fail=1; }
    [ -z "$part" ] || has "$what message" "$dir/err" "$part"
done <"$dir/sample"
set +f
exit $fail
