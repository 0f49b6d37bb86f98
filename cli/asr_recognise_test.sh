#!/bin/sh
# Checks of `tamor-navi asr recognise` through the built command: every
# generated utterance is recognised with its gram id and words as the best
# result; digital silence gives no result; other rates, stereo and the open
# data sizes of streamed files read like the original; speech after digital
# silence is found; a damaged WAV file and damaged models fail cleanly with
# a message; noise, coughs in noise and chords give no result; the n-best
# results name only the city's places.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

docs=$(fixture asr-131) || exit 1

# The best result is "1 <gram id> ", the place when one is said, then the
# words between the silences; the place-name slot gives one word per
# character, so blanks are not compared.
tail -n +2 "$docs/utt/index.tsv" >"$dir/index"
while IFS='	' read -r file tree gram words; do
    "$bin" asr recognise --docs "$docs" --city 131 --net "$tree" "$docs/utt/$file" >"$dir/r.out" 2>"$dir/r.err"
    rc=$?
    check "$file-status" 0 $rc
    [ $rc -eq 0 ] || { cat "$dir/r.err"; continue; }
    best=$(sed -n 3p "$dir/r.out")
    place=""
    for w in $words; do
        case " 导航 到 搜索 回家 去公司 附近 的 取消 周边 了 " in
        *" $w "*) ;;
        *) place="$w" ;;
        esac
    done
    check "$file-head" "1 $gram " "$(echo "$best" | cut -d' ' -f1-2) "
    check "$file-words" "$place""sil$(echo "$words" | tr -d ' ')sil" "$(echo "$best" | cut -d' ' -f3- | tr -d ' ')"
    check "$file-speech" 2 "$(grep -c '^speech \(start\|end\) [0-9]' "$dir/r.out")"
done <"$dir/index"

# Every place in the n-best results is a place of the city (its user
# words, one a line): the place slot runs on characters, and joins of
# pieces of several places are no place anyone could search for.
cut -s -f1 "$docs/navi/0/f_6.txt" | sort -u >"$dir/places"
while IFS='	' read -r file tree gram words; do
    "$bin" asr recognise --docs "$docs" --city 131 --net "$tree" --nbest 8 "$docs/utt/$file" >"$dir/r.out" 2>/dev/null
    sed -n '3,$p' "$dir/r.out" | sed 's/^1 //' | while read -r g place rest; do
        [ "$place" = sil ] || grep -qxF -- "$place" "$dir/places" || echo "FAIL $file-nbest: $place is no place"
    done
done <"$dir/index" >"$dir/nbest.fail"
check nbest-places "" "$(cat "$dir/nbest.fail")"

# Digital silence: no speech start, no result.
python3 - "$dir" "$docs/utt/00.wav" <<'PY'
import sys, wave
d = sys.argv[1]
w = wave.open(d + "/silence.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"\0\0" * 24000); w.close()
b = open(sys.argv[2], "rb").read()
open(d + "/cut.wav", "wb").write(b[:30])
# Cut at 60 % of its data, the header saying the whole size.
assert b[36:40] == b"data"
n = int.from_bytes(b[40:44], "little")
open(d + "/cut60.wav", "wb").write(b[:44 + n * 6 // 10])
# A recorder killed before it filled in its header: the sizes still 0.
open(d + "/unfilled.wav", "wb").write(b[:4] + bytes(4) + b[8:40] + bytes(4) + b[44:])
PY
"$bin" asr recognise --docs "$docs" --city 131 "$dir/silence.wav" >"$dir/r.out" 2>"$dir/r.err"
check silence-status 1 $?
check silence-out "speech start -1
speech end -1" "$(cat "$dir/r.out")"
has silence-message "$dir/r.err" "nothing recognised"

# Sound that holds no speech is no command, however well some command's
# syllables fit it: noise, coughs in noise, a chord progression, keys of a
# telephone keypad pressed in noise.
python3 - "$dir" <<'PY'
import math, random, struct, sys, wave
d, r = sys.argv[1], random.Random(17)
def save(name, x):  # after and before 300 ms of quiet
    peak = max(abs(v) for v in x) or 1
    x = [0.0] * 2400 + [16000 * v / peak for v in x] + [0.0] * 2400
    w = wave.open(d + "/" + name + ".wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<h", int(v)) for v in x)); w.close()
def shaped(a, n, env=lambda i: 1.0):
    y, out = 0.0, []
    for i in range(n):
        y = a * y + r.gauss(0, 1)
        out.append(env(i) * y)
    return out
def cough(i):  # two bursts rising in 5 ms, dying in 60 ms
    s = (i % 3600) / 8000.0
    return (1 - math.exp(-s / 0.005)) * math.exp(-s / 0.06) if i < 7200 and s < 0.3 else 0.0
save("white", shaped(0.0, 16000))
save("brown", shaped(0.98, 16000))
c, w = [0.0] * 2000 + shaped(0.6, 9600, cough) + [0.0] * 2000, shaped(0.0, 13600)
g = math.sqrt(sum(v * v for v in c) / sum(v * v for v in w) / 10)  # 10 dB below the coughs
save("coughs-in-noise", [a + g * b for a, b in zip(c, w)])
chords = []
for notes in ((262, 330, 392), (349, 440, 523), (392, 494, 587), (262, 330, 392)):
    for i in range(4000):
        e = min(1.0, i / 160, (4000 - i) / 160)
        chords.append(e * sum(math.sin(2 * math.pi * h * f * i / 8000) / h for f in notes for h in range(1, 5)))
save("chords", chords)
keys = []  # a telephone keypad's keys 1, 3, 5, 8 and #: 100 ms each, 60 ms apart
for low, high in ((697, 1209), (697, 1477), (770, 1336), (852, 1336), (941, 1477)):
    keys += [math.sin(2 * math.pi * low * i / 8000) + 1.2 * math.sin(2 * math.pi * high * i / 8000) for i in range(800)]
    keys += [0.0] * 480
w = shaped(0.0, len(keys))
g = math.sqrt(sum(v * v for v in keys) / sum(v * v for v in w) / 10)  # 10 dB below the keys
save("keys-in-noise", [a + g * b for a, b in zip(keys, w)])
PY
for f in white brown coughs-in-noise chords keys-in-noise; do
    "$bin" asr recognise --docs "$docs" --city 131 "$dir/$f.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "nospeech-$f-status" 1 $?
    check "nospeech-$f-results" "" "$(sed -n '3,$p' "$dir/r.out")"
done

# Damaged, cut and foreign WAV files: unreadable input (exit 3), not
# "nothing recognised" (exit 1) nor a command.
for f in cut cut60 unfilled none; do
    "$bin" asr recognise --docs "$docs" --city 131 "$dir/$f.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "wav-$f-status" 3 $?
    has "wav-$f-message" "$dir/r.err" "$f.wav"
done
for f in cut60 unfilled; do
    cat "$dir/$f.wav" | "$bin" asr recognise --docs "$docs" --city 131 /dev/stdin >"$dir/r.out" 2>"$dir/r.err"
    check "wav-$f-pipe-status" 3 $?
    has "wav-$f-pipe-message" "$dir/r.err" "truncated WAV file"
done

# Valid files the reader once refused: a 100 KB chunk before the samples,
# and the recording read from a pipe; both heard like the original.
"$bin" asr recognise --docs "$docs" --city 131 "$docs/utt/00.wav" >"$dir/orig.out" 2>/dev/null
python3 - "$docs/utt/00.wav" "$dir/big-chunk.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
junk = b"LIST" + struct.pack("<I", 100000) + b"\x5a" * 100000
open(sys.argv[2], "wb").write(b[:12] + junk + b[12:])
PY
"$bin" asr recognise --docs "$docs" --city 131 "$dir/big-chunk.wav" >"$dir/r.out" 2>"$dir/r.err"
check big-chunk-status 0 $?
check big-chunk-out "$(cat "$dir/orig.out")" "$(cat "$dir/r.out")"
# (With the recogniser's own lines as debug lines of the log.)
TAMOR_LOG_LEVEL=debug "$bin" asr recognise --docs "$docs" --city 131 /dev/stdin <"$docs/utt/00.wav" >"$dir/r.out" \
    2>"$dir/r.err"
check stdin-file-status 0 $?
has debug-recogniser-steps "$dir/r.err" "EASR: end BuildNet,success"
has debug-recogniser-decode "$dir/r.err" "EASR: rec...final"
cat "$docs/utt/00.wav" | "$bin" asr recognise --docs "$docs" --city 131 /dev/stdin >"$dir/r.out" 2>"$dir/r.err"
check pipe-status 0 $?
check pipe-out "$(cat "$dir/orig.out")" "$(cat "$dir/r.out")"

# Endless noise on a pipe, its size left open: listening stops when the
# detector gives up (or the 16 s it may hear are full), and the command ends
# with nothing recognised instead of reading on (the bound only catches a
# command that would never end).
python3 -c '
import random, struct, sys
out = sys.stdout.buffer
out.write(b"RIFF" + struct.pack("<I", 0xffffffff) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16))
out.write(b"data" + struct.pack("<I", 0xffffffff))
r = random.Random(5)
block = b"".join(struct.pack("<h", int(r.gauss(0, 800))) for _ in range(8000))
try:
    while True:
        out.write(block)
except (BrokenPipeError, OSError):
    pass
' 2>/dev/null | timeout 300 "$bin" asr recognise --docs "$docs" --city 131 /dev/stdin >"$dir/r.out" 2>"$dir/r.err"
check endless-noise-status 1 $?
has endless-noise-message "$dir/r.err" "nothing recognised"

# Other rates and stereo are converted to 8 kHz mono: the same best result
# as from the 8 kHz mono original.
"$bin" asr recognise --docs "$docs" --city 131 "$docs/utt/00.wav" >"$dir/orig.out" 2>/dev/null
check original-status 0 $?
for form in "16000 2" "44100 1"; do
    set -- $form
    sox "$docs/utt/00.wav" -r "$1" -c "$2" "$dir/conv.wav"
    "$bin" asr recognise --docs "$docs" --city 131 "$dir/conv.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "rate-$1-$2-status" 0 $?
    check "rate-$1-$2-best" "$(sed -n 3p "$dir/orig.out")" "$(sed -n 3p "$dir/r.out")"
done

# The data sizes streaming writers leave (0x7ffff000, 0xFFFFFFFF, more
# than the file holds) mean "to the end of the file": read as the original.
for size in 2147479552 4294967295 99999999; do
    python3 - "$docs/utt/00.wav" "$dir/streamed.wav" "$size" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
assert b[36:40] == b"data"
b[40:44] = struct.pack("<I", int(sys.argv[3]))
b[4:8] = struct.pack("<I", 0x7ffff024)
open(sys.argv[2], "wb").write(b)
PY
    "$bin" asr recognise --docs "$docs" --city 131 "$dir/streamed.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "streamed-$size-status" 0 $?
    check "streamed-$size-out" "$(cat "$dir/orig.out")" "$(cat "$dir/r.out")"
done

# What espeak-ng writes to a pipe (22050 Hz, an open data size), after half
# a second of digital silence: the speech is found and ends before the file
# does.
python3 - "$dir" <<'PY'
import sys, wave
w = wave.open(sys.argv[1] + "/zeros.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
w.writeframes(b"\0\0" * 11025); w.close()
PY
espeak-ng -v cmn -s 160 "导航到人民路" --stdout >"$dir/spoken.wav"
python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
head = open(d + "/zeros.wav", "rb").read()
spoken = open(d + "/spoken.wav", "rb").read()
assert spoken[36:40] == b"data"
# The zeros go in front of the spoken samples; the open size stays.
open(d + "/late.wav", "wb").write(spoken[:44] + head[44:] + spoken[44:] + b"\0\0" * 11025)
PY
"$bin" asr features --frames 0 "$dir/late.wav" >"$dir/f.out" 2>"$dir/f.err"
check late-status 0 $?
check late-state "state 3" "$(grep '^state' "$dir/f.out")"
start=$(sed -n 's/^speech start //p' "$dir/f.out")
end=$(sed -n 's/^speech end //p' "$dir/f.out")
samples=$(sed -n 's/^samples //p' "$dir/f.out")
check late-start "yes" "$([ "${start:--1}" -ge 2500 ] && [ "$start" -le 4000 ] && echo yes || echo "no: $start")"
check late-end "yes" "$([ "${end:--1}" -gt "$start" ] && [ "$end" -lt "$samples" ] && echo yes || echo "no: $end of $samples")"

# Damaged models (in a copy): a cut acoustic model, a grammar that is not
# there.
copy_fixture asr-131 "$dir/bad"
head -c 100000 "$docs/navi/0/f_3.asr" >"$dir/bad/navi/0/f_3.asr"
"$bin" asr recognise --docs "$dir/bad" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check model-cut-status 2 $?
has model-cut-message "$dir/r.err" "f_3.asr"
cp "$docs/navi/0/f_3.asr" "$dir/bad/navi/0/f_3.asr"
# A user word spelled with a phone the phone set does not have (qq) would
# be heard as another: refused, the word and the phone named (the words
# without their check line, which the added word would not match).
cp "$docs/navi/0/f_6.txt" "$dir/f_6.txt"
{ tail -n +2 "$dir/f_6.txt"; printf '中中\tzh o NG sp qq o NG sp\n'; } >"$dir/bad/navi/0/f_6.txt"
"$bin" asr recognise --docs "$dir/bad" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check user-word-phone-status 2 $?
has user-word-phone-message "$dir/r.err" "the word 中中 has the phone qq"
check user-word-phone-said-once 1 "$(grep '^tamor-navi asr recognise' "$dir/r.err" | grep -o 'has the phone qq' | wc -l)"
cp "$dir/f_6.txt" "$dir/bad/navi/0/f_6.txt"
# The shared files damaged in a copy, each in turn: one bit of its check's
# tag flipped (read as no check, it would load unchecked), its first 512
# bytes zeroed (no check and no head left), a bit flipped in a word of the
# user words (which carry a check and the model's id as the others do).
# Each is refused naming that file alone.
# file | damage
while IFS='|' read -r file damage; do
    copy_fixture asr-131 "$dir/dmg"
    python3 - "$dir/dmg/navi/0/$file" "$damage" <<'PY'
import sys
path, damage = sys.argv[1:3]
b = bytearray(open(path, "rb").read())
if damage == "tag-bit":
    at = 0 if path.endswith(".txt") else 240
    assert b[at:at + 6] == b"crc32 ", b[at:at + 6]
    b[at + 2] ^= 0x04
elif damage == "zeroed":
    b[:512] = bytes(512)
else:  # a bit of a word's bytes, after the check and id lines
    assert b[15:21] == b"model ", b[15:21]
    b[40] ^= 0x01
open(path, "wb").write(b)
PY
    "$bin" asr recognise --docs "$dir/dmg" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "$file-$damage-status" 2 $?
    has "$file-$damage-named" "$dir/r.err" "navi/0/$file: "
    for other in f_5.asr f_6.txt f_3.asr f_4.asr; do
        [ "$other" = "$file" ] || lacks "$file-$damage-not-$other" "$dir/r.err" "$other"
    done
    rm -rf "$dir/dmg"
done <<EOF
f_5.asr|tag-bit
f_3.asr|tag-bit
f_4.asr|tag-bit
f_6.txt|tag-bit
f_5.asr|zeroed
f_3.asr|zeroed
f_4.asr|zeroed
f_6.txt|zeroed
f_6.txt|word-bit
EOF
# User words written without the check (its first line gone) load as
# before: the same result as with it.
"$bin" asr recognise --docs "$docs" --city 131 "$docs/utt/00.wav" >"$dir/whole.out" 2>/dev/null
copy_fixture asr-131 "$dir/nocheck"
head -1 "$docs/navi/0/f_6.txt" | grep -q '^crc32 [0-9a-f]\{8\}$' || { echo "FAIL f_6.txt carries no check line"; fail=1; }
tail -n +2 "$docs/navi/0/f_6.txt" >"$dir/nocheck/navi/0/f_6.txt"
"$bin" asr recognise --docs "$dir/nocheck" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check user-words-without-check 0 $?
check user-words-without-check-same "$(cat "$dir/whole.out")" "$(cat "$dir/r.out")"
rm -rf "$dir/nocheck"

rm "$dir/bad/navi/0/f_1.asr"
"$bin" asr recognise --docs "$dir/bad" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check grammar-missing-status 2 $?
has grammar-missing-message "$dir/r.err" "f_1.asr"
"$bin" asr recognise --docs "$docs" --city 上海 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check other-city-status 2 $?

# A damaged main grammar is a model error naming it, not a wrong command:
# a character's bytes broken, a gram's slot renamed, a portion renamed, the
# text cut inside a character, a word the dictionary cannot say (爪 for 找).
# The text is descrambled, changed and scrambled again as the writer stores
# it, without the check of its bytes (which would refuse it before its text
# is read).
for damage in broken-char renamed-slot renamed-portion cut-char unsayable-word; do
    copy_fixture asr-131 "$dir/g-$damage"
    python3 - "$docs/navi/0/f_1.asr" "$dir/g-$damage/navi/0/f_1.asr" "$damage" <<'PY'
import sys
T = [7, 12, 3, 14, 0, 9, 5, 11, 2, 15, 6, 1, 13, 4, 10, 8]
U = [T.index(i) for i in range(16)]
plain = lambda b: T[b & 15] + 16 * U[b >> 4]
stored = lambda p: U[p & 15] + 16 * T[p >> 4]
raw = open(sys.argv[1], "rb").read()
text = bytes(plain(b) for b in raw[256:])
damage = sys.argv[3]
if damage == "broken-char":
    at = text.index("导航".encode())
    text = text[:at] + b"\xff" + text[at + 1:]
elif damage == "renamed-slot":
    at = text.index(b"( $SIL $NAVI $DAO_OPT $PLACE_CORE_LM_LOOP $SIL )")
    text = text[:at] + text[at:].replace(b"$DAO_OPT", b"$DAO_OQT", 1)
elif damage == "renamed-portion":
    text = text.replace(b"$NAVI = %QING_OPT %NAVI;", b"$NAVI = %QING_OPT %NAVJ;", 1)
elif damage == "unsayable-word":
    text = text.replace("找".encode(), "爪".encode())
else:
    text = text[:text.index("导航".encode()) + 1]
open(sys.argv[2], "wb").write(raw[:240] + bytes(16) + bytes(stored(p) for p in text))
PY
    "$bin" asr recognise --docs "$dir/g-$damage" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "grammar-$damage-status" 2 $?
    has "grammar-$damage-message" "$dir/r.err" "f_1.asr"
done
has grammar-unsayable-word-named "$dir/r.err" "the word 爪 cannot be said"

# The city's language model damaged or missing: a model error naming it,
# not "nothing recognised".
copy_fixture asr-131 "$dir/lm"
head -c 300 "$docs/navi/1/131.c_a" >"$dir/lm/navi/1/131.c_a"
"$bin" asr recognise --docs "$dir/lm" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check lm-damaged-status 2 $?
has lm-damaged-message "$dir/r.err" "131.c_a"
lacks lm-damaged-nothing "$dir/r.err" "nothing recognised"
rm "$dir/lm/navi/1/131.c_a"
"$bin" asr recognise --docs "$dir/lm" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check lm-missing-status 2 $?
has lm-missing-message "$dir/r.err" "131.c_a"

# Usage errors.
"$bin" asr recognise --docs "$docs" --city 东京 "$docs/utt/00.wav" >/dev/null 2>&1
check bad-city 2 $?
"$bin" asr recognise --docs "$docs" --city 131 --net 10 "$docs/utt/00.wav" >/dev/null 2>&1
check bad-net 2 $?
"$bin" asr recognise --docs "$docs" --city 131 --nbest 0 "$docs/utt/00.wav" >/dev/null 2>&1
check bad-nbest 2 $?
"$bin" asr recognise --docs "$docs" --city 131 >/dev/null 2>&1
check no-file 2 $?
exit $fail
