#!/bin/sh
# Checks of `tamor-navi suntime` through the built command.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The worked examples of the day/night switch.
check beijing-summer "04:47 19:44" "$("$bin" suntime --date 2013-06-21 --lat 39.9 --lon 116.4)"
check beijing-winter "07:34 16:51" "$("$bin" suntime --date 2013-12-21 --lat 39.9 --lon 116.4)"
check shenzhen-equinox "06:30 18:32" "$("$bin" suntime --date=2013-03-20 --lat=22.5 --lon=114.0)"

# Midnight sun: both times the same; polar night: both at the local noon
# (12:00 solar time at 15.6 E is 10:58 UTC, 18:58 in UTC+8, less the
# equation of time of late December, about 2 minutes).
out=$("$bin" suntime --date 2013-06-21 --lat 78.2 --lon 15.6)
set -- $out
check midnight-sun-same "$1" "$2"
out=$("$bin" suntime --date 2013-12-21 --lat 78.2 --lon 15.6)
set -- $out
check polar-night-same "$1" "$2"
case "$1" in 18:5?) ;; *) echo "FAIL polar night not at noon: $out"; fail=1 ;; esac

# A southern place in its summer: a long day (05:42 and 20:03 in the
# local summer time, UTC+11).
check sydney "02:42 17:03" "$("$bin" suntime --date 2013-12-21 --lat -33.87 --lon 151.21)"

# name|arguments: usage errors, exit 2 with the command's message.
while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    "$bin" suntime $args >/dev/null 2>"$dir/err"
    check "$name status" 2 $?
    has "$name message" "$dir/err" "tamor-navi suntime:"
done <<'CASES'
no-date|--lat 39.9 --lon 116.4
no-lat|--date 2013-06-21 --lon 116.4
bad-date|--date 2013-02-29 --lat 39.9 --lon 116.4
short-date|--date 2013-6-21 --lat 39.9 --lon 116.4
month-13|--date 2013-13-01 --lat 39.9 --lon 116.4
lat-range|--date 2013-06-21 --lat 90.5 --lon 116.4
lon-range|--date 2013-06-21 --lat 39.9 --lon -180.01
lat-text|--date 2013-06-21 --lat north --lon 116.4
extra|--date 2013-06-21 --lat 39.9 --lon 116.4 now
CASES
# 29 February of a leap year is a day.
"$bin" suntime --date 2024-02-29 --lat 39.9 --lon 116.4 >/dev/null
check leap-day 0 $?

exit $fail
