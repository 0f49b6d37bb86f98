# Sourced by the command tests that need the stand-in map data service:
# start_map_service ARGS... starts `map-service --port 0 ARGS...` in the
# background with its output in $dir/service.out and .err, and sets $pid
# (also $svc, for stop_service) and $port once it listens; the test fails at
# once when it does not.
command -v start_service >/dev/null 2>&1 || . "$(dirname "$0")/testlib/testlib.sh"
start_map_service() {
    start_service port 's|^map service on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/service.out" "$dir/service.err" \
        "$bin" map-service --port 0 "$@"
    pid=$svc
}
