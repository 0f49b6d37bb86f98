#!/bin/sh
# `tamor-navi sysconfig`, one process per command: the defaults, every type
# written and read back (a set replaces the record), missing keys exit 1,
# and legacy configuration files (JSON and the 316-byte record) are taken
# in once and deleted; the session credential never reaches the store;
# legacy files that are neither form store nothing and stay, with the
# reason. Bad arguments are usage errors.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
sc() { "$bin" sysconfig --dir "$dir/$store" "$@"; }
rows() { sqlite3 "$dir/$store/sysconfig.sdb" "SELECT count(*) FROM sysconfig WHERE key = '$1'"; }
# A 32-bit little-endian integer.
le32() {
    for shift in 0 8 16 24; do
        # shellcheck disable=SC2059
        printf "\\$(printf %03o $((($1 >> shift) & 255)))"
    done
}

store=a
mkdir -p "$dir/a"
sc defaults
check "defaults status" 0 $?
check "cityname" "北京" "$(sc get cityname string)"
check "netiapid" "-1" "$(sc get netiapid int)"
check "bund" "4800" "$(sc get bund int)"
month=$(sc get month uint)
[ "$month" -ge 1 ] && [ "$month" -le 12 ] || { echo "FAIL month $month"; fail=1; }

# type, value written, value read back
while read -r type value back; do
    sc set -- "k_$type" "$type" "$value"
    check "set $type status" 0 $?
    check "get $type" "$back" "$(sc get "k_$type" "$type")"
done <<'EOF2'
int -2147483648 -2147483648
uint 4294967295 4294967295
short -32768 -32768
float 12.25 12.25
int64 -9223372036854775808 -9223372036854775808
string 上海 上海
binary 00ff10 00ff10
EOF2
sc set bund int 9600 && sc set bund int 19200
check "set replaces" "19200" "$(sc get bund int)"
check "one record" 1 "$(rows bund)"
# Another type is read from the first bytes; a shorter value is no value.
check "int as short" "19200" "$(sc get bund short)"
sc get k_short int >"$dir/out" 2>"$dir/err"
check "short as int status" 1 $?
sc get nosuchkey int >"$dir/out" 2>"$dir/err"
check "missing key status" 1 $?
[ -s "$dir/out" ] && { echo "FAIL a missing key printed a value"; fail=1; }
has "missing key message" "$dir/err" "nosuchkey: no int value"

# A JSON legacy file: taken in, deleted; the credential stays out.
store=j
mkdir -p "$dir/j"
printf '{"level": 12000, "floataccuracy": 1000, "automatic3d": 1, "accountname": "me", "accountwzuss": "s3cr3t-token"}' \
    >"$dir/old.json"
sc --legacy "$dir/old.json" get level float >"$dir/out"
check "json status" 0 $?
check "json level" 12 "$(cat "$dir/out")"
[ -e "$dir/old.json" ] && { echo "FAIL the legacy file is still there"; fail=1; }
check "json hand3d" 0 "$(sc get hand3d int)"
check "json accountname" me "$(sc get accountname string)"
sc get accountwzuss string >/dev/null 2>&1
check "json credential" 1 $?
lacks "the credential kept out of the store" "$dir/j/sysconfig.sdb" s3cr3t-token

# The binary record: level 15 in the record stays an int.
store=b
mkdir -p "$dir/b"
{
    head -c 8 /dev/zero
    le32 1010
    head -c 52 /dev/zero
    le32 3 && le32 1 && le32 4800 && le32 12958000 && le32 4825000 && le32 15
    head -c 228 /dev/zero
} >"$dir/old.cfg"
check "record size" 316 "$(wc -c <"$dir/old.cfg")"
head -c 315 "$dir/old.cfg" >"$dir/short.cfg"
cp "$dir/old.cfg" "$dir/old-copy.cfg"
sc --legacy "$dir/old.cfg" get level int >"$dir/out"
check "binary status" 0 $?
check "binary level" 15 "$(cat "$dir/out")"
check "binary locationType" 3 "$(sc get locationType int)"
check "binary firststart" 0 "$(sc get firststart int)"
[ -e "$dir/old.cfg" ] && { echo "FAIL the record is still there"; fail=1; }

# Files that are neither form, or whose level is no level of the map (a
# number too large for a float, a text, a record's random word), stay where
# they are, nothing stored, and the reason is said (exit 1). file, what the
# reason says
store=x
mkdir -p "$dir/x"
printf 'not json at all' >"$dir/garbage.cfg"
printf '{"level": 12000,}' >"$dir/comma.json"
printf '{"level": 120' >"$dir/cut.json"
printf '{"level": 12000}' | iconv -f UTF-8 -t UTF-16 >"$dir/utf16.json"
printf '[{"level": 12000}]' >"$dir/array.json"
{ printf '{"level": 12000'; head -c 1048576 /dev/zero | tr '\0' ' '; printf '}'; } >"$dir/huge.json"
{ head -c 8 /dev/zero; le32 1011; head -c 304 /dev/zero; } >"$dir/other.cfg"
{ cat "$dir/old-copy.cfg"; printf '\0'; } >"$dir/long.cfg"
: >"$dir/empty.cfg"
printf '{"level":1e400}' >"$dir/inf.json"
printf '{"level":"12000"}' >"$dir/text.json"
{
    head -c 8 /dev/zero
    le32 1010
    head -c 72 /dev/zero
    le32 1075838976
    head -c 228 /dev/zero
} >"$dir/wild.cfg"
while IFS='|' read -r f why; do
    sc --legacy "$dir/$f" defaults >"$dir/out" 2>"$dir/err"
    check "$f status" 1 $?
    [ -e "$dir/$f" ] || { echo "FAIL $f was deleted unread"; fail=1; }
    has "$f said" "$dir/err" "tamor-navi sysconfig: --legacy $dir/$f: its settings were not read, the file stays: $dir/$f: $why"
done <<EOF2
short.cfg|neither a 316-byte record nor a JSON object: not JSON from byte 0
long.cfg|neither a 316-byte record nor a JSON object: not JSON from byte 0
garbage.cfg|neither a 316-byte record nor a JSON object: not JSON from byte 0
comma.json|neither a 316-byte record nor a JSON object: not JSON from byte
cut.json|neither a 316-byte record nor a JSON object: not JSON from byte
utf16.json|neither a 316-byte record nor a JSON object: not JSON from byte 0
array.json|neither a 316-byte record nor a JSON object: JSON of another kind than an object
huge.json|at 1048592 bytes it is larger than a settings text can be
other.cfg|a record of format number 1011 (this build reads 1010), and no JSON object
empty.cfg|it is empty
inf.json|its level inf is outside the map's levels 3 to 22
text.json|its level is no number
wild.cfg|its level 1075838976 is outside the map's levels 3 to 22
EOF2
check "nothing stored" 0 "$(sqlite3 "$dir/x/sysconfig.sdb" 'SELECT count(*) FROM sysconfig' 2>/dev/null || echo 0)"

# The legacy file in a read-only folder: its values are kept, and the file
# that cannot be removed is said as such (exit 1, for the next start would
# take it in again).
store=r
mkdir -p "$dir/r" "$dir/ro"
printf '{"level": 12000, "floataccuracy": 1000}' >"$dir/ro/old.json"
if read_only_here "$dir/ro"; then
    run_read_only "$dir/ro" "$bin" sysconfig --dir "$dir/r" --legacy "$dir/ro/old.json" defaults >"$dir/out" 2>"$dir/err"
    check "read-only legacy folder: status" 1 $?
    has "read-only legacy folder: said" "$dir/err" "tamor-navi sysconfig: --legacy $dir/ro/old.json: its settings were kept, but the file could not be removed: $dir/ro/old.json: Read-only file system"
    check "read-only legacy folder: the level kept" 12 "$(sc get level float)"
fi

# A legacy file that is there but cannot be read is said, before any work,
# and left as it is: a FIFO (never waited on; `timeout` only stops a hang),
# a folder. One that is not there is nothing to take in.
store=y
mkfifo "$dir/legacy.fifo"
mkdir "$dir/legacy.dir"
for f in legacy.fifo legacy.dir; do
    timeout 60 "$bin" sysconfig --dir "$dir/y" --legacy "$dir/$f" defaults >"$dir/out" 2>"$dir/err"
    check "$f status" 1 $?
    has "$f message" "$dir/err" "tamor-navi sysconfig: --legacy $dir/$f: a "
    [ -e "$dir/$f" ] || { echo "FAIL $f was removed"; fail=1; }
done
[ -e "$dir/y/sysconfig.sdb" ] && { echo "FAIL a refused legacy file opened the store"; fail=1; }
sc --legacy "$dir/no-such.cfg" defaults >"$dir/out" 2>"$dir/err"
check "no legacy file status" 0 $?
# A name longer than a file name can be is said, not taken for a file that
# is not there.
long="$dir/$(head -c 300 /dev/zero | tr '\0' n).cfg"
sc --legacy "$long" defaults >"$dir/out" 2>"$dir/err"
check "300-byte legacy name status" 1 $?
has "300-byte legacy name said" "$dir/err" "tamor-navi sysconfig: --legacy $long: File name too long"

# On a full disk (a file size limit of 0, its signal ignored; standard
# error through a pipe, which no limit stops) the legacy file's values are
# not kept: said, and the file stays for the next start, which takes it in.
store=f
mkdir -p "$dir/f"
sc set level float 3
printf '{"level": 12000, "floataccuracy": 1000}' >"$dir/full.json"
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec timeout 60 "$bin" sysconfig --dir "$dir/f" --legacy "$dir/full.json" defaults
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line "full disk: status" "$dir/full.err" "status 1"
has "full disk: said" "$dir/full.err" \
    "tamor-navi sysconfig: --legacy $dir/full.json: its settings were not kept, the file stays: $dir/f/sysconfig.sdb: "
[ -e "$dir/full.json" ] || { echo "FAIL full disk: the legacy file was deleted"; fail=1; }
check "full disk: the earlier level" 3 "$(sc get level float)"
check "room: the legacy level" 12 "$(sc --legacy "$dir/full.json" get level float)"
[ -e "$dir/full.json" ] && { echo "FAIL room: the legacy file is still there"; fail=1; }

# A value that a full disk cannot take is said with the store and the reason.
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec timeout 60 "$bin" sysconfig --dir "$dir/f" set name string "$(head -c 5000 /dev/zero | tr '\0' x)"
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line "full disk set: status" "$dir/full.err" "status 1"
has "full disk set: said" "$dir/full.err" "tamor-navi sysconfig: name was not written: $dir/f/sysconfig.sdb: "

# A store folder that cannot be one is said with what stands there.
mkfifo "$dir/store.fifo"
timeout 60 "$bin" sysconfig --dir "$dir/store.fifo" defaults >"$dir/out" 2>"$dir/err"
check "FIFO store status" 1 $?
has "FIFO store said" "$dir/err" "did not open: $dir/store.fifo: the folder cannot be made: a FIFO, not a folder"

# Usage errors.
store=a
for args in "get bund" "get bund long" "set bund int 1.5" "set bund short 40000" "set k binary abc" \
    "set k float nan" "frob" "defaults x"; do
    # shellcheck disable=SC2086
    sc $args >"$dir/out" 2>"$dir/err"
    check "usage [$args]" 2 $?
done
"$bin" sysconfig get bund int >/dev/null 2>&1
check "no --dir" 2 $?
"$bin" sysconfig --dir "$dir/a" --name ../up defaults >/dev/null 2>&1
check "name with a path" 2 $?
exit $fail
