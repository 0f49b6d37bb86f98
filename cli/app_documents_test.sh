#!/bin/sh
# `tamor-navi app` on a Documents folder that keeps no change (the Library
# writable): read-only, clearing the destination history from 我要去,
# removing a favourite from its place page and clearing the home address
# are each said as not kept, and what was stored stays; full, removing the
# favourite is said and it stays.
set -u
bin="$1"
. "$(dirname "$0")/testlib/testlib.sh"
# Its mounts go with it, however it ends.
own_mounts "$0" "$@"
dir=$(mktemp -d)
trap 'unmount_below "$dir"; rm -rf "$dir"' EXIT
fail=0

lost="存储空间已满或无法写入，更改未能保存"
copy_app_data appdata-tiny-5 "$dir/docs"
places() {  # folder command...: `tamor-navi places` on that Documents folder
    _p=$1
    shift
    "$bin" places --docs "$_p" --package "$_p" "$@" 2>>"$dir/places.err"
}
{ places "$dir/docs" history add 乙园 11501000 3901000 && places "$dir/docs" home set 丙楼 11502000 3902000 &&
    places "$dir/docs" fav add 甲店 11503000 3903000; } >/dev/null ||
    { echo "FAIL the stored places"; cat "$dir/places.err"; exit 1; }
"$bin" appstore --library "$dir/lib-docs" --set common:q_navi_config_show_declaration=b:false \
    --set common:showUpdateAlert=b:false dump >/dev/null || { echo "FAIL the second Library folder"; exit 1; }
# The favourite's place page, its panel opened; 已收藏 pressed.
cat >"$dir/unfav.txt" <<EOF
tap-text 收藏夹
wait-page QFavoriteViewController 5000
wait-idle
tap-text 甲店
wait-page QMapPOIViewController 5000
wait-idle
tap 160,200
wait 500
tap 160,455
wait 400
wait-idle
tap-text 已收藏
wait-text $lost 5000
wait-gone $lost 20000
EOF
{
    cat <<EOF
wait-engine
wait-idle
tap-text 我要去
wait-page QIWillGoViewController 5000
wait-idle
tap 5,300
wait 500
wait-idle
tap-text 清空历史记录
wait-text $lost 5000
wait-gone $lost 20000
key Escape
wait-idle
EOF
    cat "$dir/unfav.txt"
    cat <<EOF
key Escape
wait-idle
key Escape
wait-idle
tap-view @set
wait-page QMoreViewController 5000
tap-text 设置
wait-page QSettingViewController 5000
wait-idle
tap-view @icon_delete
wait-text 确定要清空家庭地址吗 3000
tap-text 确定
wait-text $lost 5000
quit
EOF
} >"$dir/docs-ro.txt"
{ printf 'wait-engine\nwait-idle\n'; cat "$dir/unfav.txt"; echo quit; } >"$dir/full.txt"
# What the user stored: the history, the home address, the favourite.
stored() {
    cat "$1/KNormalPoiFileName.plist" "$1/KHomePoiFileName.plist" 2>&1
    places "$1" fav list
}
stored "$dir/docs" >"$dir/stored.before"
grep -q 甲店 "$dir/stored.before" || { echo "FAIL the favourite is not listed"; exit 1; }
app_on_docs() {  # name folder script [wrapper...]: the application on that Documents folder
    _name=$1 _docs=$2 _script=$3
    shift 3
    "$@" env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN -u TAMOR_LOCATION_SOURCE \
        TAMOR_NETWORK=none "$bin" app --data "$_docs" --library "$dir/lib-docs" --headless --script "$_script" \
        >"$dir/$_name.out" 2>"$dir/$_name.err"
    check "$_name: status" 0 $?
    grep -a "tamor-navi app: line " "$dir/$_name.err" && fail=1
    stored "$_docs" >"$dir/$_name.after"
    cmp -s "$dir/stored.before" "$dir/$_name.after" || { echo "FAIL $_name: what was stored changed"; fail=1; }
}
if read_only_here "$dir/docs"; then
    app_on_docs "read-only Documents" "$dir/docs" "$dir/docs-ro.txt" run_read_only "$dir/docs"
fi
if other_fs "$dir/full"; then
    cp -R "$dir/docs/." "$dir/full/" && fill_fs "$dir/full"
    app_on_docs "full Documents" "$dir/full" "$dir/full.txt"
    umount "$dir/full"
else
    echo "SKIP a full Documents folder: no file system of its own can be mounted here"
fi

exit $fail
