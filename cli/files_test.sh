#!/bin/sh
# Files as the commands meet them: targets that are not regular files,
# symbolic links, FIFOs in place of data files, damaged route data, a busy
# port, and the demo's sample region and its generator stamp. Every failure
# must name the path and the reason and exit non-zero; nothing may hang
# (`timeout` only guards against a hang, it measures nothing).
set -u
bin="$1"
dir=$(mktemp -d) || exit 1
trap 'stop_service; rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
run() { timeout 300 "$bin" "$@"; }

data=$(fixture routedata-tiny) || exit 1
fresh() {  # a copy of the data to spoil
    copy_fixture routedata-tiny "$dir/$1"
}
trip="--from 115.001,39.001 --to 115.09,39.03"

# Writers: a FIFO target is refused and stays a FIFO; a link is followed
# and stays a link.
mkfifo "$dir/shot.png"
err=$(run gl-selftest "$dir/shot.png" 2>&1 >/dev/null)
check png-fifo-status 1 $?
contains png-fifo-text "$err" "$dir/shot.png: it is a FIFO, not a regular file"
[ -p "$dir/shot.png" ] || { echo "FAIL png-fifo: the FIFO was replaced"; fail=1; }
mkdir "$dir/real"
ln -s real/shot.png "$dir/link.png"
run gl-selftest "$dir/link.png" >/dev/null
check png-link-status 0 $?
[ -L "$dir/link.png" ] || { echo "FAIL png-link: the link was replaced"; fail=1; }
check png-link-file 89504e470d0a1a0a "$(head -c 8 "$dir/real/shot.png" | od -An -tx1 | tr -d ' \n')"
err=$(run routedata gen --size tiny "$dir/gen2" --osm "$dir/shot.png" 2>&1 >/dev/null)
check osm-fifo-status 1 $?
contains osm-fifo-text "$err" "$dir/shot.png: it is a FIFO, not a regular file"

# A FIFO named as an input or an output nobody reads: refused at once with
# its path, never waited on, and left a FIFO. Columns: the status, then the
# command (FIFO stands for the FIFO's path).
mkfifo "$dir/pipe"
while read -r want args; do
    # shellcheck disable=SC2086
    set -- $(echo "$args" | sed "s|FIFO|$dir/pipe|g")
    err=$(run "$@" 2>&1 >/dev/null)
    status=$?
    check "fifo [$args] status" "$want" "$status"
    contains "fifo [$args] text" "$err" "$dir/pipe"
    contains "fifo [$args] reason" "$err" "FIFO, not a regular file"
    [ -p "$dir/pipe" ] || { echo "FAIL fifo [$args]: the FIFO was replaced"; fail=1; mkfifo "$dir/pipe"; }
done <<EOF2
1 guide --route FIFO
1 usage-log record --docs $dir/ul --config FIFO
1 traffic store --at 115.01,39.01 --level 14 --radius 0 --data $dir/ts FIFO
1 traffic reply --at 115.01,39.01 --level 14 --radius 0 -o FIFO
1 app --docs $dir/d --package $dir/p --script FIFO
EOF2

# A FIFO named as the folder of output tiles or the Library folder of the
# application's stores: said before any work (the service is never asked).
for args in "imagery --kind sat --level 17" "streetview view" "app --docs $dir/d --package $dir/p --library"; do
    # shellcheck disable=SC2086
    case $args in
    app*) err=$(run $args "$dir/pipe" 2>&1 >/dev/null) ;;
    *) err=$(run $args --data "$dir/tiles" --online http://127.0.0.1:1 --at 115.01,39.01 --out-dir "$dir/pipe" 2>&1 >/dev/null) ;;
    esac
    check "folder-fifo [${args%% *}] status" 1 $?
    check "folder-fifo [${args%% *}] text" "tamor-navi ${args%% --*}: $dir/pipe: a FIFO, not a folder" "$err"
done

# A disk that takes 1 KiB (a file size limit, its signal ignored): the
# writer names the file and the reason, exits 1 and leaves no file.
mkdir "$dir/full"
while read -r name args; do
    # shellcheck disable=SC2086
    (
        trap '' XFSZ
        ulimit -f 2
        exec timeout 300 "$bin" $args "$dir/full/$name"
    ) >/dev/null 2>"$dir/full.err"
    check "full-disk [$name] status" 1 $?
    has "full-disk [$name] text" "$dir/full.err" "cannot write $dir/full/$name: File too large"
    check "full-disk [$name] no file" "" "$(ls "$dir/full")"
done <<EOF2
shot.png gl-selftest
reply.bin traffic reply --at 115.01,39.01 --level 14 --radius 0 -o
EOF2

# A FIFO in place of a model of the word segmenter, and an NMEA file its
# user may not read (as root, run as nobody, whom the mode stops).
mkdir "$dir/models" && mkfifo "$dir/models/dict.model" && touch "$dir/models/name.model"
err=$(run wordseg --models "$dir/models" abc 2>&1 >/dev/null)
check wordseg-fifo-status 1 $?
contains wordseg-fifo-text "$err" "$dir/models/dict.model: a FIFO, not a regular file"
echo '$GPRMC' >"$dir/locked.nmea" && chmod 000 "$dir/locked.nmea" && chmod 755 "$dir"
as_reader=
[ "$(id -u)" = 0 ] && as_reader="setpriv --reuid=65534 --regid=65534 --clear-groups"
# shellcheck disable=SC2086
err=$($as_reader timeout 300 "$bin" engine --nmea "$dir/locked.nmea" --seconds 1 2>&1 >/dev/null)
check engine-locked-status 1 $?
check engine-locked-text "engine: cannot read the NMEA file $dir/locked.nmea: Permission denied" "$err"

# A Documents folder whose path does not fit the engine's record: refused in
# the same words by every command.
hundred=$(printf 'd%.0s' $(seq 1 100))
long="$dir/$hundred/$hundred/$hundred"
mkdir -p "$long"
for args in "favorites --docs $long list 1" "usage-log record --docs $long" "nl-datamgr --docs $long list 0" \
    "datamgr list --docs $long" "route --data $long --from 115,39 --to 115.1,39.1" "route-service --data $long" \
    "engine-start --docs $long --package $long --library $dir/longlib"; do
    # shellcheck disable=SC2086
    err=$(run $args 2>&1 >/dev/null)
    status=$?
    [ "$status" -ne 0 ] || { echo "FAIL long path [${args%% *}]: exit 0"; fail=1; }
    contains "long path [${args%% *}]" "$err" "$long: the path is too long (at most "
done

# A FIFO in place of a district file or the mesh index: said, never waited on.
fresh fifo
rm "$dir/fifo/tj/tj.rp" && mkfifo "$dir/fifo/tj/tj.rp"
out=$(run route --data "$dir/fifo" $trip)
check fifo-district-status 1 $?
contains fifo-district-text "$out" "district 2: $dir/fifo/tj/tj.rp: a FIFO, not a regular file"
rm "$dir/fifo/mesh/mesh.rp" && mkfifo "$dir/fifo/mesh/mesh.rp"
err=$(run route --data "$dir/fifo" $trip 2>&1)
check fifo-mesh-status 1 $?
contains fifo-mesh-text "$err" "route: $dir/fifo/mesh/mesh.rp: a FIFO, not a regular file"

# A district file cut to 100 bytes is damaged, not missing.
fresh cut
truncate -s 100 "$dir/cut/tj/tj.rp"
out=$(run route --data "$dir/cut" $trip)
check cut-status 1 $?
contains cut-text "$out" "district 2: $dir/cut/tj/tj.rp: damaged: a block of"
contains cut-text-end "$out" "runs past the end of the file (100 bytes)"
err=$(run route --data "$dir/cut" $trip --json 2>&1 >/dev/null)
contains cut-json-text "$err" "route: district 2: $dir/cut/tj/tj.rp: damaged"
out=$(run routedata dump "$dir/cut" 2>"$dir/cut.err")
check cut-dump-status 1 $?
contains cut-dump-text "$out" "header: $dir/cut/tj/tj.rp: damaged"
has cut-dump-reason "$dir/cut.err" "tamor-navi routedata dump: header: $dir/cut/tj/tj.rp: damaged"

# One byte of every level-0 region unit of a district flipped: the units
# fail their checks, and the planner says so with the file rather than
# planning around them (as routedata dump calls them damaged).
fresh flipped
run routedata dump "$dir/flipped" --district 1 >"$dir/flipped.dump" 2>/dev/null
python3 - "$dir/flipped/bj/bj.rp" "$dir/flipped.dump" <<'PY' || fail=1
import re, sys
path, dump = sys.argv[1], open(sys.argv[2]).read()
data = bytearray(open(path, "rb").read())
m = re.search(r"level 0: .*region section (\d+)", dump)
units = re.findall(r"region @(\d+) (\d+)/\d+ bytes", dump[m.end():].split("  level 1:")[0])
for off, stored in units:
    data[int(m.group(1)) + int(off) + int(stored) // 2] ^= 0xFF
open(path, "wb").write(bytes(data))
if not units: print("FAIL flipped: no region unit found in the dump"); sys.exit(1)
PY
out=$(run route --data "$dir/flipped" $trip)
check flipped-status 1 $?
contains flipped-text "$out" "district 1: $dir/flipped/bj/bj.rp: damaged unit: level 0 region unit"
run routedata dump "$dir/flipped" --district 1 --unit 0:all >/dev/null 2>"$dir/flipped.err"
check flipped-dump-status 1 $?
has flipped-dump-text "$dir/flipped.err" "$dir/flipped/bj/bj.rp: damaged unit: level 0 region unit"

# A folder in place of a district file, and a district the mesh index
# names whose file is gone: dump says so and fails.
fresh shapes
rm "$dir/shapes/tj/tj.rp" && mkdir "$dir/shapes/tj/tj.rp"
rm "$dir/shapes/heb/heb.rp"
out=$(run routedata dump "$dir/shapes" 2>"$dir/shapes.err")
check shapes-dump-status 1 $?
has shapes-dump-reason "$dir/shapes.err" "$dir/shapes/heb/heb.rp: No such file or directory"
contains shapes-dump-folder "$out" "$dir/shapes/tj/tj.rp: a folder, not a regular file"
contains shapes-dump-missing "$out" "$dir/shapes/heb/heb.rp: No such file or directory"
# Districts the data does not cover are no failure.
run routedata dump "$data" >/dev/null
check whole-dump-status 0 $?

# A folder where a file is read: said with the path, exit 1, never an abort.
mkdir "$dir/folder"
folder_is() {  # NAME STATUS: the status and the message of the last run
    check "$1-status" "$2" "$status"
    has "$1-text" "$dir/folder.err" "$dir/folder: is a folder, not a file"
    lacks "$1-abort" "$dir/folder.err" "terminate called"
}
run kvstore --engine file --dir "$dir/KV" --name T put key @"$dir/folder" >/dev/null 2>"$dir/folder.err"
status=$?; folder_is kvstore-folder 1
run citypicker --district "$dir/folder" --library "$dir/lib" >/dev/null 2>"$dir/folder.err"
status=$?; folder_is citypicker-folder 1
# A folder as a script of touches: refused, not run as an empty script.
run ui-gallery --script "$dir/folder" >/dev/null 2>"$dir/folder.err"
status=$?; folder_is ui-gallery-script-folder 1
run map-view --docs "$dir/mv/docs" --package "$dir/mv/pkg" --library "$dir/mv/lib" --script "$dir/folder" \
    >/dev/null 2>"$dir/folder.err"
status=$?; folder_is map-view-script-folder 1
# The recogniser's model files (fixture asr-131).
copy_fixture asr-131 "$dir/asr"
rm "$dir/asr/navi/1/131.c_b" && mkdir "$dir/asr/navi/1/131.c_b"
run asr net --docs "$dir/asr" --city 131 >/dev/null 2>"$dir/asr.err"
check asr-net-folder-status 1 $?
has asr-net-folder-text "$dir/asr.err" "$dir/asr/navi/1/131.c_b: is a folder, not a file"
lacks asr-net-folder-abort "$dir/asr.err" "terminate called"
rm -r "$dir/asr/navi/0/f_3.asr" && mkdir "$dir/asr/navi/0/f_3.asr"
run asr recognise --docs "$dir/asr" --city 131 "$(ls "$dir"/asr/utt/*.wav | head -n 1)" >/dev/null 2>"$dir/asr.err"
check asr-recognise-folder-status 2 $?
has asr-recognise-folder-text "$dir/asr.err" "$dir/asr/navi/0/f_3.asr: is a folder, not a file"
lacks asr-recognise-folder-abort "$dir/asr.err" "terminate called"
# The data service answers a request for such a file with an error and
# goes on serving (fixture packages-tiny-4).
copy_fixture packages-tiny-4 "$dir/pk"
apk=$(cd "$dir/pk" && ls *.apk | head -n 1)
mv "$dir/pk/$apk" "$dir/apk.bin" && mkdir "$dir/pk/$apk"
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    "$bin" data-service --packages "$dir/pk" --port 0
check data-service-folder-code 500 "$(curl -s -o /dev/null -w '%{http_code}' "$url/navi-vok/$apk")"
rmdir "$dir/pk/$apk" && mv "$dir/apk.bin" "$dir/pk/$apk"
check data-service-after-code 200 "$(curl -s -o /dev/null -w '%{http_code}' "$url/navi-vok/$apk")"
# A listed file that is a link is not served: neither one out of the tree
# nor one to another file of it (the service follows no link in its tree).
echo secret >"$dir/secret"
mv "$dir/pk/$apk" "$dir/pk/$apk.real"
ln -s "$dir/secret" "$dir/pk/$apk"
check data-service-out-link-code 404 "$(curl -s -o "$dir/got" -w '%{http_code}' "$url/navi-vok/$apk")"
lacks data-service-out-link-body "$dir/got" secret
rm "$dir/pk/$apk" && ln -s "$apk.real" "$dir/pk/$apk"
check data-service-in-link-code 404 "$(curl -s -o /dev/null -w '%{http_code}' "$url/navi-vok/$apk")"
kill -0 "$svc" 2>/dev/null || { echo "FAIL data-service-folder: the service died"; fail=1; }
stop_service

# A missing input folder is an error, and is not made.
run search --data "$dir/missing" --district 10100 abc >/dev/null 2>"$dir/missing.err"
check search-missing-status 1 $?
has search-missing-text "$dir/missing.err" "$dir/missing: no such folder"
run engine-start --docs "$dir/docs" --package "$dir/missing" >/dev/null 2>"$dir/missing.err"
check engine-start-missing-status 1 $?
has engine-start-missing-text "$dir/missing.err" "$dir/missing: no such folder"
[ -e "$dir/missing" ] && { echo "FAIL a missing input folder was made"; fail=1; }

# An input folder is only read: its tree (names, sizes, times) is the same
# after the command, whether the command succeeds or refuses the folder.
tree() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }
copy_fixture searchdata-tiny-3 "$dir/in-search"
copy_fixture appdata-tiny "$dir/in-app"
mkdir -p "$dir/in-plain/sub" && echo x >"$dir/in-plain/sub/f"
for d in in-search in-app/pkg in-plain; do tree "$dir/$d" >"$dir/$(echo $d | tr / -).before"; done
run search --data "$dir/in-search" --district 10100 路 >/dev/null 2>&1
check read-only-search-status 0 $?
run engine-start --docs "$dir/in-app/docs" --package "$dir/in-app/pkg" --library "$dir/in-lib" >/dev/null 2>&1
check read-only-engine-start-status 0 $?
run mapdata catalog "$dir/in-plain" >/dev/null 2>&1
check read-only-catalog-status 1 $?
run locate --docs "$dir/in-app/docs" --package "$dir/in-app/pkg" --library "$dir/in-lib" --gpsd 127.0.0.1:1 \
    >/dev/null 2>&1
check read-only-locate-status 1 $?
for d in in-search in-app/pkg in-plain; do
    tree "$dir/$d" | cmp -s - "$dir/$(echo $d | tr / -).before" || { echo "FAIL $d was written into"; fail=1; }
done

# A mesh index whose header claims 4 GiB: said before the memory is taken.
fresh claim
printf '\360\377\377\377' | dd of="$dir/claim/mesh/mesh.rp" bs=1 seek=8 conv=notrunc 2>/dev/null
/usr/bin/time -f %M -o "$dir/claim.kib" "$bin" routedata dump "$dir/claim" >/dev/null 2>"$dir/claim.err"
check claim-dump-status 1 $?
has claim-dump-text "$dir/claim.err" "mesh.rp: damaged: its header says 4294967280 bytes, the file has $(wc -c <"$dir/claim/mesh/mesh.rp")"
[ "$(tail -n 1 "$dir/claim.kib")" -lt 1048576 ] || { echo "FAIL claim-dump: $(tail -n 1 "$dir/claim.kib") KiB at the peak"; fail=1; }

# Another data version: every command that opens the data says which.
fresh version
printf '2.0.9' | dd of="$dir/version/mesh/mesh.rp" bs=1 seek=12 conv=notrunc 2>/dev/null
want="$dir/version/mesh/mesh.rp: data version \"2.0.9\", this build reads \"2.1.0\""
err=$(run route --data "$dir/version" $trip 2>&1)
check version-route-status 1 $?
check version-route-text "route: $want" "$err"
err=$(run routedata search "$dir/version" $trip 2>&1)
check version-search-status 1 $?
contains version-search-text "$err" "$want"
err=$(run routedata near "$dir/version" 115.001 39.001 2>&1)
check version-near-status 1 $?
contains version-near-text "$err" "$want"
err=$(run route-service --data "$dir/version" --port 0 2>&1)
check version-service-status 1 $?
check version-service-text "route-service: $want" "$err"

# A busy port: the second service says which port and why.
start_service port 's|^route service on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/service.out" "$dir/service.err" \
    "$bin" route-service --data "$data" --port 0
err=$(run route-service --data "$data" --port "$port" 2>&1)
check busy-status 1 $?
check busy-text "route-service: cannot listen on 127.0.0.1 port $port: Address already in use" "$err"
stop_service

# The demo's sample region (`demo --region-only`: the demo's start, without
# the demonstration; cli.demo runs the whole of it): generated once, then
# trusted while its stamp matches, regenerated (and said) when it does not.
export TAMOR_SAMPLE_DATA="$dir/sample"
run demo --region-only >"$dir/demo.out" 2>"$dir/demo.err"
check demo-first-status 0 $?
# Nothing there is the first run, not worth a word.
check demo-first-quiet "" "$(cat "$dir/demo.err")"
has demo-first-generated "$dir/demo.out" "sample region \"city\" generated into $dir/sample ("
has_line demo-first-ready "$dir/demo.out" "sample region ready in $dir/sample"
run demo --region-only >"$dir/demo.out" 2>"$dir/demo.err"
check demo-again-status 0 $?
check demo-again-quiet "" "$(cat "$dir/demo.err")"
lacks demo-again-trusted "$dir/demo.out" "generated into"
sed -i '1s/generator [0-9]*/generator 0/' "$dir/sample/datagen.stamp"
run demo --region-only >"$dir/demo.out" 2>"$dir/demo.err"
check demo-stale-status 0 $?
has demo-stale-text "$dir/demo.err" "demo: regenerating the sample region in $dir/sample: its stamp says \"tamor-navi route data generator 0\""
has demo-stale-generated "$dir/demo.out" "sample region \"city\" generated into $dir/sample ("
lacks demo-stale-stamp "$dir/sample/datagen.stamp" "generator 0"
truncate -s 100 "$dir/sample/bj/bj.rp"
run demo --region-only >"$dir/demo.out" 2>"$dir/demo.err"
check demo-cut-status 0 $?
has demo-cut-text "$dir/demo.err" "$dir/sample/bj/bj.rp is 100 bytes, the stamp says"
[ "$(wc -c <"$dir/sample/bj/bj.rp")" -gt 100 ] || { echo "FAIL demo-cut: bj.rp was not written again"; fail=1; }
# Set but empty is unset: the region goes beside the command (its build
# tree's sample-data/city), never into /. A link to the command in a tree of
# our own, its region already in place, keeps the real build tree as it is.
mkdir -p "$dir/build/cli" "$dir/build/sample-data"
ln "$bin" "$dir/build/cli/tamor-navi" 2>/dev/null || cp "$bin" "$dir/build/cli/tamor-navi"
mv "$dir/sample" "$dir/build/sample-data/city"
TAMOR_SAMPLE_DATA= timeout 300 "$dir/build/cli/tamor-navi" demo --region-only >"$dir/demo.out" 2>&1
check demo-empty-status 0 $?
has_line demo-empty-beside "$dir/demo.out" "sample region ready in $dir/build/sample-data/city"
lacks demo-empty-trusted "$dir/demo.out" "generated into"
[ -e /mesh ] && { echo "FAIL demo-empty: wrote into the root folder"; fail=1; }
# The demo's logs: a FIFO where the spoken trip's log goes is refused and
# stays a FIFO, never waited on.
mkfifo "$dir/build/sample-data/trip.log"
TAMOR_SAMPLE_DATA="$dir/build/sample-data/city" run demo >/dev/null 2>"$dir/demo.err"
check demo-fifo-status 1 $?
has demo-fifo-text "$dir/demo.err" "cannot write $dir/build/sample-data/trip.log: it is a FIFO, not a regular file"
[ -p "$dir/build/sample-data/trip.log" ] || { echo "FAIL demo-fifo: the FIFO was replaced"; fail=1; }
unset TAMOR_SAMPLE_DATA

# The SQLite stores in a folder whose name is not UTF-8 (0xFF and a lone
# continuation byte): made and read there, under the name as given.
odd="$dir/$(printf 'st\377\200re')"
run kvstore --engine sqlite --dir "$odd" --name T put k v >/dev/null 2>"$dir/odd.err"
check "odd folder: kvstore put" 0 $?
check "odd folder: kvstore get" v "$(run kvstore --engine sqlite --dir "$odd" --name T get k 2>>"$dir/odd.err")"
run sysconfig --dir "$odd" set level int 9 2>>"$dir/odd.err"
check "odd folder: sysconfig set" 0 $?
check "odd folder: sysconfig get" 9 "$(run sysconfig --dir "$odd" get level int 2>>"$dir/odd.err")"
run favorites --docs "$odd" add 7 1 11600000 3990000 咖啡店 >/dev/null 2>>"$dir/odd.err"
check "odd folder: favorites add" 0 $?
check "odd folder: favorites find" 7 \
    "$(run favorites --docs "$odd" --json find 咖啡店 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["id"])')"
check "odd folder: the stores' files" "T.sdb favpoi.sdb sysconfig.sdb" "$(cd "$odd" && LC_ALL=C ls T.sdb favpoi.sdb sysconfig.sdb | xargs)"
check "odd folder: nothing said" "" "$(cat "$dir/odd.err")"

# A data folder longer than the engine's 255-unit path record is said in
# the one wording; the length counts UTF-16 units, so a folder of 90
# Chinese characters (over 270 bytes) is not refused for it.
long="$dir/$(head -c 200 /dev/zero | tr '\0' a)/$(head -c 60 /dev/zero | tr '\0' b)"
cjk="$dir/$(python3 -c 'print("路" * 45)')/$(python3 -c 'print("桥" * 45)')"
mkdir -p "$long" "$cjk"
# command|the folder as it is named (nl-guide adds its closing "/")
while IFS='|' read -r cmd named; do
    # shellcheck disable=SC2086 # $cmd is a command and its flag
    run $cmd --data "$long" --from 115.001,39.001 --to 115.09,39.03 >/dev/null 2>"$dir/long.err"
    check "long data folder [$cmd]: status" 2 $?
    has "long data folder [$cmd]: said" "$dir/long.err" "--data $long$named: the path is too long (at most 255 characters)"
    # shellcheck disable=SC2086
    run $cmd --data "$cjk" --from 115.001,39.001 --to 115.09,39.03 >/dev/null 2>"$dir/long.err"
    lacks "Chinese data folder [$cmd]: not too long" "$dir/long.err" "long"
done <<EOF
simulate --demo|
nl-guide|/
EOF

exit $fail
