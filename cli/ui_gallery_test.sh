#!/bin/sh
# ui-gallery offscreen: the built-in tour writes its seven shots and dumps,
# the dumps say what each step left (the shots folder made with its parent),
# and bad input is refused.
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"

env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery --screenshot "$dir/new/shots" --dump >"$dir/out" 2>"$dir/err"
check "tour status" 0 $?
for n in 01-root 02-pushed 03-scrolled 04-alert 05-animating 06-animated 07-landscape; do
    [ -s "$dir/new/shots/$n.png" ] || { echo "FAIL $n.png missing"; fail=1; }
    [ -s "$dir/new/shots/$n.json" ] || { echo "FAIL $n.json missing"; fail=1; }
    has "$n.png listed" "$dir/out" "$n.png"
done
s="$dir/new/shots"
has root "$s/01-root.json" '"host":"headless","screen":[320,480,2],"orientation":1'
has root "$s/01-root.json" '"controllers":["GalleryRootController"]'
has root "$s/01-root.json" '"frame":[50,0,220,44],"tag":501'
has root "$s/01-root.json" '"text":"布局"'
has root "$s/01-root.json" '"text":"界面"'
has root "$s/01-root.json" '"image":"badge"'
has pushed "$s/02-pushed.json" '"controllers":["GalleryRootController","GalleryTableController"]'
has pushed "$s/02-pushed.json" '"text":"第1行"'
has scrolled "$s/03-scrolled.json" '"class":"TableView"'
lacks "the table scrolled" "$s/03-scrolled.json" '"offset":[0,0]'
has alert "$s/04-alert.json" '"level":2000'
has alert "$s/04-alert.json" '"text":"提示"'
has alert "$s/04-alert.json" '"text":"确定"'
has animating "$s/05-animating.json" '"frame":[100,300,100,40],"tag":502'
has animated "$s/06-animated.json" '"frame":[200,300,100,40],"tag":502'
has landscape "$s/07-landscape.json" '"orientation":3'
has landscape "$s/07-landscape.json" '"frame":[50,0,380,44],"tag":501'
lacks "the alert gone once dismissed" "$s/06-animated.json" '"level":2000'

# A script of its own, and a smaller screen.
printf 'tap-text 动画\nwait 500\nshot a\nquit\n' >"$dir/script"
"$bin" ui-gallery --headless --screen 320x480@1 --script "$dir/script" --screenshot "$dir/s2" --dump >/dev/null 2>&1
check "script status" 0 $?
has screen "$dir/s2/a.json" '"screen":[320,480,1]'
has script "$dir/s2/a.json" '"frame":[200,300,100,40],"tag":502'

# A tap on the status-bar strip reaches the window under every page.
printf 'tap 160,5\nquit\n' >"$dir/script"
"$bin" ui-gallery --headless --script "$dir/script" >/dev/null 2>"$dir/err"
check "status-bar tap status" 0 $?

# Refusals: exit status and what stderr says.
refuse() {  # name status text args...
    name=$1 want=$2 text=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin" ui-gallery "$@" >"$dir/out" 2>"$dir/err"
    check "$name status" "$want" $?
    has "$name message" "$dir/err" "$text"
}
refuse "bad screen" 2 "--screen" --screen 320x480
refuse "both hosts" 2 "exclude" --headless --window
refuse "dump alone" 2 "--dump needs" --dump
refuse "window without display" 1 "no display" --window
printf 'tap 10\n' >"$dir/bad"
refuse "bad line" 2 "line 1: bad arguments" --script "$dir/bad"
printf 'fly away\n' >"$dir/bad"
refuse "unknown verb" 2 "unknown command" --script "$dir/bad"
printf 'shot ../escape\n' >"$dir/bad"
refuse "shot leaving its folder" 2 "line 1" --script "$dir/bad" --screenshot "$dir/s3"
printf 'tap-text 没有\n' >"$dir/bad"
refuse "missing text" 1 'no visible view shows "没有"' --headless --script "$dir/bad"
refuse "missing script" 1 "cannot read" --script "$dir/none"
# A script of nothing but blanks runs no step: refused as `app` refuses it.
printf '\n  \n\t\n' >"$dir/blank"
refuse "empty script" 1 "$dir/blank: the script is empty" --headless --script "$dir/blank"
exit $fail
