#!/bin/sh
# Checks of `tamor-navi asr command` through the built command: generated
# utterances carried through the recognition manager and the voice command
# control to their orders (statuses 1, 2, 0; action and target from the
# gram id), a two-step command, the status sounds written to a WAV file,
# silence giving error 1, a missing city file, a damaged language model and
# a device that cannot be opened giving exit 2, usage errors.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
export TAMOR_LIBRARY="$dir/lib"

docs=$(fixture asr-131) || exit 1

# The recorder reads a WAV file at the pace it was spoken (the silence takes
# the 9 s limit) and the commands mostly wait: they run side by side, each
# with a Library of its own, and are checked once all have ended.
# carry NAME ARGS...: `asr command ARGS` into $dir/NAME.out, .err and .rc.
carry() {
    _n=$1
    shift
    (
        TAMOR_LIBRARY="$dir/lib-$_n" "$bin" asr command "$@" >"$dir/$_n.out" 2>"$dir/$_n.err"
        echo $? >"$dir/$_n.rc"
    ) &
}
python3 - "$dir" <<'PY'
import sys, wave
w = wave.open(sys.argv[1] + "/silence.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b"\0\0" * 16000); w.close()
PY
carry silence --docs "$docs" --city 131 "$dir/silence.wav" --json
carry two-step --docs "$docs" --city 北京 "$docs/utt/01.wav" --then "$docs/utt/10.wav"
carry sounds --docs "$docs" --city 131 "$docs/utt/09.wav" --sounds "$dir/s.wav"
for file in 00.wav 03.wav 04.wav 09.wav; do
    carry "$file" --docs "$docs" --city 131 "$docs/utt/$file" --json
done
# A recording on a pipe is read once, by the recorder; an empty pipe and a
# finished file cut at 60 % of its data are recordings that cannot be read.
python3 - "$docs/utt/09.wav" "$dir/cut60.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
assert b[36:40] == b"data" and struct.unpack("<I", b[4:8])[0] == len(b) - 8
n = struct.unpack("<I", b[40:44])[0]
cut = b[:44 + n * 6 // 10]
open(sys.argv[2], "wb").write(cut)
# The same cut with a LIST chunk after it and the RIFF size made to end
# with that chunk: the data chunk still claims more than is there.
listed = cut + b"LIST" + struct.pack("<I", 12) + b"INFOISFT" + b"\0" * 4
open(sys.argv[2].replace(".wav", "-list.wav"), "wb").write(listed[:4] + struct.pack("<I", len(listed) - 8) + listed[8:])
PY
carry cut60 --docs "$docs" --city 131 "$dir/cut60.wav"
carry cut60-list --docs "$docs" --city 131 "$dir/cut60-list.wav"
# stdin_carry NAME FILE: FILE piped to `asr command ... /dev/stdin`.
stdin_carry() {
    (
        cat "$2" | TAMOR_LIBRARY="$dir/lib-$1" "$bin" asr command --docs "$docs" --city 131 /dev/stdin \
            >"$dir/$1.out" 2>"$dir/$1.err"
        echo $? >"$dir/$1.rc"
    ) &
}
stdin_carry cut60-pipe "$dir/cut60.wav"
stdin_carry cut60-list-pipe "$dir/cut60-list.wav"
(
    cat "$docs/utt/09.wav" | TAMOR_LIBRARY="$dir/lib-pipe" "$bin" asr command --docs "$docs" --city 131 /dev/stdin \
        --json >"$dir/pipe.out" 2>"$dir/pipe.err"
    echo $? >"$dir/pipe.rc"
) &
(
    : | TAMOR_LIBRARY="$dir/lib-empty" "$bin" asr command --docs "$docs" --city 131 /dev/stdin >"$dir/empty.out" \
        2>"$dir/empty.err"
    echo $? >"$dir/empty.rc"
) &
wait

# The gram ids of net 0 and what they command, written out:
# gram: action target (0 navigate without a place, 1 to a place, 2 search,
# 3 search a place, 4 home, 5 office, 6 nearby, 7 and 8 nearby a place,
# 9 cancel). With no home or office stored, home and office orders are not
# valid; without a place, only the cancel is.
expect() {  # gram -> "action target valid"
    case $1 in
    0) echo "1 0 false" ;; 1) echo "1 1 true" ;; 2) echo "2 0 false" ;; 3) echo "2 1 true" ;;
    4) echo "1 2 false" ;; 5) echo "1 3 false" ;; 6) echo "3 0 false" ;; 7 | 8) echo "3 1 true" ;;
    9) echo "5 0 true" ;;
    esac
}
summary() {  # JSON line -> "statuses|error|action target valid|first name"
    python3 -c '
import json, sys
for line in sys.stdin:
    d = json.loads(line)
    o = d["order"]
    s = ",".join(str(x) for x in d["statuses"])
    if o is None:
        print("%s|%d|null|" % (s, d["error"]))
    else:
        v = "true" if o["valid"] else "false"
        print("%s|%d|%d %d %s|%s" % (s, d["error"], o["action"], o["target"], v, (o["names"] or [""])[0]))
'
}
for file in 00.wav 03.wav 04.wav 09.wav; do
    line=$(grep "^$file	" "$docs/utt/index.tsv")
    gram=$(echo "$line" | cut -f3)
    words=$(echo "$line" | cut -f4)
    place=""
    for w in $words; do
        case " 导航 到 搜索 回家 去公司 附近 的 取消 " in
        *" $w "*) ;;
        *) place="$w" ;;
        esac
    done
    valid=$(expect "$gram" | cut -d' ' -f3)
    check "$file-status" "$([ "$valid" = true ] && echo 0 || echo 1)" "$(cat "$dir/$file.rc")"
    check "$file-lines" 1 "$(wc -l <"$dir/$file.out")"
    check "$file-order" "1,2,0|0|$(expect "$gram")|$place" "$(summary <"$dir/$file.out")"
done

# Two steps: "导航" asks for a target; the named place of the second
# recording (net 1) is merged into the navigation. Plain text output.
check two-step-status 0 "$(cat "$dir/two-step.rc")"
place=$(grep "^10.wav	" "$docs/utt/index.tsv" | cut -f4)
check two-step-out "status 1
status 2
status 0
order 1 0 invalid
status 1
status 2
status 0
order 1 1 valid $place" "$(sed 's/\(order 1 1 valid [^ ]*\).*/\1/' "$dir/two-step.out")"
check two-step-stored 131 "$(grep -A1 '<key>lastASRCityID</key>' -r "$dir/lib-two-step" | sed -n 's/.*<integer>\(.*\)<\/integer>.*/\1/p')"

# The status sounds as they played: start, end of speech, success.
check sounds-status 0 "$(cat "$dir/sounds.rc")"
secs=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(int(w.getnframes() / w.getframerate() >= 1))' "$dir/s.wav")
check sounds-length 1 "$secs"

# Silence: no end of speech, error 1 when 9 s have passed.
check silence-status 1 "$(cat "$dir/silence.rc")"
check silence-out "1,0|1|null|" "$(summary <"$dir/silence.out")"

# A city file missing (in a copy): the city cannot be loaded.
copy_fixture asr-131 "$dir/cut"
rm "$dir/cut/navi/1/131.c_b"
"$bin" asr command --docs "$dir/cut" --city 131 "$docs/utt/09.wav" >"$dir/c.out" 2>"$dir/c.err"
check city-missing-status 2 $?
has city-missing-message "$dir/c.err" "cannot be loaded"
check city-missing-out "" "$(cat "$dir/c.out")"

# A damaged language model (in the same copy, slots restored): a model error
# that names the file.
cp "$docs/navi/1/131.c_b" "$dir/cut/navi/1/131.c_b"
head -c 300 "$docs/navi/1/131.c_a" >"$dir/cut/navi/1/131.c_a"
"$bin" asr command --docs "$dir/cut" --city 131 "$docs/utt/09.wav" >"$dir/c.out" 2>"$dir/c.err"
check lm-damaged-status 2 $?
has lm-damaged-message "$dir/c.err" "131.c_a: the language model cannot be read"

# A capture device that cannot be opened says so at once.
"$bin" asr command --docs "$docs" --city 131 --device tamor_no_such_device >"$dir/c.out" 2>"$dir/c.err"
check device-status 2 $?
has device-message "$dir/c.err" 'audio device "tamor_no_such_device": cannot open'
lacks device-no-timeout "$dir/c.err" "no end of speech"

# Usage errors and a damaged WAV file.
"$bin" asr command --docs "$docs" --city 东京 "$docs/utt/00.wav" >/dev/null 2>&1
check bad-city 2 $?
"$bin" asr command --docs "$docs" --city 131 >/dev/null 2>&1
check no-input 2 $?
"$bin" asr command --docs "$docs" --city 131 --device default "$docs/utt/00.wav" >/dev/null 2>&1
check file-and-device 2 $?
"$bin" asr command --city 131 "$docs/utt/00.wav" >/dev/null 2>&1
check no-docs 2 $?
"$bin" asr command --docs "$docs" --city 131 "$dir/none.wav" >/dev/null 2>"$dir/c.err"
check wav-missing 3 $?  # unreadable input, not "no valid order"
has wav-missing-message "$dir/c.err" "none.wav"

# The pipe heard like the file; the empty pipe and the cut file unreadable.
check pipe-status 0 "$(cat "$dir/pipe.rc")"
check pipe-out "$(summary <"$dir/09.wav.out")" "$(summary <"$dir/pipe.out")"
check empty-pipe-status 3 "$(cat "$dir/empty.rc")"
has empty-pipe-message "$dir/empty.err" "not a WAV file"
check cut60-status 3 "$(cat "$dir/cut60.rc")"
has cut60-message "$dir/cut60.err" "truncated WAV file"
for n in cut60-list cut60-pipe cut60-list-pipe; do
    check "$n-status" 3 "$(cat "$dir/$n.rc")"
    has "$n-message" "$dir/$n.err" "truncated WAV file"
done
exit $fail
