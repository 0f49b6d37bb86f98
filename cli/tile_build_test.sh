#!/bin/sh
# `tamor-navi tile-build`: one road band with and without caps in both
# forms (checked against the offsets worked out here), the drawables of a
# generated unit with their keys and their SVG, and bad arguments refused;
# a map folder by density is refused with the layout --data takes.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# form options -> vertices, indices of a two-point band
while read -r name opts vertices indices; do
    [ "$opts" = - ] && opts=
    opts=$(echo "$opts" | tr + ' ')
    # shellcheck disable=SC2086
    "$bin" tile-build --line "0,0;100,0" --half-width 2 $opts >"$dir/out"
    check "$name-status" 0 $?
    check "$name-vertices" "vertices $vertices" "$(head -n 1 "$dir/out")"
    check "$name-lines" "$vertices" "$(sed -n '2,/^indices/p' "$dir/out" | grep -vc '^indices')"
    check "$name-indices" "indices $indices" "$(grep '^indices' "$dir/out")"
done <<'CASES'
strip-caps --caps 10 0
strip - 6 0
indexed-caps --caps+--indexed 8 18
indexed --indexed 4 6
CASES

# The band along (0,0)-(30,40) of half width 5: its offset is
# 5 (-dy, dx) / l = (-4, 3); each pair is (p - n, p + n) with s 0 and 1.
"$bin" tile-build --line "0,0;30,40" --half-width 5 --indexed >"$dir/out"
want=$(awk 'BEGIN { dx = 30; dy = 40; l = sqrt(dx*dx + dy*dy); nx = -5*dy/l; ny = 5*dx/l;
    printf "%g %g 0 0.5\n%g %g 1 0.5\n%g %g 0 0.5\n%g %g 1 0.5\n", -nx, -ny, nx, ny, 30-nx, 40-ny, 30+nx, 40+ny }')
check offsets "$want" "$(sed -n '2,5p' "$dir/out")"
check offset-indices "1 0 2 1 2 3" "$(tail -n 1 "$dir/out")"

# Bad arguments are usage errors.
while read -r name args; do
    # shellcheck disable=SC2086
    "$bin" tile-build $args >/dev/null 2>"$dir/err"
    check "$name" 2 $?
    has "$name says why" "$dir/err" 'tile-build: '
done <<'CASES'
one-point --line 5,5 --half-width 2
no-width --line 0,0;1,1
zero-width --line 0,0;1,1 --half-width 0
not-a-point --line 0,0;a,1 --half-width 1
too-far --line 0,0;40000,1 --half-width 1
both --line 0,0;1,1 --half-width 1 --data x
neither --half-width 1
data-level --data x
data-level-range --data x --level 21
line-with-svg --line 0,0;1,1 --half-width 1 --svg x.svg
CASES

# A generated unit: the folder is written, the unit built with the default
# style; areas, buildings and roads with their keys, and the SVG.
"$bin" tile-build --data "$dir/map" --level 18 --svg "$dir/unit.svg" >"$dir/out" 2>"$dir/err"
check data-status 0 $?
[ -s "$dir/err" ] && { echo "FAIL data wrote to standard error"; cat "$dir/err"; fail=1; }
has_match "unit line" "$dir/out" '^unit .* coordinate level 18, data level 18, view level 18; [1-9][0-9]* drawables, triangle strips$'
for kind in '7 (area)' '8 (3D area)' '4 (line)'; do
    has_start "drawable of kind $kind" "$dir/out" "drawable [0-9]*: kind $kind: "
done
has_start casing "$dir/out" '  road casing key: colour [0-9]*,[0-9]*,[0-9]*,255 range 0+[1-9]'
has_start "area key" "$dir/out" '  area key: '
houses=$(grep -c '^  house key: ' "$dir/out")
[ "$houses" -gt 0 ] && [ $((houses % 3)) -eq 0 ] || { echo "FAIL house keys $houses"; fail=1; }
check svg-written "wrote $dir/unit.svg" "$(tail -n 1 "$dir/out")"
[ "$(grep -c '<polygon' "$dir/unit.svg")" -gt 10 ] || { echo "FAIL svg polygons"; fail=1; }
check svg-end "</svg>" "$(tail -n 1 "$dir/unit.svg")"
if command -v python3 >/dev/null; then
    python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' "$dir/unit.svg" || { echo "FAIL svg xml"; fail=1; }
fi

# Indexed: road indices, the same keys; at level 17 no buildings.
"$bin" tile-build --data "$dir/map" --level 18 --indexed >"$dir/indexed"
check indexed-status 0 $?
has_match "indexed unit line" "$dir/indexed" '^unit .*indexed triangles$'
has_match "road indices" "$dir/indexed" 'road indices [1-9]'
check same-keys "$(grep -c ' key: ' "$dir/out")" "$(grep -c ' key: ' "$dir/indexed")"
"$bin" tile-build --data "$dir/map" --level 17 >"$dir/low"
check low-status 0 $?
check low-houses 0 "$(grep -c '^  house key: ' "$dir/low")"

# A position off the region has no unit.
"$bin" tile-build --data "$dir/map" --level 18 --at 100.0,30.0 >/dev/null 2>"$dir/err"
check off-status 1 $?
has "off message" "$dir/err" 'no unit of'

# A map folder by density (as render-map writes it) is not read as a flat
# one: the message says which layout --data takes.
"$bin" tile-build --data "$(fixture mapfolders-tiny)" --level 18 >/dev/null 2>"$dir/err"
check density-status 1 $?
has "density message" "$dir/err" 'holds map folders by density (cfg/h/'
has "flat layout named" "$dir/err" 'flat map data folder (cfg/, vmp/)'
exit $fail
