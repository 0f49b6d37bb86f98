#!/bin/sh
# Files as the commands meet them: targets that are not regular files,
# symbolic links, FIFOs in place of data files, damaged route data, a busy
# port, and the demo's sample region and its generator stamp. Every failure
# must name the path and the reason and exit non-zero; nothing may hang
# (`timeout` only guards against a hang, it measures nothing).
set -u
bin="$1"
dir=$(mktemp -d) || exit 1
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}
has() {  # name text part
    case "$2" in *"$3"*) ;; *) echo "FAIL $1: [$3] not in [$2]"; fail=1 ;; esac
}
run() { timeout 600 "$bin" "$@"; }  # the demo regenerates its region under a sanitizer build

"$bin" routedata gen --size tiny "$dir/data" >/dev/null || { echo "FAIL gen"; exit 1; }
fresh() {  # a copy of the data to spoil
    rm -rf "$dir/$1"
    cp -r "$dir/data" "$dir/$1"
}
trip="--from 115.001,39.001 --to 115.09,39.03"

# Writers: a FIFO target is refused and stays a FIFO; a link is followed
# and stays a link.
mkfifo "$dir/shot.png"
err=$(run gl-selftest "$dir/shot.png" 2>&1 >/dev/null)
check png-fifo-status 1 $?
has png-fifo-text "$err" "$dir/shot.png: it is a FIFO, not a regular file"
[ -p "$dir/shot.png" ] || { echo "FAIL png-fifo: the FIFO was replaced"; fail=1; }
mkdir "$dir/real"
ln -s real/shot.png "$dir/link.png"
run gl-selftest "$dir/link.png" >/dev/null
check png-link-status 0 $?
[ -L "$dir/link.png" ] || { echo "FAIL png-link: the link was replaced"; fail=1; }
check png-link-file 89504e470d0a1a0a "$(head -c 8 "$dir/real/shot.png" | od -An -tx1 | tr -d ' \n')"
err=$(run routedata gen --size tiny "$dir/gen2" --osm "$dir/shot.png" 2>&1 >/dev/null)
check osm-fifo-status 1 $?
has osm-fifo-text "$err" "$dir/shot.png: it is a FIFO, not a regular file"

# A FIFO in place of a district file or the mesh index: said, never waited on.
fresh fifo
rm "$dir/fifo/tj/tj.rp" && mkfifo "$dir/fifo/tj/tj.rp"
out=$(run route --data "$dir/fifo" $trip)
check fifo-district-status 1 $?
has fifo-district-text "$out" "district 2: $dir/fifo/tj/tj.rp: a FIFO, not a regular file"
rm "$dir/fifo/mesh/mesh.rp" && mkfifo "$dir/fifo/mesh/mesh.rp"
err=$(run route --data "$dir/fifo" $trip 2>&1)
check fifo-mesh-status 1 $?
has fifo-mesh-text "$err" "route: $dir/fifo/mesh/mesh.rp: a FIFO, not a regular file"

# A district file cut to 100 bytes is damaged, not missing.
fresh cut
truncate -s 100 "$dir/cut/tj/tj.rp"
out=$(run route --data "$dir/cut" $trip)
check cut-status 1 $?
has cut-text "$out" "district 2: $dir/cut/tj/tj.rp: damaged: a block of"
has cut-text-end "$out" "runs past the end of the file (100 bytes)"
err=$(run route --data "$dir/cut" $trip --json 2>&1 >/dev/null)
has cut-json-text "$err" "route: district 2: $dir/cut/tj/tj.rp: damaged"
out=$(run routedata dump "$dir/cut")
check cut-dump-status 1 $?
has cut-dump-text "$out" "header: $dir/cut/tj/tj.rp: damaged"

# A folder in place of a district file, and a district the mesh index
# names whose file is gone: dump says so and fails.
fresh shapes
rm "$dir/shapes/tj/tj.rp" && mkdir "$dir/shapes/tj/tj.rp"
rm "$dir/shapes/heb/heb.rp"
out=$(run routedata dump "$dir/shapes")
check shapes-dump-status 1 $?
has shapes-dump-folder "$out" "$dir/shapes/tj/tj.rp: a folder, not a regular file"
has shapes-dump-missing "$out" "$dir/shapes/heb/heb.rp: No such file or directory"
# Districts the data does not cover are no failure.
run routedata dump "$dir/data" >/dev/null
check whole-dump-status 0 $?

# Another data version: every command that opens the data says which.
fresh version
printf '2.0.9' | dd of="$dir/version/mesh/mesh.rp" bs=1 seek=12 conv=notrunc 2>/dev/null
want="$dir/version/mesh/mesh.rp: data version \"2.0.9\", this build reads \"2.1.0\""
err=$(run route --data "$dir/version" $trip 2>&1)
check version-route-status 1 $?
check version-route-text "route: $want" "$err"
err=$(run routedata search "$dir/version" $trip 2>&1)
check version-search-status 1 $?
has version-search-text "$err" "$want"
err=$(run routedata near "$dir/version" 115.001 39.001 2>&1)
check version-near-status 1 $?
has version-near-text "$err" "$want"
err=$(run route-service --data "$dir/version" --port 0 2>&1)
check version-service-status 1 $?
check version-service-text "route-service: $want" "$err"

# A busy port: the second service says which port and why.
"$bin" route-service --data "$dir/data" --port 0 >"$dir/service.out" 2>&1 &
pid=$!
port=
for i in $(seq 1 600); do
    port=$(sed -n 's|^route service on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/service.out")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "FAIL service: did not start: $(cat "$dir/service.out")"
    fail=1
else
    err=$(run route-service --data "$dir/data" --port "$port" 2>&1)
    check busy-status 1 $?
    check busy-text "route-service: cannot listen on 127.0.0.1 port $port: Address already in use" "$err"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=

# The demo's sample region: generated once, then trusted while its stamp
# matches, regenerated (and said) when it does not.
export TAMOR_SAMPLE_DATA="$dir/sample"
run demo >/dev/null 2>"$dir/demo.err"
check demo-first-status 0 $?
check demo-first-quiet "" "$(cat "$dir/demo.err")"
# The whole demonstration ran once; the region's checks need only its start.
run demo --region-only >/dev/null 2>"$dir/demo.err"
check demo-again-quiet "" "$(cat "$dir/demo.err")"
sed -i '1s/generator [0-9]*/generator 0/' "$dir/sample/datagen.stamp"
run demo --region-only >/dev/null 2>"$dir/demo.err"
check demo-stale-status 0 $?
has demo-stale-text "$(cat "$dir/demo.err")" "demo: regenerating the sample region in $dir/sample: its stamp says \"tamor-navi route data generator 0\""
truncate -s 100 "$dir/sample/bj/bj.rp"
run demo --region-only >/dev/null 2>"$dir/demo.err"
check demo-cut-status 0 $?
has demo-cut-text "$(cat "$dir/demo.err")" "$dir/sample/bj/bj.rp is 100 bytes, the stamp says"
# Set but empty is unset: the region goes beside the command, never into /.
TAMOR_SAMPLE_DATA= run demo --region-only >"$dir/demo.out" 2>&1
check demo-empty-status 0 $?
[ -e /mesh ] && { echo "FAIL demo-empty: wrote into the root folder"; fail=1; }
unset TAMOR_SAMPLE_DATA

exit $fail
