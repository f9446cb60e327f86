#!/usr/bin/env bash
# Starts the release relay-server on one thread on loopback, runs the load tool against it and stops the server.
# Usage: bash bench/relay-load.sh [CLIENTS] [CALLS_PER_CLIENT_PER_SECOND] [SECONDS] [extra relay_load options...]
# (defaults 19900 1 20; the server's open-file limit bounds CLIENTS). Server log: build/release/relay-load-server.log
set -euo pipefail
cd "$(dirname "$0")/.."
clients=${1:-19900}
rate=${2:-1}
seconds=${3:-20}
shift $(($# < 3 ? $# : 3))
build=build/release
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target relay-server relay_load >/dev/null

# A free port, picked by the kernel. Every client comes from 127.0.0.1, so the per-address bounds are lifted.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/relay/server/relay-server" --address 127.0.0.1 --port "$port" --threads 1 --quiet \
  --max-sessions-per-address 1000000 --max-rooms-per-address 1000000 \
  2>"$build/relay-load-server.log" &
server=$!
trap 'kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q "event=listening" "$build/relay-load-server.log" && break
  sleep 0.1
done
echo "relay-server pid $server on 127.0.0.1:$port, open-file limit $(awk '/Max open files/ {print $4}' /proc/$server/limits)"
"$build/bench/relay_load" --port "$port" --clients "$clients" --rate "$rate" --duration "$seconds" \
  --server-pid "$server" "$@"
