#!/bin/sh
# Checks of `tamor-navi streetview` through the built command.
set -u
bin="$1"
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

# A window across yaw 0: the column-3 tiles, then the column-0 tiles.
out=$("$bin" streetview ids --rect -30,100,30,40 --level 3 --name p1 | paste -sd'|')
check across-zero "3 0 3 p1_3_0_3|3 1 3 p1_3_1_3|0 0 3 p1_3_0_0|0 1 3 p1_3_1_0" "$out"
# Heading 350 brings the window 20..40 round to 10..30; level 5 is level 3.
out=$("$bin" streetview ids --rect 20,100,40,40 --level 5 --heading 350 | paste -sd'|')
check heading "0 0 3 _3_0_0|0 1 3 _3_1_0" "$out"
# Two levels coarser than 3: the whole picture of level 1.
out=$("$bin" streetview ids --rect 10,100,80,40 --level 3 --mode 2)
check coarser "0 0 1 _1_0_0" "$out"

"$bin" streetview ids --rect 10,100,80,40 --level 1 --mode 2 >/dev/null 2>"${TMPDIR:-/tmp}/sv_err.$$"
check none 1 $?
grep -q "no tile covers" "${TMPDIR:-/tmp}/sv_err.$$" || { echo "FAIL none message"; fail=1; }
rm -f "${TMPDIR:-/tmp}/sv_err.$$"
"$bin" streetview ids --rect 10,100,80 --level 3 >/dev/null 2>&1
check three-numbers 2 $?
"$bin" streetview ids --rect 10,100,80,40 >/dev/null 2>&1
check no-level 2 $?
"$bin" streetview ids --rect 10,100,80,40 --level 3 --mode 1 >/dev/null 2>&1
check mode-1 2 $?
"$bin" streetview ids --rect 10,100,80,40 --level 3 --heading nan >/dev/null 2>&1
check heading-nan 2 $?
"$bin" streetview ids --rect 10,100,80,40 --level 3 --name "$(printf '%064d' 0)" >/dev/null 2>&1
check long-name 2 $?

exit $fail
