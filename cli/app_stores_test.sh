#!/bin/sh
# `tamor-navi app` and what the user sets when it cannot be kept: on a
# read-only Library the launch says that changes cannot be kept and a switch
# turned on the settings page says it again; a home address the Documents
# folder refuses is not said to be set; a generated province deleted from
# the data manager is deleted all the same (its files gone, so it no longer
# counts as downloaded at the next launch). A second run on a Library
# another run holds is refused, naming the folder.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

copy_app_data appdata-tiny-5 "$dir/data"
"$bin" appstore --library "$dir/lib" --set common:q_navi_config_show_declaration=b:false \
    --set common:showUpdateAlert=b:false dump >/dev/null || { echo "FAIL the Library folder"; exit 1; }
lost="存储空间已满或无法写入，更改未能保存"
# 河北省 is the fourth downloaded row (after 全国, 北京市 and 天津市): its
# row is swiped left for its delete button.
cat >"$dir/ro.txt" <<EOF
wait-engine
wait-text $lost 10000
wait-gone $lost 20000
tap-view @set
wait-page QMoreViewController 5000
tap-text 设置
wait-page QSettingViewController 5000
wait-idle
tap-view #201 4
wait-text $lost 5000
wait-gone $lost 20000
tap-text 家庭地址
wait-page QHomeOfficeRouteSettingViewController 5000
tap-text 地图选点
wait-page QMapPickViewController 5000
wait-idle
tap 200,200
wait 1500
tap-text 确定
wait-text 设置失败：存储空间已满或无法写入 5000
tap-text 确认
wait-page QHomeOfficeRouteSettingViewController 5000
key Escape
wait-page QSettingViewController 5000
key Escape
wait-page QMoreViewController 5000
tap-text 数据管理
wait-page QDataManagerViewController 5000
wait-idle
tap-text 下载管理
wait-idle
drag 250,320 40,320 300
wait-idle
tap-view @offlineRes_icon_delete
wait-text 删除后需要重新下载，确定删除？ 3000
tap-text 确定
wait-gone 河北省 5000
quit
EOF
[ -f "$dir/data/navi/3/3.rp" ] || { echo "FAIL the data set has no province 3"; exit 1; }
# The home address file's place is taken by a folder: the Documents folder
# refuses the address as a full disk would.
mkdir "$dir/data/KHomePoiFileName.plist"
# The Library is bound read-only over itself in a mount namespace of the
# run's own (root does not feel file modes); where that cannot be made the
# run is skipped.
if read_only_here "$dir/lib"; then
    run_read_only "$dir/lib" env -u DISPLAY -u WAYLAND_DISPLAY -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN -u TAMOR_LOCATION_SOURCE \
        TAMOR_NETWORK=none "$bin" app --data "$dir/data" --library "$dir/lib" --headless --script "$dir/ro.txt" \
        >/dev/null 2>"$dir/ro.err"
    # The run fails for the stores it could not keep, not for a line of the
    # script.
    check "read-only Library: status" 1 $?
    lacks "read-only Library: every line" "$dir/ro.err" "tamor-navi app: line "
    has "read-only Library: said at exit" "$dir/ro.err" "the application's stores were not kept: "
    [ -d "$dir/data/KHomePoiFileName.plist" ] || { echo "FAIL read-only Library: the home address replaced"; fail=1; }
    [ -e "$dir/data/navi/3" ] && { echo "FAIL read-only Library: province 3's data is still there"; fail=1; }
    [ -f "$dir/data/navi/2/2.rp" ] || { echo "FAIL read-only Library: province 2's data went too"; fail=1; }
fi

# Another process holds the Library (as a run of the application does):
# the run is refused before anything starts, naming the folder.
printf 'quit\n' >"$dir/quit.txt"
flock "$dir/lib" env -u DISPLAY -u WAYLAND_DISPLAY "$bin" app --data "$dir/data" --library "$dir/lib" \
    --headless --script "$dir/quit.txt" >/dev/null 2>"$dir/held.err"
check "held Library: status" 1 $?
has "held Library: said" "$dir/held.err" "tamor-navi app: $dir/lib: in use by another run of the application"
exit $fail
