#!/bin/sh
# Checks of `tamor-navi asr recognise` through the built command: every
# generated utterance is recognised with its gram id and words as the best
# result; digital silence gives no result; a damaged WAV file and damaged
# models fail cleanly with a message.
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

# Digital silence: no speech start, no result.
python3 - "$dir" "$docs/utt/00.wav" <<'PY'
import sys, wave
d = sys.argv[1]
w = wave.open(d + "/silence.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"\0\0" * 24000); w.close()
w = wave.open(d + "/hifi.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(b"\0\0" * 800); w.close()
open(d + "/cut.wav", "wb").write(open(sys.argv[2], "rb").read()[:30])
PY
"$bin" asr recognise --docs "$docs" --city 131 "$dir/silence.wav" >"$dir/r.out" 2>"$dir/r.err"
check silence-status 1 $?
check silence-out "speech start -1
speech end -1" "$(cat "$dir/r.out")"
has silence-message "$dir/r.err" "nothing recognised"

# Damaged and foreign WAV files.
for f in cut hifi none; do
    "$bin" asr recognise --docs "$docs" --city 131 "$dir/$f.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "wav-$f-status" 1 $?
    has "wav-$f-message" "$dir/r.err" "$f.wav"
done

# Damaged models (in a copy): a cut acoustic model, a grammar that is not
# there.
copy_fixture asr-131 "$dir/bad"
head -c 100000 "$docs/navi/0/f_3.asr" >"$dir/bad/navi/0/f_3.asr"
"$bin" asr recognise --docs "$dir/bad" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check model-cut-status 2 $?
has model-cut-message "$dir/r.err" "f_3.asr"
cp "$docs/navi/0/f_3.asr" "$dir/bad/navi/0/f_3.asr"
rm "$dir/bad/navi/0/f_1.asr"
"$bin" asr recognise --docs "$dir/bad" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check grammar-missing-status 2 $?
has grammar-missing-message "$dir/r.err" "f_1.asr"
"$bin" asr recognise --docs "$docs" --city 上海 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check other-city-status 2 $?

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
