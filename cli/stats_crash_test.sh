#!/bin/sh
# stats crash: ends by SIGSEGV and leaves one report, with the head tag, in
# a private crash file of the data folder; refuses bad input.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$bin" stats crash --data "$dir/data" >"$dir/out" 2>"$dir/err"
check "ends by SIGSEGV" 139 $?
f="$dir/data/TamorMobStatCrash.log"
[ -f "$f" ] || { echo "FAIL no crash file"; cat "$dir/err"; exit 1; }
check "crash file mode" 600 "$(stat -c %a "$f")"
check "one report" 1 "$(tr -cd '\000' <"$f" | wc -c)"
check "time line" 1 "$(head -n 1 "$f" | grep -cE '^[0-9]{13}$')"
check "tag line" "tag：TamorNavi_V2.0" "$(sed -n 2p "$f")"
check "greeting" "Hi " "$(sed -n 3p "$f")"
grep -q "^) $" "$f" || { echo "FAIL no closing line"; fail=1; }
check "nothing on stdout" "" "$(cat "$dir/out")"

"$bin" stats crash >"$dir/out" 2>"$dir/err"
check "without --data" 2 $?
grep -q "data is required" "$dir/err" || { echo "FAIL message without --data"; cat "$dir/err"; fail=1; }
: >"$dir/file"
"$bin" stats crash --data "$dir/file" >"$dir/out" 2>"$dir/err"
check "data folder is a file" 1 $?
grep -q "cannot be made" "$dir/err" || { echo "FAIL message for a file as folder"; cat "$dir/err"; fail=1; }
exit $fail
