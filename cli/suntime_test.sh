#!/bin/sh
# Checks of `tamor-navi suntime` through the built command.
set -u
bin="$1"
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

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

refuse() {  # name args...
    name=$1
    shift
    "$bin" suntime "$@" >/dev/null 2>"${TMPDIR:-/tmp}/suntime_err.$$"
    rc=$?
    check "$name status" 2 $rc
    grep -q "tamor-navi suntime:" "${TMPDIR:-/tmp}/suntime_err.$$" || { echo "FAIL $name: no message"; fail=1; }
    rm -f "${TMPDIR:-/tmp}/suntime_err.$$"
}
refuse no-date --lat 39.9 --lon 116.4
refuse no-lat --date 2013-06-21 --lon 116.4
refuse bad-date --date 2013-02-29 --lat 39.9 --lon 116.4
refuse short-date --date 2013-6-21 --lat 39.9 --lon 116.4
refuse month-13 --date 2013-13-01 --lat 39.9 --lon 116.4
refuse lat-range --date 2013-06-21 --lat 90.5 --lon 116.4
refuse lon-range --date 2013-06-21 --lat 39.9 --lon -180.01
refuse lat-text --date 2013-06-21 --lat north --lon 116.4
refuse extra --date 2013-06-21 --lat 39.9 --lon 116.4 now
# 29 February of a leap year is a day.
"$bin" suntime --date 2024-02-29 --lat 39.9 --lon 116.4 >/dev/null
check leap-day 0 $?

exit $fail
