#!/bin/sh
# `tamor-navi data-service` holds no more than it needs and serves only the
# files of its tree: a large listed file goes out as it is read (its real
# size, to several clients at once, while the service's memory stays far
# below the file's size); large /update posts are answered and not kept; a
# listed file that is a dangling link is not found (404); and a sub-folder
# swapped again and again for a link to a folder outside while requests run
# is never followed.
set -u
bin="$1"
dir=$(mktemp -d)
svc=""
url=""
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
trap 'stop_service; rm -rf "$dir"' EXIT

copy_fixture packages-tiny-4 "$dir/pk" || exit 1
apk=$(cd "$dir/pk" && ls ./*.apk | head -n 1)
apk=${apk#./}
# The application package made large: 32 MiB, sparse (cheap to make and to
# read), with words at its two ends.
rm "$dir/pk/$apk" && truncate -s 32M "$dir/pk/$apk"
size=$(stat -c %s "$dir/pk/$apk")
printf 'first' | dd of="$dir/pk/$apk" conv=notrunc status=none
printf 'last' | dd of="$dir/pk/$apk" bs=1 seek=$((size - 4)) conv=notrunc status=none

cat >"$dir/client.py" <<'PY'
import ctypes, http.client, os, sys, threading

def memory(pid, key):  # kB, from /proc
    for line in open("/proc/%s/status" % pid):
        if line.startswith(key + ":"):
            return int(line.split()[1])

def get(port, path, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
    c.request("GET", path, headers=headers or {})
    r = c.getresponse()
    first, last, n = b"", b"", 0
    while True:
        piece = r.read(1 << 20)
        if not piece:
            break
        if len(first) < 5:
            first = (first + piece)[:5]
        last = (last + piece)[-4:]
        n += len(piece)
    c.close()
    return r.status, n, first, last

cmd = sys.argv[1]
if cmd == "memory":  # PID KEY
    print(memory(sys.argv[2], sys.argv[3]))
elif cmd == "get":  # PORT PATH CLIENTS [RANGE]: one line per client
    headers = {"Range": sys.argv[5]} if len(sys.argv) > 5 else {}
    out = [None] * int(sys.argv[4])
    def one(i):
        out[i] = get(sys.argv[2], sys.argv[3], headers)
    ts = [threading.Thread(target=one, args=(i,)) for i in range(len(out))]
    for t in ts: t.start()
    for t in ts: t.join()
    for status, n, first, last in out:
        print(status, n, first.decode("latin-1"), last.decode("latin-1"))
elif cmd == "post":  # PORT POSTS BYTES: the statuses
    body = b"query=" + b"a" * int(sys.argv[4])
    for i in range(int(sys.argv[3])):
        c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[2]), timeout=120)
        c.request("POST", "/update", body, {"Content-Type": "application/x-www-form-urlencoded"})
        r = c.getresponse()
        r.read()
        c.close()
        print(r.status)
elif cmd == "swap":  # PORT PATH SUB LINK REQUESTS: sub and link trade places meanwhile
    port, path, sub, link, total = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
    libc = ctypes.CDLL(None, use_errno=True)
    AT_FDCWD, RENAME_EXCHANGE = -100, 2
    stop, swaps = [False], [0]
    def swapper():
        while not stop[0]:
            if libc.renameat2(AT_FDCWD, sub.encode(), AT_FDCWD, link.encode(), RENAME_EXCHANGE) != 0:
                print("renameat2 failed:", os.strerror(ctypes.get_errno()))
                return
            swaps[0] += 1
    counts = {}
    lock = threading.Lock()
    def asker(n):
        c = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
        for i in range(n):
            c.request("GET", path)
            r = c.getresponse()
            body = r.read()
            kind = "outside" if b"OUTSIDE" in body else str(r.status)
            with lock:
                counts[kind] = counts.get(kind, 0) + 1
        c.close()
    s = threading.Thread(target=swapper)
    s.start()
    ts = [threading.Thread(target=asker, args=(total // 4,)) for i in range(4)]
    for t in ts: t.start()
    for t in ts: t.join()
    stop[0] = True
    s.join()
    # Back as it was.
    if os.path.islink(sub):
        libc.renameat2(AT_FDCWD, sub.encode(), AT_FDCWD, link.encode(), RENAME_EXCHANGE)
    print("swaps", 1 if swaps[0] > 0 else 0)
    for k in sorted(counts):
        print(k, counts[k])
PY
client() { python3 "$dir/client.py" "$@"; }

# The sanitizer's quarantine would hold on to what the service frees.
start_service url 's/^data service on \([^ ]*\) .*/\1/p' "$dir/svc.log" "$dir/svc.err" \
    env ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=1" "$bin" data-service --packages "$dir/pk" --port 0
port=${url##*:}

# Four clients at once get the whole file, as large as it is on disk; the
# most memory the service ever held grows by far less than one file.
peak0=$(client memory "$svc" VmHWM)
client get "$port" "/navi-vok/$apk" 4 >"$dir/got"
check "large file: answers" 4 "$(grep -cx "200 $size first last" "$dir/got")"
peak1=$(client memory "$svc" VmHWM)
[ $((peak1 - peak0)) -lt $((size / 1024 / 2)) ] ||
    { echo "FAIL large file: the service's peak grew by $((peak1 - peak0)) kB for a file of $((size / 1024)) kB"; fail=1; }
# Its last bytes alone, as a range.
client get "$port" "/navi-vok/$apk" 1 "bytes=$((size - 4))-" >"$dir/range"
check "large file: range" "206 4 last last" "$(cat "$dir/range")"

# Twenty posts of 2 MiB: each answered, none kept.
rss0=$(client memory "$svc" VmRSS)
client post "$port" 20 $((2 * 1024 * 1024)) >"$dir/posts"
check "posts: answered" 20 "$(grep -cx 200 "$dir/posts")"
rss1=$(client memory "$svc" VmRSS)
[ $((rss1 - rss0)) -lt $((20 * 2 * 1024 / 2)) ] ||
    { echo "FAIL posts: the service grew by $((rss1 - rss0)) kB after 20 posts of 2048 kB"; fail=1; }

# A listed file in a sub-folder of the tree: the folder and a link to a
# folder outside, which holds a file of that name, trade places while the
# file is asked for. Every answer is the file or a 404, never the outside one.
file=$(python3 - "$dir/pk" <<'PY'
import json, os, sys
d = json.load(open(os.path.join(sys.argv[1], "packages.json"), encoding="utf-8"))
p = d["provinces"][0]
f = [f for f in p["bl"] if f["t"] == 0][0]  # a base file: below "ub", a folder of the tree
print(p["ub"] + f["sn"])
PY
)
sub=$(dirname "$dir/pk/$file")
mkdir "$dir/outside" && printf 'OUTSIDE' >"$dir/outside/$(basename "$file")"
ln -s "$dir/outside" "$sub.link"
check "swapped: the file before" 200 "$(client get "$port" "/navi-vok/$file" 1 | cut -d' ' -f1)"
client swap "$port" "/navi-vok/$file" "$sub" "$sub.link" 400 >"$dir/swap"
has_line "swapped: the folders traded places" "$dir/swap" "swaps 1"
lacks "swapped: never the outside file" "$dir/swap" "outside"
check "swapped: answers" 400 "$(awk '$1 == 200 || $1 == 404 { n += $2 } END { print n + 0 }' "$dir/swap")"
check "swapped: the file after" 200 "$(client get "$port" "/navi-vok/$file" 1 | cut -d' ' -f1)"

# The listed file a dangling link: not found, and the service goes on.
mv "$dir/pk/$file" "$dir/pk/$file.real" && ln -s nowhere "$dir/pk/$file"
check "dangling link" 404 "$(client get "$port" "/navi-vok/$file" 1 | cut -d' ' -f1)"
rm "$dir/pk/$file" && mv "$dir/pk/$file.real" "$dir/pk/$file"
check "after the dangling link" 200 "$(client get "$port" "/navi-vok/$file" 1 | cut -d' ' -f1)"
kill -0 "$svc" 2>/dev/null || { echo "FAIL the service died"; fail=1; }
stop_service
exit $fail
