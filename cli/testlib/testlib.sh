# Sourced by the command tests (cli/*_test.sh): what every one of them
# needs, written once. It defines functions only; the sourcing script keeps
# its own $bin, $dir, $fail and traps.
#
#   . "$(dirname "$0")/testlib/testlib.sh"
#
# Results are counted in $fail (0 or 1); each failure prints one line
# beginning "FAIL name", and the file's text where a file was searched.

fail=${fail:-0}

# check NAME EXPECTED ACTUAL: the two are the same text.
check() {
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

# has NAME FILE TEXT: the file holds the text (fixed string).
has() {
    grep -qF -- "$3" "$2" || { echo "FAIL $1: no [$3] in $2:"; cat "$2"; fail=1; }
}

# lacks NAME FILE TEXT: the file does not hold the text.
lacks() {
    ! grep -qF -- "$3" "$2" || { echo "FAIL $1: [$3] in $2:"; cat "$2"; fail=1; }
}

# has_line NAME FILE TEXT: a line of the file is exactly the text.
has_line() {
    grep -qxF -- "$3" "$2" || { echo "FAIL $1: no line [$3] in $2:"; cat "$2"; fail=1; }
}

# has_start NAME FILE TEXT: a line of the file begins with the text (a
# basic regex).
has_start() {
    grep -q -- "^$3" "$2" || { echo "FAIL $1: no line beginning [$3] in $2:"; cat "$2"; fail=1; }
}

# has_match NAME FILE REGEX: a line of the file matches the basic regex.
has_match() {
    grep -q -- "$3" "$2" || { echo "FAIL $1: no line matching [$3] in $2:"; cat "$2"; fail=1; }
}

# contains NAME TEXT PART: the text holds the part.
contains() {
    case "$2" in *"$3"*) ;; *) echo "FAIL $1: [$3] not in [$2]"; fail=1 ;; esac
}

# refused_port: a loopback port nothing listens on (one the system just
# gave out and took back), for a peer that refuses every connection.
refused_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# special_target KIND PATH: puts in place of PATH what a writer must refuse
# and leave as it is: fifo, device (a node of the kind of /dev/full, where
# this user may make one) or loop (a symbolic link in a loop with
# PATH.other). Prints the reason the writer is to give; status 1 when the
# kind cannot be made here.
special_target() {
    rm -rf "$2"
    case $1 in
    fifo) mkfifo "$2" && echo "FIFO, not a regular file" ;;
    device) mknod "$2" c 1 7 2>/dev/null && echo "character device, not a regular file" ;;
    loop) ln -s "$(basename "$2").other" "$2" && ln -sfn "$(basename "$2")" "$2.other" &&
        echo "Too many levels of symbolic links" ;;
    *) return 1 ;;
    esac
}

# still_special KIND PATH: the entry special_target made is still there.
still_special() {
    case $1 in
    fifo) [ -p "$2" ] ;;
    device) [ -c "$2" ] ;;
    loop) [ -L "$2" ] && [ -L "$2.other" ] ;;
    esac
}

# run_read_only DIR COMMAND...: runs the command with DIR read-only: a
# mount of its own in a mount namespace of its own, so root (who passes over
# permission bits) is refused too and nothing outside the command sees it.
# Status 125 when the namespace or the mount cannot be made here.
run_read_only() {
    _ro_dir=$1
    shift
    unshare -m sh -c 'mount --bind "$1" "$1" 2>/dev/null && mount -o remount,bind,ro "$1" 2>/dev/null || exit 125
        shift
        exec "$@"' run_read_only "$_ro_dir" "$@"
}

# read_only_here DIR: status 0 when run_read_only works on this machine,
# else says SKIP (the checks that need it are passed over).
read_only_here() {
    run_read_only "$1" true >/dev/null 2>&1 && return 0
    echo "SKIP read-only folders: no mount namespace can be made here (unshare -m, mount --bind)"
    return 1
}

# wait_until SECONDS COMMAND...: runs the command every tenth of a second
# until it succeeds (status 0) or SECONDS have passed (status 1). The bound
# is generous on purpose: it only stops a hang, it measures nothing.
wait_until() {
    _wu_end=$(($(date +%s) + $1))
    shift
    while ! "$@"; do
        [ "$(date +%s)" -lt "$_wu_end" ] || return 1
        sleep 0.1
    done
    return 0
}

# wait_line VAR FILE SED_SCRIPT [PID] [SECONDS]: waits until `sed -n
# SED_SCRIPT FILE` prints something (a service announcing its address) and
# stores the first line in VAR. Gives up (status 1) when PID has ended or
# after SECONDS (default 120).
wait_line() {
    _wl_var=$1 _wl_file=$2 _wl_sed=$3 _wl_pid=${4:-} _wl_end=$(($(date +%s) + ${5:-120}))
    while :; do
        _wl_val=$(sed -n "$_wl_sed" "$_wl_file" 2>/dev/null | head -n 1)
        if [ -n "$_wl_val" ]; then
            eval "$_wl_var=\$_wl_val"
            return 0
        fi
        if [ -n "$_wl_pid" ] && ! kill -0 "$_wl_pid" 2>/dev/null; then break; fi
        [ "$(date +%s)" -lt "$_wl_end" ] || break
        sleep 0.1
    done
    eval "$_wl_var="
    return 1
}

# Folders that a user's data may sit on: another file system (a card), a
# read-only one, a full one. Each needs mounts (a tmpfs, a bind mount), which
# root may make on most machines but not inside every container: a helper
# answers status 1 where it cannot, and the test says it skipped that case.
# unmount_below DIR undoes what they mounted below DIR (call it before the
# folder is removed, e.g. in the EXIT trap).

# own_mounts "$0" "$@": a test that mounts (other_fs, read_only) calls
# this first, before it makes anything: the test runs again, whole, in a
# mount namespace of its own, so that what it mounts goes with it however it
# ends. A time-out kills a test with SIGKILL and no EXIT trap runs then; the
# namespace dies with the test's last process and its mounts with it. Where
# no namespace can be made the test goes on as it is (the mounting helpers
# then fail there and the test says what it skipped).
own_mounts() {
    [ -z "${TAMOR_OWN_MOUNTS:-}" ] || return 0
    TAMOR_OWN_MOUNTS=1
    export TAMOR_OWN_MOUNTS
    unshare -m --propagation private true 2>/dev/null || return 0
    exec unshare -m --propagation private sh "$@"
}

# other_fs DIR [SIZE]: mounts a fresh tmpfs of SIZE (default 64m) on the
# folder DIR (made when missing).
other_fs() {
    mkdir -p "$1" && mount -t tmpfs -o "size=${2:-64m}" tmpfs "$1" 2>/dev/null
}

# read_only DIR: makes the folder DIR read-only for every user, root
# included (chmod stops nobody who is root): a read-only bind mount of it
# over itself.
read_only() {
    mount --bind "$1" "$1" 2>/dev/null || return 1
    mount -o remount,ro,bind "$1" "$1" 2>/dev/null && return 0
    umount "$1"
    return 1
}

# fill_fs DIR: fills the file system of DIR to its last byte (a file
# DIR/.fill), so that the next write there fails with "No space left on
# device". Only for a file system of its own (other_fs).
fill_fs() {
    cat /dev/zero >"$1/.fill" 2>/dev/null
    return 0
}

# unmount_below DIR: every mount point below DIR, deepest first.
unmount_below() {
    awk -v d="$1/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r | while read -r _ub; do
        umount "$_ub" 2>/dev/null || umount -l "$_ub"
    done
}

# start_service VAR SED_SCRIPT OUT ERR COMMAND...: starts the command in the
# background with its output in OUT and ERR, sets $svc to its process id and
# VAR to what SED_SCRIPT finds in OUT once it has started. A service that
# does not start fails the test at once, with what it wrote.
start_service() {
    _ss_var=$1 _ss_sed=$2 _ss_out=$3 _ss_err=$4
    shift 4
    "$@" >"$_ss_out" 2>"$_ss_err" &
    svc=$!
    if ! wait_line "$_ss_var" "$_ss_out" "$_ss_sed" "$svc"; then
        echo "FAIL [$*] did not start:"
        cat "$_ss_out" "$_ss_err"
        exit 1
    fi
}

# stop_service [PID]: ends a service started above (default $svc) and
# reaps it.
stop_service() {
    _st_pid=${1:-${svc:-}}
    [ -n "$_st_pid" ] || return 0
    kill "$_st_pid" 2>/dev/null
    wait "$_st_pid" 2>/dev/null
    [ "$_st_pid" = "${svc:-}" ] && svc=""
    return 0
}

# fixture NAME: the folder of a shared generated data set (cli/testlib/
# fixtures.sh makes them once per test run, before the tests that name
# them). They are shared and read-only: a test that changes data copies the
# folder first (copy_fixture, copy_app_data). ctest finds the names a test
# needs in its script: keep the word "fixture" (or copy_app_data) and the
# name together on one line.
fixture() {
    _fx="${TAMOR_FIXTURES:-}/$1"
    if [ -z "${TAMOR_FIXTURES:-}" ] || [ ! -f "$_fx.done" ]; then
        echo "FAIL fixture $1 is missing (TAMOR_FIXTURES=${TAMOR_FIXTURES:-unset}); run the test through ctest" >&2
        exit 1
    fi
    printf '%s\n' "$_fx"
}

# copy_fixture NAME TARGET: a private copy of a fixture, for a test that
# changes the data.
copy_fixture() {
    _cf=$(fixture "$1") || exit 1
    rm -rf "$2"
    cp -R "$_cf" "$2"
}

# copy_app_data NAME TARGET: a private copy of an application data fixture
# (appdata gen's docs/ and pkg/) laid out as `app --data TARGET` generates
# it, one folder for both: the files of the two never share a name.
copy_app_data() {
    _cd=$(fixture "$1") || exit 1
    rm -rf "$2"
    mkdir -p "$2" && cp -R "$_cd/docs/." "$_cd/pkg/." "$2/"
}

# sanitizer_report FILE: the first sanitizer report in a run's standard
# error (its stacks say where), for a run that failed.
sanitizer_report() {
    sed -n '/^WARNING: ThreadSanitizer\|^==[0-9]*==ERROR: /,/^SUMMARY: /p' "$1" | head -n 80
}

# run_app [--first-launch] NAME OPTIONS...: `tamor-navi app OPTIONS` runs
# $script with its shots in $dir/NAME, its output in $dir/NAME.out and
# $dir/NAME.err and a Library folder of its own, $dir/lib-NAME, made first
# with the disclaimer agreed to (with --first-launch: left to the launch).
# Without --data or --docs among the options the data is the tiny region of
# seed 5 in $dir/data-NAME, a copy of the shared data set (ctest makes it for
# every script that calls run_app or run_both_ways; cli.app checks the
# application's own first generation). The run is wrapped by $wrap
# (run_both_ways sets it) and a failing run fails the test with its reason.
run_app() {
    _ra_first=
    [ "$1" = --first-launch ] && { _ra_first=1; shift; }
    _ra_name=$1
    shift
    if [ -z "$_ra_first" ]; then
        "$bin" appstore --library "$dir/lib-$_ra_name" --set common:q_navi_config_show_declaration=b:false \
            dump >/dev/null || { echo "FAIL $_ra_name: the Library folder"; fail=1; return 1; }
    fi
    _ra_data="--data $dir/data-$_ra_name --size tiny --seed 5"
    for _ra_o in "$@"; do
        case "$_ra_o" in --data | --docs) _ra_data= ;; esac
    done
    if [ -n "$_ra_data" ] && [ ! -e "$dir/data-$_ra_name" ]; then
        copy_app_data appdata-tiny-5 "$dir/data-$_ra_name"
    fi
    # shellcheck disable=SC2086 # $wrap and $_ra_data are lists of words
    $wrap env -u TAMOR_PUSH_SERVICE -u TAMOR_PUSH_TOKEN -u TAMOR_LOCATION_SOURCE "$bin" app $_ra_data \
        --library "$dir/lib-$_ra_name" "$@" --script "$script" --screenshot "$dir/$_ra_name" --dump \
        >"$dir/$_ra_name.out" 2>"$dir/$_ra_name.err"
    _ra_rc=$?
    # The shared data set is used as it is, not made again by the run.
    [ -z "$_ra_data" ] || lacks "$_ra_name used the shared data" "$dir/$_ra_name.err" "generating the tiny region"
    [ $_ra_rc -eq 0 ] || {
        echo "FAIL $_ra_name status $_ra_rc"
        grep -a "tamor-navi app" "$dir/$_ra_name.err"
        sanitizer_report "$dir/$_ra_name.err"
        fail=1
    }
    return $_ra_rc
}

# start_route_proxy WAYS: the stand-in route service on the route data of
# the tiny region of seed 5 behind cli/testlib/route_proxy.py answering its
# requests WAYS (forward,silent,...), logged to $dir/requests; sets
# $route_service to the proxy's URL and stops both when the test ends.
start_route_proxy() {
    _rp_routes=$(fixture routedata-tiny-5) || exit 1
    start_service _rp_upstream 's/^route service on \(http:\/\/127\.0\.0\.1:[0-9]*\)\/$/\1/p' \
        "$dir/standin.out" "$dir/standin.err" "$bin" route-service --data "$_rp_routes" --port 0
    _rp_standin=$svc
    python3 "$(dirname "$0")/testlib/route_proxy.py" "$dir/proxy.port" "$dir/requests" "$1" "$_rp_upstream" &
    _rp_proxy=$!
    trap 'kill $_rp_proxy 2>/dev/null; stop_service $_rp_standin; rm -rf "$dir"' EXIT
    wait_until 60 test -s "$dir/proxy.port" || { echo "FAIL the route service did not start"; exit 1; }
    route_service="http://127.0.0.1:$(cat "$dir/proxy.port")"
}

# shots_python ARGS...: python3 on the script read from stdin (a heredoc)
# with ARGS, where `from shots import Shots` finds cli/testlib/shots.py.
shots_python() {
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")/testlib" python3 - "$@"
}

# run_both_ways [OPTIONS...]: for the app script tests, which define
# check_steps NAME: runs `run NAME MODE OPTIONS...` (run_app unless the
# test defines run) headless, then in an SDL2 window on a virtual display
# when xvfb-run is there, checking the steps of each. Returns 1 when the
# window run was skipped.
run_both_ways() {
    _rb_run=run_app
    [ "$(command -v run)" = run ] && _rb_run=run
    # shellcheck disable=SC2034 # read by run_app
    wrap=
    $_rb_run headless --headless "$@"
    check_steps headless
    if ! command -v xvfb-run >/dev/null; then
        echo "SKIP the window run: xvfb-run is missing (scripts/setup installs it)"
        return 1
    fi
    # The window system's libraries keep allocations for the life of the
    # process.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
    # shellcheck disable=SC2034 # read by run_app
    wrap="xvfb-run -a"
    $_rb_run window --window "$@"
    check_steps window
}
