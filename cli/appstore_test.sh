#!/bin/sh
# `tamor-navi appstore`: values set with their kinds land in XML property
# lists under DIR/QNaviCaches that read back with the same kinds (checked
# with python's plistlib, a reader of its own), survive the next run, and
# clears and bad input behave.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
as() { "$bin" appstore --library "$dir/Lib" "$@"; }

as --set common:n=i:12 --set common:r=r:0.5 --set common:flag=b:true --set "common:t=叮 a=b" \
    --set navi-global:naviDayNightMode=1 --set map:m=i:-3 dump >"$dir/out" 2>"$dir/err"
check "dump status" 0 $?
[ -s "$dir/err" ] && { echo "FAIL dump wrote to standard error"; cat "$dir/err"; fail=1; }
common="$dir/Lib/QNaviCaches/CommonDB/QCommonStorage.plist"
for f in "$common" "$dir/Lib/QNaviCaches/MapDB/QMapStorage.plist" \
    "$dir/Lib/QNaviCaches/OfflineDB/QNaviOfflineStorage.plist" \
    "$dir/Lib/QNaviCaches/LiteStorage/global_LiteStorage.plist" \
    "$dir/Lib/QNaviCaches/LiteStorage/defaultUser_LiteStorage.plist"; do
    [ -f "$f" ] || { echo "FAIL missing $f"; fail=1; }
done
has "integer in the file" "$common" "<integer>12</integer>"

kinds=$(python3 -c '
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
print(" ".join("%s=%s:%r" % (k, type(d[k]).__name__, d[k]) for k in sorted(d)))' "$common")
check "kinds read back" "CommonDBVersionString=str:'1' flag=bool:True n=int:12 r=float:0.5 t=str:'叮 a=b'" "$kinds"
python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
assert d["common"]["n"] == 12 and d["common"]["flag"] is True and d["common"]["r"] == 0.5, d
assert d["common"]["CommonDBVersionString"] == "1" and d["map"] == {"MapDBVersionString": "1", "m": -3}, d
assert d["navi-global"] == {"naviDayNightMode": "1"} and d["navi-user"] == {} and d["user"] == "defaultUser", d
' "$dir/out" || { echo "FAIL json"; cat "$dir/out"; fail=1; }

# The next run reads what the first saved; a clear empties a store before
# the sets of the same run.
as --clear common --set common:k=v --set navi-user:u=i:1 --user abc dump >"$dir/out2"
check "second status" 0 $?
python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
assert d["common"] == {"k": "v"}, d
assert d["map"]["m"] == -3 and d["navi-global"] == {"naviDayNightMode": "1"}, d
assert d["navi-user"] == {"u": 1} and d["user"] == "abc", d
' "$dir/out2" || { echo "FAIL second json"; cat "$dir/out2"; fail=1; }
[ -f "$dir/Lib/QNaviCaches/LiteStorage/abc_LiteStorage.plist" ] || { echo "FAIL no user file"; fail=1; }

# Bad input: usage errors that say what is wrong, nothing written.
bad() {  # what, expected text, args...
    what=$1 text=$2
    shift 2
    "$bin" appstore --library "$dir/Bad" "$@" >"$dir/o" 2>"$dir/e"
    check "$what status" 2 $?
    has "$what message" "$dir/e" "$text"
}
bad "unknown store" "unknown store nope" --set nope:a=b dump
bad "no key" "names no key" --set common:=b dump
bad "bad integer" "i: takes a whole number" --set common:a=i:12x dump
bad "bad bool" "b: takes true or false" --set common:a=b:yes dump
bad "bad clear" "unknown store x" --clear x dump
bad "escaping user" "no plain name" --user ../x dump
bad "no command" "no command given"
"$bin" appstore dump >"$dir/o" 2>"$dir/e"
check "no library status" 2 $?
has "no library message" "$dir/e" "--library is required"
[ -e "$dir/Bad" ] && { echo "FAIL bad input made the library"; fail=1; }

# A store that is a FIFO is refused at once, never waited on (`timeout`
# only stops a hang): said with its path, kept aside as a damaged store is
# (still a FIFO), and the store starts afresh.
mkdir -p "$dir/fifo/QNaviCaches/CommonDB"
store="$dir/fifo/QNaviCaches/CommonDB/QCommonStorage.plist"
mkfifo "$store"
timeout 60 "$bin" appstore --library "$dir/fifo" --set common:k=v dump >"$dir/o" 2>"$dir/e"
check "fifo store status" 0 $?
has "fifo store message" "$dir/e" "$store: a FIFO, not a regular file"
[ -p "$store.damaged" ] || { echo "FAIL the FIFO store was not kept aside"; fail=1; }
[ -f "$store" ] && [ ! -p "$store" ] || { echo "FAIL no fresh store in the FIFO's place"; fail=1; }
check "fifo store fresh" v "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["common"]["k"])' "$dir/o")"

# A library that can't be made: exit 1 with the reason.
touch "$dir/file"
"$bin" appstore --library "$dir/file" dump >"$dir/o" 2>"$dir/e"
check "unmakeable status" 1 $?
has "unmakeable message" "$dir/e" "cannot be made"
exit $fail
