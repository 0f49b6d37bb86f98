#!/bin/sh
# `tamor-navi data-service` and the online datamgr commands against it: a
# fresh Documents folder checks for new versions, downloads a province
# (paused once on the way) until it holds exactly the served files, takes
# the announced update of another, and fetches the application package.
set -u
bin="$1"
dir=$(mktemp -d)
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

# The packages, with province 1's route file as large as a city's (the
# city region's own): its digest samples it.
copy_fixture packages-tiny-4 "$dir/pk"
pk="$dir/pk"
city=$(fixture routedata-city) || exit 1
python3 - "$pk" "$city/bj/bj.rp" <<'PY' || exit 1
import hashlib, json, os, shutil, sys
pk, big = sys.argv[1:3]
d = json.load(open(os.path.join(pk, "packages.json"), encoding="utf-8"))
p1 = [p for p in d["provinces"] if p["id"] == 1][0]
f = [f for f in p1["bl"] if f["fn"] == "1.rp"][0]
path = os.path.join(pk, p1["ub"], f["sn"])
shutil.copyfile(big, path)
data = open(path, "rb").read()
n = len(data)
assert n > 614400
f["fs"] = n
f["m"] = hashlib.md5(data[:204800] + data[n // 2:n // 2 + 204800] + data[n - 204800:]).hexdigest()
p1["sz"] = sum(x["fs"] for x in p1["bl"])
json.dump(d, open(os.path.join(pk, "packages.json"), "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    "$bin" data-service --packages "$pk" --port 0

"$bin" datamgr fixture --packages "$pk" --docs "$dir/docs" --state fresh --server "$url/navi-vok/" >/dev/null 2>&1
check fixture-status 0 $?

"$bin" datamgr check --docs "$dir/docs" --service "$url" --json >"$dir/check.json" 2>"$dir/err"
check check-status 0 $?
python3 - "$dir/check.json" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1]))
assert d == {"newApp": 1, "newData": 0, "ids": []}, d
PY

# Province 2, paused once, then to the end: exactly the served files.
"$bin" datamgr download --docs "$dir/docs" --service "$url" --stop-after-bytes 20000 2 >"$dir/out" 2>"$dir/err"
check pause-status 0 $?
has pause-line "$dir/out" "province 2: paused with"
# Paused at the limit, not where the downloads had got to when the pause
# came: what is on disk in the partial files is the limit.
has pause-at-limit "$dir/out" "province 2: paused with 20000 bytes on disk"
check pause-on-disk 20000 "$(find "$dir/docs" -name '*_tmp' -type f -exec cat {} + | wc -c)"
"$bin" datamgr download --docs "$dir/docs" --service "$url" 2 >"$dir/out" 2>"$dir/err"
check download-status 0 $?
has download-started "$dir/out" "event 3 (download started): 2"
has download-finished "$dir/out" "event 2 (download finished): 2"
has download-placed "$dir/out" "province 2: downloaded and in place"

# Province 1, then its update. Its route file lies there partly downloaded
# with a byte damaged inside a deflated unit between the middle and the last
# sample of the digest: the resumed file passes size and digest, its reader
# refuses it, and it is fetched once more whole (the files are compared with
# the served ones below).
mkdir -p "$dir/docs/navi/1"
kept=$(python3 - "$pk" "$dir/docs/navi/1/1.rp_tmp" <<'PY'
import json, os, sys, zlib
pk, tmp = sys.argv[1], sys.argv[2]
d = json.load(open(os.path.join(pk, "packages.json"), encoding="utf-8"))
p1 = [p for p in d["provinces"] if p["id"] == 1][0]
f = [f for f in p1["bl"] if f["fn"] == "1.rp"][0]
data = bytearray(open(os.path.join(pk, p1["ub"], f["sn"]), "rb").read())
n = len(data)
lo, hi = n // 2 + 204800, n - 204800
for at in range(lo, hi):
    if data[at] != 0x78 or (data[at] * 256 + data[at + 1]) % 31:
        continue
    z = zlib.decompressobj()
    try:
        if z.decompress(bytes(data[at:hi])) and z.eof:
            break
    except zlib.error:
        pass
else:
    sys.exit("no deflated unit between the samples")
end = hi - len(z.unused_data)
data[(at + end) // 2] ^= 0x20
open(tmp, "wb").write(data[:end + 1000])
print(end + 1000)
PY
) || fail=1
"$bin" datamgr download --docs "$dir/docs" --service "$url" 1 >"$dir/out" 2>"$dir/err"
check download1-status 0 $?
has damaged-resumed "$dir/svc.log" "/1.rp Range: bytes=$kept-"
has damaged-fetched-whole "$dir/svc.log" "/1.rp Range: bytes=0-"
check damaged-requests 2 "$(grep -c "/1.rp Range: bytes=" "$dir/svc.log")"
"$bin" datamgr download --docs "$dir/docs" --service "$url" --update 3 >"$dir/out" 2>"$dir/err"
check no-update-status 1 $?
has no-update-message "$dir/err" "no announced update"
"$bin" datamgr check --docs "$dir/docs" --service "$url" >"$dir/out" 2>"$dir/err"
check check2-status 0 $?
has check2-data "$dir/out" "new data: 1"
"$bin" datamgr download --docs "$dir/docs" --service "$url" --update 1 >"$dir/out" 2>"$dir/err"
check update-status 0 $?
has update-finished "$dir/out" "event 6 (update finished): 1"

python3 - "$pk" "$dir/docs" <<'PY' || fail=1
import json, os, sys
pk, docs = sys.argv[1], sys.argv[2]
d = json.load(open(os.path.join(pk, "packages.json"), encoding="utf-8"))
parts = ["ub", "u1", "u2", "u3", "u4", "u5"]
part = {0: 0, 1: 0, 2: 0, 3: 0, 4: 0, 10: 0, 11: 0, 5: 1, 6: 2, 7: 3, 8: 4, 12: 5}
def where(pid, f):
    if f["t"] in (4, 8): return os.path.join(docs, "vmp", "h", f["fn"])
    if f["t"] == 9: return os.path.join(docs, f["fn"])
    return os.path.join(docs, "navi", str(pid), f["fn"])
def served(p, f):
    if f["t"] == 9: return os.path.join(pk, f["fn"])
    return os.path.join(pk, p[parts[part[f["t"]]]], f["sn"])
for p in d["provinces"]:
    if p["id"] not in (1, 2): continue
    files = {f["fn"]: f for f in p["bl"]}
    for f in p.get("update", {}).get("fl", []): files[f["fn"]] = f
    for f in files.values():
        got = open(where(p["id"], f), "rb").read()
        assert got == open(served(p, f), "rb").read(), (p["id"], f["fn"])
        assert not os.path.exists(where(p["id"], f) + "_tmp"), f["fn"]
cfg = json.loads(open(os.path.join(docs, "naviDataCfg.dat"), "rb").read().decode("gbk"))
byid = {p["id"]: p for p in cfg["cl"]}
assert all(f["s"] == 2 for f in byid[2]["bl"]) and byid[2]["fc"] == 0
assert byid[1]["fc"] == 0 and byid[1]["pv"] == "20230901", byid[1]["pv"]
PY

"$bin" datamgr app --docs "$dir/docs" --service "$url" >"$dir/out" 2>"$dir/err"
check app-status 0 $?
has app-finished "$dir/out" "event 9 (application package finished)"
cmp -s "$dir/docs/TamorNavi.apk" "$pk/TamorNavi.apk" || { echo "FAIL the package differs"; fail=1; }

# A download that cannot be written whole (a file size limit below the
# package's size, its signal ignored; standard error through a pipe, which
# the limit does not touch) fails, and the earlier package stays as it was,
# with nothing of the new one beside it.
printf 'an earlier package\n' >"$dir/docs/TamorNavi.apk"
cp "$dir/docs/TamorNavi.apk" "$dir/apk.before"
blocks=$(($(wc -c <"$pk/TamorNavi.apk") / 512 / 2))
{
    (
        trap '' XFSZ
        ulimit -f "$blocks"
        exec timeout 120 "$bin" datamgr app --docs "$dir/docs" --service "$url"
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/limit.err"
has_line app-limit-status "$dir/limit.err" "status 1"
has app-limit-said "$dir/limit.err" "tamor-navi datamgr app: "
cmp -s "$dir/docs/TamorNavi.apk" "$dir/apk.before" || { echo "FAIL app-limit: the earlier package was not kept"; fail=1; }
check app-limit-nothing-beside "" "$(find "$dir/docs" -maxdepth 1 -name '*TamorNavi*' ! -name TamorNavi.apk)"
"$bin" datamgr app --docs "$dir/docs" --service "$url" >"$dir/out" 2>"$dir/err"
check app-again-status 0 $?
cmp -s "$dir/docs/TamorNavi.apk" "$pk/TamorNavi.apk" || { echo "FAIL app-again: the package differs"; fail=1; }

has service-log "$dir/svc.log" "POST /update -> 200"
has service-range "$dir/svc.log" "Range: bytes=0-"

# Failures: a bad id, and a service that is not there.
"$bin" datamgr download --docs "$dir/docs" --service "$url" 37 >"$dir/out" 2>"$dir/err"
check bad-id-status 2 $?
stop_service
"$bin" datamgr check --docs "$dir/docs" --service "$url" >"$dir/out" 2>"$dir/err"
check gone-status 1 $?
has gone-message "$dir/err" "the version check failed"
# A service whose reply is not a version check's answer (not JSON, an error
# number): the check fails, and says so, rather than finding nothing new.
# name, the reply's body
while IFS='|' read -r name body; do
    rm -f "$dir/$name.port"
    python3 "$(dirname "$0")/testlib/silent_service.py" "$dir/$name.port" \
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${#body}\r\n\r\n$body" &
    liar=$!
    wait_until 60 test -s "$dir/$name.port" || { echo "FAIL the $name service did not start"; fail=1; }
    for cmd in check app; do
        "$bin" datamgr $cmd --docs "$dir/docs" --service "http://127.0.0.1:$(cat "$dir/$name.port")" \
            >"$dir/out" 2>"$dir/err"
        check "$name-$cmd-status" 1 $?
        has "$name-$cmd-said" "$dir/err" "the version check failed"
    done
    kill "$liar" 2>/dev/null
done <<'REPLIES'
text|not json
error|{"en":2}
REPLIES
exit $fail
