#!/bin/sh
# The command tests' shared data sets, made once per test run into the
# build folder (ctest runs this as a fixture setup before the tests that
# name them; see fixture() in testlib.sh).
#
#   fixtures.sh make  BIN ROOT NAME   generate ROOT/NAME, then ROOT/NAME.done
#                                     (a list of every file with its digest)
#   fixtures.sh check ROOT NAME       the fixture is as it was made: a test
#                                     that changed shared data fails here
#   fixtures.sh digest DIR            the list of every file below DIR with
#                                     its digest, as .done holds it
set -u
mode=$1

# Every file below the folder, sorted, with its digest. Names travel
# null-separated: generated pictures have spaces in their names.
digest() {
    (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r cksum)
}
case $mode in
make)
    bin=$2 root=$3 name=$4
    out="$root/$name"
    rm -rf "$out" "$out.done" "$out.new"
    mkdir -p "$root"
    # NAME: how it is made (into $out.new, moved into place when complete)
    case $name in
    routedata-tiny) "$bin" routedata gen --size tiny "$out.new" ;;
    routedata-tiny-5) "$bin" routedata gen --size tiny --seed 5 "$out.new" ;;
    routedata-tiny-7) "$bin" routedata gen --size tiny --seed 7 "$out.new" ;;
    routedata-city) "$bin" routedata gen --size city "$out.new" ;;
    appdata-tiny)
        "$bin" appdata gen --size tiny --docs "$out.new/docs" --package "$out.new/pkg" ;;
    appdata-tiny-5)
        "$bin" appdata gen --size tiny --seed 5 --docs "$out.new/docs" --package "$out.new/pkg" ;;
    packages-tiny-4) "$bin" datamgr packages --size tiny --seed 4 "$out.new" ;;
    packages-tiny-5) "$bin" datamgr packages --size tiny --seed 5 "$out.new" ;;
    searchdata-tiny-3) "$bin" searchdata gen --size tiny --seed 3 "$out.new" ;;
    searchdata-tiny-7) "$bin" searchdata gen --size tiny --seed 7 "$out.new" ;;
    mapdata-tiny-7) "$bin" mapdata gen --size tiny --seed 7 "$out.new" ;;
    mapdata-tiny-7-nopkg) "$bin" mapdata gen --size tiny --seed 7 --no-packages "$out.new" ;;
    asr-131) "$bin" asr gen --docs "$out.new" --city 131 --places 20 --acoustic tones ;;
    # Opened at both densities, so that the catalogue of each is in place.
    mapfolders-tiny) for dpi in 240 120; do
        "$bin" render-map --data "$out.new" --width 16 --height 16 --dpi $dpi --out "$out.new.png" || exit 1
    done && rm "$out.new.png" ;;
    *) echo "fixtures.sh: no fixture named $name" >&2; exit 2 ;;
    esac >"$root/$name.log" 2>&1 || { echo "fixtures.sh: making $name failed:" >&2; cat "$root/$name.log" >&2; exit 1; }
    mv "$out.new" "$out"
    digest "$out" >"$out.done.new" || exit 1
    mv "$out.done.new" "$out.done"
    ;;
check)
    root=$2 name=$3
    out="$root/$name"
    [ -f "$out.done" ] || exit 0  # not made in this run
    digest "$out" >"$out.now" || exit 1
    if ! cmp -s "$out.done" "$out.now"; then
        echo "FAIL fixture $name was changed by a test (copy it with copy_fixture before changing it):"
        diff "$out.done" "$out.now" | head -20
        exit 1
    fi
    rm -f "$out.now"
    ;;
digest) digest "$2" ;;
*) echo "usage: fixtures.sh make BIN ROOT NAME | check ROOT NAME | digest DIR" >&2; exit 2 ;;
esac
