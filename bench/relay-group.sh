#!/usr/bin/env bash
# Three release relays sharing rooms through one redis-server on loopback, and one relay alone with its rooms in
# memory as the floor, measured in the same run by build/release/bench/relay_group_load.
# Usage: bash bench/relay-group.sh [PAIRS] [CALLS_PER_CLIENT_PER_SECOND] [SECONDS]   (defaults 5000 1 10)
# Logs: build/release/relay-group-*.log
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5000}
rate=${2:-1}
seconds=${3:-10}
build=build/release
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target relay-server relay_group_load >/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT

relay_args=(--address 127.0.0.1 --threads 1 --quiet --max-sessions-per-address 1000000
  --max-rooms-per-address 1000000)
start_relay() {  # log name, port, extra options...
  local log=$build/relay-group-$1.log port=$2
  shift 2
  "$build/relay/server/relay-server" "${relay_args[@]}" --port "$port" "$@" 2>"$log" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q "event=listening" "$log" && return
    sleep 0.05
  done
}

redis_port=$(free_port)
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --loglevel warning \
  >"$build/relay-group-redis.log" 2>&1 &
redis_pid=$!
pids+=($redis_pid)
for _ in $(seq 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.05; done

ports=()
for i in 1 2 3; do
  port=$(free_port)
  start_relay "$i" "$port" --redis "redis://127.0.0.1:$redis_port" --relay-id "bench-$i"
  ports+=("$port")
done
alone=$(free_port)
start_relay alone "$alone"

echo "== one relay alone, rooms in memory (the floor): $((pairs * 2)) clients"
"$build/bench/relay_group_load" --ports "$alone" --pairs "$pairs" --rate "$rate" --duration "$seconds"
echo
echo "== one relay of the group through Redis: $((pairs * 2)) clients"
"$build/bench/relay_group_load" --ports "${ports[0]}" --pairs "$pairs" --rate "$rate" --duration "$seconds" \
  --redis-port "$redis_port" --redis-pid "$redis_pid"
echo
echo "== three relays, one Redis: $((pairs * 2)) clients, half the pairs across two relays"
"$build/bench/relay_group_load" --ports "$(IFS=,; echo "${ports[*]}")" --pairs "$pairs" --rate "$rate" \
  --duration "$seconds" --redis-port "$redis_port" --redis-pid "$redis_pid"
