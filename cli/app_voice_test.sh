#!/bin/sh
# `tamor-navi app` running scripts/app/voice.txt on the tiny region of seed
# 5 with the voice models of 北京 made from the region's names, headless
# and (with a virtual display) in a window: the page listening, a spoken
# "navigate to <place>" listed with its distances, a result chosen and its
# route planned, silence ending in the no-speech failure with the guide,
# and the voice city picker.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
script="$(dirname "$0")/../scripts/app/voice.txt"
copy_fixture appdata-tiny-5 "$dir/data"
"$bin" asr gen --docs "$dir/data/docs" --city 131 --region tiny:5 --acoustic tones >"$dir/asr.out" 2>"$dir/asr.err" ||
    { echo "FAIL asr gen"; tail -5 "$dir/asr.err"; exit 1; }
# The utterance of the full command net that navigates to a named place.
utt=$(awk -F'\t' '$2 == 0 && $3 == 1 { print $1; exit }' "$dir/data/docs/utt/index.tsv")
place=$(awk -F'\t' '$2 == 0 && $3 == 1 { n = split($4, w, " "); print w[n]; exit }' "$dir/data/docs/utt/index.tsv")
[ -n "$utt" ] && [ -n "$place" ] || { echo "FAIL no navigate utterance in utt/index.tsv"; exit 1; }

run() {  # name, then the mode options
    name=$1
    shift
    # Each run starts from the generated Documents folder.
    rm -rf "$dir/docs-$name"
    cp -R "$dir/data/docs" "$dir/docs-$name"
    run_app "$name" --docs "$dir/docs-$name" --package "$dir/data/pkg" --mic "$dir/docs-$name/utt/$utt" "$@"
}

# Each step: the pages, the texts and pictures on screen, the distances
# against the places' positions.
check_steps() {  # name
    shots_python "$dir/$1" "$dir/$1.out" "$place" <<'PY' || fail=1
import math, re, sys
from shots import Shots, subtree
shots = Shots(sys.argv[1], sys.argv[2])
place = sys.argv[3]
check, tops, texts, images = shots.check, shots.tops, shots.texts, shots.images

want = {"01-listening": "QASRViewController", "02-results": "QASRViewController",
        "03-chosen": "QMapDetailViewController", "04-nospeech": "QASRViewController",
        "05-cities": "QASRCityPickerController"}
for step, top in want.items():
    check(step in tops and tops[step][-1] == top, f"{step}: {tops.get(step, ['no shot'])[-1]} on top, not {top}")
if shots.bad:
    sys.exit(1)

# 01: the page, its city and the record button listening.
t1 = texts("01-listening")
check("语音命令" in t1 and "北京市" in t1, f"01: no title or city button in {t1}")
i1 = images("01-listening")
check(any(i.startswith("Voice_Pop up_icon_speak_enter") or i.startswith("Voice_Pop up_icon_speak_discern")
          for i in i1), f"01: the record button neither records nor recognises: {i1}")

# 02: the results of the spoken place, each with the distance from the
# phone (the region's first POI) to its guide point.
t2 = texts("02-results")
check("请选择目的地" in t2, f"02: no \"请选择目的地\" in {t2}")
rows = [v.raw for v in shots.views("02-results") if v.cls == "QPOITableViewCell"]
check(len(rows) >= 1, "02: no result rows")
dist = re.compile(r"\d+\.\dm|\d+\.\dkm|\d+km")
for r in rows:
    sub = list(subtree(r))
    names = [v.get("text", "") for v in sub if v["class"] == "Label" and v.get("text")]
    check(any(place in n for n in names), f"02: a row without \"{place}\": {names}")
    shown = [v.get("text", "") for v in sub if v["class"] == "Button" and dist.fullmatch(v.get("text", ""))]
    check(shown, f"02: a row without a distance: {names}")
    # The places and the phone all lie in the tiny region, well within a
    # degree of each other (a distance to 0,0 would be thousands of km).
    for d in shown:
        metres = float(d[:-2]) * 1000 if d.endswith("km") else float(d[:-1])
        check(metres < 100000, f"02: {names}: {d} from the phone")

# 03: the chosen place's route was planned: the route page leads to it and
# sums the plan up, with no word of missing map data.
t3 = texts("03-chosen", onscreen=False)
check(any(place in t for t in t3), f"03: the route page does not name \"{place}\": {t3}")
check(any(re.fullmatch(r"\d+(分钟|小时)\S* \(\d+(\.\d)?(公里|米)\)", t) for t in t3), f"03: no route summary in {t3}")
check("缺少" not in shots.tree_text("03-chosen"), "03: the plan says map data is missing")

# 04: the failure and the usage hints.
t4 = texts("04-nospeech")
check("未检测到语音输入，请重试" in t4, f"04: no failure text in {t4}")
check("asr_guide" in images("04-nospeech"), "04: no guide picture")

# 05: the cities, 北京 downloaded and marked.
t5 = [t for t in texts("05-cities")]
cells = [v for w in shots.tree("05-cities")["windows"] for v in subtree(w["view"]) if v["class"] == "QPOITableViewCell"]
# The nine cities in table order; the last lies below the screen, where
# the table makes no cell.
order = ["广州市", "深圳市", "北京市", "成都市", "杭州市", "南京市", "上海市", "武汉市", "西安市"]
shown = [s.get("text") for c in cells for s in c["subviews"] if s.get("text") in order]
shown.sort(key=order.index)
check(len(shown) >= 8 and shown == order[:len(shown)], f"05: the rows are {shown}")
check("选择城市" in t5, "05: no title")
beijing = [c for c in cells if any(s.get("text") == "北京市" for s in c["subviews"])]
check(len(beijing) == 1, "05: no 北京市 row")
if beijing:
    sub = beijing[0]["subviews"]
    check(any(s.get("text") == "已下载" for s in sub), "05: 北京市 is not downloaded")
    check(any(s.get("image") == "item_icon_selected" for s in sub), "05: 北京市 is not marked")
sys.exit(shots.bad)
PY
}

run_both_ways
exit $fail
