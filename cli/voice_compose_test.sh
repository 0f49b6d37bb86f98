#!/bin/sh
# `tamor-navi voice compose` and `voice expand`: prompts composed from items in
# the order given and token strings expanded (the token string, then its
# text); a bad token ends the text; bad items and arguments are usage errors.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
voice() {
    "$bin" voice "$@" </dev/null >"$dir/out" 2>"$dir/err"
    rc=$?
}
# line N of the output
line() { sed -n "${1}p" "$dir/out"; }

# Composing: the items in the order given; --precision belongs to the
# --distance right before it.
# items|tokens|text
while IFS='|' read -r items tokens text; do
    # shellcheck disable=SC2086
    voice compose $items
    check "compose [$items] status" 0 $rc
    check "compose [$items] tokens" "$tokens" "$(line 1)"
    check "compose [$items] text" "$text" "$(line 2)"
done <<'EOF'
--distance 12345 --precision 2|<C:188><C:180><C:217><C:181><C:99>|十二点三公里
--distance 1500|<C:180><C:99>|二公里
--code 86 --total 12345 --code 113 --code 87 --duration 5400|<C:86><C:188><C:180><C:217><C:181><C:99><C:113><C:87><C:179><C:101><C:190><C:102>|全程十二点三公里,耗时一小时三十分钟
--code 95 --ordinal 3 --code 80 --number 11 --text AB|<C:95><C:220><C:80><S:65,66>|第第3路口AB
--distance 50 --distance 300 --precision 0|<C:192><C:98><C:201><C:98>|五十米三百米
EOF
voice compose --text 地安门
check "compose text" "<S:22320,23433,38376>" "$(line 1)"
check "compose text expanded" "地安门" "$(line 2)"

# Expanding: a bad token ends the text (and the engine log says so).
# tokens|text
while IFS='|' read -r tokens text; do
    voice expand "$tokens"
    check "expand [$tokens] status" 0 $rc
    check "expand [$tokens] tokens" "$tokens" "$(line 1)"
    check "expand [$tokens] text" "$text" "$(line 2)"
done <<'EOF'
<C:86><C:99>|全程公里
<S:65,66><C:245>|AB直行
EOF
voice expand "<C:7><C:246><C:7>"
check "expand bad code" 叮 "$(line 2)"
lacks "expand bad code, no log at the default level" "$dir/err" "CRGVCContainer::GetVoice Error!"
TAMOR_LOG_LEVEL=debug "$bin" voice expand "<C:7><C:246><C:7>" >/dev/null 2>"$dir/err"
has "expand bad code log" "$dir/err" "CRGVCContainer::GetVoice Error!"

# Bad items and arguments: usage errors.
for args in "compose" "compose --distance 0" "compose --number 11" "compose --code 246" "compose --precision 2" "compose --distance 5 --code 98 --precision 1" \
    "compose --total 4294967296" "expand a b"; do
    # shellcheck disable=SC2086
    voice $args
    check "usage [$args]" 2 $rc
    has "usage message [$args]" "$dir/err" "usage: tamor-navi voice"
done
voice compose --text "$(printf 'a\377b')"
check "compose not UTF-8" 2 $rc
exit $fail
