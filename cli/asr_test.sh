#!/bin/sh
# Checks of `tamor-navi asr gen|features|lexicon` through the built command:
# the model files land where the recogniser looks for them; the front end
# counts FrameCount(samples) frames over a generated utterance and the
# detector brackets its speech; phrases come from the dictionary, the user
# words or nowhere; damaged and foreign input is refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

"$bin" asr gen --docs "$dir/docs" --city 北京 --seed 3 --places 20 --acoustic tones >"$dir/gen.out" 2>"$dir/gen.err"
check gen-status 0 $?
for f in navi/0/f_5.asr navi/0/f_6.txt navi/0/f_3.asr navi/0/f_4.asr navi/1/131.c_a utt/00.wav utt/index.tsv; do
    [ -s "$dir/docs/$f" ] || { echo "FAIL $f not written"; fail=1; }
    has "gen reports $f" "$dir/gen.out" "$f"
done
check index-head "file	net tree	gram id	words" "$(head -1 "$dir/docs/utt/index.tsv")"
check index-first "00.wav	0	1	导航 到" "$(sed -n 2p "$dir/docs/utt/index.tsv" | cut -d' ' -f1-2)"
# The user words are sorted by their bytes.
cut -s -f1 "$dir/docs/navi/0/f_6.txt" >"$dir/words"
LC_ALL=C sort -c "$dir/words" || { echo "FAIL f_6.txt not sorted"; fail=1; }
# All nine cities (one place each: the count of places is not what is
# looked at here, and fewer train faster).
"$bin" asr gen --docs "$dir/all" --places 1 --acoustic tones >/dev/null 2>&1
check gen-all-status 0 $?
check gen-all-cities 9 "$(ls "$dir"/all/navi/*/*.c_a | wc -l)"

# Frames: (samples - 200) / 80 + 1; the speech lies between start and end.
"$bin" asr features "$dir/docs/utt/00.wav" --frames 2 >"$dir/f.out" 2>"$dir/f.err"
check features-status 0 $?
samples=$(sed -n 's/^samples //p' "$dir/f.out")
frames=$(sed -n 's/^frames //p' "$dir/f.out")
check features-frames $(( (samples - 200) / 80 + 1 )) "$frames"
check features-state 3 "$(sed -n 's/^state //p' "$dir/f.out")"
start=$(sed -n 's/^speech start //p' "$dir/f.out")
end=$(sed -n 's/^speech end //p' "$dir/f.out")
# gen renders 700 ms of quiet before the speech and 900 ms after it.
[ "$start" -ge 0 ] && [ "$start" -lt 5600 ] || { echo "FAIL speech start $start not before 5600"; fail=1; }
[ "$end" -gt $((samples - 7200)) ] || { echo "FAIL speech end $end not after $((samples - 7200))"; fail=1; }
check features-vectors 2 "$(grep -c '^vector ' "$dir/f.out")"
check features-vector-width 26 "$(grep '^vector 0:' "$dir/f.out" | wc -w)"

# Foreign and damaged input.
python3 - "$dir" <<'PY'
import struct, sys, wave
d = sys.argv[1]
w = wave.open(d + "/stereo.wav", "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"\0\0" * 800); w.close()
w = wave.open(d + "/hifi.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(b"\0\0" * 800); w.close()
w = wave.open(d + "/bytes.wav", "wb"); w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000)
w.writeframes(b"\x80" * 800); w.close()
open(d + "/cut.wav", "wb").write(open(d + "/docs/utt/00.wav", "rb").read()[:30])
PY
for f in bytes cut none; do
    "$bin" asr features "$dir/$f.wav" >"$dir/x.out" 2>"$dir/x.err"
    check "features-$f-status" 1 $?
    has "features-$f-message" "$dir/x.err" "$f.wav"
done
# Stereo and other rates are taken as 8 kHz mono (400 frames of 8 kHz
# stereo, 800 of 16 kHz mono).
for f in "stereo 400" "hifi 400"; do
    set -- $f
    "$bin" asr features "$dir/$1.wav" >"$dir/x.out" 2>"$dir/x.err"
    check "features-$1-status" 0 $?
    check "features-$1-samples" "samples $2" "$(sed -n 1p "$dir/x.out")"
done
"$bin" asr features "$dir/docs/utt/00.wav" --frames x >/dev/null 2>&1
check features-bad-frames 2 $?

# Pronunciations.
"$bin" asr lexicon --docs "$dir/docs" 北京 KTV 肯德基 >"$dir/l.out" 2>"$dir/l.err"
check lexicon-status 0 $?
check lexicon-first "北京: dictionary, 1 pronunciation" "$(head -1 "$dir/l.out")"
check lexicon-phones "  b e i | j i NG |" "$(sed -n 2p "$dir/l.out")"
has_start lexicon-spelled "$dir/l.out" "KTV: dictionary"
has_start lexicon-brand "$dir/l.out" "肯德基: dictionary, 1 pronunciation"
# Every place of the user words, brands included, is spelled by the
# dictionary's characters, which are the words of the city's place slot.
cut -s -f1 "$dir/docs/navi/0/f_6.txt" | uniq >"$dir/places"
has_line brands-among-places "$dir/places" "麦当劳"
# shellcheck disable=SC2046
"$bin" asr lexicon --docs "$dir/docs" $(cat "$dir/places") >"$dir/l.out" 2>&1
check places-spelled "$(wc -l <"$dir/places")" "$(grep -c ': dictionary, ' "$dir/l.out")"
"$bin" asr lexicon --docs "$dir/docs" 北京 甲乙 >"$dir/l.out" 2>/dev/null
check lexicon-none-status 1 $?
has_start lexicon-none "$dir/l.out" "甲乙: none"
head -c 300 "$dir/docs/navi/0/f_5.asr" >"$dir/docs/navi/0/cut" && mv "$dir/docs/navi/0/cut" "$dir/docs/navi/0/f_5.asr"
"$bin" asr lexicon --docs "$dir/docs" 北京 >"$dir/l.out" 2>"$dir/l.err"
check lexicon-damaged-status 2 $?
has lexicon-damaged-message "$dir/l.err" "SERIOUS"
has lexicon-damaged-path "$dir/l.err" "f_5.asr"
"$bin" asr lexicon --docs "$dir/docs" >/dev/null 2>&1
check lexicon-no-phrase 2 $?
"$bin" asr gen --docs "$dir/x" --city 东京 >/dev/null 2>&1
check gen-bad-city 2 $?
"$bin" asr gen --docs "$dir/x" --places 0 >/dev/null 2>&1
check gen-bad-places 2 $?
"$bin" asr gen --docs "$dir/x" --acoustic sine >/dev/null 2>"$dir/x.err"
check gen-bad-acoustic 2 $?
has gen-bad-acoustic-message "$dir/x.err" "--acoustic 'sine'"
exit $fail
