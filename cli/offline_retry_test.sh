#!/bin/sh
# A download through a data service whose file requests fail (a hotspot's
# login page answering 200 text/html, a server error, connections cut at
# the middle of each file) into an empty Documents folder: the command
# exits 1 and says so, and no file stands under its final name unless it
# is whole. The same download asked again of the healthy service (on the
# same address: a retry fetches from the file server its stored list
# names) ends with every listed file of the base and the province in
# place, byte for byte as served, and no partial download left; also
# where an earlier version's failed attempt left a file cut short under
# its own name.
set -u
bin="$1"
. "$(dirname "$0")/testlib/testlib.sh"
dir=$(mktemp -d)
svc=""
url=""
fail=0
trap 'stop_service; rm -rf "$dir"' EXIT

srv=$(fixture packages-tiny-5) || exit 1
# The application package is only read, but the shared copy stays as it is.
cp -R "$(fixture appdata-tiny-5)/pkg" "$dir/pkg" || exit 1
placed() { python3 "$(dirname "$0")/testlib/placed_files.py" "$srv" "$@" 0 1; }
downloaded() { sed -n 's/^\([0-9][0-9]*\) .* 已下载$/\1/p' "$1" | sort -n | paste -sd' '; }

# fault (as data-service --fail-files takes it) | the base's first file left cut short under its own name
for row in "html no" "error no" "cut no" "error yes"; do
    fault=${row% *} left=${row#* }
    [ "$left" = no ] || fault="$fault-left"
    docs="$dir/docs-$fault"
    mkdir "$docs"
    eng="--docs $docs --package $dir/pkg --library $dir/lib-$fault"
    start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/$fault.log" "$dir/$fault.svc.err" \
        "$bin" data-service --packages "$srv" --port 0 --fail-files "${row% *}"
    # shellcheck disable=SC2086
    "$bin" offline download 1 $eng --service "$url" --timeout 120 >"$dir/$fault.out" 2>"$dir/$fault.err"
    check "$fault-status" 1 $?
    has_match "$fault-says" "$dir/$fault.err" "^tamor-navi offline download: item [01]: "
    placed "$docs" whole-or-absent >"$dir/$fault.placed" || {
        echo "FAIL $fault: a file stands under its final name and is not whole:"
        grep DAMAGED "$dir/$fault.placed"
        fail=1
    }
    stop_service
    [ "$left" = no ] || placed "$docs" cut-first
    start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/$fault.log2" "$dir/$fault.svc.err2" \
        "$bin" data-service --packages "$srv" --port "${url##*:}"
    # shellcheck disable=SC2086
    "$bin" offline download 1 $eng --service "$url" --timeout 120 >"$dir/$fault.out2" 2>"$dir/$fault.err2"
    check "$fault-retry-status" 0 $?
    stop_service
    # Right after it: the next launch's check would put them in place.
    placed "$docs" installed >"$dir/$fault.placed2" || {
        echo "FAIL $fault: after the retry not every listed file is in place:"
        grep -v ' whole ' "$dir/$fault.placed2"
        fail=1
    }
    # shellcheck disable=SC2086
    "$bin" offline list $eng >"$dir/$fault.list" 2>"$dir/$fault.list.err"
    check "$fault-listed-downloaded" "0 1" "$(downloaded "$dir/$fault.list")"
done
exit $fail
