# Sourced by the command tests that need the stand-in map data service:
# start_map_service ARGS... starts `map-service --port 0 ARGS...` in the
# background with its output in $dir/service.out and .err, and sets $pid
# and $port once it listens (the test fails at once when it does not).
start_map_service() {
    "$bin" map-service --port 0 "$@" >"$dir/service.out" 2>"$dir/service.err" &
    pid=$!
    port=
    for i in $(seq 1 600); do
        port=$(sed -n 's|^map service on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$dir/service.out")
        [ -n "$port" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "FAIL service did not start: $(cat "$dir/service.out" "$dir/service.err")"; exit 1; }
}
