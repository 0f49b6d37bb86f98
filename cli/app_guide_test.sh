#!/bin/sh
# `tamor-navi app` running scripts/app/guide.txt on the tiny region of seed
# 5, headless and (with a virtual display) in a window: simulated guidance
# from the route result page, the turn panel, the remaining route and the
# bottom bar while driving, the speed step, pause and resume, the exit
# question, the arrival and the way back to the route result page, with
# the whole route in view.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/guide.txt"

# Each step: the page on top, the panels shown, their texts and pictures.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" <<'PY' || fail=1
import re, sys
from shots import Shots
shots = Shots(sys.argv[1], sys.argv[2])
check, tops = shots.check, shots.tops

want = {s: "QNaviViewController" for s in ["01-driving", "02-speed", "03-paused", "04-exit", "05-arrived"]}
want["00-route"] = want["06-back"] = "QMapDetailViewController"
if not shots.check_tops(want):
    sys.exit(1)
# A simulation pops one page: back to the route result page it came from.
check(tops["06-back"] == tops["01-driving"][:-1], f"06: the stack is {tops['06-back']}")

v1 = shots.views("01-driving", onscreen=False)
classes = {v.cls for v in v1}
for c in ["QNaviTurnAroundIconView", "QNaviRemainDistTimeView", "QNaviBottomView"]:
    check(c in classes, f"01: {c} not shown")
dist = ["".join(v.text for v in v1 if v.text and "QNaviDistTimeView" in v.chain and
                v.chain[-2:] == ["QNaviTurnAroundIconView", "QNaviDistTimeView"])]
check(any(re.fullmatch(r"\d+(\.\d)?(米|公里)", d) for d in dist), f"01: no distance to the turn: {dist}")
images = {v.image for v in v1}
for i in ["qnavi_btn_exitnavi_normal", "qnavi_btn_stop_normal", "qnavi_icon_speed_x2"]:
    check(i in images, f"01: no picture {i}")
check(any(i.startswith("turn_") for i in images), "01: no manoeuvre icon")
check("qnavi_icon_speed_x3" in shots.images("02-speed", onscreen=False), "02: the speed is not x3")
check("qnavi_btn_play_normal" in shots.images("03-paused", onscreen=False), "03: not paused")
check(any("您确定要退出模拟导航吗？" in v.message for v in shots.views("04-exit", onscreen=False)), "04: no exit question")
check(any("已到达目的地" in v.text + v.message for v in shots.views("05-arrived", onscreen=False)), "05: no arrival")
# Back on the route page the whole route shows again, at the scale it had
# when planned (guidance had left the map on the destination).
def scale(step):
    return [v.text for v in shots.views(step, onscreen=False) if v.cls == "QNaviMapScaleView" and v.text]
check(scale("00-route") and scale("06-back") == scale("00-route"),
      f"06: the map's scale is {scale('06-back')}, the whole route's {scale('00-route')}")
sys.exit(shots.bad)
PY
    # What the guidance said is speech: stretches of sound with a voice's
    # pitch (70-400 Hz) in most of their 40 ms frames, parted by silence.
    python3 - "$dir/$1.wav" <<'PY' || fail=1
import struct, sys, wave
w = wave.open(sys.argv[1])
rate, n = w.getframerate(), w.getnframes()
x = struct.unpack("<%dh" % n, w.readframes(n))
frame = rate * 40 // 1000
def rms(a):
    return (sum(v * v for v in a) / len(a)) ** 0.5 if a else 0
def pitched(a):
    # The best normalised autocorrelation at a voice's periods, on every
    # second sample (plenty below 400 Hz).
    a = a[::2]
    r = rate // 2
    m = sum(a) / len(a)
    a = [v - m for v in a]
    e = sum(v * v for v in a) or 1
    return max(sum(a[i] * a[i + lag] for i in range(len(a) - lag)) / e
               for lag in range(r // 400, r // 70))
loud = [rms(x[i:i + frame]) > 300 for i in range(0, n - frame, frame)]
# Stretches of sound: loud frames with gaps under 0.4 s.
spans, start, quiet = [], None, 0
for k, l in enumerate(loud + [False] * 20):
    if l:
        if start is None:
            start = k
        quiet = 0
    elif start is not None:
        quiet += 1
        if quiet >= 10:
            spans.append((start, k - quiet + 1))
            start = None
bad = []
if w.getnchannels() != 1 or w.getsampwidth() != 2:
    bad.append("not 16-bit mono")
if n < 10 * rate:
    bad.append("%.1f s: shorter than the drive" % (n / rate))
prompts = [s for s in spans if (s[1] - s[0]) * 0.04 >= 0.5]
if len(prompts) < 2:
    bad.append("%d prompts of half a second or more in %s" % (len(prompts), spans))
frames = [k for a, b in prompts for k in range(a, b) if loud[k]]
frames = frames[::max(1, len(frames) // 80)]  # enough to judge, quickly
total = len(frames)
voiced = sum(pitched(x[k * frame:(k + 1) * frame]) > 0.5 for k in frames)
if total and voiced < 0.3 * total:
    bad.append("only %d of %d loud frames have a voice's pitch" % (voiced, total))
for b in bad:
    print("FAIL %s: the spoken prompts: %s" % (sys.argv[1], b))
sys.exit(1 if bad else 0)
PY
}

# The prompts go to a WAV file of each run (and to the null device).
run() { run_app "$@" --device null --wav "$dir/$1.wav"; }

# The simulated car drives on the engine's thread at its own pace. Under
# ThreadSanitizer the screens draw about ten times slower, and at 40 m/s the
# car would arrive before the script has changed its speed and paused it.
speed=40
[ -n "${TAMOR_SLOW_BUILD:-}" ] && speed=10
run_both_ways --demo-speed $speed
exit $fail
