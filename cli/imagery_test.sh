#!/bin/sh
# Satellite pictures from the stand-in imagery service: `imagery --kind sat`
# loads every tile of a view over a city with imagery (the pictures of the
# service) and writes them as PNGs, and a view over no city with imagery
# loads the placeholder; `render-map --satellite` draws the pictures under
# the roads and keeps the view's tiles in DIR/tmp/DMTempdat.sdb. `imagery
# --kind road` stores the street-road tiles of a street-view area and
# `--area` prints "area 1" there and "area 0" between the areas. Bad
# arguments are refused.
set -u
bin="$1"
# As in the other GL renders under the sanitizer build: LeakSanitizer's exit
# scan can trip over the GL driver's thread-local blocks.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
export ASAN_OPTIONS
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
. "$(dirname "$0")/map_service_lib.sh"
roads=
trap '[ -n "$roads" ] && kill "$roads" 2>/dev/null; stop_service; rm -rf "$dir"' EXIT

base="--data $dir/x --online http://127.0.0.1:1/ --level 17 --at 115.01,39.01"
for bad in "--kind sat" "$base" "$base --kind roads" "$base --kind sat --area" "$base --kind sat --level 2" \
    "$base --kind sat --center 1,2" "--data $dir/x --online http://127.0.0.1:1/ --kind sat --level 17" \
    "$base --kind sat --view 10x10" "$base --kind sat --online ftp://x/"; do
    # shellcheck disable=SC2086
    "$bin" imagery $bad >"$dir/out" 2>"$dir/err"
    check "usage [$bad]" 2 $?
    has "usage [$bad] says why" "$dir/err" "imagery"
done
for bad in "--satellite" "--satellite-only" "--satellite --satellite-only --online http://127.0.0.1:1/"; do
    # shellcheck disable=SC2086
    "$bin" render-map --data "$dir/x" --out "$dir/x.png" $bad >"$dir/out" 2>"$dir/err"
    check "render-map usage [$bad]" 2 $?
done
[ -e "$dir/x.png" ] && { echo "FAIL a usage error wrote a PNG"; fail=1; }

start_map_service --size tiny --seed 1
online="http://127.0.0.1:$port"

# Street-road tiles over the first street-view area (the first city of the
# first district, x 12802387 to 12804177), the area asked too; across the
# area's eastern edge; between two areas. Each question waits for the
# service on the clock: they run on a data folder of their own beside the
# satellite ones, and are checked at the end.
(
    road() {  # name, then options
        name=$1
        shift
        "$bin" imagery --data "$dir/roadmap" --online "$online" --kind road --level 17 "$@" >"$dir/$name" \
            2>"$dir/$name.err"
        echo $? >"$dir/$name.status"
    }
    road road --at 115.01,39.01 --view 300x300 --area --out-dir "$dir/roads"
    road road-edge --center 12804400,4697900 --view 300x300
    road road-gap --center 12805000,4697900 --view 100x100 --area
) &
roads=$!

# Over the first city, which has imagery: every id loads from the service.
"$bin" imagery --data "$dir/map" --online "$online" --kind sat --at 115.01,39.01 --level 17 --view 300x300 \
    --out-dir "$dir/tiles" >"$dir/run" 2>"$dir/err"
check imagery-status 0 $?
ids=$(sed -n 's/^ids \([0-9]*\)$/\1/p' "$dir/run")
[ -n "$ids" ] && [ "$ids" -gt 0 ] || { echo "FAIL imagery: ids [$ids]"; fail=1; }
check "imagery loaded" "$ids" "$(grep -c '^id .* loaded$' "$dir/run")"
check "imagery written" "wrote $ids tiles into $dir/tiles" "$(grep '^wrote [0-9]* tiles' "$dir/run")"
sent=$(sed -n 's/^requests sent \([0-9]*\)$/\1/p' "$dir/run")
[ "${sent:-0}" -ge 1 ] || { echo "FAIL imagery: requests sent [$sent]"; fail=1; }
first=$(sed -n 's/^id \([0-9_-]*\) .*/\1/p' "$dir/run" | head -n 1)
[ -s "$dir/tiles/$first.png" ] || { echo "FAIL imagery: no $first.png"; fail=1; }
has imagery-relayed-request "$dir/service.out" "qt=rg&url="
# Asked again, every tile is in the store: nothing is sent.
"$bin" imagery --data "$dir/map" --online "$online" --kind sat --at 115.01,39.01 --level 17 --view 300x300 \
    >"$dir/again" 2>"$dir/err"
check imagery-again 0 $?
check "imagery again sent" "requests sent 0" "$(grep '^requests sent' "$dir/again")"

# A tile's target that is no file to write (a FIFO, a device, a link loop)
# or a disk that takes 1 KiB (a file size limit, its signal ignored;
# standard error through a pipe): the tile's path and the reason are said,
# the run fails, and what was there stays. `timeout` only stops a hang.
for kind in fifo device loop full; do
    mkdir -p "$dir/t-$kind"
    if [ $kind = full ]; then
        printf 'the earlier tile' >"$dir/t-$kind/$first.png"
        reason="File too large"
        limit=2
    else
        reason=$(special_target $kind "$dir/t-$kind/$first.png") || continue
        limit=unlimited
    fi
    {
        (
            trap '' XFSZ
            ulimit -f $limit
            exec timeout 120 "$bin" imagery --data "$dir/map" --online "$online" --kind sat --at 115.01,39.01 \
                --level 17 --view 300x300 --out-dir "$dir/t-$kind"
        ) 2>&1 >/dev/null
        echo "status $?"
    } | cat >"$dir/target.err"
    has_line "tile target $kind: status" "$dir/target.err" "status 1"
    has_match "tile target $kind: said" "$dir/target.err" \
        "^tamor-navi imagery: cannot write $dir/t-$kind/$first.png: .*$reason"
    if [ $kind = full ]; then
        check "tile target full: kept" "the earlier tile" "$(cat "$dir/t-$kind/$first.png")"
    else
        still_special $kind "$dir/t-$kind/$first.png" || { echo "FAIL tile target $kind: replaced"; fail=1; }
    fi
done

# Across the edge of the imagery (the first district's eastern city ends at
# x 12805957): the tiles beyond it are answered "no picture" and load as
# the placeholder, so every id loads.
"$bin" imagery --data "$dir/map" --online "$online" --kind sat --center 12806200,4697900 --level 17 --view 300x300 \
    >"$dir/edge" 2>"$dir/err"
check imagery-edge 0 $?
# The eastern cities have no imagery at all: no ids.
"$bin" imagery --data "$dir/map" --online "$online" --kind sat --center 12810000,4697900 --level 17 --view 100x100 \
    >"$dir/east" 2>"$dir/err"
check imagery-east 1 $?
check "imagery east ids" "ids 0" "$(grep '^ids' "$dir/east")"

# The rendered view: pictures under the roads.
"$bin" render-map --data "$dir/map" --online "$online" --satellite --at 115.01,39.01 --level 17 --overlook 0 \
    --width 270 --height 480 --no-labels --out "$dir/s.png" >"$dir/render" 2>"$dir/err"
check render-status 0 $?
stored=$(sed -n 's/^satellite tiles stored \([0-9]*\)$/\1/p' "$dir/render")
[ "${stored:-0}" -gt 0 ] || { echo "FAIL render: satellite tiles stored [$stored]"; fail=1; }
[ -s "$dir/map/tmp/DMTempdat.sdb" ] || { echo "FAIL render: no DMTempdat.sdb"; fail=1; }
[ -s "$dir/s.png" ] || { echo "FAIL render: no PNG"; fail=1; }

wait "$roads"
roads=
check road-status 0 "$(cat "$dir/road.status")"
ids=$(sed -n 's/^ids \([0-9]*\)$/\1/p' "$dir/road")
[ -n "$ids" ] && [ "$ids" -gt 0 ] || { echo "FAIL road: ids [$ids]"; fail=1; }
check "road loaded" "$ids" "$(grep -c '^id .* loaded$' "$dir/road")"
check "road written" "wrote $ids tiles into $dir/roads" "$(grep '^wrote [0-9]* tiles' "$dir/road")"
check "road area" "area 1" "$(grep '^area' "$dir/road")"
has road-tile-request "$dir/service.out" "qt=proad&id="
has road-area-request "$dir/service.out" "qt=qmdata&bx="
[ -s "$dir/roadmap/tmp/SSGTempdat.sdb" ] || { echo "FAIL road: no SSGTempdat.sdb"; fail=1; }
first=$(sed -n 's/^id \([0-9_-]*\) .*/\1/p' "$dir/road" | head -n 1)
[ "$(head -c 8 "$dir/roads/$first.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    { echo "FAIL road: $first.png is no PNG"; fail=1; }
# Across the area's eastern edge: the tiles beyond it have no picture.
check road-edge 0 "$(cat "$dir/road-edge.status")"
check "road edge outside" 2 "$(grep -c '^id .* outside$' "$dir/road-edge")"
check "road edge loaded" 2 "$(grep -c '^id .* loaded$' "$dir/road-edge")"
# Between two areas: no tiles, and the area holds no street views.
check road-gap 1 "$(cat "$dir/road-gap.status")"
check "road gap ids" "ids 0" "$(grep '^ids' "$dir/road-gap")"
check "road gap area" "area 0" "$(grep '^area' "$dir/road-gap")"

exit $fail
