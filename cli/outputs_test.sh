#!/bin/sh
# Runs a fixed set of commands over generated data and compares what they
# print and write (route data bytes, routes, a drive's guidance events, map
# frames by digest, searches) with cli/outputs.expected. Work inside the
# libraries that should not change what a user sees is checked here as a
# whole: a difference shows the command and the first lines that moved.
#
#   outputs_test.sh BIN            compare
#   outputs_test.sh BIN --write    rewrite cli/outputs.expected
set -u
bin="$1"
mode="${2:-}"
here=$(cd "$(dirname "$0")" && pwd)
expected="$here/outputs.expected"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/docs"
fail=0

out="$dir/outputs"
: >"$out"
# capture COMMAND...: runs the command; its standard output goes to
# $dir/run.txt with the temporary folder's name and the times taken out (a
# map view draws until it is idle: how many frames that takes varies too),
# its status to $rc.
capture() {
    "$@" >"$dir/run.out" 2>"$dir/run.err"
    rc=$?
    sed -E -e "s|$dir|DIR|g" -e 's/[0-9]+(\.[0-9]+)? ms\b/# ms/g' -e 's/^frames drawn [0-9]+$/frames drawn #/' \
        "$dir/run.out" >"$dir/run.txt"
}
# run TITLE COMMAND...: the command's output and exit status under a title.
run() {
    title=$1
    shift
    capture "$@"
    { echo "== $title"; cat "$dir/run.txt"; echo "-- exit $rc"; } >>"$out"
}
# run_digest TITLE COMMAND...: as run, for long outputs: the number of lines,
# their digest and the last line.
run_digest() {
    title=$1
    shift
    capture "$@"
    {
        echo "== $title"
        echo "$(wc -l <"$dir/run.txt") lines, digest $(cksum <"$dir/run.txt")"
        tail -n 1 "$dir/run.txt"
        echo "-- exit $rc"
    } >>"$out"
}
# digests TITLE FOLDER: the digest of every file below the folder.
digests() {
    echo "== $1" >>"$out"
    (cd "$2" && find . -type f | LC_ALL=C sort | xargs -r cksum) >>"$out"
}

rd="$dir/rd"
run "routedata gen" "$bin" routedata gen --size tiny "$rd"
digests "route data" "$rd"
run "routedata gen seed 7" "$bin" routedata gen --size tiny --seed 7 "$dir/rd7"
digests "route data seed 7" "$dir/rd7"
run_digest "routedata dump" "$bin" routedata dump --district 2 --unit 0:all "$rd"
run "routedata near" "$bin" routedata near "$rd" 115.03 39.01

# Route plans: the whole turn list of each preference.
run "route two legs" "$bin" route --data "$rd" --from 115.001,39.001 --via 115.05,39.035 --to 115.09,39.03 --mode 1,4 --time 08:30
run_digest "route json" "$bin" route --data "$rd" --from 115.001,39.001 --to 115.09,39.03 --mode 8 --time 08:30 --json
run "route seed 7" "$bin" route --data "$dir/rd7" --from 115.001,39.001 --to 115.09,39.03 --mode 1,4,8 --time 17:45
run "routedata search" "$bin" routedata search --from 115.001,39.001 --to 115.09,39.03 --mode 1,4 "$rd"

# Guidance: the events of a planned drive, its guide points, and a
# recorded track driven through the whole engine.
run_digest "guide" "$bin" guide --data "$rd" --from 115.001,39.001 --to 115.03,39.03 --time 08:30 --jsonl
run_digest "guide points" "$bin" guide --data "$rd" --from 115.001,39.001 --to 115.03,39.03 --time 08:30 --points --speed 20
run "track gen" "$bin" track gen --data "$rd" --from 115.001,39.001 --to 115.05,39.035 --time 08:30 --out "$dir/drive.trk"
run_digest "simulate track" "$bin" simulate --data "$rd" --from 115.001,39.001 --to 115.05,39.035 --time 08:30 --track "$dir/drive.trk" --jsonl

# Map frames by digest.
md="$dir/map"
mkdir -p "$dir/frames"
run "render-map" "$bin" render-map --data "$md" --width 320 --height 480 --level 16 --no-labels --out "$dir/frames/map16.png"
run "render-map tilted night" "$bin" render-map --data "$md" --width 320 --height 480 --level 17 --rotation 30 --overlook -45 --style navnight --no-labels --out "$dir/frames/night17.png"
# The drive's frames are compared by what they print, not by their pixels,
# and without the position icon: the icon blinks on the wall clock, so which
# of its two pictures a frame shows depends on how long drawing took. The
# route is planned at a fixed hour: turn rules hold by the time of day.
run "drive-map" "$bin" drive-map --data "$md" --from 115.001,39.001 --to 115.03,39.03 --time 08:30 --frames 3 --width 240 --height 320 --out-dir "$dir/drive"
sed -i -E 's/^(frame [0-9]+ location [0-9]+,[0-9]+ icon) [0-9]+$/\1 #/' "$out"
digests "map frames" "$dir/frames"

# Searches.
sd="$dir/sd"
run "searchdata gen" "$bin" searchdata gen --size tiny --seed 3 "$sd"
digests "search data" "$sd"
run "search keyword" "$bin" search --data "$sd" --district 10100 --count 8 加油站
run "search nearest" "$bin" search --data "$sd" --district $((3 << 16)) --nearest 115.01,39.02 --json
run "search type" "$bin" search --data "$sd" --district 10100 --type 0x2041 --count 5
run "searchdata pois" "$bin" searchdata pois --size tiny --seed 3 --limit 40

if [ "$mode" = --write ]; then
    cp "$out" "$expected"
    echo "wrote $expected"
    exit 0
fi
if ! cmp -s "$expected" "$out"; then
    echo "FAIL the outputs differ from $expected (the title above each change names its command):"
    diff -U2 "$expected" "$out" | head -60
    fail=1
fi
exit $fail
