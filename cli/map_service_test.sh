#!/bin/sh
# `tamor-navi map-service` and `mapdata view --online`: a data set without
# packages fetches the view's units from the stand-in service and prints the
# same units, entities and labels as the offline view over the packages;
# with the service gone the units come from DIR/tmp/DTTempdat.sdb. Bad
# arguments of both are refused.
set -u
bin="$1"
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
. "$(dirname "$0")/map_service_lib.sh"
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}
view="--level 17 --at 115.03,39.01 --labels"
# The view without the lines that name where a unit came from.
same() { grep -v '^online: \|^flaxsave: ' "$1" | sed 's/, package [a-z0-9]*\.dat$//; s/, the online store$//'; }

"$bin" mapdata gen --size tiny --seed 7 "$dir/p" >/dev/null || { echo "FAIL mapdata gen"; exit 1; }
"$bin" mapdata gen --size tiny --seed 7 --no-packages "$dir/d" >/dev/null || { echo "FAIL mapdata gen --no-packages"; exit 1; }
"$bin" mapdata view --data "$dir/p" $view >"$dir/offline" || { echo "FAIL offline view"; exit 1; }

start_map_service --size tiny --seed 7

"$bin" mapdata view --data "$dir/d" --online "http://127.0.0.1:$port" $view >"$dir/online" 2>"$dir/err"
check online-status 0 $?
grep -q '^online: [1-9][0-9]* requests sent, 6 units stored in .*/tmp/DTTempdat.sdb$' "$dir/online" ||
    { echo "FAIL online line"; cat "$dir/online"; fail=1; }
check online-not-loaded 0 "$(grep -c ': not loaded$' "$dir/online")"
same "$dir/offline" >"$dir/a"
same "$dir/online" >"$dir/b"
diff "$dir/a" "$dir/b" >/dev/null || { echo "FAIL online view differs"; diff "$dir/a" "$dir/b"; fail=1; }
grep -q '^GET vUnit: 6 units, 20[06]$' "$dir/service.out" || { echo "FAIL request line"; cat "$dir/service.out"; fail=1; }

kill "$pid"
wait "$pid"
check service-exit 0 $?
pid=
grep -q '^answered [1-9][0-9]* requests$' "$dir/service.out" || { echo "FAIL no summary"; fail=1; }
"$bin" mapdata view --data "$dir/d" --online "http://127.0.0.1:$port" $view >"$dir/again" 2>"$dir/err"
check again-status 0 $?
grep -q '^online: 0 requests sent, 6 units stored' "$dir/again" || { echo "FAIL again"; cat "$dir/again"; fail=1; }
same "$dir/again" >"$dir/c"
diff "$dir/a" "$dir/c" >/dev/null || { echo "FAIL stored view differs"; diff "$dir/a" "$dir/c"; fail=1; }

# Refusals: exit 2 and the reason.
for args in "--online ftp://x $view" "--online http:// $view" "--online http://a:99999 $view"; do
    "$bin" mapdata view --data "$dir/d" $args >/dev/null 2>"$dir/err"
    check "refused $args" 2 $?
    grep -q -- '--online' "$dir/err" || { echo "FAIL no reason for $args"; fail=1; }
done
for args in "--size huge" "--port 70000" "--version -1" "--seed x"; do
    "$bin" map-service $args >/dev/null 2>"$dir/err"
    check "service refused $args" 2 $?
done
exit $fail
