#!/bin/sh
# `tamor-navi kvstore` with both engines, one process per command: a value
# put from a file comes back byte for byte in a later process, the keys
# list and count, missing keys exit 1, and the store's files are where the
# options say (checked with the sqlite3 program for the SQLite engine).
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# A value of many blocks with every byte value in it.
head -c 300000 /dev/urandom >"$dir/big.bin"
printf '\000\001\377' >>"$dir/big.bin"

for engine in file sqlite; do
    kv() { "$bin" kvstore --engine $engine --dir "$dir/KV" --name T "$@"; }
    kv put a @"$dir/big.bin" >"$dir/out" 2>"$dir/err"
    check "$engine put status" 0 $?
    [ -s "$dir/out" ] && { echo "FAIL $engine put wrote to standard output"; fail=1; }
    kv get a >"$dir/out.bin" 2>"$dir/err"
    check "$engine get status" 0 $?
    cmp -s "$dir/big.bin" "$dir/out.bin" || { echo "FAIL $engine: the value came back changed"; fail=1; }

    kv put "it's" "a quote" && kv put b two && kv put -- c -3
    check "$engine more puts" 0 $?
    # Oldest by insertion (SQLite) or by last use (file): the same here.
    check "$engine count" 4 "$(kv count)"
    check "$engine oldest" "a
it's" "$(kv oldest 2)"
    check "$engine newest" "c
b" "$(kv newest 2 0)"
    check "$engine newest offset" "it's" "$(kv newest 1 2)"
    check "$engine get quote" "a quote" "$(kv get "it's")"
    check "$engine get dash" "-3" "$(kv get c)"
    long=0123456789012345678901234567890123456789
    kv put $long x
    check "$engine long key" "x" "$(kv get $long)"
    # The long key is listed as the MD5 of its UTF-16LE units.
    digest=$(printf '%s' $long | iconv -f UTF-8 -t UTF-16LE | md5sum | cut -c1-32)
    kv keys >"$dir/keys"
    has_line "$engine long key listed as its digest" "$dir/keys" "$digest"

    kv get nope >"$dir/out" 2>"$dir/err"
    check "$engine missing get status" 1 $?
    [ -s "$dir/out" ] && { echo "FAIL $engine missing get wrote to standard output"; fail=1; }
    has "$engine missing get message" "$dir/err" "no value under nope"
    kv remove b
    check "$engine remove status" 0 $?
    kv remove b 2>/dev/null
    check "$engine remove again status" 1 $?
    check "$engine count after remove" 4 "$(kv count)"
    size=$(kv size)
    [ "$size" -gt 300000 ] || { echo "FAIL $engine size $size"; fail=1; }
    kv clear
    check "$engine clear status" 0 $?
    check "$engine count after clear" 0 "$(kv count)"
    check "$engine keys after clear" "" "$(kv keys)"
    kv destroy
    check "$engine destroy status" 0 $?
done

# Where the files are.
"$bin" kvstore --engine sqlite --dir "$dir/KV" --name T put k v
check "sqlite table" "T" "$(sqlite3 "$dir/KV/T.sdb" "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'T'")"
check "sqlite row" "1" "$(sqlite3 "$dir/KV/T.sdb" "SELECT count(*) FROM T WHERE key = 'k'")"
"$bin" kvstore --engine file --dir "$dir/F" --name T --files 4 --limit 8192 put k @"$dir/big.bin" 2>"$dir/err"
check "file value over the limit status" 1 $?
has "file value over the limit message" "$dir/err" "size limit"
[ -f "$dir/F/T.idx" ] && [ -f "$dir/F/T.dat" ] || { echo "FAIL file engine files"; fail=1; }

# Refusals: usage errors (2) that say what is wrong, nothing made.
while IFS='|' read -r why args; do
    # shellcheck disable=SC2086
    "$bin" kvstore $args >"$dir/out" 2>"$dir/err"
    check "refused $why" 2 $?
done <<EOF
no engine|--dir $dir/R --name T count
other engine|--engine lmdb --dir $dir/R --name T count
no dir|--engine file --name T count
no name|--engine file --dir $dir/R count
name with a slash|--engine file --dir $dir/R --name a/b count
name with a quote|--engine sqlite --dir $dir/R --name T' count
no command|--engine file --dir $dir/R --name T
unknown command|--engine file --dir $dir/R --name T frob
put without value|--engine file --dir $dir/R --name T put k
get with two keys|--engine file --dir $dir/R --name T get a b
memory too large|--engine file --dir $dir/R --name T --memory 20481 count
files negative|--engine file --dir $dir/R --name T --files -1 count
limit too small|--engine file --dir $dir/R --name T --limit -2 count
oldest not a number|--engine file --dir $dir/R --name T oldest x
EOF
[ -e "$dir/R" ] && { echo "FAIL a refused command made the store"; fail=1; }
"$bin" kvstore --engine file --dir "$dir/R" --name T put k @"$dir/none.bin" 2>"$dir/err"
check "unreadable value file status" 1 $?
"$bin" kvstore --engine file --dir /proc/no/such --name T count 2>"$dir/err"
check "folder that cannot be made status" 1 $?
has "folder message" "$dir/err" "cannot be"

# A store whose folder or index cannot be read is a failure said as one,
# not an empty store: as another user than root (whom permissions do not
# stop), the folder made unreadable and then the index alone. The value is
# still there once they can be read again.
as_user() {
    if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}
chmod 755 "$dir"
mkdir "$dir/U" && chmod 777 "$dir/U"
ukv() { as_user "$bin" kvstore --engine file --dir "$dir/U/KV" --name T "$@"; }
ukv put a kept >/dev/null 2>&1
check "unreadable: put status" 0 $?
for what in folder index; do
    if [ $what = folder ]; then chmod 000 "$dir/U/KV"; else chmod 000 "$dir/U/KV/T.idx"; fi
    for cmd in keys "get a" count; do
        # shellcheck disable=SC2086
        ukv $cmd >"$dir/out" 2>"$dir/err"
        check "unreadable $what: $cmd status" 1 $?
        has "unreadable $what: $cmd says why" "$dir/err" "T.idx: Permission denied"
        lacks "unreadable $what: $cmd says no value" "$dir/err" "no value"
        [ -s "$dir/out" ] && { echo "FAIL unreadable $what: $cmd printed a result"; fail=1; }
    done
    chmod 755 "$dir/U/KV"
    chmod 644 "$dir/U/KV/T.idx"
    check "unreadable $what: the value kept" kept "$(ukv get a)"
done
# What stands in place of a store file is refused and left as it is: a
# FIFO, a device or a link loop named as the file engine's block file is
# never deleted to start the store afresh, nor waited on.
for kind in fifo device loop; do
    mkdir -p "$dir/S-$kind"
    reason=$(special_target $kind "$dir/S-$kind/T.dat") || continue
    timeout 60 "$bin" kvstore --engine file --dir "$dir/S-$kind" --name T put a b >/dev/null 2>"$dir/err"
    check "special $kind: status" 1 $?
    has_match "special $kind: path and reason" "$dir/err" "$dir/S-$kind/T.dat: .*$reason"
    still_special $kind "$dir/S-$kind/T.dat" || { echo "FAIL special $kind: it was replaced"; fail=1; }
done

# On a disk that takes 1 KiB (a file size limit, its signal ignored;
# standard error through a pipe, which no limit stops) a value SQLite cannot
# keep is said and the put fails; the value stored before is still there.
"$bin" kvstore --engine sqlite --dir "$dir/F" --name T put a before
head -c 6000 /dev/zero | tr '\0' x >"$dir/big"
{
    (
        trap '' XFSZ
        ulimit -f 2
        exec timeout 60 "$bin" kvstore --engine sqlite --dir "$dir/F" --name T put big "@$dir/big"
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line "full disk: status" "$dir/full.err" "status 1"
has "full disk: said" "$dir/full.err" "tamor-navi kvstore: put big: $dir/F/T.sdb: the value was not kept: "
check "full disk: the earlier value" before "$("$bin" kvstore --engine sqlite --dir "$dir/F" --name T get a)"
"$bin" kvstore --engine sqlite --dir "$dir/F" --name T get big >/dev/null 2>&1
check "full disk: no value taken" 1 $?
exit $fail
