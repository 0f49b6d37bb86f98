#!/usr/bin/env python3
# served_sizes.py SERVER: for each province of a data service's tree (as
# `datamgr packages` writes it), "ID BYTES NAME", one a line: the sizes of
# its package's files as they lie on the server, added up. A file is found
# by its server name in the province's folders (p<id>/...), a file of the
# server's root (type 9) by its name there.
import json
import os
import sys


def served(srv, province):
    total = 0
    folder = os.path.join(srv, "p%d" % province["id"])
    for f in province["bl"]:
        where = [os.path.join(r, f["sn"]) for r, _, names in os.walk(folder) if f["sn"] in names]
        total += os.stat((where or [os.path.join(srv, f["fn"])])[0]).st_size
    return total


if __name__ == "__main__":
    srv = sys.argv[1]
    for p in json.load(open(os.path.join(srv, "packages.json"), encoding="utf-8"))["provinces"]:
        print(p["id"], served(srv, p), p["name"])
