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
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$bin" style gen "$dir/s" >"$dir/gen.out" 2>"$dir/gen.err"
check gen-status 0 $?
[ -s "$dir/gen.err" ] && { echo "FAIL gen wrote to standard error"; cat "$dir/gen.err"; fail=1; }
check gen-files 10 "$(ls "$dir/s" | wc -l | tr -d ' ')"
"$bin" style gen "$dir/again" >/dev/null
for f in "$dir"/s/*; do
    cmp -s "$f" "$dir/again/$(basename "$f")" || { echo "FAIL gen differs: $(basename "$f")"; fail=1; }
done

"$bin" style dump "$dir/s" >"$dir/dump.out" 2>"$dir/dump.err"
check dump-status 0 $?
grep -q "^pack .*ResPack.rs: version 1, tag 1, ua 0" "$dir/dump.out" || { echo "FAIL dump pack line"; fail=1; }
check dump-files 9 "$(grep -c ' level tables' "$dir/dump.out")"
check dump-levels 9 "$(grep -c ', 20 level tables' "$dir/dump.out")"
grep -q "^  roadhat.png " "$dir/dump.out" || { echo "FAIL dump pack index"; fail=1; }
grep -q "^  SatEmptyMap.jpeg " "$dir/dump.out" || { echo "FAIL dump pack index"; fail=1; }
"$bin" style dump "$dir/s" --file navnightmapstyle.sty --level 3 --id 20085 >"$dir/dim.out"
check dim-status 0 $?
grep -q "^  style 20085 at level 3:" "$dir/dim.out" || { echo "FAIL dump of one style id"; cat "$dir/dim.out"; fail=1; }
grep -q "record .*: area fill 10,14,30,140" "$dir/dim.out" || { echo "FAIL night dimming colour"; fail=1; }
"$bin" style dump "$dir/s" --file mapstyle.sty --level 18 --id 201 >"$dir/road.out"
grep -q "line fill .* flags 0x11 width" "$dir/road.out" || { echo "FAIL road record"; cat "$dir/road.out"; fail=1; }
"$bin" style dump "$dir/s" --file nosuch.sty >/dev/null 2>&1
check dump-bad-file 2 $?

# Damage: the load that failed is named, exit 1.
cp -r "$dir/s" "$dir/broken"
rm "$dir/broken/navdaymapstyle.sty"
"$bin" style dump "$dir/broken" >/dev/null 2>"$dir/broken.err"
check dump-missing-status 1 $?
grep -q "loading the style files failed: .*navdaymapstyle.sty" "$dir/broken.err" || { echo "FAIL missing file message"; cat "$dir/broken.err"; fail=1; }
head -c 100 "$dir/s/ResPack.rs" >"$dir/broken/ResPack.rs"
"$bin" style dump "$dir/broken" >/dev/null 2>"$dir/broken.err"
check dump-pack-status 1 $?
grep -q "loading the resource pack failed" "$dir/broken.err" || { echo "FAIL pack message"; cat "$dir/broken.err"; fail=1; }
"$bin" style dump "$dir/none" >/dev/null 2>&1
check dump-none-status 1 $?

# Merge: the update pack, then the engine's reload and switch.
"$bin" style gen --update "$dir/s" >/dev/null
check update-status 0 $?
[ -f "$dir/s/ResPack.rs_svc" ] || { echo "FAIL no update pack"; fail=1; }
entries=$(sed -n '/^pack index:/,$p' "$dir/dump.out" | grep -c '^  ')
"$bin" style merge "$dir/s" >"$dir/merge.out" 2>"$dir/merge.err"
check merge-status 0 $?
check merge-line "pack version 1 -> 2, entries $entries -> $((entries + 1))" "$(cat "$dir/merge.out")"
[ -f "$dir/s/ResPack.rs_svc" ] && { echo "FAIL the update is still there"; fail=1; }
"$bin" style dump "$dir/s" >"$dir/after.out"
grep -q "version 2" "$dir/after.out" || { echo "FAIL the merged pack is not installed"; fail=1; }
grep -q "^  MapRes/update_marker.png " "$dir/after.out" || { echo "FAIL the added entry"; fail=1; }
"$bin" style merge "$dir/broken" >/dev/null 2>"$dir/merge.err"
check merge-broken-status 1 $?
exit $fail
