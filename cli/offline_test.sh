#!/bin/sh
# `tamor-navi offline` on the whole engine against the stand-in data
# service: a Documents folder of `appdata gen` in the fresh state downloads
# a province and, first, the country-wide base; the screen notifications
# come in order, both missions end finished, are stored across launches and
# the files are in place. Then the list, a refused pause, a removal, the
# pinyin initials and the usage errors.
set -u
bin="$1"
. "$(dirname "$0")/testlib/testlib.sh"
# Its mounts go with it, however it ends.
own_mounts "$0" "$@"
dir=$(mktemp -d)
svc=""
url=""
fail=0
trap 'stop_service; unmount_below "$dir"; rm -rf "$dir"' EXIT
# The mounts go also when the test is stopped (a time-out).
trap 'exit 1' INT TERM

# Usage errors: no file is read, no engine started.
for args in "download" "download 37 --docs d --package p" "download x --docs d --package p" \
    "list --docs d" "list --docs d --package p --service ftp://h/" "pause 1 2 --docs d --package p" \
    "download 1 --docs d --package p --timeout 0" "pinyin"; do
    # shellcheck disable=SC2086
    "$bin" offline $args >/dev/null 2>"$dir/err"
    check "usage [$args]" 2 $?
done
"$bin" offline list --docs "$dir/none" --package "$dir/none" >/dev/null 2>"$dir/err"
check missing-folder 1 $?

# The engine downloads into the Documents folder: a copy. The served
# packages are only read.
copy_fixture appdata-tiny-5 "$dir/app"
srv=$(fixture packages-tiny-5) || exit 1
"$bin" datamgr fixture --packages "$srv" --docs "$dir/app/docs" --state fresh >/dev/null 2>"$dir/err"
check fixture-on-appdata 0 $?
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    "$bin" data-service --packages "$srv" --port 0
eng="--docs $dir/app/docs --package $dir/app/pkg --library $dir/lib"

# Before any download each province has the size of what the data service
# serves for it: its package's files as they lie on the server.
# shellcheck disable=SC2086
"$bin" offline list $eng --json >"$dir/list0.json" 2>"$dir/err"
check first-list-status 0 $?
python3 "$(dirname "$0")/testlib/served_sizes.py" "$srv" >"$dir/served" || { echo "FAIL the served sizes"; fail=1; }
python3 - "$dir/list0.json" "$dir/served" <<'PY' || fail=1
import json, sys
items = {i["id"]: i for i in json.load(open(sys.argv[1], encoding="utf-8"))["items"]}
bad = []
for line in open(sys.argv[2], encoding="utf-8"):
    pid, size, name = line.split()
    got = items.get(pid, {}).get("baseSize")
    if got != int(size): bad.append("%s %s: size %r, the server holds %s bytes" % (pid, name, got, size))
for b in bad: print("FAIL", b)
sys.exit(1 if bad else 0)
PY

# shellcheck disable=SC2086
"$bin" offline download 1 $eng --service "$url" --json >"$dir/dl.json" 2>"$dir/dl.err"
check download-status 0 $?
# shellcheck disable=SC2086
"$bin" offline missions $eng --json >"$dir/missions.json" 2>"$dir/err"
check missions-status 0 $?
# shellcheck disable=SC2086
"$bin" offline list $eng --json >"$dir/list.json" 2>"$dir/err"
check list-status 0 $?
python3 - "$dir" "$srv" "$dir/app/docs" <<'PY' || fail=1
import json, os, sys
d, srv, docs = sys.argv[1:4]
lines = [json.loads(l) for l in open(d + "/dl.json", encoding="utf-8")]
notes = [l["notify"] for l in lines if "notify" in l]
bad = []
# The base's list is asked for first, so its download starts first; each
# item's progress rises and ends with the finished notification (4).
starts = [n["id"] for n in notes if n["action"] == 0]
if starts != ["0", "1"]: bad.append("starts %r" % starts)
for item in ("0", "1"):
    mine = [n for n in notes if n["id"] == item]
    pct = [int(n["tip"].split()[-1][:-1]) for n in mine if n["action"] == 2 and n["tip"] and n["tip"].endswith("%")]
    if pct != sorted(pct) or not pct: bad.append("progress of %s: %r" % (item, pct))
    if not mine or mine[-1]["action"] != 4 or mine[-1]["tip"] != "已下载": bad.append("end of %s: %r" % (item, mine[-1:]))
for f in ("dl.json", "missions.json"):
    ms = [l for l in (json.loads(x) for x in open(d + "/" + f, encoding="utf-8")) if "missions" in l][-1]["missions"]
    got = sorted((m["missionID"], m["Status"], m["Ratio"]) for m in ms)
    if got != [("0", 3, 100), ("1", 3, 100)]: bad.append("%s missions %r" % (f, got))
    if f == "missions.json" and any(set(m) != {"missionID", "Ratio", "Size", "Status", "MissionUpdateRatio", "MissionUpdateSize"} for m in ms):
        bad.append("stored keys %r" % ms)
items = json.load(open(d + "/list.json", encoding="utf-8"))["items"]
if items[0]["id"] != "0": bad.append("first item %r" % items[0])
done = {i["id"]: i for i in items if i["tip"] == "已下载"}
if sorted(done) != ["0", "1"]: bad.append("downloaded items %r" % sorted(done))
if done.get("1", {}).get("baseSize", 0) <= 0 or not done.get("1", {}).get("sizeText"): bad.append("sizes %r" % done.get("1"))
# The served files are in place, byte for byte.
served = json.load(open(srv + "/packages.json", encoding="utf-8"))
prov = [p for p in served["provinces"] if p["id"] == 1][0]
for f in prov["bl"]:
    srcs = [os.path.join(r, f["sn"]) for r, _, fs in os.walk(srv + "/p1") if f["sn"] in fs]
    hits = [os.path.join(r, f["fn"]) for r, _, fs in os.walk(docs) if f["fn"] in fs]
    if not hits or not srcs or all(open(h, "rb").read() != open(srcs[0], "rb").read() for h in hits):
        bad.append("file %s not in place" % f["fn"])
for b in bad: print("FAIL", b)
sys.exit(1 if bad else 0)
PY

# An update with nothing announced ends at once, finished again; a finished
# item cannot be paused; a removed one loses its mission.
# shellcheck disable=SC2086
"$bin" offline update 1 $eng --service "$url" --timeout 120 >"$dir/out" 2>"$dir/err"
check update-status 0 $?
check update-mission "mission 1 100 3" "$(grep '^mission 1 ' "$dir/out" | cut -d' ' -f1-3,5)"
# shellcheck disable=SC2086
"$bin" offline pause 1 $eng >"$dir/out" 2>"$dir/err"
check pause-finished 1 $?
check pause-answer "1 refused" "$(head -1 "$dir/out")"
# A removal the engine cannot carry out (the item's folder read-only, for
# root too) is refused naming the file and the reason: the files and the
# finished mission stay.
if read_only "$dir/app/docs/navi/1"; then
    # shellcheck disable=SC2086
    "$bin" offline remove 1 $eng >"$dir/out" 2>"$dir/err"
    check remove-read-only-status 1 $?
    has_match remove-read-only-why "$dir/err" "item 1: .*/navi/1/[^ ]*: cannot be removed: Read-only file system"
    check remove-read-only-missions "mission 0 3|mission 1 3" "$(grep '^mission' "$dir/out" | cut -d' ' -f1,2,5 | paste -sd'|')"
    umount "$dir/app/docs/navi/1"
else
    echo "SKIP removal from a read-only folder: no read-only bind mount can be made here"
fi
# shellcheck disable=SC2086
"$bin" offline remove 1 $eng >"$dir/out" 2>"$dir/err"
check remove-status 0 $?
check remove-answer "1 removed" "$(grep -v '^notify' "$dir/out" | head -1)"
check remove-missions "mission 0" "$(grep '^mission' "$dir/out" | cut -d' ' -f1-2)"
# Gone when the command says so: the item's files, and its mission on the
# next launch.
python3 - "$srv" "$dir/app/docs" <<'PY' || fail=1
import json, os, sys
srv, docs = sys.argv[1:3]
prov = [p for p in json.load(open(srv + "/packages.json", encoding="utf-8"))["provinces"] if p["id"] == 1][0]
# (The low-density folder holds the generator's own copies of the map
# packages, under the same names: not the item's files on this screen.)
left = [os.path.join(r, f["fn"]) for f in prov["bl"] for r, _, fs in os.walk(docs)
        if f["fn"] in fs and not r.endswith(os.path.join("vmp", "l"))]
for f in left: print("FAIL removed item's file left:", f)
sys.exit(1 if left else 0)
PY
# shellcheck disable=SC2086
"$bin" offline missions $eng >"$dir/out" 2>"$dir/err"
check removed-missions-after-launch "mission 0" "$(grep '^mission' "$dir/out" | cut -d' ' -f1-2)"
# A download into a folder that cannot be written fails naming it and why.
# (The removal took the folder with the generator's files in it.)
mkdir -p "$dir/app/docs/navi/1"
if read_only "$dir/app/docs/navi/1"; then
    # shellcheck disable=SC2086
    "$bin" offline download 1 $eng --service "$url" --timeout 60 >"$dir/out" 2>"$dir/err"
    check download-read-only-status 1 $?
    has download-read-only-why "$dir/err" \
        "tamor-navi offline download: item 1: the download failed: $dir/app/docs/navi/1: Read-only file system"
    umount "$dir/app/docs/navi/1"
else
    echo "SKIP download into a read-only folder: no read-only bind mount can be made here"
fi

# A download cut short (by its time-out, against a slow service) goes on
# when it is asked for again: the base's mission and the item's start where
# they stopped and both end finished.
copy_fixture appdata-tiny-5 "$dir/cut"
"$bin" datamgr fixture --packages "$srv" --docs "$dir/cut/docs" --state fresh >/dev/null 2>"$dir/err"
check cut-fixture 0 $?
cut="--docs $dir/cut/docs --package $dir/cut/pkg --library $dir/cutlib"
stop_service
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/slow.log" "$dir/slow.err" \
    "$bin" data-service --packages "$srv" --port 0 --rate 4
# shellcheck disable=SC2086
"$bin" offline download 2 $cut --service "$url" --timeout 2 >"$dir/cut1" 2>"$dir/cut1.err"
check cut-status 1 $?
has cut-time "$dir/cut1.err" "no end within 2 s"
lacks cut-base-done "$dir/cut1" "mission 0 100 "
# The same service again (a download keeps its files' addresses), at
# full speed.
stop_service
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc2.log" "$dir/svc2.err" \
    "$bin" data-service --packages "$srv" --port "${url##*:}"
# shellcheck disable=SC2086
"$bin" offline download 2 $cut --service "$url" --timeout 120 >"$dir/cut2" 2>"$dir/cut2.err"
check resumed-status 0 $?
check resumed-missions "mission 0 100 3|mission 2 100 3" "$(grep '^mission' "$dir/cut2" | cut -d' ' -f1-3,5 | sort | paste -sd'|')"

# Asked again for an item already downloaded, against a slow service: no
# download is started (none left cut at exit); both missions stay finished
# and no partial file is left behind.
stop_service
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/slow2.log" "$dir/slow2.err" \
    "$bin" data-service --packages "$srv" --port "${url##*:}" --rate 4
(cd "$dir/cut/docs" && find . -type f ! -name '*.dat' -exec cksum {} + | sort) >"$dir/again.before"
# shellcheck disable=SC2086
"$bin" offline download 2 $cut --service "$url" --timeout 60 >"$dir/again" 2>"$dir/again.err"
check again-status 0 $?
has again-says "$dir/again.err" "item 2 is already downloaded"
# The service was asked nothing, and every file is as it was.
check again-no-request "" "$(grep -v '^data service on ' "$dir/slow2.log")"
(cd "$dir/cut/docs" && find . -type f ! -name '*.dat' -exec cksum {} + | sort) >"$dir/again.after"
cmp -s "$dir/again.before" "$dir/again.after" || { echo "FAIL again: the files changed:"; diff "$dir/again.before" "$dir/again.after"; fail=1; }
# shellcheck disable=SC2086
"$bin" offline missions $cut >"$dir/again.m" 2>"$dir/err"
check again-missions "mission 0 100 3|mission 2 100 3" "$(grep '^mission' "$dir/again.m" | cut -d' ' -f1-3,5 | sort | paste -sd'|')"
check again-no-partial "" "$(find "$dir/cut/docs" -name '*_tmp*')"

# A removal whose mission cannot be stored (the Library read-only, as on a
# full phone) deletes the item's files and says the missions were not
# kept; the next launch lists the item by what is on disk, not as
# downloaded, and holds no mission for it (as after a removal cut short).
if read_only_here "$dir/cutlib"; then
    # shellcheck disable=SC2086
    run_read_only "$dir/cutlib" "$bin" offline remove 2 $cut >"$dir/out" 2>"$dir/err"
    check ro-library-remove-status 1 $?
    has ro-library-remove-why "$dir/err" "the files are gone but the missions could not be stored"
    python3 - "$srv" "$dir/cut/docs" <<'PY' || fail=1
import json, os, sys
srv, docs = sys.argv[1:3]
prov = [p for p in json.load(open(srv + "/packages.json", encoding="utf-8"))["provinces"] if p["id"] == 2][0]
# (The low-density folder holds the generator's own copies of the map
# packages, under the same names: not the item's files on this screen.)
left = [os.path.join(r, f["fn"]) for f in prov["bl"] for r, _, fs in os.walk(docs)
        if f["fn"] in fs and not r.endswith(os.path.join("vmp", "l"))]
for f in left: print("FAIL read-only Library: removed item's file left:", f)
sys.exit(1 if left else 0)
PY
    # shellcheck disable=SC2086
    "$bin" offline list $cut >"$dir/out" 2>"$dir/err"
    check ro-library-list-status 0 $?
    check ro-library-list-not-downloaded "" "$(grep '^2 .* 已下载$' "$dir/out")"
    # shellcheck disable=SC2086
    "$bin" offline missions $cut >"$dir/out" 2>"$dir/err"
    check ro-library-missions "mission 0" "$(grep '^mission' "$dir/out" | cut -d' ' -f1-2)"
fi

# An item counted downloaded whose files are gone is not downloaded: the
# launch finds them missing and lists it so, and it is downloaded again.
# (The application data of `appdata gen` count their provinces
# downloaded; with a file of one removed that is over.)
stop_service
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc3.log" "$dir/svc3.err" \
    "$bin" data-service --packages "$srv" --port "${url##*:}"
copy_fixture appdata-tiny-5 "$dir/gen"
gen="--docs $dir/gen/docs --package $dir/gen/pkg --library $dir/genlib"
# shellcheck disable=SC2086
"$bin" offline missions $gen >"$dir/out" 2>"$dir/err"
check gen-counted-downloaded "mission 1 100 3" "$(grep '^mission 1 ' "$dir/out" | cut -d' ' -f1-3,5)"
rm "$dir/gen/docs/navi/1/1.rp"
# shellcheck disable=SC2086
"$bin" offline list $gen >"$dir/out" 2>"$dir/err"
check repair-listed-not-downloaded "" "$(grep '^1 .* 已下载$' "$dir/out")"
# shellcheck disable=SC2086
"$bin" offline download 1 $gen --service "$url" --timeout 120 >"$dir/repair" 2>"$dir/repair.err"
check repair-status 0 $?
lacks repair-not-already "$dir/repair.err" "already downloaded"
check repair-mission "mission 1 100 3" "$(grep '^mission 1 ' "$dir/repair" | cut -d' ' -f1-3,5)"
cmp -s "$dir/gen/docs/navi/1/1.rp" "$srv/p1/base/1.rp" || { echo "FAIL repair: the item's files were not fetched"; fail=1; }

# On a full disk the download says so with the folder and the reason (the
# free space, or why the engine's data manager could not start), not as a
# refusal of the service.
if other_fs "$dir/fulldisk" 16m; then
    cp -R "$dir/cut/docs" "$dir/cut/pkg" "$dir/fulldisk/"
    fill_fs "$dir/fulldisk"
    # shellcheck disable=SC2086
    "$bin" offline download 1 --docs "$dir/fulldisk/docs" --package "$dir/fulldisk/pkg" --library "$dir/fulllib" \
        --service "$url" --timeout 60 >"$dir/out" 2>"$dir/err"
    check full-disk-status 1 $?
    has_match full-disk-says "$dir/err" "^tamor-navi offline download: \(item [01]: the disk is full: \
$dir/fulldisk/docs has [0-9]* bytes free\|the engine's data manager did not start in $dir/fulldisk/docs: .*full\)"
    lacks full-disk-not-the-service "$dir/err" "the data service refused it"
    umount "$dir/fulldisk"
else
    echo "SKIP download on a full disk: no tmpfs can be mounted here"
fi

# A data service that refuses the connection: the download fails and says
# so on standard error.
# shellcheck disable=SC2086
"$bin" offline download 3 $cut --service "http://127.0.0.1:$(refused_port)" --timeout 60 >"$dir/refused" \
    2>"$dir/refused.err"
check refused-status 1 $?
has refused-says-why "$dir/refused.err" \
    "tamor-navi offline download: item 3: no download list: the data service refused it or could not be reached"

"$bin" offline pinyin "北京Az" >"$dir/out" 2>"$dir/err"
check pinyin-status 0 $?
check pinyin "北 b|京 j|A A|z z" "$(paste -sd'|' "$dir/out")"
exit $fail
