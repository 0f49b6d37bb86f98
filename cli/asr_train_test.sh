#!/bin/sh
# Checks of `tamor-navi asr train` through the built command: a small model
# (two voices, two renderings of the grammar's phrases with eight places)
# trains in seconds over a copy of the tone-pair models and replaces them;
# the files load, and one clearly spoken command per voice is recognised
# with its gram id and words, also from a 16 kHz stereo copy of the
# recording; the same seed writes the same files again; bad options and a
# folder without dictionary are refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

copy_fixture asr-131 "$dir/docs"
voices=cmn-latn-pinyin,cmn-latn-pinyin+f2
"$bin" asr train --docs "$dir/docs" --voices $voices --seed 3 --takes 2 --places 8 --mixtures 4 \
    --no-characters >"$dir/t.out" 2>"$dir/t.err"
check train-status 0 $?
cp "$dir/docs/navi/0/f_3.asr" "$dir/first.f_3"
"$bin" asr train --docs "$dir/docs" --voices $voices --seed 3 --takes 2 --places 8 --mixtures 4 \
    --no-characters >/dev/null 2>&1
check train-again-status 0 $?
cmp -s "$dir/first.f_3" "$dir/docs/navi/0/f_3.asr"
check train-same-seed-same-model 0 $?
has train-model "$dir/t.out" "navi/0/f_3.asr	5525544 bytes"
has train-map "$dir/t.out" "navi/0/f_4.asr"
has train-progress "$dir/t.err" "asr train: speaking"
has train-summary "$dir/t.err" "tied states trained"

# One command per voice, spoken as a user would (22,050 Hz from the
# command-line synthesiser, converted on reading); the fourth place of the
# user words is 人民路, among the places trained on.
check place "人民路" "$(cut -s -f1 "$dir/docs/navi/0/f_6.txt" | uniq | sed -n 4p)"
for v in cmn-latn-pinyin cmn-latn-pinyin+f2; do
    espeak-ng -v "$v" -s 160 "导航到人民路" --stdout >"$dir/$v.wav"
    "$bin" asr recognise --docs "$dir/docs" --city 131 "$dir/$v.wav" >"$dir/r.out" 2>"$dir/r.err"
    check "recognise-$v-status" 0 $?
    check "recognise-$v" "1 1 人民路 sil 导航 到 人 民 路 sil" "$(sed -n 3p "$dir/r.out" | sed 's/ *$//')"
done
# A 16 kHz stereo copy is heard like the original.
sox "$dir/cmn-latn-pinyin.wav" -r 16000 -c 2 "$dir/stereo.wav"
"$bin" asr recognise --docs "$dir/docs" --city 131 "$dir/cmn-latn-pinyin.wav" >"$dir/mono.out" 2>/dev/null
"$bin" asr recognise --docs "$dir/docs" --city 131 "$dir/stereo.wav" >"$dir/stereo.out" 2>/dev/null
check stereo-status 0 $?
check stereo-best "$(sed -n 3p "$dir/mono.out")" "$(sed -n 3p "$dir/stereo.out")"

# Refusals: usage errors exit 2 before anything is spoken.
for args in "--voices nosuchvoice" "--voices ," "--takes 0" "--mixtures 65" "--places x" "--seed -1"; do
    # shellcheck disable=SC2086
    "$bin" asr train --docs "$dir/docs" $args >/dev/null 2>"$dir/e.err"
    check "usage $args" 2 $?
done
"$bin" asr train --docs "$dir/docs" --voices nosuchvoice >/dev/null 2>"$dir/e.err"
has voice-message "$dir/e.err" "nosuchvoice"
"$bin" asr train >/dev/null 2>&1
check no-docs 2 $?
"$bin" asr train --docs "$dir/empty" >/dev/null 2>"$dir/e.err"
check no-dictionary 2 $?
has no-dictionary-message "$dir/e.err" "f_5.asr"
exit $fail
