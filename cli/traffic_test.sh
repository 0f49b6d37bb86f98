#!/bin/sh
# `tamor-navi traffic reply`, `traffic store` and `traffic local`: a reply
# written for the nine tiles around a point, fed to the temporary store in
# pieces and loaded back; the same tiles from the road-state files; damaged
# replies; the refusals (usage errors exit 2, unreadable input exits 1).
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
opts="--size tiny --seed 7 --at 115.03,39.01 --level 16"

# shellcheck disable=SC2086
"$bin" traffic reply $opts -o "$dir/r.bin" >"$dir/out" 2>"$dir/err"
check reply-status 0 $?
has_start reply "$dir/out" "reply: 9 items, "
check reply-lines 10 "$(wc -l <"$dir/out")"
has_start reply-first "$dir/out" "0 16_1563_573 record "
check reply-bytes "$(sed -n 's/^reply: 9 items, \([0-9]*\) bytes.*/\1/p' "$dir/out")" "$(wc -c <"$dir/r.bin")"

# shellcheck disable=SC2086
"$bin" traffic store --data "$dir/D" $opts --chunk 700 "$dir/r.bin" >"$dir/store" 2>"$dir/err"
check store-status 0 $?
has_start store-request "$dir/store" "request: 9 tiles, http://"
has_start store-piece "$dir/store" "piece to 700 bytes: -1"
has_start store-message "$dir/store" "message 65289 (21, 0)"
has_start store-saved "$dir/store" "saved: 1"
check store-tiles 9 "$(grep -c '^16_[0-9]*_[0-9]* geo 1 status ' "$dir/store")"
has_start store-middle "$dir/store" "16_1563_573 geo 1 status [0-9]* time [0-9]* elements 4 polylines [1-9]"
[ -s "$dir/D/tmp/ITTempdat.sdb" ] || { echo "FAIL store wrote no ITTempdat.sdb"; fail=1; }
[ -s "$dir/D/cfg/DVDirectory.cfg" ] || { echo "FAIL store wrote no map data folder"; fail=1; }
if command -v sqlite3 >/dev/null 2>&1; then
    check store-rows 9 "$(sqlite3 "$dir/D/tmp/ITTempdat.sdb" 'select count(*) from ITTempdat')"
fi
# Pieces: a store result per piece, every one of the reply's bytes handed over.
last=$(grep '^piece to' "$dir/store" | tail -1)
check store-last-piece "piece to $(wc -c <"$dir/r.bin") bytes: 1" "$last"

# On a full disk (a file size limit of 0, its signal ignored; standard error
# through a pipe, which no limit stops) the store is not saved: said with
# the file and the reason, exit 1; the tiles saved before stay as they were.
rows() { sqlite3 "$dir/D/tmp/ITTempdat.sdb" 'select key, hex(value) from ITTempdat order by key' | md5sum; }
command -v sqlite3 >/dev/null 2>&1 && before=$(rows)
{
    (
        trap '' XFSZ
        ulimit -f 0
        # shellcheck disable=SC2086
        exec timeout 120 "$bin" traffic store --data "$dir/D" $opts "$dir/r.bin"
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line store-full-status "$dir/full.err" "status 1"
has store-full-said "$dir/full.err" "tamor-navi traffic store: $dir/D/tmp/ITTempdat.sdb: the changes were not kept: "
has store-full-reason "$dir/full.err" "File too large"
command -v sqlite3 >/dev/null 2>&1 && check store-full-kept "$before" "$(rows)"

# A read-only data folder refuses every tile: not saved either, said with
# the file and the reason, exit 1; the store keeps its bytes.
cp "$dir/D/tmp/ITTempdat.sdb" "$dir/store.before"
if read_only_here "$dir/D"; then
    # shellcheck disable=SC2086
    run_read_only "$dir/D" "$bin" traffic store --data "$dir/D" $opts "$dir/r.bin" >"$dir/ro.out" 2>"$dir/ro.err"
    check store-read-only-status 1 $?
    has_start store-read-only-saved "$dir/ro.out" "saved: 0"
    has store-read-only-said "$dir/ro.err" \
        "tamor-navi traffic store: $dir/D/tmp/ITTempdat.sdb: the changes were not kept: "
    has store-read-only-reason "$dir/ro.err" "readonly"
    cmp -s "$dir/D/tmp/ITTempdat.sdb" "$dir/store.before" || { echo "FAIL store-read-only: the store changed"; fail=1; }
fi

# The same tiles from the road-state files: the same geometry.
# shellcheck disable=SC2086
"$bin" traffic local --data "$dir/L" $opts >"$dir/local" 2>"$dir/err"
check local-status 0 $?
[ -s "$dir/L/navi/0/0.rs" ] || { echo "FAIL local wrote no road-state files"; fail=1; }
has_start local-reply "$dir/local" "road-state reply 1: "
has_start local-stored "$dir/local" "stored: 1"
geometry() { sed -n 's/^\(16_[0-9_]*\) geo \([0-9]*\) status .* elements \([0-9]*\) polylines \([0-9]*\) .*/\1 \2 \3 \4/p' "$1"; }
geometry "$dir/store" >"$dir/g1"
geometry "$dir/local" >"$dir/g2"
check local-tiles 9 "$(wc -l <"$dir/g2")"
cmp -s "$dir/g1" "$dir/g2" || { echo "FAIL local geometry differs"; diff "$dir/g1" "$dir/g2"; fail=1; }
# The history engine's run is traced at the debug level only.
lacks "its start is a debug line" "$dir/err" "CQVIDHistoryITS::Run START!"
lacks "its end is a debug line" "$dir/err" "CQVIDHistoryITS::Run END!"

# Historical statuses and refresh 0: the reply is written all the same.
# shellcheck disable=SC2086
"$bin" traffic reply $opts --radius 0 --history 6,8 --refresh 0 -o "$dir/h.bin" >"$dir/out" 2>"$dir/err"
check history-status 0 $?
has_start history "$dir/out" "reply: 1 items, [0-9]* bytes, refresh 0 minutes"

# Damaged replies store only what is whole: the first half of the reply
# leaves the later tiles unanswered; a file of noise stores nothing.
head -c 5000 "$dir/r.bin" >"$dir/cut.bin"
# shellcheck disable=SC2086
"$bin" traffic store --data "$dir/C" $opts "$dir/cut.bin" >"$dir/out" 2>"$dir/err"
check cut-status 0 $?
has_start cut-none "$dir/out" "16_1564_574 none"
has_start cut-first "$dir/out" "16_1563_573 geo 1 "
head -c 5000 /dev/urandom >"$dir/noise.bin"
# shellcheck disable=SC2086
"$bin" traffic store --data "$dir/N" $opts --chunk 1000 "$dir/noise.bin" >"$dir/out" 2>"$dir/err"
check noise-status 0 $?
check noise-none 9 "$(grep -c ' none$' "$dir/out")"
check noise-refused 5 "$(grep -c '^piece to [0-9]* bytes: -1$' "$dir/out")"

# Refusals.
# shellcheck disable=SC2086
"$bin" traffic reply $opts >/dev/null 2>"$dir/err"
check no-output 2 $?
for bad in "--level 5" "--level 21" "--radius 10" "--at 200,1" "--history 8,1" "--refresh -1"; do
    # shellcheck disable=SC2086
    "$bin" traffic reply --size tiny --at 115.03,39.01 --level 16 $bad -o "$dir/x.bin" >/dev/null 2>"$dir/err"
    check "reply $bad" 2 $?
done
# shellcheck disable=SC2086
"$bin" traffic store --data "$dir/D" $opts >/dev/null 2>"$dir/err"
check store-no-file 2 $?
# shellcheck disable=SC2086
"$bin" traffic store --data "$dir/D" $opts --chunk 0 "$dir/r.bin" >/dev/null 2>"$dir/err"
check store-chunk-0 2 $?
# shellcheck disable=SC2086
"$bin" traffic store --data "$dir/D" $opts "$dir/missing.bin" >/dev/null 2>"$dir/err"
check store-missing-file 1 $?
has "missing file message" "$dir/err" "missing.bin: No such file or directory"
# shellcheck disable=SC2086
"$bin" traffic local $opts >/dev/null 2>"$dir/err"
check local-no-data 2 $?
[ -e "$dir/x.bin" ] && { echo "FAIL a refused reply wrote its file"; fail=1; }
exit $fail
