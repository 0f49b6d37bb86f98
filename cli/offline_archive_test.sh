#!/bin/sh
# `tamor-navi offline pack` and `offline import`: a province's archive
# written from the package tree and imported into the runnable Documents
# folder (appdata gen, datamgr packages, datamgr fixture --state fresh):
# 101, the mission registered as finished (also after a restart), the files
# in navi/<id>/ and the map-package folder; then an archive with an unsafe
# entry name refused and deleted with nothing written, and usage errors.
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
# The Documents folder is changed (archives imported), so it is a copy; the
# package and the served packages are only read.
copy_fixture appdata-tiny-5 "$dir/app"
docs="$dir/app/docs"
pkg="$dir/app/pkg"
lib="$dir/lib"
srv=$(fixture packages-tiny-5) || exit 1

"$bin" datamgr fixture --packages "$srv" --docs "$docs" --state fresh >"$dir/out" 2>"$dir/err"
st=$?
check fixture-status 0 $st
[ $st = 0 ] || cat "$dir/err"

"$bin" offline pack --packages "$srv" --province 1 "$docs/TamorNavi_1_h.zip" >"$dir/pack" 2>"$dir/err"
check pack-status 0 $?
has pack-list "$dir/pack" "TamorNavi/navi/1/1.cfg"
has pack-maps "$dir/pack" ".dat_svc"
# The archive as an independent reader sees it: the entries pack printed.
python3 - "$docs/TamorNavi_1_h.zip" "$dir/pack" <<'PY' || fail=1
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = z.namelist()
printed = [l.strip() for l in open(sys.argv[2], encoding="utf-8") if l.startswith("TamorNavi/")]
assert names == printed, (names, printed)
assert sum(i.file_size for i in z.infolist()) > 0
PY

# The import takes the archives of the package's list that are there.
"$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" --screen-type 2 --json \
    >"$dir/import.json" 2>"$dir/err"
st=$?
check import-status 0 $st
[ $st = 0 ] || cat "$dir/err"
python3 - "$dir/import.json" "$docs" <<'PY' || fail=1
import json, os, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
docs = sys.argv[2]
(imp,) = d["imports"]
assert imp["name"] == "TamorNavi_1_h.zip" and imp["code"] == 101, imp
assert imp["province"] == "1" and imp["mission"] == 3, imp
navi = [f for f in imp["files"] if f.startswith("navi/1/")]
maps = [f for f in imp["files"] if f.startswith("vmp/")]
assert navi and maps, imp["files"]
# The engine takes the province's list in (and deletes it); the rest is in place.
# A map package may be installed already under its package name.
for f in navi + maps:
    assert f == "navi/1/1.cfg" or os.path.isfile(os.path.join(docs, f)) or \
        os.path.isfile(os.path.join(docs, f[:-len("_svc")])), f
assert all(f.startswith("vmp/h/") and f.endswith(".dat_svc") for f in maps), maps
for gone in ("TamorNavi_1_h.zip", "TamorNavi", "datanavi", "mapvmp"):
    assert not os.path.exists(os.path.join(docs, gone)), gone
PY

# After a restart the mission is still there, finished.
"$bin" offline missions --docs "$docs" --package "$pkg" --library "$lib" --json >"$dir/missions.json" 2>"$dir/err"
check missions-status 0 $?
python3 - "$dir/missions.json" <<'PY' || fail=1
import json, sys
m = {x["missionID"]: x for x in json.load(open(sys.argv[1], encoding="utf-8"))["missions"]}
assert m["1"]["Status"] == 3 and m["1"]["Ratio"] == 100, m
PY

# The archive is the user's until its content is installed. With navi/ and
# the map-package folder on another file system (a card, linked from the
# Documents folder) the province and its packages are copied there whole
# and the archive goes (101); with the map-package folder read-only the
# import answers 104 with the reason, and the archive and the data in use
# stay as they were.
if other_fs "$dir/card"; then
    for f in navi vmp; do mv "$docs/$f" "$dir/card/$f" && ln -s "$dir/card/$f" "$docs/$f"; done
    "$bin" offline pack --packages "$srv" --province 2 "$docs/TamorNavi_2_h.zip" >/dev/null 2>"$dir/err"
    cp "$docs/TamorNavi_2_h.zip" "$dir/card-2.zip"
    "$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" TamorNavi_2_h.zip >"$dir/out" 2>"$dir/err"
    check card-status 0 $?
    has card-code "$dir/out" "TamorNavi_2_h.zip 101"
    python3 - "$dir/card-2.zip" "$dir/card" "$docs" <<'PY' || fail=1
import os, sys, zipfile
archive, card, docs = sys.argv[1:4]
bad = []
for i in zipfile.ZipFile(archive).infolist():
    rel = i.filename[len("TamorNavi/"):]
    if i.is_dir() or rel == "navi/2/2.cfg":  # the engine takes the list in
        continue
    placed = os.path.join(card, rel)
    # A map package the map engine installed already is there under its
    # package name.
    if rel.endswith(".dat_svc") and not os.path.isfile(placed):
        placed = placed[:-len("_svc")]
    if not os.path.isfile(placed) or open(placed, "rb").read() != zipfile.ZipFile(archive).read(i):
        bad.append("not in place on the card: " + rel)
for root, dirs, files in os.walk(card):
    bad += ["left on the card: " + os.path.join(root, n) for n in dirs + files if n.endswith(".moving") or ".tmp" in n]
for gone in ("TamorNavi_2_h.zip", "TamorNavi", "datanavi", "mapvmp"):
    if os.path.exists(os.path.join(docs, gone)): bad.append("left: " + gone)
for b in bad: print("FAIL card:", b)
sys.exit(1 if bad else 0)
PY
    "$bin" offline pack --packages "$srv" --province 3 "$docs/TamorNavi_3_h.zip" >/dev/null 2>"$dir/err"
    cp "$docs/TamorNavi_3_h.zip" "$dir/card-3.zip"
    (cd "$dir/card" && find navi vmp -type f -exec cksum {} + | sort) >"$dir/card.before"
    if read_only "$dir/card/vmp/h"; then
        "$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" TamorNavi_3_h.zip >"$dir/out" \
            2>"$dir/err"
        check read-only-status 1 $?
        has read-only-code "$dir/out" "TamorNavi_3_h.zip 104"
        has read-only-why "$dir/err" "docs/vmp/h: Read-only file system"
        cmp -s "$docs/TamorNavi_3_h.zip" "$dir/card-3.zip" || { echo "FAIL read-only: the archive is gone"; fail=1; }
        (cd "$dir/card" && find navi vmp -type f -exec cksum {} + | sort) >"$dir/card.after"
        cmp -s "$dir/card.before" "$dir/card.after" || { echo "FAIL read-only: the data in use changed"; fail=1; }
        umount "$dir/card/vmp/h"
    else
        echo "SKIP read-only map-package folder: no read-only bind mount can be made here"
    fi
    # With navi/ read-only on the card too, the province in use cannot be
    # moved aside: nothing is touched, and the line says so (not that the
    # previous data are back, nor that they wait in datanavi/).
    if read_only "$dir/card/navi"; then
        cp "$dir/card-2.zip" "$docs/TamorNavi_2_h.zip"
        "$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" TamorNavi_2_h.zip >"$dir/out" \
            2>"$dir/err"
        check ro-navi-status 1 $?
        has ro-navi-line "$dir/out" \
            "TamorNavi_2_h.zip 104 installing failed, or the engine refused the province; the data in use were not touched"
        has ro-navi-why "$dir/err" "docs/navi: Read-only file system; nothing was moved"
        lacks ro-navi-not-held "$dir/err" "could not all be put back"
        cmp -s "$docs/TamorNavi_2_h.zip" "$dir/card-2.zip" || { echo "FAIL read-only navi: the archive is gone"; fail=1; }
        (cd "$dir/card" && find navi vmp -type f -exec cksum {} + | sort) >"$dir/card.after"
        cmp -s "$dir/card.before" "$dir/card.after" || { echo "FAIL read-only navi: the data in use changed"; fail=1; }
        for f in datanavi mapvmp TamorNavi; do
            [ -e "$docs/$f" ] && { echo "FAIL read-only navi: $f left"; fail=1; }
        done
        umount "$dir/card/navi"
        rm -f "$docs/TamorNavi_2_h.zip"
    fi
    # On a full card the province in use stays in place: the import finds
    # no room there for the new files before it moves the old ones off.
    cp "$dir/card-2.zip" "$docs/TamorNavi_2_h.zip"
    fill_fs "$dir/card"
    (cd "$dir/card" && find navi vmp -type f -exec cksum {} + | sort) >"$dir/card.before"
    "$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" TamorNavi_2_h.zip >"$dir/out" 2>"$dir/err"
    check full-card-status 1 $?
    has full-card-line "$dir/out" "TamorNavi_2_h.zip 104 installing failed, or the engine refused the province; the data in use were not touched"
    has_match full-card-why "$dir/err" "docs/\(navi\|vmp/h\): 0 bytes free, the province needs [0-9]*; nothing was installed"
    cmp -s "$docs/TamorNavi_2_h.zip" "$dir/card-2.zip" || { echo "FAIL full card: the archive is gone"; fail=1; }
    (cd "$dir/card" && find navi vmp -type f -exec cksum {} + | sort) >"$dir/card.after"
    cmp -s "$dir/card.before" "$dir/card.after" || { echo "FAIL full card: the data in use changed"; fail=1; }
    for f in datanavi mapvmp TamorNavi; do
        [ -e "$docs/$f" ] && { echo "FAIL full card: $f left"; fail=1; }
    done
    rm -f "$dir/card/.fill" "$docs/TamorNavi_2_h.zip"
else
    echo "SKIP archive onto another file system: no tmpfs can be mounted here"
fi

# A card with room for the province's bytes but not for its files (each
# takes whole blocks there): the copy runs out of space part way. The
# import says the disk is full, and nothing of the province is left.
if other_fs "$dir/card2" 8m; then
    copy_fixture appdata-tiny-5 "$dir/app2"
    d2="$dir/app2/docs"
    rm -r "$d2/navi/3"
    mv "$d2/navi" "$dir/card2/navi" && ln -s "$dir/card2/navi" "$d2/navi"
    "$bin" offline pack --packages "$srv" --province 3 "$dir/p3.zip" >/dev/null 2>"$dir/err"
    cp "$dir/p3.zip" "$d2/TamorNavi_3_h.zip"
    # The bytes of the province's folder, rounded up to a block.
    room=$(python3 -c 'import sys, zipfile
n = sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.filename.startswith("TamorNavi/navi/"))
print((n + 4095) // 4096 * 4096)' "$dir/p3.zip")
    # blocks free beyond those bytes (where the space ends: in a file or between two)
    for extra in 1 2 3; do
        rm -f "$dir/card2/.fill"
        avail=$(($(stat -f -c '%a * %S' "$dir/card2")))
        dd if=/dev/zero of="$dir/card2/.fill" bs=4096 count=$(((avail - room) / 4096 - extra)) 2>/dev/null
        "$bin" offline import --docs "$d2" --package "$pkg" --library "$dir/lib2" TamorNavi_3_h.zip >"$dir/out" \
            2>"$dir/err"
        check "card-room-$extra-status" 1 $?
        has "card-room-$extra-said" "$dir/err" "No space left on device"
        lacks "card-room-$extra-not-io" "$dir/err" "Input/output error"
        cmp -s "$d2/TamorNavi_3_h.zip" "$dir/p3.zip" || { echo "FAIL card room $extra: the archive is gone"; fail=1; }
        check "card-room-$extra-nothing-left" "" "$(cd "$dir/card2/navi" && ls -A | grep -e '^3$' -e moving)"
        for f in datanavi mapvmp TamorNavi; do
            [ -e "$d2/$f" ] && { echo "FAIL card room $extra: $f left"; fail=1; }
        done
    done
fi

# An entry name that climbs out of the folder: 103 with the reason, the
# archive kept, nothing written.
python3 - "$docs/bad.zip" <<'PY' || fail=1
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("TamorNavi/ok.txt", "ok")
    z.writestr("../escaped.txt", "out")
PY
"$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" bad.zip >"$dir/out" 2>"$dir/err"
check unsafe-status 1 $?
has unsafe-code "$dir/out" "bad.zip 103"
has unsafe-why "$dir/err" "leaves the folder"
[ -e "$docs/bad.zip" ] || { echo "FAIL the unusable archive was deleted"; fail=1; }
[ -e "$dir/escaped.txt" ] && { echo "FAIL an entry was written outside"; fail=1; }
[ -e "$docs/TamorNavi" ] && { echo "FAIL the unusable archive was unpacked"; fail=1; }

# The archive is written beside its name and put in place only when whole.
# On a disk that takes 1 KiB (a file size limit, its signal ignored) the
# archive it replaces stays as it was; a FIFO, a device and a link loop
# are refused, left as they are and never waited on (`timeout` only stops a
# hang). Nothing else is left in the folder.
keep="$dir/keep"
mkdir "$keep"
"$bin" offline pack --packages "$srv" --province 1 "$keep/old.zip" >/dev/null 2>"$dir/err"
check keep-first-status 0 $?
cp "$keep/old.zip" "$dir/old.copy"
(
    trap '' XFSZ
    ulimit -f 2
    exec timeout 300 "$bin" offline pack --packages "$srv" --province 1 --density l "$keep/old.zip"
) >/dev/null 2>"$dir/err"
check full-disk-status 1 $?
has full-disk-text "$dir/err" "cannot write $keep/old.zip: File too large"
cmp -s "$keep/old.zip" "$dir/old.copy" || { echo "FAIL full-disk: the old archive was not kept"; fail=1; }
mkfifo "$keep/pipe.zip"
ln -s loop-b.zip "$keep/loop-a.zip" && ln -s loop-a.zip "$keep/loop-b.zip"
# Columns: the name in the folder, the reason said.
cases="pipe.zip FIFO, not a regular file
loop-a.zip Too many levels of symbolic links"
# A device node of our own (the kind of /dev/full), where this user may
# make one.
device=no
if mknod "$keep/full.zip" c 1 7 2>/dev/null; then
    device=yes
    cases="$cases
full.zip character device, not a regular file"
fi
while read -r name reason; do
    timeout 60 "$bin" offline pack --packages "$srv" --province 1 "$keep/$name" >/dev/null 2>"$dir/err"
    check "special [$name] status" 1 $?
    has "special [$name] path" "$dir/err" "$keep/"
    has "special [$name] reason" "$dir/err" "$reason"
done <<EOF2
$cases
EOF2
[ -p "$keep/pipe.zip" ] || { echo "FAIL the FIFO was replaced"; fail=1; }
[ -L "$keep/loop-a.zip" ] && [ -L "$keep/loop-b.zip" ] || { echo "FAIL the link loop was replaced"; fail=1; }
[ $device = no ] || [ -c "$keep/full.zip" ] || { echo "FAIL the device was removed or replaced"; fail=1; }
check keep-nothing-else "loop-a.zip loop-b.zip old.zip pipe.zip" \
    "$(cd "$keep" && ls -A | grep -vx full.zip | tr '\n' ' ' | sed 's/ $//')"

# A name as long as a file name can be (250 bytes) takes the archive, and
# the temporaries that writers killed earlier left beside it are removed
# (their process is gone: one of the shell's, already ended); one whose
# writer still runs is left.
long="$dir/long"
mkdir "$long"
name="$(head -c 246 /dev/zero | tr '\0' a).zip"
sh -c 'exit 0' &
gone=$!
wait $gone
: >"$long/.T.zip.$gone-3.tmp"
: >"$long/.T.zip.$$-0.tmp"
"$bin" offline pack --packages "$srv" --province 1 "$long/$name" >/dev/null 2>"$dir/err"
check "250-byte name: status" 0 $?
python3 -c 'import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).testzip() is None' "$long/$name" ||
    { echo "FAIL 250-byte name: no whole archive"; cat "$dir/err"; fail=1; }
check "250-byte name: nothing else" "$name
.T.zip.$$-0.tmp" "$(cd "$long" && ls -A | LC_ALL=C sort -r)"

# An archive one of whose files lost a block before it was packed: whole as
# a zip, of the right size and version, but not the file the province
# list's MD5 stands for, be it in the province's folder or a map package.
# Refused naming the file (104), nothing installed, the archive kept.
"$bin" offline pack --packages "$srv" --province 2 "$dir/two.zip" >/dev/null 2>"$dir/err"
check pack-two-status 0 $?
# Columns: the kind of file zeroed (the first entry ending so).
for kind in /2.rp .dat_svc; do
    zeroed=$(python3 - "$dir/two.zip" "$docs/TamorNavi_2_h.zip" "$kind" <<'PY'
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
hit = None
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as out:
    for info in src.infolist():
        data = src.read(info.filename)
        if hit is None and info.filename.endswith(sys.argv[3]):
            hit = info.filename[len("TamorNavi/"):]
            b = bytearray(data)
            at = len(b) // 2
            b[at:at + 4096] = bytes(len(b[at:at + 4096]))
            data = bytes(b)
        out.writestr(info, data)
print(hit)
PY
    )
    cp "$docs/TamorNavi_2_h.zip" "$dir/damaged.zip"
    # (Province 2 may be installed already, by the import onto a card
    # above: its files then stay as they were.)
    (cd "$docs" && find -L navi vmp -type f -exec cksum {} + 2>/dev/null | sort) >"$dir/docs.before"
    "$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" TamorNavi_2_h.zip >"$dir/out" 2>"$dir/err"
    check "zeroed [$zeroed] status" 1 $?
    has "zeroed [$zeroed] code" "$dir/out" "TamorNavi_2_h.zip 104"
    has "zeroed [$zeroed] untouched" "$dir/out" "the data in use were not touched"
    has "zeroed [$zeroed] why" "$dir/err" "$zeroed: its MD5 is not the one navi/2/2.cfg gives"
    cmp -s "$docs/TamorNavi_2_h.zip" "$dir/damaged.zip" || { echo "FAIL zeroed [$zeroed]: the archive is gone"; fail=1; }
    (cd "$docs" && find -L navi vmp -type f -exec cksum {} + 2>/dev/null | sort) >"$dir/docs.after"
    cmp -s "$dir/docs.before" "$dir/docs.after" || { echo "FAIL zeroed [$zeroed]: installed data changed"; fail=1; }
done
rm -f "$docs/TamorNavi_2_h.zip"

# An archive is one province's, the one its name gives: one holding two
# provinces, and one named for province 2 that holds province 1, are
# refused (103) naming what they hold; nothing is installed, the archive
# stays.
"$bin" offline pack --packages "$srv" --province 1 "$dir/one.zip" >/dev/null 2>"$dir/err"
"$bin" offline pack --packages "$srv" --province 3 "$dir/three.zip" >/dev/null 2>"$dir/err"
python3 - "$dir/one.zip" "$dir/three.zip" "$docs/TamorNavi_3_h.zip" <<'PY' || fail=1
import sys, zipfile
seen = set()
with zipfile.ZipFile(sys.argv[3], "w", zipfile.ZIP_DEFLATED) as out:
    for src in map(zipfile.ZipFile, sys.argv[1:3]):
        for info in src.infolist():
            if info.filename not in seen:
                seen.add(info.filename)
                out.writestr(info, src.read(info.filename))
PY
cp "$dir/one.zip" "$docs/TamorNavi_2_h.zip"
# Columns: the archive, what the refusal says it holds.
while read -r name holds; do
    cp "$docs/$name" "$dir/kept.zip"
    (cd "$docs" && find -L navi vmp -type f -exec cksum {} + 2>/dev/null | sort) >"$dir/docs.before"
    "$bin" offline import --docs "$docs" --package "$pkg" --library "$lib" "$name" >"$dir/out" 2>"$dir/err"
    check "holds [$name] status" 1 $?
    has "holds [$name] code" "$dir/out" "$name 103"
    has "holds [$name] why" "$dir/err" "$name holds $holds"
    cmp -s "$docs/$name" "$dir/kept.zip" || { echo "FAIL holds [$name]: the archive is gone"; fail=1; }
    (cd "$docs" && find -L navi vmp -type f -exec cksum {} + 2>/dev/null | sort) >"$dir/docs.after"
    cmp -s "$dir/docs.before" "$dir/docs.after" || { echo "FAIL holds [$name]: installed data changed"; fail=1; }
    [ -e "$docs/TamorNavi" ] && { echo "FAIL holds [$name]: unpacked"; fail=1; }
done <<EOF2
TamorNavi_3_h.zip provinces 1 and 3
TamorNavi_2_h.zip province 1, not province 2 as its name says
EOF2

# Usage errors.
"$bin" offline import --package "$pkg" >"$dir/out" 2>"$dir/err"
check no-docs-status 2 $?
"$bin" offline import --docs "$docs" --package "$pkg" --screen-type 9 >"$dir/out" 2>"$dir/err"
check screen-type-status 2 $?
"$bin" offline import --docs "$docs" --package "$pkg" ../x.zip >"$dir/out" 2>"$dir/err"
check path-name-status 2 $?
"$bin" offline pack --packages "$srv" --province 37 "$dir/x.zip" >"$dir/out" 2>"$dir/err"
check pack-province-status 2 $?
"$bin" offline pack --packages "$srv" --province 1 --density m "$dir/x.zip" >"$dir/out" 2>"$dir/err"
check pack-density-status 2 $?
exit $fail
