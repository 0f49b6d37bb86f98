#!/bin/sh
# `tamor-navi favorites` on a fresh Documents folder: items go in through the
# flat API, list walks them in the order of their initials (Latin-only names
# first), an apostrophe is just a character, and refused operations exit 1.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/home"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
fav() { "$bin" favorites --docs "$dir/docs" "$@" 2>>"$dir/err"; }

check add1 "0 success" "$(fav add 1 1 11640000 3990000 中关村 --alias zgc)"
check add2 "0 success" "$(fav add 2 1 11650000 3990000 Zoo)"
check add3 "0 success" "$(fav add 3 1 11660000 3990000 安贞 --tel 010-1)"
check add4 "0 success" "$(fav add 4 1 11670000 3990000 "O'Brien's")"
check add5 "0 success" "$(fav add 5 2 11680000 3990000 北京站)"
out=$(fav add 4 1 1 1 other); rc=$?
check dup-id "1 failure" "$out"
check dup-id-status 1 $rc

# list 1 in pinyin order: Latin-only names first (table order), then A, Z.
fav list 1 --json >"$dir/list.json"
check list-status 0 $?
python3 - "$dir/list.json" <<'PY' || fail=1
import json, sys
items = json.load(open(sys.argv[1], encoding="utf-8"))
assert [i["name"] for i in items] == ["Zoo", "O'Brien's", "安贞", "中关村"], items
assert items[2]["tel"] == "010-1" and items[3]["alias"] == "zgc" and items[0]["alias"] == "", items
assert set(items[0]) == {"id", "type", "lon", "lat", "name", "alias", "desc", "addr", "tel"}
PY
check list-text "2	1	11650000	3990000	Zoo" "$(fav list 1 | sed -n 2p | cut -f1-5)"

check exists "1 success 4" "$(fav exists "O'Brien's" 11670000 3990000)"
out=$(fav exists "O'Brien's" 11670000 1); rc=$?
check not-exists "2 failure -1" "$out"
check not-exists-status 1 $rc
check count-all "$(printf '0 success\n5')" "$(fav count)"
check count-2 "$(printf '0 success\n1')" "$(fav count 2)"

# The name and position cannot change; the texts can.
check update-moved "1 failure" "$(fav update 3 1 1 3990000 安贞)"
check update "0 success" "$(fav update 3 2 11660000 3990000 安贞 --addr 长安街)"
check find "长安街" "$(fav find 安贞 --json | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["addr"])')"
check get "5	2	11680000	3990000	北京站" "$(fav get 5 | sed -n 2p | cut -f1-5)"
check delete "0 success" "$(fav delete 5)"
out=$(fav delete 5); rc=$?
check delete-again "1 failure" "$out"
check delete-again-status 1 $rc
out=$(fav get 5); rc=$?
check get-missing-status 1 $rc

# Bad input: usage errors, nothing written.
"$bin" favorites --docs "$dir/docs" add 1 1 -5 3 x >/dev/null 2>&1
check negative-lon 2 $?
"$bin" favorites --docs "$dir/docs" add 9 1 1 1 "$(printf '%040d' 0)" >/dev/null 2>&1
check long-name 2 $?
"$bin" favorites --docs "$dir/docs" frob >/dev/null 2>&1
check unknown 2 $?
# A name the store cannot keep as given (an emoji, bytes that are no UTF-8)
# is refused, not stored without them.
"$bin" favorites --docs "$dir/docs" add 9 1 1 1 "咖啡😀店" >/dev/null 2>"$dir/emoji.err"
check emoji-name 2 $?
has emoji-message "$dir/emoji.err" "cannot store"
"$bin" favorites --docs "$dir/docs" add 9 1 1 1 "$(printf 'caf\351')" >/dev/null 2>&1
check latin1-name 2 $?
"$bin" favorites --docs "$dir/docs" add 9 1 1 1 ok --addr "路😀" >/dev/null 2>&1
check emoji-address 2 $?
check emoji-nothing-stored "$(printf '0 success\n4')" "$(fav count)"
"$bin" favorites add 1 1 1 1 x >/dev/null 2>&1
check no-docs 2 $?

# On a full disk (a file size limit of 0, its signal ignored; the output
# through a pipe, which no limit stops) a new store and an item added to one
# that is there fail with the store and SQLite's own reason; the items
# stored before stay.
mkdir "$dir/full-new"
# Documents folder, what is said
while read -r docs said; do
    {
        (
            trap '' XFSZ
            ulimit -f 0
            exec timeout 60 "$bin" favorites --docs "$dir/$docs" add 77 1 11640000 3990000 天安门
        ) 2>&1 >/dev/null
        echo "status $?"
    } | cat >"$dir/full.err"
    has_line "full disk [$docs]: status" "$dir/full.err" "status 1"
    has "full disk [$docs]: said" "$dir/full.err" "tamor-navi favorites: $dir/$docs/favpoi.sdb: $said (disk I/O error)"
done <<EOF
full-new the favourites table cannot be made
docs the change was not kept
EOF
check "full disk: the items before" "$(printf '0 success\n4')" "$(fav count)"
exit $fail
