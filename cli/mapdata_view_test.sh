#!/bin/sh
# `tamor-navi mapdata view` on the packages of the tiny region: the unit
# holding the point first (the unit `mapdata units` computes for it), its
# entities and the label of the road there; at level 10 the units of the
# overview package and empty units beyond the region; the flaxsave
# counter kept across runs; damaged packages and bad arguments refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The view keeps its counter in the folder, and the packages are damaged
# below: a copy.
copy_fixture mapdata-tiny-7 "$dir/d"
"$bin" mapdata view --data "$dir/d" --level 17 --at 115.03,39.01 --labels >"$dir/out" 2>"$dir/err"
check view-status 0 $?
[ -s "$dir/err" ] && { echo "FAIL view wrote to standard error"; cat "$dir/err"; fail=1; }
first=$(sed -n '/^units: /{n;p;q}' "$dir/out" | awk '{print $1}')
"$bin" mapdata units --size tiny --seed 7 --at 115.03,39.01 --level 17 --radius 0 >"$dir/units"
holding=$(sed -n 's/^unit \([0-9]*\) (holds the position).*/\1/p' "$dir/units")
check holding "$holding" "$first"
# The first unit's entities: layers from a city package.
has_match "entities of $first" "$dir/out" "^unit $first: [1-9][0-9]* layers, package [a-z0-9]*\.dat\$"
check first-layers 1 "$(awk -v u="unit $first:" 'index($0,u)==1{on=1;next} /^unit |^labels/{on=0} on && /^  layer kind [0-9]+: [0-9]+ sets, [0-9]+ objects$/{c=1} END{print c+0}' "$dir/out")"
has_match label "$dir/out" '^  line "新华路" (style [0-9]*): [0-9]* parts, [0-9]* points$'
before=$(sed -n 's/^flaxsave: \([0-9]*\) bytes$/\1/p' "$dir/out")
package=$(sed -n "s/^unit $first: .*, package \([a-z0-9]*\.dat\)$/\1/p" "$dir/out")
[ "${before:-0}" -gt 0 ] || { echo "FAIL flaxsave after the first view: [$before]"; fail=1; }

# Level 10: the units come from the overview package; the ones off the
# region, where the catalogue knows no data, are answered as empty units,
# so none waits for a coarser unit in its place.
"$bin" mapdata view --data "$dir/d" --level 10 --at 115.03,39.01 --parents >"$dir/out" 2>"$dir/err"
check level10-status 0 $?
has_match level10-overview-package "$dir/out" '^unit 110[0-9]*: [1-9][0-9]* layers, package quanguo\.dat$'
check other-packages 0 "$(grep '^unit .* package ' "$dir/out" | grep -vc 'package quanguo\.dat$')"
has_match level10-empty "$dir/out" '^unit 110[0-9]*: 0 layers (empty unit), '
check level10-not-loaded 0 "$(grep -c ': not loaded$' "$dir/out")"
has_line level10-no-substitutes "$dir/out" "substitutes for 0 units not loaded: 0"
# The counter is kept in the folder: it only grows.
after=$(sed -n 's/^flaxsave: \([0-9]*\) bytes$/\1/p' "$dir/out")
[ "${after:-0}" -gt "${before:-0}" ] || { echo "FAIL flaxsave did not grow: $before -> $after"; fail=1; }

# The temporary unit stores and the settings are caches: zeroed or cut,
# each is set aside (said on standard error) and starts empty; the view
# answers, now and on the next run. The flaxsave counter, a setting, starts
# again.
t="$dir/d/tmp"
head -c "$(wc -c <"$t/DTTempdat.sdb")" /dev/zero >"$t/z" && mv "$t/z" "$t/DTTempdat.sdb"
head -c 3000 "$t/sysconfig.sdb" >"$t/c" && mv "$t/c" "$t/sysconfig.sdb"
cp "$t/DTTempdat.sdb" "$dir/zeroed.sdb"
for run in 1 2; do
    "$bin" mapdata view --data "$dir/d" --level 17 --at 115.03,39.01 --labels >"$dir/out" 2>"$dir/err"
    check "damaged-store-$run-status" 0 $?
    has_match "damaged-store-$run-view" "$dir/out" "^unit $first: "
    [ $run = 1 ] && has damaged-store-said "$dir/err" "$t/DTTempdat.sdb: damaged; set aside as $t/DTTempdat.sdb.damaged"
done
cmp -s "$dir/zeroed.sdb" "$t/DTTempdat.sdb.damaged" || { echo "FAIL the zeroed store was not set aside"; fail=1; }
[ -f "$t/sysconfig.sdb.damaged" ] || { echo "FAIL the cut settings were not set aside"; fail=1; }
"$bin" mapdata view --data "$dir/d" --level 17 --at 115.03,39.01 >/dev/null 2>"$dir/err"
[ -s "$dir/err" ] && { echo "FAIL a sound store was reported"; cat "$dir/err"; fail=1; }

# The package under the point cut short and the overview package with
# flipped bytes: the view still answers; the unit holding the point is not
# loaded from the cut package, and the damage is said with the package's
# path (exit 1).
p="$dir/d/vmp/$package"
[ -f "$p" ] || { echo "FAIL no package [$package]"; exit 1; }
head -c $(($(wc -c <"$p") / 3)) "$p" >"$p.cut" && mv "$p.cut" "$p"
printf '\377\377\377\377\377\377\377\377' | dd of="$dir/d/vmp/quanguo.dat" bs=1 seek=300 conv=notrunc 2>/dev/null
for level in 17 12 10; do
    "$bin" mapdata view --data "$dir/d" --level $level --at 115.03,39.01 --labels --parents >"$dir/out" 2>"$dir/err"
    st=$?
    grep -q '^flaxsave: ' "$dir/out" || { echo "FAIL damaged $level"; cat "$dir/out" "$dir/err"; fail=1; }
    [ $level = 17 ] && { grep -q "^unit $first: .*package $package\$" "$dir/out" && {
        echo "FAIL $first still read from the cut $package"; fail=1; }; }
    if [ $level = 17 ]; then
        check "damaged-$level-status" 1 $st
        has "damaged-$level-said" "$dir/err" "tamor-navi mapdata view: $p: "
    fi
done

# A damaged city directory: every unit is left unread, and the view says
# which file is damaged (exit 1) instead of a silent "not loaded".
# how the directory is damaged#what it is made
while IFS='#' read -r how cmd; do
    copy_fixture mapdata-tiny-7 "$dir/c"
    f="$dir/c/cfg/DVDirectory.cfg"
    n=$(wc -c <"$f")
    sh -c "$cmd" - "$f" "$n"
    "$bin" mapdata view --data "$dir/c" --level 17 --at 115.03,39.01 >"$dir/out" 2>"$dir/err"
    check "directory-$how-status" 1 $?
    has "directory-$how-said" "$dir/err" "tamor-navi mapdata view: $f: "
done <<'EOF2'
zeroed#head -c "$2" /dev/zero >"$1.z" && mv "$1.z" "$1"
cut#head -c $(($2 / 2)) "$1" >"$1.c" && mv "$1.c" "$1"
not-json#printf 'garbage' >"$1"
EOF2

# City packages with a zeroed head are named as damaged: when the package
# records are built from the packages (one package), and when the records
# list them (every city package, so that the point's is among them).
copy_fixture mapdata-tiny-7 "$dir/z"
one=$(cd "$dir/z/vmp" && ls | grep -v '^quanguo\.dat$' | head -n 1)
dd if=/dev/zero of="$dir/z/vmp/$one" bs=128 count=1 conv=notrunc 2>/dev/null
"$bin" mapdata view --data "$dir/z" --level 17 --at 115.03,39.01 >"$dir/out" 2>"$dir/err"
check zeroed-rebuilt-status 1 $?
has zeroed-rebuilt-said "$dir/err" "1 package left out as damaged: $one ("
copy_fixture mapdata-tiny-7 "$dir/z"
"$bin" mapdata catalog "$dir/z" >/dev/null 2>&1 || { echo "FAIL catalog of the sound copy"; fail=1; }
for f in "$dir/z/vmp/"*.dat; do
    [ "$f" = "$dir/z/vmp/quanguo.dat" ] || dd if=/dev/zero of="$f" bs=128 count=1 conv=notrunc 2>/dev/null
done
"$bin" mapdata view --data "$dir/z" --level 17 --at 115.03,39.01 >"$dir/out" 2>"$dir/err"
check zeroed-listed-status 1 $?
has_match zeroed-listed-said "$dir/err" "^tamor-navi mapdata view: $dir/z/vmp/[a-z]*\.dat: no package header"

# Another city's package copied over the point's: whole and signed, but its
# header names another city than the records have under that name. Refused
# naming the file, not read as the point's city.
copy_fixture mapdata-tiny-7 "$dir/s"
"$bin" mapdata catalog "$dir/s" >/dev/null 2>&1 || { echo "FAIL catalog of the copy"; fail=1; }
other=$(cd "$dir/s/vmp" && ls -- *.dat | grep -v -e '^quanguo\.dat$' -e "^$package\$" | head -n 1)
cp "$dir/s/vmp/$other" "$dir/s/vmp/$package"
"$bin" mapdata view --data "$dir/s" --level 17 --at 115.03,39.01 >"$dir/out" 2>"$dir/err"
check swapped-status 1 $?
has swapped-said "$dir/err" "tamor-navi mapdata view: $dir/s/vmp/$package: holds city "
lacks swapped-not-read "$dir/out" "package $package"
# The same before any package records were kept: the records built from
# the packages leave the copy out, named, rather than take it for its own
# city a second time and leave the point's city without a package.
copy_fixture mapdata-tiny-7 "$dir/s"
cp "$dir/s/vmp/$other" "$dir/s/vmp/$package"
"$bin" mapdata view --data "$dir/s" --level 17 --at 115.03,39.01 >"$dir/out" 2>"$dir/err"
check swapped-rebuilt-status 1 $?
has swapped-rebuilt-said "$dir/err" "1 package left out as damaged: $package (holds city "

# Refusals: usage errors exit 2, a folder that is not map data 1.
# arguments#status
while IFS='#' read -r args want; do
    # shellcheck disable=SC2086
    "$bin" mapdata view $args >"$dir/out" 2>"$dir/err"
    check "refuse [$args]" "$want" $?
    [ -s "$dir/err" ] || { echo "FAIL refuse [$args] said nothing"; fail=1; }
done <<EOF2
--level 17 --at 115.03,39.01#2
--data $dir/d --at 115.03,39.01#2
--data $dir/d --level 2 --at 115.03,39.01#2
--data $dir/d --level 21 --at 115.03,39.01#2
--data $dir/d --level 17#2
--data $dir/d --level 17 --at 200,39#2
--data $dir/d --level 17 --at 115,39 --view 0x960#2
--data $dir/d --level 17 --at 115,39 --view 640#2
--data $dir/d --level 17 --at 115,39 extra#2
--data $dir/nowhere --level 17 --at 115,39#1
EOF2
exit $fail
