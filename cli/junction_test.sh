#!/bin/sh
# Checks of `tamor-navi junction` through the built command: the packages
# `routedata gen` writes are listed, a picture comes out as the PNG it is,
# a pair is drawn over a grey frame; bad input is refused with a message.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

data=$(fixture routedata-tiny) || exit 1
pkg=$(cd "$data" && ls -d */*.gd | head -1 | cut -d/ -f1)
[ -n "$pkg" ] || { echo "FAIL no junction package written"; exit 1; }

"$bin" junction --res "$data" --list "$pkg" >"$dir/list" 2>"$dir/err"
check list-status 0 $?
has_match arrow-listed "$dir/list" "^$pkg&EXIT  [0-9]*  [0-9]*\$"
back=$(grep "^$pkg&EXIT [0-9]" "$dir/list" | head -1 | sed 's/  .*//')
[ -n "$back" ] || { echo "FAIL a background is listed"; fail=1; }

"$bin" junction --res "$data" --get "$back" --out "$dir/back.png" >/dev/null 2>"$dir/err"
check get-status 0 $?
python3 - "$dir/back.png" "$dir/list" "$back" <<'PY' || fail=1
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
ok = data[:8] == b"\x89PNG\r\n\x1a\n"
w, h, depth, colour = struct.unpack(">IIBB", data[16:26]) if ok else (0, 0, 0, 0)
size = next(int(l.split()[-2]) for l in open(sys.argv[2]) if l.startswith(sys.argv[3] + "  "))
if not ok or (w, h, colour) != (400, 300, 2) or len(data) != size:
    print("FAIL --get: a 400 x 300 RGB PNG of the listed size:", w, h, colour, len(data), size)
    sys.exit(1)
PY

"$bin" junction --res "$data" --pair "$back" "$pkg&EXIT" --out "$dir/pair.png" --size 200,150 >/dev/null 2>"$dir/err"
check pair-status 0 $?
python3 - "$dir/pair.png" <<'PY' || fail=1
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
w, h = struct.unpack(">II", data[16:24])
# Gather the IDAT chunks and undo the row filters (RGB, 8 bits).
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw, rows, prev = zlib.decompress(idat), [], bytearray(w * 3)
for y in range(h):
    f, line = raw[y * (w * 3 + 1)], bytearray(raw[y * (w * 3 + 1) + 1:(y + 1) * (w * 3 + 1)])
    for i in range(len(line)):
        a = line[i - 3] if i >= 3 else 0
        b, c = prev[i], prev[i - 3] if i >= 3 else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2, min((a, b, c), key=lambda v: abs(p - v))][f]
        line[i] = (line[i] + pred) & 255
    rows.append(line)
    prev = line
px = lambda x, y: tuple(rows[y][3 * x:3 * x + 3])
colours = {px(x, y) for y in range(h) for x in range(w)}
bad = []
if (w, h) != (200, 150):
    bad.append("frame size %dx%d" % (w, h))
if px(2, 2) != (128, 128, 128) and px(2, 2) != (127, 127, 127):
    bad.append("grey frame at the corner: %s" % (px(2, 2),))
if (40, 200, 255) not in colours:
    bad.append("arrow pixels drawn")
if not any(c[1] > 120 and c[0] < 100 and c[2] < 100 for c in colours):
    bad.append("background pixels drawn")
for b in bad:
    print("FAIL --pair:", b)
sys.exit(1 if bad else 0)
PY

# Refusals.
"$bin" junction --res "$data" >/dev/null 2>"$dir/err"
check no-mode-status 2 $?
"$bin" junction --res "$data" --get "$back" >/dev/null 2>"$dir/err"
check no-out-status 2 $?
"$bin" junction --res "$data" --pair "$back" --out "$dir/x.png" >/dev/null 2>"$dir/err"
check pair-without-arrow-status 2 $?
"$bin" junction --res "$data" --pair "$back" "$pkg&EXIT" --out "$dir/x.png" --size 10x10 >/dev/null 2>"$dir/err"
check bad-size-status 2 $?
has bad-size-message "$dir/err" "W,H"
"$bin" junction --res "$data" --get "../$pkg&EXIT" --out "$dir/x.png" >/dev/null 2>"$dir/err"
check escape-status 1 $?
has escape-message "$dir/err" "cannot be read"
"$bin" junction --res "$data" --list nothere >/dev/null 2>"$dir/err"
check missing-package-status 1 $?
# The package cut to half its length: its head is whole, but the pictures
# whose data lay in the lost half are said to be damaged, not listed with
# sizes of 0, and the command fails.
mkdir -p "$dir/cut/$pkg"
size=$(wc -c <"$data/$pkg/$pkg.gd")
head -c $((size / 2)) "$data/$pkg/$pkg.gd" >"$dir/cut/$pkg/$pkg.gd"
"$bin" junction --res "$dir/cut" --list "$pkg" >"$dir/cut.list" 2>"$dir/err"
check cut-status 1 $?
has_match cut-damaged-line "$dir/cut.list" "^$pkg&.*  damaged\$"
lacks cut-no-zero-sizes "$dir/cut.list" "  0  0"
has cut-message "$dir/err" "is cut or damaged"
# Asked for, a picture whose data lay in the lost half is refused naming
# the package file and why.
lost=$(grep '  damaged$' "$dir/cut.list" | head -1 | sed 's/  damaged$//')
"$bin" junction --res "$dir/cut" --get "$lost" --out "$dir/lost.png" >/dev/null 2>"$dir/err"
check cut-get-status 1 $?
has_match cut-get-message "$dir/err" "^junction: picture $lost cannot be read in $dir/cut: $dir/cut/$pkg/$pkg.gd: the sizes of picture"
[ ! -e "$dir/x.png" ] || { echo "FAIL a refused command wrote a file"; fail=1; }
# A folder whose name is not UTF-8 is that folder, not a sibling whose name
# lacks the bytes: n\351\377/route holds no package, n/route does.
odd=$(printf '%s/n\351\377' "$dir")
mkdir -p "$odd" "$dir/n/route/$pkg"
cp "$data/$pkg/$pkg.gd" "$dir/n/route/$pkg/"
"$bin" junction --res "$dir/n/route" --list "$pkg" >"$dir/n.list" 2>"$dir/err"
check plain-name-status 0 $?
"$bin" junction --res "$odd/route" --list "$pkg" >"$dir/odd.list" 2>"$dir/err"
check odd-name-status 1 $?
check odd-name-lists "" "$(cat "$dir/odd.list")"
has odd-name-message "$dir/err" "$odd/route"
exit $fail
