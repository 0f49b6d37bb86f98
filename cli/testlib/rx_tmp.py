#!/usr/bin/env python3
"""Runs the examples of the README in order, as a newcomer types them.

    readme_examples.py BIN README [--list] [--only N,N...] [--shard K/N]

An example is an indented line of the README that starts with tamor-navi
(or an environment setting, printf, curl or xvfb-run before it); a line
ending in a backslash goes on in the next. Each runs through sh in one
temporary folder with:

  - /tmp/ paths moved into the temporary folder, and every port the README
    names (--port N, 127.0.0.1:N) replaced by a free one, the same for the
    same number throughout;
  - the optional parts [...] left out, of alternatives (a|b, A | B, (A | B))
    the first taken, comments ("  # ...") dropped;
  - tamor-navi on PATH as BIN, the Documents and Library folders and HOME in
    the temporary folder, no display, the repository's scripts/ as scripts/;
  - a service started with "&" kept running until the end (its first line
    awaited: it is up then);
  - xvfb-run as typed: a virtual display of its own for that example (it
    starts in a fraction of a second), with the leak check off for it, as
    in the window tests: the window system's libraries keep allocations for
    the life of the process. Without xvfb-run (scripts/setup installs it)
    such an example is skipped with a line that says so.

Examples that share nothing can run apart. Two share something when they
name the same folder under /tmp/, file or folder of the working folder, or
port. --shard K/N runs the K-th (from 0) of N parts, each a set of such
groups, in order, in a temporary folder of its own; the groups are dealt
out by their expected cost, the same on every machine.

A generator whose output a shared data set of the command tests holds is
not run again: the data set is copied (FROM_FIXTURES below).

An example fails when it exits non-zero, or when it exits 0 and its standard
error has a word beginning with "fail" or "error" (in any case): a run that
went well says nothing of the kind. With README_STDERR=DIR each example's
exit status, command and standard error are written to DIR/lineNNNN (the
first line also counts the bytes of its output that were no UTF-8). A few need what a test machine does not have; they are
listed below with the reason and not run.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Examples not run: a part of their line, and why.
NOT_RUN = [
    ("--gpsd", "needs a gpsd daemon with a receiver"),
    ("--device NAME", "needs a sound device"),
    ("make ", "builds the system"),
    ("--mic ", "the engine's and the status sounds' own lines say \"failed\" on the way; cli/app_voice_test.sh runs it"),
]

# Generators whose output a shared data set of the command tests already
# holds (cli/testlib/fixtures.sh makes each with the same command): run
# through ctest (TAMOR_FIXTURES set, readme_test.sh names them), an example
# that writes into folders not there yet gets a copy of the data set instead
# of generating it once more. The pattern matches the whole example; its
# groups are the folders, and the data set's subfolders they receive.
FROM_FIXTURES = [
    (re.compile(r"tamor-navi appdata gen --size tiny --docs (\S+) --package (\S+)"), "appdata-tiny", ["docs", "pkg"]),
    (re.compile(r"tamor-navi appdata gen --size tiny --seed 5 --docs (\S+) --package (\S+)"), "appdata-tiny-5",
     ["docs", "pkg"]),
    (re.compile(r"tamor-navi datamgr packages --size tiny --seed 5 (\S+)"), "packages-tiny-5", [""]),
    (re.compile(r"tamor-navi mapdata gen --size tiny --seed 7 (\S+)"), "mapdata-tiny-7", [""]),
    (re.compile(r"tamor-navi mapdata gen --size tiny --seed 7 --no-packages (\S+)"), "mapdata-tiny-7-nopkg", [""]),
    (re.compile(r"tamor-navi searchdata gen --size tiny --seed 7 (\S+)"), "searchdata-tiny-7", [""]),
    (re.compile(r"tamor-navi routedata gen --size tiny (\S+)"), "routedata-tiny", [""]),
]


def from_fixture(cmd, cwd):
    """Copies the shared data set an example would generate; False when
    there is none to copy (the example then runs as typed)."""
    root = os.environ.get("TAMOR_FIXTURES")
    if not root:
        return False
    for pattern, name, parts in FROM_FIXTURES:
        m = pattern.fullmatch(cmd)
        if not m or not os.path.isfile(os.path.join(root, name + ".done")):
            continue
        targets = [os.path.join(cwd, folder) for folder in m.groups()]
        if len(set(targets)) != len(targets) or any(os.path.exists(t) for t in targets):
            return False
        for part, target in zip(parts, targets):
            shutil.copytree(os.path.join(root, name, part), target, symlinks=True)
        return True
    return False


# An example that runs longer has hung. Under ThreadSanitizer, beside the
# other tests, the longest take minutes.
EXAMPLE_LIMIT_S = 600

# What a run that went well never says on standard error.
FAILURE_WORD = re.compile(r"\b(fail|error)\w*", re.IGNORECASE)

STARTERS = re.compile(r"^(tamor-navi|printf|curl|TAMOR_[A-Z_]+=\S+ tamor-navi|xvfb-run -a tamor-navi)\b")
WINDOWED = re.compile(r"^xvfb-run\b")


def examples(readme):
    lines = open(readme, encoding="utf-8").read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("    ") and STARTERS.match(line.strip()):
            number, cmd = i + 1, line.strip()
            while cmd.endswith("\\") and i + 1 < len(lines):
                i += 1
                cmd = cmd[:-1].rstrip() + " " + lines[i].strip()
            out.append((number, cmd))
        i += 1
    return out


def drop_comment(cmd):
    # A comment is "#" after two blanks, outside quotes.
    quote = None
    for k, c in enumerate(cmd):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and cmd[max(0, k - 2):k] == "  ":
            return cmd[:k].rstrip()
    return cmd


def drop_optional(cmd):
    # [...] outside quotes (quotes may stand inside them), with the blanks
    # before them.
    out, depth, quote = "", 0, None
    for c in cmd:
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "[":
            if depth == 0:
                out = out.rstrip()
            depth += 1
            continue
        elif c == "]" and depth > 0:
            depth -= 1
            continue
        if depth == 0:
            out += c
    return out


def first_alternatives(cmd):
    # (A | B) groups, then " | " lists unless a program follows (a pipe),
    # then a|b words outside quotes.
    cmd = re.sub(r"\(([^()|]*?)\s*\|[^()]*\)", r"\1", cmd)
    parts = cmd.split(" | ")
    keep = parts[0]
    for p in parts[1:]:
        if re.match(r"(tamor-navi|sh|grep|head)\b", p):
            keep += " | " + p
        else:
            break
    words = re.findall(r"'[^']*'|\"[^\"]*\"|\S+", keep)
    fixed = []
    for w in words:
        if w[0] not in "'\"" and "|" in w and w != "|":
            w = w.split("|")[0]
        fixed.append(w)
    return " ".join(fixed)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def substitute(cmd, tmp, ports):
    def port(m):
        n = m.group(2)
        if n == "0":
            return m.group(0)
        if n not in ports:
            ports[n] = str(free_port())
        return m.group(1) + ports[n]
    cmd = re.sub(r"(--port )(\d+)", port, cmd)
    cmd = re.sub(r"(127\.0\.0\.1:)(\d+)", port, cmd)
    return cmd.replace("/tmp/", tmp + "/")


def prepare(cmd, tmp, ports):
    return substitute(first_alternatives(drop_optional(drop_comment(cmd))), tmp, ports)


# What an example costs, roughly, for dealing the groups out to the parts:
# the commands that open a map or the application take seconds.
SLOW = re.compile(r"tamor-navi (app|map-view|render-map|nl-map|map-session|drive-map|guide-ui|simulate|appdata gen|"
                  r"asr gen)\b")


FOLDER_OPTIONS = {"--docs", "--package", "--library", "--data", "--dir", "--screenshot", "--out", "--out-dir"}


def shared_things(cmd):
    things = set()
    for m in re.finditer(r"(?:--port |127\.0\.0\.1:)(\d+)", cmd):
        things.add("port " + m.group(1))
    for m in re.finditer(r"/tmp/([\w.-]+)", cmd):
        things.add("/tmp/" + m.group(1))
    words = cmd.split()
    for before, word in zip([""] + words, words):
        if word[0] in "'\"":
            continue
        first = word.split("=", 1)[-1].lstrip("@<>").split("/")[0]
        # A file with an extension; a folder in capitals (D, LIB) where an
        # option takes a folder or a path goes on in it. The repository's
        # scripts/ is only read.
        if re.fullmatch(r"[A-Za-z_][\w-]*\.[A-Za-z]\w*", first) or (
                re.fullmatch(r"[A-Z]{1,4}", first) and ("/" in word or before in FOLDER_OPTIONS)):
            things.add("./" + first)
    return things


def parts(commands, count):
    """The README lines of each of count parts: groups of examples that
    share something stay together."""
    parent = {}

    def find(x):
        while parent.setdefault(x, x) != x:
            x = parent[x]
        return x

    keys = {}
    for number, cmd in commands:
        things = sorted(shared_things(cmd)) or ["line %d" % number]
        for t in things[1:]:
            parent[find(t)] = find(things[0])
        keys[number] = things[0]
    groups = {}
    for number, cmd in commands:
        groups.setdefault(find(keys[number]), []).append((number, cmd))
    weight = {g: sum(10 if SLOW.search(cmd) else 1 for _, cmd in members) for g, members in groups.items()}
    out = [[] for _ in range(count)]
    load = [0] * count
    # The heaviest group first, each to the lightest part so far.
    for g in sorted(groups, key=lambda g: (-weight[g], groups[g][0][0])):
        k = load.index(min(load))
        load[k] += weight[g]
        out[k] += [number for number, _ in groups[g]]
    return [set(lines) for lines in out]


def main():
    bin_path, readme = sys.argv[1], sys.argv[2]
    listing = "--list" in sys.argv
    only = None
    if "--only" in sys.argv:
        only = {int(n) for n in sys.argv[sys.argv.index("--only") + 1].split(",")}
    shard = None
    if "--shard" in sys.argv:
        m = re.fullmatch(r"(\d+)/(\d+)", sys.argv[sys.argv.index("--shard") + 1])
        if not m or int(m.group(1)) >= int(m.group(2)):
            print("readme_examples.py: --shard K/N with 0 <= K < N", file=sys.stderr)
            return 2
        shard = (int(m.group(1)), int(m.group(2)))
    tmp = tempfile.mkdtemp(prefix="readme.")
    bindir = os.path.join(tmp, ".bin")
    os.makedirs(bindir)
    os.symlink(os.path.abspath(bin_path), os.path.join(bindir, "tamor-navi"))
    # Examples run from the repository's root: its scripts/ is there.
    os.symlink(os.path.join(os.path.dirname(os.path.abspath(readme)), "scripts"), os.path.join(tmp, "scripts"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("TAMOR_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), HOME=os.path.join(tmp, ".home"),
               XDG_DATA_HOME=os.path.join(tmp, ".home/share"), TAMOR_DOCUMENTS=os.path.join(tmp, ".docs"),
               TAMOR_LIBRARY=os.path.join(tmp, ".lib"))
    ports = {}
    services = []
    failures = 0
    ran = 0
    copied = 0
    started = time.monotonic()
    mine = None
    if shard:
        plain = [(number, first_alternatives(drop_optional(drop_comment(raw)))) for number, raw in examples(readme)]
        mine = parts([(n, c) for n, c in plain if not any(part in c for part, _ in NOT_RUN)], shard[1])[shard[0]]
    try:
        for number, raw in examples(readme):
            if (only and number not in only) or (mine is not None and number not in mine):
                continue
            cmd = prepare(raw, tmp, ports)
            skip = next((why for part, why in NOT_RUN if part in cmd), None)
            if listing:
                print("%4d %s%s" % (number, cmd, "   [not run: %s]" % skip if skip else ""))
                continue
            if skip:
                continue
            run_env = env
            if WINDOWED.match(cmd):
                if not shutil.which("xvfb-run"):
                    print("SKIP README line %d: xvfb-run is missing (scripts/setup installs it): %s" % (number, cmd))
                    continue
                run_env = dict(env, ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            ran += 1
            background = cmd.endswith("&")
            t0 = time.monotonic()
            if background:
                cmd = cmd[:-1].rstrip()
                log = open(os.path.join(tmp, ".service%d.err" % number), "w")
                p = subprocess.Popen(["sh", "-c", "exec " + cmd], cwd=tmp, env=env, stdout=subprocess.PIPE,
                                     stderr=log, text=True, start_new_session=True)
                services.append(p)
                first = p.stdout.readline()
                if not first:
                    print("FAIL README line %d: the service did not start: %s" % (number, cmd))
                    failures += 1
                continue
            if from_fixture(cmd, tmp):
                copied += 1
                continue
            import resource
            ru0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            try:
                r = subprocess.run(["sh", "-c", cmd], cwd=tmp, env=run_env, capture_output=True, text=True,
                                   timeout=EXAMPLE_LIMIT_S, errors="replace")
            except subprocess.TimeoutExpired:
                failures += 1
                print("FAIL README line %d (still running after %d s): %s" % (number, EXAMPLE_LIMIT_S, cmd))
                continue
            took = time.monotonic() - t0
            bad = None
            if r.returncode != 0:
                bad = "exit status %d" % r.returncode
            elif FAILURE_WORD.search(r.stderr):
                bad = "exit 0 but standard error says \"%s\"" % FAILURE_WORD.search(r.stderr).group(0)
            if bad:
                failures += 1
                print("FAIL README line %d (%s): %s" % (number, bad, cmd))
                print("  stderr: " + "\n          ".join(r.stderr.strip().split("\n")[-8:]))
            ru1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            print("%6.1f s wall %6.1f s cpu line %d %s" % (took, ru1.ru_utime + ru1.ru_stime - ru0.ru_utime - ru0.ru_stime, number, cmd[:100]), flush=True)
            if os.environ.get("README_STDERR"):
                # One file per example: its exit status, then its standard error.
                with open(os.path.join(os.environ["README_STDERR"], "line%04d" % number), "w") as f:
                    f.write("%d %d %s\n%s" % (r.returncode, r.stdout.count("\ufffd"), cmd, r.stderr))
    finally:
        for p in services:
            try:
                os.killpg(p.pid, signal.SIGTERM)
                p.wait(timeout=30)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(p.pid, signal.SIGKILL)
        shutil.rmtree(tmp, ignore_errors=True)
    if not listing:
        print("%d examples%s run in %.0f s (%d of them copies of a shared data set), %d failed" % (
            ran, " of part %d/%d" % shard if shard else "", time.monotonic() - started, copied, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
