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
check() {  # name expected actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$bin" asr gen --docs "$dir/docs" --city 131 --places 20 >"$dir/gen.out" 2>"$dir/gen.err"
check gen-status 0 $?
docs="$dir/docs"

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
python3 - "$dir" <<'PY'
import sys, wave
d = sys.argv[1]
w = wave.open(d + "/silence.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"\0\0" * 24000); w.close()
w = wave.open(d + "/hifi.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(b"\0\0" * 800); w.close()
open(d + "/cut.wav", "wb").write(open(d + "/docs/utt/00.wav", "rb").read()[:30])
PY
"$bin" asr recognise --docs "$docs" --city 131 "$dir/silence.wav" >"$dir/r.out" 2>"$dir/r.err"
check silence-status 1 $?
check silence-out "speech start -1
speech end -1" "$(cat "$dir/r.out")"
grep -q "nothing recognised" "$dir/r.err" || { echo "FAIL silence gives no message"; fail=1; }

# Damaged and foreign WAV files.
for f in cut hifi none; do
    "$bin" asr recognise --docs "$docs" --city 131 "$dir/$f.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "wav-$f-status" 1 $?
    grep -q "$f.wav" "$dir/r.err" || { echo "FAIL wav $f gives no message"; cat "$dir/r.err"; fail=1; }
done

# Damaged models: a cut acoustic model, a grammar that is not there.
cp "$docs/navi/0/f_3.asr" "$dir/f_3.keep"
head -c 100000 "$dir/f_3.keep" >"$docs/navi/0/f_3.asr"
"$bin" asr recognise --docs "$docs" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check model-cut-status 2 $?
grep -q "f_3.asr" "$dir/r.err" || { echo "FAIL a cut model gives no message"; cat "$dir/r.err"; fail=1; }
cp "$dir/f_3.keep" "$docs/navi/0/f_3.asr"
mv "$docs/navi/0/f_1.asr" "$dir/f_1.keep"
"$bin" asr recognise --docs "$docs" --city 131 "$docs/utt/00.wav" >"$dir/r.out" 2>"$dir/r.err"
check grammar-missing-status 2 $?
grep -q "f_1.asr" "$dir/r.err" || { echo "FAIL a missing grammar gives no message"; cat "$dir/r.err"; fail=1; }
mv "$dir/f_1.keep" "$docs/navi/0/f_1.asr"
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
