#!/bin/sh
# Checks of `tamor-navi devinfo` through the built command, against what the
# system itself reports (uname, /proc/meminfo, stat -f, date).
set -u
bin="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
. "$(dirname "$0")/testlib/testlib.sh"
mkdir -p "$dir/pkg" "$dir/docs" "$dir/lib"
printf 'store7\r\n' >"$dir/pkg/channel"
export TAMOR_DOCUMENTS="$dir/docs"

# Field NAME of the JSON object in file $dir/out, as Python prints it.
field() {
    python3 -c 'import json,sys; v=json.load(open(sys.argv[1]))[sys.argv[2]]; print(json.dumps(v) if isinstance(v,bool) else v)' "$dir/out" "$1"
}

"$bin" devinfo --package "$dir/pkg" --library "$dir/lib" >"$dir/out"
check status 0 $?
check keys "model emulator deviceName screenType channel systemVersion date freeMemory freeDisk totalDisk appMemory cpu" \
    "$(python3 -c 'import json,sys; print(" ".join(json.load(open(sys.argv[1]))))' "$dir/out")"

case "$(uname -m)" in x86_64 | i386) model=1 emulator=true ;; *) model=0 emulator=false ;; esac
check model "$model" "$(field model)"
check emulator "$emulator" "$(field emulator)"
check channel store7 "$(field channel)"
check screen-default 2 "$(field screenType)"
check date "$(date +%Y%m%d)" "$(field date)"
check system-version "$(uname -r | awk '{ printf "%f", $1 + 0 }')" "$(field systemVersion)"

# Free memory moves with every other program (tests run side by side), so
# only its range is checked here; its reading from /proc is a unit test's.
total=$(awk '/^MemTotal:/ { print $2 / 1024 }' /proc/meminfo)
awk -v a="$(field freeMemory)" -v t="$total" 'BEGIN { exit !(a > 0 && a <= t) }' ||
    { echo "FAIL freeMemory $(field freeMemory) vs MemTotal $total MB"; fail=1; }

set -- $(stat -f -c '%f %S %b' "$dir/docs")
check total-disk "$(awk -v b="$3" -v s="$2" 'BEGIN { printf "%.0f", b * s }')" \
    "$(awk -v v="$(field totalDisk)" 'BEGIN { printf "%.0f", v }')"
awk -v a="$(field freeDisk)" -v f="$1" -v s="$2" 'BEGIN { d = a - f * s; if (d < 0) d = -d; exit !(d <= 512 * 1048576) }' ||
    { echo "FAIL freeDisk $(field freeDisk) vs $1 blocks of $2"; fail=1; }
awk -v m="$(field appMemory)" -v c="$(field cpu)" 'BEGIN { exit !(m > 0 && c >= 0) }' ||
    { echo "FAIL appMemory $(field appMemory) cpu $(field cpu)"; fail=1; }

# Screen types by size and scale.
for case in 320x568@2:3 320x480@2:2 320x480@1:1 375x667@2:3; do
    "$bin" devinfo --package "$dir/pkg" --screen "${case%%:*}" >"$dir/out"
    check "screen ${case%%:*}" "${case#*:}" "$(field screenType)"
done

# The channel file holding only a line end gives "", a missing one "faild".
printf '\r\n' >"$dir/pkg/channel"
"$bin" devinfo --package "$dir/pkg" >"$dir/out"
check channel-line-end "" "$(field channel)"
printf 'a "quoted"\\ one\n' >"$dir/pkg/channel"
"$bin" devinfo --package "$dir/pkg" >"$dir/out"
check channel-quoted 'a "quoted"\ one' "$(field channel)"
rm "$dir/pkg/channel"
"$bin" devinfo --package "$dir/pkg" >"$dir/out"
check channel-missing faild "$(field channel)"
# A channel that is a FIFO or a folder is refused at once with its path and
# kind, never waited on (`timeout` only stops a hang).
mkfifo "$dir/pkg/channel"
timeout 60 "$bin" devinfo --package "$dir/pkg" >"$dir/out" 2>"$dir/err"
check channel-fifo-status 1 $?
has channel-fifo-text "$dir/err" "tamor-navi devinfo: $dir/pkg/channel: a FIFO, not a regular file"
rm "$dir/pkg/channel" && mkdir "$dir/pkg/channel"
timeout 60 "$bin" devinfo --package "$dir/pkg" >"$dir/out" 2>"$dir/err"
check channel-folder-status 1 $?
has channel-folder-text "$dir/err" "$dir/pkg/channel: a folder, not a regular file"
rmdir "$dir/pkg/channel"

# --log N: records go out in batches of ten to the day's file in the
# Library's caches folder; the last five wait and are not written at exit.
"$bin" devinfo --package "$dir/pkg" --library "$dir/lib" --log 25 >"$dir/out" 2>"$dir/err"
check log-status 0 $?
log="$dir/lib/Caches/Log_$(date +%Y_%-m_%-d).dat"
check log-file "$log" "$(field logFile)"
check log-saved 20 "$(wc -l <"$log")"
check log-echoed 25 "$(grep -c 'DEBUG devinfo record' "$dir/err")"
check log-last-saved "devinfo record 20" "$(tail -n 1 "$log" | sed 's/.* DEBUG //')"
grep -Eq '^[0-9]+-[0-9]+-[0-9]+ [0-9]+:[0-9]+:[0-9]+\.[0-9]+ File:devinfo\.cpp RunDevinfo Line:[0-9]+ DEBUG devinfo record 1$' "$log" ||
    { echo "FAIL log line: $(head -n 1 "$log")"; fail=1; }
"$bin" devinfo --package "$dir/pkg" --library "$dir/lib" --log 9 >"$dir/out" 2>/dev/null
check log-nine-more 20 "$(wc -l <"$log")"
"$bin" devinfo --package "$dir/pkg" --library "$dir/lib" --log 10 >"$dir/out" 2>/dev/null
check log-appended 30 "$(wc -l <"$log")"

# A Library that cannot take the log (a file, a FIFO, a link loop, a full
# disk) is said with the log file and the system's reason, not buried under
# echoes of records that were not saved, and no logFile is reported as
# written.
day="Log_$(date +%Y_%-m_%-d).dat"
echo text >"$dir/lib-file"
mkfifo "$dir/lib-fifo"
ln -s lib-loop.other "$dir/lib-loop" && ln -s lib-loop "$dir/lib-loop.other"
# library, reason
while read -r lib reason; do
    timeout 60 "$bin" devinfo --package "$dir/pkg" --library "$dir/$lib" --log 10 >"$dir/out" 2>"$dir/err"
    check "log into $lib: status" 1 $?
    has "log into $lib: said" "$dir/err" "tamor-navi devinfo: --log: $dir/$lib/Caches/$day: $reason"
    lacks "log into $lib: no unsaved record echoed" "$dir/err" "devinfo record"
    [ -s "$dir/out" ] && { echo "FAIL log into $lib: printed a result"; fail=1; }
done <<EOF2
lib-file Not a directory
lib-fifo Not a directory
lib-loop Too many levels of symbolic links
EOF2
check "log into a FIFO: left as it is" yes "$([ -p "$dir/lib-fifo" ] && echo yes)"
# A full disk (a file size limit of 0, its signal ignored; the output goes
# through a pipe, which no limit stops): the day's file is there, nothing
# can be added to it.
mkdir -p "$dir/lib-full/Caches" && : >"$dir/lib-full/Caches/$day"
{
    (
        trap '' XFSZ
        ulimit -f 0
        exec timeout 60 "$bin" devinfo --package "$dir/pkg" --library "$dir/lib-full" --log 10
    ) 2>&1 >/dev/null
    echo "status $?"
} | cat >"$dir/full.err"
has_line "log on a full disk: status" "$dir/full.err" "status 1"
has "log on a full disk: said" "$dir/full.err" "tamor-navi devinfo: --log: $dir/lib-full/Caches/$day: File too large"
lacks "log on a full disk: no unsaved record echoed" "$dir/full.err" "devinfo record"
check "log on a full disk: nothing written" 0 "$(wc -c <"$dir/lib-full/Caches/$day")"

refuse() {  # name status args...
    name=$1
    want=$2
    shift 2
    "$bin" devinfo "$@" >"$dir/out" 2>"$dir/err"
    check "$name status" "$want" $?
    has "$name message" "$dir/err" "tamor-navi devinfo:"
    [ -s "$dir/out" ] && { echo "FAIL $name: wrote a result"; fail=1; }
}
refuse no-package 2
refuse missing-package 1 --package "$dir/none"
refuse bad-screen 2 --package "$dir/pkg" --screen 320x568
refuse tiny-screen 2 --package "$dir/pkg" --screen 10x10@2
refuse empty-library 2 --package "$dir/pkg" --library ""
refuse extra 2 --package "$dir/pkg" now
refuse bad-log 2 --package "$dir/pkg" --log ten
refuse negative-log 2 --package "$dir/pkg" --log -1
refuse empty-log 2 --package "$dir/pkg" --log ""

exit $fail
