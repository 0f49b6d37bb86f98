#!/bin/sh
# `tamor-navi nl-datamgr` against `tamor-navi data-service`: the download of a
# province through the flat API prints its engine messages: 4121 (started),
# 4118 (progress) ..., 4120 (finished), each with the download notification.
set -u
bin="$1"
dir=$(mktemp -d)
export TAMOR_DOCUMENTS="$dir/home"
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

pk=$(fixture packages-tiny-4) || exit 1
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    "$bin" data-service --packages "$pk" --port 0
"$bin" datamgr fixture --packages "$pk" --docs "$dir/docs" --state fresh --server "$url/navi-vok/" >/dev/null 2>&1
check fixture-status 0 $?

"$bin" nl-datamgr --docs "$dir/docs" list 2 >"$dir/out" 2>"$dir/err"
check list-status 0 $?
check list-empty "0 success" "$(cat "$dir/out")"

"$bin" nl-datamgr --docs "$dir/docs" --service "$url" download 2 >"$dir/out" 2>"$dir/err"
check download-status 0 $?
grep '^message ' "$dir/out" >"$dir/messages"
check list-message "message 4135 2 0 Notification_QNavi_Download" "$(sed -n 1p "$dir/messages")"
check started "message 4121 2 0 Notification_QNavi_Download" "$(sed -n 2p "$dir/messages")"
check progress "4118 Notification_QNavi_Download" "$(sed -n 3p "$dir/messages" | awk '{print $2, $5}')"
check finished "4120 2 Notification_QNavi_Download" "$(tail -n 1 "$dir/messages" | awk '{print $2, $3, $5}')"
check only-download "" "$(grep -v 'Notification_QNavi_Download$' "$dir/messages")"
has_line put-in-place "$dir/out" 'NL_DataManager_RenameProvinceData 1 in place'

"$bin" nl-datamgr --docs "$dir/docs" list 2 >"$dir/out" 2>"$dir/err"
check list-complete "2" "$(sed -n 2p "$dir/out" | cut -d' ' -f1)"

# The version check's message is one nobody subscribes to.
"$bin" nl-datamgr --docs "$dir/docs" --service "$url" check >"$dir/out" 2>"$dir/err"
check check-status 0 $?
check check-message "message 4132 0 0 -" "$(grep '^message ' "$dir/out")"

"$bin" nl-datamgr --docs "$dir/docs" download 2 >/dev/null 2>&1
check no-service 2 $?
"$bin" nl-datamgr --docs "$dir/docs" --service "$url" download 37 >/dev/null 2>&1
check bad-id 2 $?

# A service that refuses the connection: the download list is not had,
# and standard error says so and why.
"$bin" nl-datamgr --docs "$dir/docs" --service "http://127.0.0.1:$(refused_port)" download 3 >"$dir/out" 2>"$dir/err"
check refused-status 1 $?
has refused-says-why "$dir/err" \
    "province 3: no download list from the update service: the update service: the request ended in network failure"
exit $fail
