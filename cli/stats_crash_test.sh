#!/bin/sh
# stats crash: ends by SIGSEGV and leaves one report, with the head tag, in
# a private crash file of the data folder; refuses bad input.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" stats crash --data "$dir/data" >"$dir/out" 2>"$dir/err"
check "ends by SIGSEGV" 139 $?
f="$dir/data/TamorMobStatCrash.log"
[ -f "$f" ] || { echo "FAIL no crash file"; cat "$dir/err"; exit 1; }
check "crash file mode" 600 "$(stat -c %a "$f")"
check "one report" 1 "$(tr -cd '\000' <"$f" | wc -c)"
check "time line" 1 "$(head -n 1 "$f" | grep -cE '^[0-9]{13}$')"
check "tag line" "tag：TamorNavi_V2.0" "$(sed -n 2p "$f")"
check "greeting" "Hi " "$(sed -n 3p "$f")"
has_line "closing line" "$f" ") "
check "nothing on stdout" "" "$(cat "$dir/out")"

"$bin" stats crash >"$dir/out" 2>"$dir/err"
check "without --data" 2 $?
has "message without --data" "$dir/err" "data is required"
: >"$dir/file"
"$bin" stats crash --data "$dir/file" >"$dir/out" 2>"$dir/err"
check "data folder is a file" 1 $?
has "message for a file as folder" "$dir/err" "cannot be made"
exit $fail
