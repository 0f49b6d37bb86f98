#!/usr/bin/env python3
# placed_files.py SERVER DOCS MODE ID...: the files a data service's tree
# (as `datamgr packages` writes it) lists for the provinces ID, looked for
# under their final names in the Documents folder DOCS: navi/ID/NAME, the
# map packages (types 4 and 8) in vmp/h/ or vmp/l/, the files of type 9 in
# DOCS itself. One line a file, "ID NAME STATE BYTES/SERVED", STATE one of
# absent, whole (the served bytes exactly) or DAMAGED.
#   MODE whole-or-absent: exit 1 when a file stands there and is not whole.
#   MODE installed: exit 1 unless every file is whole, and when a partial
#   download ("*_tmp") is left anywhere in DOCS.
#   MODE cut-first: writes the first half of the first province's first
#   file under its final name (as a failed download once left it).
import json
import os
import sys


def served_bytes(srv, pid, f):
    if f["t"] == 9:
        return open(os.path.join(srv, f["fn"]), "rb").read()
    for root, _, names in os.walk(os.path.join(srv, "p%d" % pid)):
        if f["sn"] in names:
            return open(os.path.join(root, f["sn"]), "rb").read()
    raise SystemExit("%s: not served by %s" % (f["sn"], srv))


def final_paths(docs, pid, f):
    if f["t"] in (4, 8):
        return [os.path.join(docs, "vmp", d, f["fn"]) for d in ("h", "l")]
    if f["t"] == 9:
        return [os.path.join(docs, f["fn"])]
    return [os.path.join(docs, "navi", str(pid), f["fn"])]


def main():
    srv, docs, mode = sys.argv[1:4]
    ids = [int(i) for i in sys.argv[4:]]
    provinces = {p["id"]: p for p in json.load(open(os.path.join(srv, "packages.json"), encoding="utf-8"))["provinces"]}
    if mode == "cut-first":
        f = provinces[ids[0]]["bl"][0]
        path = final_paths(docs, ids[0], f)[0]
        os.makedirs(os.path.dirname(path), exist_ok=True)
        want = served_bytes(srv, ids[0], f)
        open(path, "wb").write(want[: len(want) // 2])
        return
    bad = False
    for pid in ids:
        for f in provinces[pid]["bl"]:
            want = served_bytes(srv, pid, f)
            if len(want) != f["fs"]:
                raise SystemExit("%s: served %d bytes, listed %d" % (f["fn"], len(want), f["fs"]))
            there = [p for p in final_paths(docs, pid, f) if os.path.isfile(p)]
            if not there:
                print(pid, f["fn"], "absent", "-/%d" % len(want))
                bad = bad or mode == "installed"
                continue
            for p in there:
                got = open(p, "rb").read()
                whole = got == want
                print(pid, f["fn"], "whole" if whole else "DAMAGED", "%d/%d" % (len(got), len(want)))
                bad = bad or not whole
    if mode == "installed":
        for root, _, names in os.walk(docs):
            for n in names:
                if n.endswith("_tmp"):
                    print("partial download left:", os.path.relpath(os.path.join(root, n), docs))
                    bad = True
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
