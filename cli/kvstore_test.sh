#!/bin/sh
# `tamor-navi kvstore` with both engines, one process per command: a value
# put from a file comes back byte for byte in a later process, the keys
# list and count, missing keys exit 1, and the store's files are where the
# options say (checked with the sqlite3 program for the SQLite engine). A
# file store killed while open keeps its committed values.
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

# A file store stopped while it is open keeps what was committed before: a
# `get` whose reader stops reading stays in its write with the store open,
# and is ended there by SIGINT, SIGTERM or SIGKILL (with the signals' own
# actions: a script's background job would ignore SIGINT). While it is
# open a second run on the store is refused, neither sharing nor resetting
# its files.
mkfifo "$dir/held"
kkv() { "$bin" kvstore --engine file --dir "$dir/K" --name T "$@"; }
kkv put big @"$dir/big.bin" && kkv put small one && kkv put other two
check "held: the puts" 0 $?
# hold: starts the get and waits until a byte of its value came.
hold() {
    env --default-signal "$bin" kvstore --engine file --dir "$dir/K" --name T get big >"$dir/held" 2>"$dir/held.err" &
    held=$!
    exec 3<"$dir/held"
    head -c 1 <&3 >/dev/null
}
# kept NAME: the store holds what was put above.
kept() {
    check "$1: the keys" "big other small" "$(kkv keys | sort | tr '\n' ' ' | sed 's/ $//')"
    kkv get big >"$dir/out.bin"
    cmp -s "$dir/big.bin" "$dir/out.bin" || { echo "FAIL $1: the value came back changed"; fail=1; }
    check "$1: a small value" one "$(kkv get small)"
}
while read -r sig status; do
    hold
    kill -s "$sig" "$held"
    wait "$held"
    check "held [$sig]: ended by the signal" "$status" $?
    exec 3<&-
    kept "held [$sig]"
done <<EOF
INT 130
TERM 143
KILL 137
EOF
hold
kkv put late three 2>"$dir/err"
check "held: a second run refused" 1 $?
has "held: says why" "$dir/err" "$dir/K/T.dat: in use by another open store"
kill "$held"
wait "$held"
exec 3<&-
kept "held: after a second run"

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

# On a full disk: a file size limit of N blocks of 512 bytes, its signal
# ignored. full N ARGS... runs kvstore so, with standard error (through a
# pipe, which no limit stops) and "status S" in $dir/full.err.
full() {
    limit=$1
    shift
    {
        (
            trap '' XFSZ
            ulimit -f "$limit"
            exec timeout 60 "$bin" kvstore "$@"
        ) 2>&1 >/dev/null
        echo "status $?"
    } | cat >"$dir/full.err"
}

# On a disk that takes 1 KiB a value SQLite cannot keep is said and the put
# fails; the value stored before is still there.
"$bin" kvstore --engine sqlite --dir "$dir/F" --name T put a before
head -c 6000 /dev/zero | tr '\0' x >"$dir/big"
full 2 --engine sqlite --dir "$dir/F" --name T put big "@$dir/big"
has_line "full disk: status" "$dir/full.err" "status 1"
has "full disk: said" "$dir/full.err" "tamor-navi kvstore: put big: $dir/F/T.sdb: the value was not kept: "
check "full disk: the earlier value" before "$("$bin" kvstore --engine sqlite --dir "$dir/F" --name T get a)"
"$bin" kvstore --engine sqlite --dir "$dir/F" --name T get big >/dev/null 2>&1
check "full disk: no value taken" 1 $?
# A removal the store cannot take (a full disk, a read-only folder) is said
# with the store and the reason; the value is still there.
full 0 --engine sqlite --dir "$dir/F" --name T remove a
has_line "full disk remove: status" "$dir/full.err" "status 1"
has "full disk remove: said" "$dir/full.err" "tamor-navi kvstore: remove a: $dir/F/T.sdb: the value was not removed: "
has "full disk remove: reason" "$dir/full.err" "File too large"
if read_only_here "$dir/F"; then
    run_read_only "$dir/F" "$bin" kvstore --engine sqlite --dir "$dir/F" --name T remove a >/dev/null 2>"$dir/ro.err"
    check "read-only remove: status" 1 $?
    has "read-only remove: said" "$dir/ro.err" \
        "tamor-navi kvstore: remove a: $dir/F/T.sdb: the value was not removed: attempt to write a readonly database"
fi
check "remove refused: the value" before "$("$bin" kvstore --engine sqlite --dir "$dir/F" --name T get a)"

# The file engine on a full disk: a change the disk refuses is said with
# the file and the system's reason and exits 1; afterwards the value stored
# before still answers, the refused change is not there, and it can be made.
# The block file starts as blocks 0 and 1 (4 KiB): a value of 1,000 bytes
# takes block 2, one of 5,000 bytes blocks 2 to 4, written 3, 4, then 2
# (the block that names the value last), so 7 KiB ends the file in the
# middle of block 3. Freed first, a value of 4 MB leaves blocks 1 to 2,000
# free, which the value takes in place, and an index of over 8 KiB.
fkv() { "$bin" kvstore --engine file --dir "$dir/FF" --name T "$@"; }
head -c 1000 /dev/zero | tr '\0' w >"$dir/one"
head -c 5000 /dev/zero | tr '\0' y >"$dir/three"
head -c 4100000 /dev/zero | tr '\0' z >"$dir/freed"
# columns: case, limit in blocks of 512 bytes, command refused, what is said
# before ": File too large", the block file's bytes after it (- any)
while IFS='|' read -r case limit cmd said bytes; do
    rm -rf "$dir/FF"
    if [ "$case" = "index not written" ]; then fkv put freed @"$dir/freed"; fi
    fkv put old before
    if [ "$case" = "index not written" ]; then fkv remove freed; fi
    # shellcheck disable=SC2086
    full "$limit" --engine file --dir "$dir/FF" --name T $cmd
    has_line "file engine, $case: status" "$dir/full.err" "status 1"
    has "file engine, $case: said" "$dir/full.err" "tamor-navi kvstore: $said: File too large"
    [ "$bytes" = - ] || check "file engine, $case: block file bytes" "$bytes" "$(wc -c <"$dir/FF/T.dat")"
    check "file engine, $case: the earlier value" before "$(fkv get old)"
    check "file engine, $case: the keys" old "$(fkv keys)"
    # shellcheck disable=SC2086
    fkv $cmd 2>"$dir/err"
    check "file engine, $case: then it is done" 0 $?
    case $cmd in
        put*)
            fkv get new >"$dir/got"
            cmp -s "${cmd#put new @}" "$dir/got" || { echo "FAIL file engine, $case: the value put later"; fail=1; }
            ;;
        *) check "file engine, $case: then it is gone" "" "$(fkv keys)" ;;
    esac
done <<EOF
no byte written|2|put new @$dir/one|put new: $dir/FF/T.dat: the value cannot be written|4096
half a block written|14|put new @$dir/three|put new: $dir/FF/T.dat: the value cannot be written|7168
index not written|16|put new @$dir/one|put: cannot write $dir/FF/T.idx|-
nothing writable|0|put new @$dir/one|$dir/FF: the store cannot be opened: $dir/FF/T.idx: the index cannot be marked open|-
remove refused|2|remove old|remove old: $dir/FF/T.dat: the value cannot be removed|-
EOF
exit $fail
