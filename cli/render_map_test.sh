#!/bin/sh
# `tamor-navi render-map`: a generated tiny region rendered at the default
# view (level 18, tilted, day style, 1080 x 1920) near its edge gives a PNG
# of that size in which the day style's background, an area, a road's fill
# and casing and the roof colour appear (as the style dump gives them) and
# no placeholder grid is left; the summary says what was built. Bad
# arguments are refused; a damaged style stops it without a PNG. On a full
# disk the view is still drawn, and the files not kept are said.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# A small first view writes the region and tells its centre; the picture is
# then taken at the region's lower left, where city blocks with buildings
# meet the land outside the city. A view this small is drawn at the frame
# rate, mostly waiting, so the refusals below are checked meanwhile.
"$bin" render-map --data "$dir/map" --width 64 --height 64 --out "$dir/small.png" >"$dir/first" 2>"$dir/first.err" &
first=$!

for bad in "" "--data $dir/x" "--out $dir/x.png" "--data $dir/x --out $dir/x.png --level 2" \
    "--data $dir/x --out $dir/x.png --style dusk" "--data $dir/x --out $dir/x.png --overlook 10" \
    "--data $dir/x --out $dir/x.png --at 115,39 --center 1,2" "--data $dir/x --out $dir/x.png --center 1" \
    "--data $dir/x --out $dir/x.png --width 8" "--data $dir/x --out $dir/x.png --size huge" \
    "--data $dir/x --out $dir/x.png extra"; do
    # shellcheck disable=SC2086
    "$bin" render-map $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] says why" "$dir/err" "render-map"
    [ -e "$dir/x.png" ] && { echo "FAIL usage [$bad] wrote a PNG"; fail=1; }
done

wait "$first"
check first-status 0 $?
has_start "the region written" "$dir/first" 'wrote the tiny region (seed 1) into '
centre=$(awk -F'[ ,]' '/^centre / { printf "%d,%d", $2 - 5100, $3 - 2500 }' "$dir/first")
"$bin" render-map --data "$dir/map" --center "$centre" --out "$dir/day.png" >"$dir/run" 2>"$dir/err"
check run-status 0 $?
check run-wrote 0 "$(grep -c '^wrote the' "$dir/run")"
check run-centre "centre $centre" "$(grep '^centre ' "$dir/run")"
for what in "tiles built" "parents used" "cache size" "frames drawn"; do
    has_match "\"$what\" line" "$dir/run" "^$what [0-9][0-9]*$"
done
[ "$(awk '/^tiles built/ { print ($3 > 0) }' "$dir/run")" = 1 ] || { echo "FAIL no tile built"; fail=1; }
has_match "completion line" "$dir/run" '^view complete \(yes\|no\)$'
has_match "time line" "$dir/run" '^time [0-9]* ms$'
check wrote "wrote $dir/day.png (1080 x 1920)" "$(grep '^wrote .*png' "$dir/run")"

# The day style's colours at level 18: background, areas, road fill and
# casing, roofs.
"$bin" style dump --file mapstyle.sty "$dir/map/cfg/h" >"$dir/style" 2>"$dir/err" || { echo "FAIL style dump"; fail=1; }
for id in 101 102 103 104 111 201 202 203 204 205 206 207 208 221; do
    "$bin" style dump --file mapstyle.sty --id $id --level 18 "$dir/map/cfg/h" 2>/dev/null
done >>"$dir/style"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/day.png" "$dir/style" <<'PY' || fail=1
import re, sys
from collections import Counter
from png_rows import read_png

w, h, channels, rows = read_png(sys.argv[1])
counts = Counter()
step = channels * 2  # every second pixel is plenty
for line in rows:
    counts.update(zip(line[0::step], line[1::step], line[2::step]))
style = open(sys.argv[2]).read()
rgb = lambda s: tuple(int(v) for v in s.split(",")[:3])
want = {
    "background": [rgb(re.search(r"background (\S+)", style).group(1))],
    "area": [rgb(m) for m in re.findall(r"area fill (\S+)", style)],
    "road fill": [rgb(m) for m in re.findall(r"line fill (\S+)", style)],
    "road casing": [rgb(m) for m in re.findall(r"casing (\S+)", style)],
    "roof": [rgb(m) for m in re.findall(r"3d roof (\S+)", style)],
}
bad = []
if (w, h) != (1080, 1920):
    bad.append("size %dx%d" % (w, h))
# The casing shows only in its soft outer band, from a filtered texture
# over what lies beneath: near its colour, not on it.
near = {"road casing": 8}
def seen(c, within):
    if not within:
        return counts.get(c, 0) >= 4
    return sum(n for k, n in counts.items() if all(abs(a - b) <= within for a, b in zip(k, c))) >= 4
for name, colours in want.items():
    if not colours or not any(seen(c, near.get(name, 0)) for c in colours):
        bad.append("no %s colour %s" % (name, [tuple(c) for c in colours]))
# The placeholder grid's cells (236 grey) where every tile has data.
grid = sum(n for c, n in counts.items() if all(abs(v - 236) <= 3 for v in c))
if grid > sum(counts.values()) // 1000:
    bad.append("%d grid pixels" % grid)
if bad:
    print("FAIL render-map picture:", "; ".join(bad))
    sys.exit(1)
PY
[ "$fail" = 0 ] || cat "$dir/run" "$dir/err"

# A full disk (a file size limit of 0, its signal ignored; the output goes
# through a pipe, which no limit stops): the package records read cannot be
# written back, yet the view is drawn from them; the file is named with the
# system's reason, the earlier picture stays and the run fails. `timeout`
# only stops a hang.
echo "the earlier picture" >"$dir/kept.png"
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec timeout 60 "$bin" render-map --data "$dir/map" --width 64 --height 64 --out "$dir/kept.png"
    ) 2>&1
    echo "status $?"
} | cat >"$dir/full.out"
has_line "full disk: status" "$dir/full.out" "status 1"
has "full disk: the records named" "$dir/full.out" \
    "tamor-navi render-map: the map's files were not kept: cannot write $dir/map/vmp/l/DVUserdat.cfg: File too large"
[ "$(awk '/^tiles built/ { print ($3 > 0) }' "$dir/full.out")" = 1 ] ||
    { echo "FAIL full disk: no tile built"; cat "$dir/full.out"; fail=1; }
has "full disk: the picture's reason" "$dir/full.out" "cannot write $dir/kept.png: File too large"
check "full disk: the earlier picture" "the earlier picture" "$(cat "$dir/kept.png")"
# Without its temporary stores the map cannot start on such a disk: said at
# once, with the store and the system's reason.
cp -R "$dir/map" "$dir/bare" && rm -f "$dir/bare/tmp/"*
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec timeout 60 "$bin" render-map --data "$dir/bare" --width 64 --height 64 --out "$dir/kept.png"
    ) 2>&1
    echo "status $?"
} | cat >"$dir/full.out"
has_line "full disk, no stores: status" "$dir/full.out" "status 1"
has_match "full disk, no stores: said" "$dir/full.out" \
    "^tamor-navi render-map: the map control did not start: $dir/bare/tmp/[A-Za-z]*\.sdb: .*: File too large$"
check "full disk, no stores: the earlier picture" "the earlier picture" "$(cat "$dir/kept.png")"

# A damaged resource pack: the control does not start, and says why.
printf 'damaged' >"$dir/map/cfg/h/ResPack.rs"
"$bin" render-map --data "$dir/map" --out "$dir/broken.png" >"$dir/out" 2>"$dir/err"
check damaged-status 1 $?
has "damaged: the reason" "$dir/err" 'render-map: the map control did not start: '
[ -e "$dir/broken.png" ] && { echo "FAIL damaged: a PNG was written"; fail=1; }

exit $fail
