#!/usr/bin/env bash
# A one-machine trial of a relay group: one redis-server on loopback (nothing saved), three relays sharing their
# rooms through it on ports BASE+1, BASE+2 and BASE+3 of every address, and in front of them a load balancer on
# 127.0.0.1:BASE that passes each connection to the next healthy relay, so that a game set to BASE (the build's
# default) plays on the group and, when its relay dies, resumes on another. In the foreground until Ctrl-C (or
# SIGTERM), which stops them all.
# Usage: bash scripts/relay-group.sh [BASE_PORT] [REDIS_PORT] [extra relay-server options...]   (defaults 8765 6390)
# Logs: build/app/relay-group/relay-N.log, balancer.log and redis.log
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-8765}
redis_port=${2:-6390}
shift $(($# < 2 ? $# : 2))
bash scripts/install-deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target relay-server relay-balancer >/dev/null
logs=build/app/relay-group
mkdir -p "$logs"

pids=()
stop() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --loglevel notice \
  >"$logs/redis.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.05; done
redis-cli -p "$redis_port" ping >/dev/null || { echo "redis-server did not start (see $logs/redis.log)" >&2; exit 1; }

backends=()
for i in 0 1 2; do
  port=$((base + 1 + i))
  backends+=(--backend "127.0.0.1:$port")
  build/app/relay/server/relay-server --port "$port" --redis "redis://127.0.0.1:$redis_port" --relay-id "relay-$i" \
    "$@" 2>"$logs/relay-$i.log" &
  pids+=($!)
  echo "relay-$i: ws://127.0.0.1:$port/, process $! (health http://127.0.0.1:$port/healthz, log $logs/relay-$i.log)"
done
build/app/relay/balancer/relay-balancer --port "$base" "${backends[@]}" 2>"$logs/balancer.log" &
pids+=($!)
echo "load balancer: ws://127.0.0.1:$base/ passes each connection to the next healthy relay (log $logs/balancer.log)"
echo "redis-server on 127.0.0.1:$redis_port; Ctrl-C stops the group"
# A relay that ends (kill -9 one to watch its players resume on the others) leaves the rest running.
wait
