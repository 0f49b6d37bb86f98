#!/bin/sh
# Checks of `tamor-navi asr net` through the built command: a generated
# city loads in the voice manager's order and prints its slot lines, grams
# and totals; a net tree is selected; missing, damaged and refused files end
# with the recogniser's message and a non-zero exit.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

docs=$(fixture asr-131) || exit 1
for f in navi/0/f_1.asr navi/0/f_2.asr navi/1/131.c_b navi/1/131.c_c; do
    [ -s "$docs/$f" ] || { echo "FAIL $f not written"; fail=1; }
done
# One utterance of every gram: ten in tree 0, three in trees 1 and 2.
check index-lines 17 "$(wc -l <"$docs/utt/index.tsv")"
check index-tree0 "0 1 2 3 4 5 6 7 8 9" "$(awk -F'\t' '$2==0 {print $3}' "$docs/utt/index.tsv" | sort -n | tr '\n' ' ' | sed 's/ $//')"

"$bin" asr net --docs "$docs" --city 北京 >"$dir/net.out" 2>"$dir/net.err"
check net-status 0 $?
has slot-from-file "$dir/net.out" 'slot $PLACE_CORE_LM_LOOP: nPhrase: -1; nWord: 0;nPhTri: 0; nHead: '
has slot-from-text "$dir/net.out" 'slot $SIL: nPhrase: 1; nWord: 1;nPhTri: 3; nHead: 1; nTail: 1; nNode: 6'
has tree0 "$dir/net.out" 'netTree 0, add real gram: 12'
has tree0-lines "$dir/net.out" 'netTree 0, output gram  : 10'
has optional "$dir/net.out" '$SIL $NAVI $DAO_OPT $PLACE_CORE_LM_LOOP $SIL '
has totals "$dir/net.out" 'total netTree num  : 3'
has total-lines "$dir/net.out" 'total output gram  : 16'
has garbage "$dir/net.out" 'garbage network:'
has selected "$dir/net.out" 'net tree 0: 12 gram ends, gram ids 0 1 1 2 3 4 5 6 7 7 8 9'
check net-clean-stderr "" "$(grep -c SERIOUS "$dir/net.err" | sed 's/^0$//')"

"$bin" asr net --docs "$docs" --city 131 --tree 2 >"$dir/t2.out" 2>/dev/null
check tree2-status 0 $?
has tree2 "$dir/t2.out" 'net tree 2: 5 gram ends, gram ids 0 0 0 1 2'

# Usage errors.
"$bin" asr net --docs "$docs" >/dev/null 2>&1
check no-city 2 $?
"$bin" asr net --docs "$docs" --city 东京 >/dev/null 2>&1
check bad-city 2 $?
"$bin" asr net --docs "$docs" --city 131 --tree 10 >/dev/null 2>&1
check bad-tree 2 $?

# Files of another city are missing; damaged files are refused whole.
"$bin" asr net --docs "$docs" --city 上海 >/dev/null 2>"$dir/x.err"
check missing-city-status 1 $?
has missing-city "$dir/x.err" "SERIOUS	NET::ReadSlot: Can't open $docs/navi/9/289.c_b"
copy_fixture asr-131 "$dir/cut"
head -c 300 "$docs/navi/1/131.c_b" >"$dir/cut/navi/1/131.c_b"
"$bin" asr net --docs "$dir/cut" --city 131 >/dev/null 2>"$dir/x.err"
check cut-slots-status 1 $?
has cut-slots "$dir/x.err" "131.c_b: the slots are refused"
cp "$docs/navi/1/131.c_b" "$dir/cut/navi/1/131.c_b"
printf 'x' >>"$dir/cut/navi/1/131.c_c"
"$bin" asr net --docs "$dir/cut" --city 131 >/dev/null 2>"$dir/x.err"
check long-links-status 1 $?
has long-links "$dir/x.err" "131.c_c: the slot links are refused"
cp "$docs/navi/1/131.c_c" "$dir/cut/navi/1/131.c_c"
# A grammar with a gram token of another kind is refused.
python3 - "$dir/cut/navi/0/f_1.asr" <<'PY'
import sys
T = [7, 12, 3, 14, 0, 9, 5, 11, 2, 15, 6, 1, 13, 4, 10, 8]
U = [T.index(i) for i in range(16)]
def scr(b): return U[b & 15] + 16 * T[b >> 4]
text = "$A = 导航;\n#\n( $A B )\n#0#\n".encode()
open(sys.argv[1], "wb").write(bytes(256) + bytes(scr(b) for b in text))
PY
"$bin" asr net --docs "$dir/cut" --city 131 >/dev/null 2>"$dir/x.err"
check bad-grammar-status 1 $?
has bad-grammar "$dir/x.err" "f_1.asr: no network is built"
has bad-grammar-why "$dir/x.err" "SERIOUS	NET: refused, *pSt=='@'"
exit $fail
