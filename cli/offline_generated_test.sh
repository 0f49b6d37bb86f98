#!/bin/sh
# The README's own flow: the application data of `appdata gen` (its
# provinces counted downloaded by the generator's record), a province's
# archive imported over it. Every other generated province stays listed
# as it was, the application finds the country-wide base where it is (no
# "base package missing" alert at its start; the alert when the base is
# really gone, and no search log lines from the offline commands then),
# `offline remove` of a generated province exits 0 with its files and its
# map packages gone, and a deletion on the data-manager page with the Library
# read-only says that the files went and only the list was not kept.
set -u
bin="$1"
. "$(dirname "$0")/testlib/testlib.sh"
# Its mounts go with it, however it ends.
own_mounts "$0" "$@"
dir=$(mktemp -d)
trap 'unmount_below "$dir"; rm -rf "$dir"' EXIT
# The mounts go also when the test is stopped (a time-out).
trap 'exit 1' INT TERM
fail=0
copy_fixture appdata-tiny-5 "$dir/app"
srv=$(fixture packages-tiny-5) || exit 1
docs="$dir/app/docs"
pkg="$dir/app/pkg"
eng="--docs $docs --package $pkg --library $dir/lib"
missing="全国基础包不存在。必须下载全国基础包，才可以使用离线功能。"
lost="存储空间已满或无法写入，更改未能保存"

# The provinces the generator wrote, by its own record ("N/NAME SIZE").
stamp="$docs/navi/datagen.stamp"
generated=$(sed -n 's#^\([0-9][0-9]*\)/[^ /]* [0-9][0-9]*$#\1#p' "$stamp" | sort -un | paste -sd' ')
for p in 0 1 3; do
    case " $generated " in *" $p "*) ;; *)
        echo "FAIL the generator's record names provinces \"$generated\", not the base, 1 and 3"
        exit 1
        ;;
    esac
done
# downloaded FILE: the ids `offline list` printed as downloaded, in order.
downloaded() { sed -n 's/^\([0-9][0-9]*\) .* 已下载$/\1/p' "$1" | sort -n | paste -sd' '; }
# files_of ID: the regular files left in navi/ID.
files_of() { [ -d "$docs/navi/$1" ] && find "$docs/navi/$1" -type f | sort; }

"$bin" offline pack --packages "$srv" --province 1 "$docs/TamorNavi_1_h.zip" >/dev/null 2>"$dir/err"
check pack 0 $?
"$bin" offline import $eng --screen-type 2 >"$dir/out" 2>"$dir/err"
check import-status 0 $?
has import-installed "$dir/out" "TamorNavi_1_h.zip 101"
# shellcheck disable=SC2086
"$bin" offline list $eng >"$dir/list" 2>"$dir/err"
check list-status 0 $?
check list-after-import "$generated" "$(downloaded "$dir/list")"

# The application's start after the import: the base is generated data on
# disk, not in the engine's tables. With the base's files gone (a copy) the
# alert is due.
"$bin" appstore --library "$dir/lib-home" --set common:q_navi_config_show_declaration=b:false \
    --set common:showUpdateAlert=b:false dump >/dev/null || { echo "FAIL the Library folder"; exit 1; }
cp -R "$dir/lib-home" "$dir/lib-nobase"
cp -R "$docs" "$dir/nobase"
rm -r "$dir/nobase/navi/0"
printf 'wait-engine\nwait-idle\nshot home\nquit\n' >"$dir/home.txt"
for run in home nobase; do
    d=$docs
    [ $run = nobase ] && d="$dir/nobase"
    TAMOR_NETWORK=wifi env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN \
        -u TAMOR_STAT_HOST "$bin" app --headless --docs "$d" --package "$pkg" --library "$dir/lib-$run" \
        --script "$dir/home.txt" --screenshot "$dir/$run" --dump >"$dir/$run.out" 2>"$dir/$run.err"
    check "$run-app-status" 0 $?
done
lacks home-no-base-alert "$dir/home/home.json" "$missing"
has nobase-alert "$dir/nobase/home.json" "$missing"
# Without the base the search cannot start; the offline commands, which
# need none, say nothing of it.
"$bin" offline list --docs "$dir/nobase" --package "$pkg" --library "$dir/lib-nobase" >"$dir/out" 2>"$dir/err"
check nobase-list-status 0 $?
lacks nobase-list-no-search-log "$dir/err" "dict.model"
[ "$(grep -c . "$dir/err")" -le 1 ] || { echo "FAIL nobase list: standard error:"; cat "$dir/err"; fail=1; }

# A generated province removed: its files go, its map packages with them
# (the cities the application package's catalogue lists under it), and
# only then "removed".
[ -n "$(files_of 3)" ] || { echo "FAIL province 3 holds no file before its removal"; fail=1; }
# map_packages ID: the map packages of the province's cities in vmp/, that are there.
map_packages() {
    python3 - "$pkg" "$docs" "$(awk -v id="$1" '$1 == id { print $2 }' "$dir/list")" <<'PY'
import json, os, sys
pkg, docs, name = sys.argv[1:4]
for d in ("h", "l"):
    def walk(records, inside):
        for r in records:
            f = "vmp/%s/%s.dat" % (d, r.get("p", ""))
            if inside and os.path.exists(os.path.join(docs, f)): print(f)
            walk(r.get("c", []), not inside and r.get("n") == name)
    text = open(os.path.join(pkg, "cfg", d, "DVDirectory.cfg"), encoding="gbk").read()
    walk(json.JSONDecoder().raw_decode(text)[0]["cities"], False)
PY
}
kept=$(map_packages 1)
[ -n "$(map_packages 3)" ] && [ -n "$kept" ] || { echo "FAIL no map packages of provinces 1 and 3 before"; fail=1; }
# shellcheck disable=SC2086
"$bin" offline remove 3 $eng >"$dir/out" 2>"$dir/err"
check remove-status 0 $?
check remove-answer "3 removed" "$(grep -v '^notify' "$dir/out" | head -1)"
check remove-files-gone "" "$(files_of 3)"
check remove-map-packages-gone "" "$(map_packages 3)"
check remove-other-map-packages-kept "$kept" "$(map_packages 1)"
# shellcheck disable=SC2086
"$bin" offline list $eng >"$dir/list" 2>"$dir/err"
check list-after-remove "$(echo "$generated" | tr ' ' '\n' | grep -vx 3 | paste -sd' ')" "$(downloaded "$dir/list")"

# The third row of the download manager (the base, then two provinces)
# deleted with the Library read-only: the files go, and the message says so.
if read_only_here "$dir/lib"; then
    cat >"$dir/delete.txt" <<EOF
wait-engine
wait-idle
wait-gone $lost 20000
tap-view @set
wait-page QMoreViewController 5000
wait-idle
tap-text 数据管理
wait-page QDataManagerViewController 5000
wait-idle
drag 280,271 60,271 300
wait-idle
shot swiped
tap 280,271
wait-text 删除后需要重新下载，确定删除？ 3000
tap-text 确定
wait 300
shot deleted
quit
EOF
    "$bin" appstore --library "$dir/lib" --set common:q_navi_config_show_declaration=b:false \
        --set common:showUpdateAlert=b:false dump >/dev/null
    # shellcheck disable=SC2086
    run_read_only "$dir/lib" env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN \
        -u TAMOR_STAT_HOST TAMOR_NETWORK=wifi "$bin" app --headless $eng --script "$dir/delete.txt" \
        --screenshot "$dir/del" --dump >"$dir/del.out" 2>"$dir/del.err"
    check delete-app-status 1 $?
    has delete-stores-said "$dir/del.err" "the application's stores were not kept"
    # The row swiped aside is the one deleted: its name, its id by the list.
    name=$(shots_python "$dir/del" <<'PY'
import sys
from shots import Shots
# The row's title, "NAME(SIZE)", moved left of the screen with its status.
rows = [v.text for v in Shots(sys.argv[1]).views("swiped", onscreen=False)
        if v.cls == "Label" and v.box[0] < 0 and "(" in (v.text or "")]
print(rows[0].split("(")[0] if len(rows) == 1 else "")
PY
)
    id=$(awk -v n="$name" '$2 == n { print $1 }' "$dir/list")
    [ -n "$name" ] && [ -n "$id" ] && [ "$id" != 0 ] || { echo "FAIL the swiped row: \"$name\" (id \"$id\")"; fail=1; }
    has delete-said "$dir/del/deleted.json" "数据已删除，但存储空间已满或无法写入，下载列表未能保存"
    lacks delete-not-unsaved "$dir/del/deleted.json" "$lost"
    check delete-files-gone "" "$(files_of "$id")"
    # shellcheck disable=SC2086
    "$bin" offline list $eng >"$dir/list" 2>"$dir/err"
    check list-after-delete "$(echo "$generated" | tr ' ' '\n' | grep -vx 3 | grep -vx "$id" | paste -sd' ')" \
        "$(downloaded "$dir/list")"
fi
exit $fail
