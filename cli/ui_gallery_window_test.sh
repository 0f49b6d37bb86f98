#!/bin/sh
# ui-gallery in an SDL2 window on a virtual display: the seven shots are
# written, and the first and the landscape one match the offscreen ones pixel
# for pixel below the status bar.
set -u
bin="$1"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/setup installs it)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

# The window system's libraries (D-Bus under SDL) keep allocations for the
# life of the process.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$bin" ui-gallery --window --screenshot "$dir/w" --dump >"$dir/out" 2>"$dir/err"
rc=$?
check "window run status" 0 $rc
[ $rc -eq 0 ] || cat "$dir/err"
for n in 01-root 02-pushed 03-scrolled 04-alert 05-animating 06-animated 07-landscape; do
    [ -s "$dir/w/$n.png" ] || { echo "FAIL window $n.png missing"; fail=1; }
done
has "the dump names the window host" "$dir/w/01-root.json" '"host":"window"'
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery --headless --screenshot "$dir/h" >/dev/null 2>&1
check "headless run status" 0 $?
# Below the status bar, that is: its time follows each run's clock (real in
# the window, stepped offscreen); in both it is drawn, not a black band.
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")" python3 - "$dir/w" "$dir/h" <<'PY' || fail=1
import sys
from png_rows import read_png

strip = 20 * 2  # points at the default scale
bad = []
for name in ("01-root", "07-landscape"):
    w = read_png("%s/%s.png" % (sys.argv[1], name))
    h = read_png("%s/%s.png" % (sys.argv[2], name))
    if w[:3] != h[:3]:
        bad.append("%s sizes differ" % name)
        continue
    if [bytes(r) for r in w[3][strip:]] != [bytes(r) for r in h[3][strip:]]:
        bad.append("%s differs between window and headless" % name)
    for run, (_, _, ch, rows) in (("window", w), ("headless", h)):
        if all(v < 20 for r in rows[:strip] for i, v in enumerate(r) if i % ch < 3):
            bad.append("%s: the %s status bar is a black band" % (name, run))
for b in bad:
    print("FAIL", b)
sys.exit(1 if bad else 0)
PY
exit $fail
