#!/bin/sh
# `tamor-navi map-service` and `mapdata view --online`: a data set without
# packages fetches the view's units from the stand-in service and prints the
# same units, entities and labels as the offline view over the packages;
# with the service gone the units come from DIR/tmp/DTTempdat.sdb, and a
# data set with nothing stored fails the view. Bad arguments of both are
# refused.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
. "$(dirname "$0")/map_service_lib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT
view="--level 17 --at 115.03,39.01 --labels"
# The view without the lines that name where a unit came from.
same() { grep -v '^online: \|^flaxsave: ' "$1" | sed 's/, package [a-z0-9]*\.dat$//; s/, the online store$//'; }

# The view keeps its counter and its store in DIR/tmp: copies of both sets.
copy_fixture mapdata-tiny-7 "$dir/p"
copy_fixture mapdata-tiny-7-nopkg "$dir/d"
"$bin" mapdata view --data "$dir/p" $view >"$dir/offline" || { echo "FAIL offline view"; exit 1; }

start_map_service --size tiny --seed 7

"$bin" mapdata view --data "$dir/d" --online "http://127.0.0.1:$port" $view >"$dir/online" 2>"$dir/err"
check online-status 0 $?
has_match online-line "$dir/online" '^online: [1-9][0-9]* requests sent, 6 units stored in .*/tmp/DTTempdat.sdb$'
check online-not-loaded 0 "$(grep -c ': not loaded$' "$dir/online")"
same "$dir/offline" >"$dir/a"
same "$dir/online" >"$dir/b"
diff "$dir/a" "$dir/b" >/dev/null || { echo "FAIL online view differs"; diff "$dir/a" "$dir/b"; fail=1; }
has_match request-line "$dir/service.out" '^GET vUnit: 6 units, 20[06]$'

kill "$svc"
wait "$svc"
check service-exit 0 $?
svc=
has_match summary "$dir/service.out" '^answered [1-9][0-9]* requests$'
"$bin" mapdata view --data "$dir/d" --online "http://127.0.0.1:$port" $view >"$dir/again" 2>"$dir/err"
check again-status 0 $?
has_start again "$dir/again" 'online: 0 requests sent, 6 units stored'
same "$dir/again" >"$dir/c"
diff "$dir/a" "$dir/c" >/dev/null || { echo "FAIL stored view differs"; diff "$dir/a" "$dir/c"; fail=1; }

# With the service gone, a data set without packages and nothing stored
# gets no unit of the view: the view fails (exit 1) and says so.
copy_fixture mapdata-tiny-7-nopkg "$dir/e"
"$bin" mapdata view --data "$dir/e" --online "http://127.0.0.1:$port" $view >"$dir/none" 2>"$dir/err"
check none-status 1 $?
has "none: why" "$dir/err" "none of the view's 6 units was loaded"

# Refusals: exit 2 and the reason.
for args in "--online ftp://x $view" "--online http:// $view" "--online http://a:99999 $view"; do
    # shellcheck disable=SC2086
    "$bin" mapdata view --data "$dir/d" $args >/dev/null 2>"$dir/err"
    check "refused $args" 2 $?
    has "reason for $args" "$dir/err" '--online'
done
for args in "--size huge" "--port 70000" "--version -1" "--seed x"; do
    # shellcheck disable=SC2086
    "$bin" map-service $args >/dev/null 2>"$dir/err"
    check "service refused $args" 2 $?
done
exit $fail
