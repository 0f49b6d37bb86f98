#!/bin/sh
# `tamor-navi voice say`: a prompt spoken through the voice queue into a WAV
# file that sox finds sound in (a text, a composed prompt, a token string),
# played on ALSA's "null" device (no sound card needed), the ding, and clean
# failures for bad input: no text, text that is not UTF-8, a prompt without
# text, nowhere to speak into, an unwritable file, an unknown device, a
# missing or damaged TTSPlayConfig.plist and a missing ding.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAMOR_DOCUMENTS="$dir/docs"
res=$(dirname "$bin")/resources
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
say() {
    "$bin" voice say "$@" </dev/null >"$dir/out" 2>"$dir/err"
    rc=$?
}
# line N of the output
line() { sed -n "${1}p" "$dir/out"; }
# stat VALUE-NAME FILE: one figure of `sox FILE -n stat`
stat() { sox "$2" -n stat 2>&1 | sed -n "s/^$1: *//p"; }
# above A B: whether A > B as decimals
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# A prompt takes its own length to speak, even into a WAV, mostly waiting:
# the two longest runs go on in the background while the others are
# checked, each with output files of its own.
"$bin" voice say --text 前方三百米右转 --wav "$dir/p.wav" </dev/null >"$dir/p.out" 2>"$dir/p.err" &
long_wav=$!
"$bin" voice say --text 前方三百米右转 --device null </dev/null >"$dir/null.out" 2>"$dir/null.err" &
long_null=$!

# A composed prompt spoken through the queue.
say --code 86 --distance 12000 --wav "$dir/q.wav"
check "say composed status" 0 $rc
check "say composed text" 全程十二公里 "$(line 1)"
above "$(stat "RMS     amplitude" "$dir/q.wav")" 0.01 || { echo "FAIL composed prompt is silent"; fail=1; }
say --tokens "<C:47><S:65>" --type 23 --wav "$dir/t.wav"
check "say tokens status" 0 $rc
check "say tokens text" 请直行A "$(line 1)"
say --tokens "<X:1><C:7>" --wav "$dir/t.wav"
check "say no text status" 2 $rc
has "say no text message" "$dir/err" "expands to no text"
say --text x --type x --wav "$dir/t.wav"
check "say bad type status" 2 $rc

wait "$long_wav"
check "say status" 0 $?
has "say result" "$dir/p.out" "$dir/p.wav: "
len=$(stat "Length (seconds)" "$dir/p.wav")
rms=$(stat "RMS     amplitude" "$dir/p.wav")
above "$len" 1 || { echo "FAIL prompt length $len s"; fail=1; }
above 8 "$len" || { echo "FAIL prompt length $len s"; fail=1; }
above "$rms" 0.01 || { echo "FAIL prompt is silent (RMS $rms)"; fail=1; }
check "format" "22050 1" "$(soxi -r "$dir/p.wav") $(soxi -c "$dir/p.wav")"

wait "$long_null"
check "device null status" 0 $?
has "device null result" "$dir/null.out" "played on null"

say --text 叮 --wav "$dir/d.wav" --device null --progress
check "ding status" 0 $rc
len=$(stat "Length (seconds)" "$dir/d.wav")
above 1 "$len" || { echo "FAIL ding length $len s"; fail=1; }
above "$(stat "RMS     amplitude" "$dir/d.wav")" 0.01 || { echo "FAIL ding is silent"; fail=1; }
has "progress" "$dir/err" "voice say: speaking"

# Usage errors: status 2, nothing written.
for args in "" "--text=" "--text x" "--wav $dir/u.wav" "--text x --wav= " "--text x --wav $dir/u.wav extra"; do
    # shellcheck disable=SC2086
    say $args
    check "usage [$args]" 2 $rc
done
say --text "$(printf 'a\377b')" --wav "$dir/u.wav"
check "not UTF-8 status" 2 $rc
has "not UTF-8 message" "$dir/err" "not UTF-8"
[ -e "$dir/u.wav" ] && { echo "FAIL a usage error wrote a file"; fail=1; }

say --text x --wav "$dir/missing/x.wav"
check "unwritable status" 1 $rc
has "unwritable message" "$dir/err" "$dir/missing/x.wav: cannot create"
say --text x --wav "$dir/v.wav" --device no-such-device
check "unknown device status" 1 $rc
has "unknown device message" "$dir/err" 'audio device "no-such-device": cannot open'
[ -e "$dir/v.wav" ] && { echo "FAIL the WAV stayed after the device failed"; fail=1; }

# Resources of our own: none, a damaged configuration, no ding.
mkdir "$dir/res"
TAMOR_RESOURCES="$dir/res" say --text x --wav "$dir/w.wav"
check "no configuration status" 1 $rc
has "no configuration message" "$dir/err" "TTSPlayConfig.plist"
printf '<plist><dict><key>a</key>' >"$dir/res/TTSPlayConfig.plist"
TAMOR_RESOURCES="$dir/res" say --text x --wav "$dir/w.wav"
check "damaged configuration status" 1 $rc
has "damaged configuration message" "$dir/err" "not a property list"
cp "$res/TTSPlayConfig.plist" "$dir/res/"
TAMOR_RESOURCES="$dir/res" say --text 叮 --wav "$dir/w.wav"
check "no ding status" 1 $rc
has "no ding message" "$dir/err" "ding sound is missing"
[ -e "$dir/w.wav" ] && { echo "FAIL a failed voice say left its WAV"; fail=1; }

# A WAV that was there before a failed run stays as it was: the device
# fails after the file is begun, or the disk takes only 1 KiB (a file
# size limit, its signal ignored).
printf 'the earlier recording' >"$dir/old.wav"
say --text x --wav "$dir/old.wav" --device no-such-device
check "kept [device] status" 1 $rc
check "kept [device] file" "the earlier recording" "$(cat "$dir/old.wav")"
(
    trap '' XFSZ
    ulimit -f 2
    exec "$bin" voice say --text 前方三百米右转 --wav "$dir/old.wav"
) </dev/null >"$dir/out" 2>"$dir/err"
check "kept [full disk] status" 1 $?
has "kept [full disk] path" "$dir/err" "$dir/old.wav"
has "kept [full disk] reason" "$dir/err" "File too large"
check "kept [full disk] file" "the earlier recording" "$(cat "$dir/old.wav")"
check "kept [full disk] no temporary" "old.wav" "$(cd "$dir" && ls -a | grep old)"
exit $fail
