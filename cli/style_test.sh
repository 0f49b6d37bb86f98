#!/bin/sh
# Checks of `tamor-navi style` through the built command: `gen` writes the
# default set the same way every run; `dump` reads it back (nine files of 20
# level tables, the pack's index) and names the load that fails on a
# damaged folder; `merge` moves the pack from version 1 to the update's 2
# with one entry more.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" style gen "$dir/s" >"$dir/gen.out" 2>"$dir/gen.err"
check gen-status 0 $?
[ -s "$dir/gen.err" ] && { echo "FAIL gen wrote to standard error"; cat "$dir/gen.err"; fail=1; }
check gen-files 11 "$(ls "$dir/s" | wc -l | tr -d ' ')"  # nine style files, the pack and the stamp
"$bin" style gen "$dir/again" >/dev/null
for f in "$dir"/s/*; do
    cmp -s "$f" "$dir/again/$(basename "$f")" || { echo "FAIL gen differs: $(basename "$f")"; fail=1; }
done

"$bin" style dump "$dir/s" >"$dir/dump.out" 2>"$dir/dump.err"
check dump-status 0 $?
has_start "dump pack line" "$dir/dump.out" "pack .*ResPack.rs: version 1, tag 1, ua 0"
check dump-files 9 "$(grep -c ' level tables' "$dir/dump.out")"
check dump-levels 9 "$(grep -c ', 20 level tables' "$dir/dump.out")"
has_start "dump pack index" "$dir/dump.out" "  roadhat.png "
has_start "dump pack index" "$dir/dump.out" "  SatEmptyMap.jpeg "
"$bin" style dump "$dir/s" --file navnightmapstyle.sty --level 3 --id 20085 >"$dir/dim.out"
check dim-status 0 $?
has_start "dump of one style id" "$dir/dim.out" "  style 20085 at level 3:"
has_match "night dimming colour" "$dir/dim.out" "record .*: area fill 10,14,30,140"
"$bin" style dump "$dir/s" --file mapstyle.sty --level 18 --id 201 >"$dir/road.out"
has_match "road record" "$dir/road.out" "line fill .* flags 0x11 width"
"$bin" style dump "$dir/s" --file nosuch.sty >/dev/null 2>&1
check dump-bad-file 2 $?

# Damage: the load that failed is named, exit 1.
cp -r "$dir/s" "$dir/broken"
rm "$dir/broken/navdaymapstyle.sty"
"$bin" style dump "$dir/broken" >/dev/null 2>"$dir/broken.err"
check dump-missing-status 1 $?
has_match "missing file message" "$dir/broken.err" "loading the style files failed: .*navdaymapstyle.sty"
head -c 100 "$dir/s/ResPack.rs" >"$dir/broken/ResPack.rs"
"$bin" style dump "$dir/broken" >/dev/null 2>"$dir/broken.err"
check dump-pack-status 1 $?
has "pack message" "$dir/broken.err" "loading the resource pack failed"
# The pack without its last byte: its digest no longer holds; without a
# digest (a merged pack has none) the entry that held the byte is past the
# end.
cp -r "$dir/s" "$dir/cut"
size=$(wc -c <"$dir/s/ResPack.rs")
head -c $((size - 1)) "$dir/s/ResPack.rs" >"$dir/cut/ResPack.rs"
"$bin" style dump "$dir/cut" >/dev/null 2>"$dir/cut.err"
check dump-cut-pack-digest-status 1 $?
has "cut pack digest message" "$dir/cut.err" "$dir/cut/ResPack.rs: digest "
dd if=/dev/zero of="$dir/cut/ResPack.rs" bs=1 seek=14 count=32 conv=notrunc 2>/dev/null
"$bin" style dump "$dir/cut" >/dev/null 2>"$dir/cut.err"
check dump-cut-pack-status 1 $?
has "cut pack message" "$dir/cut.err" "$dir/cut/ResPack.rs is cut or damaged: 1 of the"
# A 4 KiB block repeated inside a file still reads as records or entries:
# each file's digest tells, and the file is named.
for f in "$dir"/s/*; do
    name=$(basename "$f")
    [ "$name" = style.stamp ] && continue
    rm -rf "$dir/twice" && cp -r "$dir/s" "$dir/twice"
    { head -c 5120 "$f"; tail -c +1025 "$f"; } >"$dir/twice/$name"
    "$bin" style dump "$dir/twice" >/dev/null 2>"$dir/twice.err"
    check "dump-block-twice-$name-status" 1 $?
    has "dump-block-twice-$name-message" "$dir/twice.err" "$dir/twice/$name: digest "
done
rm -rf "$dir/twice"
"$bin" style dump "$dir/none" >/dev/null 2>&1
check dump-none-status 1 $?

# Merge: the update pack, then the engine's reload and switch.
"$bin" style gen --update "$dir/s" >/dev/null
check update-status 0 $?
[ -f "$dir/s/ResPack.rs_svc" ] || { echo "FAIL no update pack"; fail=1; }
entries=$(sed -n '/^pack index:/,$p' "$dir/dump.out" | grep -c '^  ')
# A merge that cannot write its output is no merge: said with the folder and
# the reason, exit 1, and the update stays for the next try. A full disk (a
# file size limit of 0, its signal ignored; the output through a pipe,
# which no limit stops) and a read-only folder.
cp -r "$dir/s" "$dir/full"
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec "$bin" style merge "$dir/full"
    ) 2>&1
    echo "status $?"
} | cat >"$dir/full.err"
has_line merge-full-status "$dir/full.err" "status 1"
has "merge-full said" "$dir/full.err" "tamor-navi style merge: $dir/full: the update was not merged: "
has "merge-full reason" "$dir/full.err" "File too large"
lacks "merge-full printed no result" "$dir/full.err" "pack version"
[ -f "$dir/full/ResPack.rs_svc" ] || { echo "FAIL merge-full: the update is gone"; fail=1; }
cp -r "$dir/s" "$dir/ro"
if read_only_here "$dir/ro"; then
    run_read_only "$dir/ro" "$bin" style merge "$dir/ro" >"$dir/ro.out" 2>"$dir/ro.err"
    check merge-read-only-status 1 $?
    has "merge-read-only said" "$dir/ro.err" "tamor-navi style merge: $dir/ro: the update was not merged: "
    has "merge-read-only reason" "$dir/ro.err" "Read-only file system"
    [ -f "$dir/ro/ResPack.rs_svc" ] || { echo "FAIL merge-read-only: the update is gone"; fail=1; }
fi
"$bin" style merge "$dir/s" >"$dir/merge.out" 2>"$dir/merge.err"
check merge-status 0 $?
check merge-line "pack version 1 -> 2, entries $entries -> $((entries + 1))" "$(cat "$dir/merge.out")"
[ -f "$dir/s/ResPack.rs_svc" ] && { echo "FAIL the update is still there"; fail=1; }
"$bin" style dump "$dir/s" >"$dir/after.out"
has "the merged pack installed" "$dir/after.out" "version 2"
has_start "the added entry" "$dir/after.out" "  MapRes/update_marker.png "
"$bin" style merge "$dir/broken" >/dev/null 2>"$dir/merge.err"
check merge-broken-status 1 $?
exit $fail
