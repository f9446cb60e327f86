#!/usr/bin/env bash
# Three release relays sharing rooms through one redis-server on loopback, one relay of them alone through the same
# Redis, and one relay alone with its rooms in memory as the floor, measured in the same run by
# build/release/bench/relay_group_load.
# Two kinds of run (MODES, default both):
#   rate: PAIRS pairs of clients (10,000 clients by default) each sending CALLS_PER_CLIENT_PER_SECOND; latency p50 and
#     p99 for pairs on one relay and pairs across two, clients per relay, Redis's CPU and memory per room.
#   sat: saturation. SAT_PAIRS pairs (default 9000) each keeping WINDOW calls (default 1) on their way; the calls per
#     second delivered by each set-up, with the CPU of Redis and of every relay, and the ratio of three relays to one.
#     The defaults are a game's shape: many players, each with one move on its way at a time, every move a message of
#     its own. SAT_PAIRS=1000 WINDOW=8 is the shape measured before, a few clients each sending several calls in one
#     write, which a relay reads and writes in one go and a game never sends.
#   players: more clients than one load tool may open (a process here may hold 20,000 files), at a game's pace: TOOLS
#     load tools (default 2) of PLAYER_PAIRS pairs each (default 7500) at PLAYER_RATE calls per client per second
#     (default 0.2, a move every five seconds) against the three relays; each tool's latency, and the CPU of Redis and
#     of every relay over the middle of the run, per call of all the tools together.
# Usage: bash bench/relay-group.sh [PAIRS] [CALLS_PER_CLIENT_PER_SECOND] [SECONDS]   (defaults 5000 1 10)
# Placement: FIRST_CPU and LAST_CPU (default 1 and the machine's last) bound the cores used. Redis runs on the first,
# the relays on the next three (one each), the load tool on the cores after them, or on all of them when none is left.
# RELAY_SERVER: the relay-server program to measure (default the release build's).
# Logs: build/release/relay-group-*.log
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5000}
rate=${2:-1}
seconds=${3:-10}
modes=${MODES:-"rate sat"}
tools=${TOOLS:-2}
player_pairs=${PLAYER_PAIRS:-7500}
player_rate=${PLAYER_RATE:-0.2}
sat_pairs=${SAT_PAIRS:-9000}
window=${WINDOW:-1}
first_cpu=${FIRST_CPU:-1}
last_cpu=${LAST_CPU:-$(($(nproc) - 1))}
build=build/release
relay_server=${RELAY_SERVER:-$build/relay/server/relay-server}
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target relay-server relay_group_load >/dev/null
ulimit -n "$(ulimit -Hn)"

redis_cpu=$first_cpu
relay_cpu() { echo $((first_cpu + 1 + $1)); }  # relay index 0..2
load_cpus=$((first_cpu + 4))-$last_cpu
if [ $((first_cpu + 4)) -gt "$last_cpu" ]; then load_cpus=$first_cpu-$last_cpu; fi
load_threads=$(($(taskset -c "$load_cpus" nproc)))

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT

# Every client comes from loopback and the saturation runs send far above 20 calls a second per client.
relay_args=(--address 127.0.0.1 --threads 1 --quiet --max-sessions-per-address 1000000
  --max-rooms-per-address 1000000 --rate 1000000 --burst 1000000)
started=0
start_relay() {  # log name, cpu, port, extra options...
  local log=$build/relay-group-$1.log cpu=$2 port=$3
  shift 3
  taskset -c "$cpu" "$relay_server" "${relay_args[@]}" --port "$port" "$@" 2>"$log" &
  started=$!
  pids+=($started)
  for _ in $(seq 100); do
    grep -q "event=listening" "$log" && return
    sleep 0.05
  done
}

redis_port=$(free_port)
taskset -c "$redis_cpu" redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no \
  --loglevel warning >"$build/relay-group-redis.log" 2>&1 &
redis_pid=$!
pids+=($redis_pid)
for _ in $(seq 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.05; done

ports=()
relay_pids=()
for i in 0 1 2; do
  port=$(free_port)
  start_relay "$((i + 1))" "$(relay_cpu "$i")" "$port" --redis "redis://127.0.0.1:$redis_port" --relay-id "bench-$((i + 1))"
  ports+=("$port")
  relay_pids+=("$started")
done
alone=$(free_port)
start_relay alone "$(relay_cpu 0)" "$alone"
alone_pid=$started
all_ports=$(IFS=,; echo "${ports[*]}")
all_pids=$(IFS=,; echo "${relay_pids[*]}")

load() { taskset -c "$load_cpus" "$build/bench/relay_group_load" --threads "$load_threads" "$@"; }
# Each run through Redis starts from an empty one (the relays register again within a heartbeat), so that its memory
# per room counts its own rooms only.
fresh_redis() {
  redis-cli -p "$redis_port" flushall >/dev/null
  sleep 1
}
redis_args=(--redis-port "$redis_port" --redis-pid "$redis_pid")
echo "cores: redis $redis_cpu, relays $(relay_cpu 0) $(relay_cpu 1) $(relay_cpu 2) (the lone relays on $(relay_cpu 0)), load $load_cpus"

if [[ " $modes " == *" rate "* ]]; then
  echo
  echo "== one relay alone, rooms in memory (the floor): $((pairs * 2)) clients"
  load --ports "$alone" --pairs "$pairs" --rate "$rate" --duration "$seconds" --relay-pids "$alone_pid"
  echo
  echo "== one relay of the group through Redis: $((pairs * 2)) clients"
  fresh_redis
  load --ports "${ports[0]}" --pairs "$pairs" --rate "$rate" --duration "$seconds" "${redis_args[@]}" \
    --relay-pids "${relay_pids[0]}"
  echo
  echo "== three relays, one Redis: $((pairs * 2)) clients, half the pairs across two relays"
  fresh_redis
  load --ports "$all_ports" --pairs "$pairs" --rate "$rate" --duration "$seconds" "${redis_args[@]}" \
    --relay-pids "$all_pids"
fi

if [[ " $modes " == *" sat "* ]]; then
  delivered() { sed -n 's/^calls delivered *\([0-9]*\) per second/\1/p' "$1"; }
  out=$build/relay-group-sat
  echo
  echo "== saturation, one relay alone, rooms in memory: $((sat_pairs * 2)) clients, $window calls on their way each"
  load --ports "$alone" --pairs "$sat_pairs" --window "$window" --duration "$seconds" --relay-pids "$alone_pid" \
    | tee "$out-memory.txt"
  echo
  echo "== saturation, one relay through Redis"
  fresh_redis
  load --ports "${ports[0]}" --pairs "$sat_pairs" --window "$window" --duration "$seconds" "${redis_args[@]}" \
    --relay-pids "${relay_pids[0]}" | tee "$out-one.txt"
  echo
  echo "== saturation, three relays, one Redis, half the pairs across two relays"
  fresh_redis
  load --ports "$all_ports" --pairs "$sat_pairs" --window "$window" --duration "$seconds" "${redis_args[@]}" \
    --relay-pids "$all_pids" | tee "$out-three.txt"
  echo
  python3 -c "
import sys
memory, one, three = (int(v or 0) for v in sys.argv[1:])
print(f'calls/s at saturation: in memory {memory}, one relay through Redis {one}, three relays {three}')
if one and memory:
    print(f'three relays / one relay through Redis {three / one:.2f}, three relays / one relay in memory {three / memory:.2f}')
" "$(delivered "$out-memory.txt")" "$(delivered "$out-one.txt")" "$(delivered "$out-three.txt")"
fi

if [[ " $modes " == *" players "* ]]; then
  echo
  echo "== three relays, one Redis, at a game's pace: $tools load tools of $((player_pairs * 2)) clients each," \
    "$player_rate calls per client per s"
  fresh_redis
  cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  tool_seconds=$((seconds + 10))  # the middle $seconds are measured, after the clients are seated
  outs=()
  tool_pids=()
  for t in $(seq "$tools"); do
    outs+=("$build/relay-group-players-$t.txt")
    load --ports "$all_ports" --pairs "$player_pairs" --rate "$player_rate" --duration "$tool_seconds" \
      >"$build/relay-group-players-$t.txt" 2>&1 &
    tool_pids+=($!)
  done
  sleep 8
  watched=("$redis_pid" "${relay_pids[@]}")
  before=()
  for p in "${watched[@]}"; do before+=("$(cpu_of "$p")"); done
  calls_before=$(redis-cli -p "$redis_port" info commandstats | sed -n 's/^cmdstat_fcall:calls=\([0-9]*\),usec=\([0-9]*\).*/\1 \2/p')
  sleep "$seconds"
  after=()
  for p in "${watched[@]}"; do after+=("$(cpu_of "$p")"); done
  calls_after=$(redis-cli -p "$redis_port" info commandstats | sed -n 's/^cmdstat_fcall:calls=\([0-9]*\),usec=\([0-9]*\).*/\1 \2/p')
  memory=$(redis-cli -p "$redis_port" info memory | sed -n 's/^used_memory:\([0-9]*\).*/\1/p')
  wait "${tool_pids[@]}"
  for o in "${outs[@]}"; do grep -E "^(clients held|calls delivered|latency)" "$o"; done
  python3 -c "
import sys
tick = int(sys.argv[1]); seconds = float(sys.argv[2]); n = len(sys.argv[3].split())
before = [float(v) for v in sys.argv[3].split()]; after = [float(v) for v in sys.argv[4].split()]
delivered = sum(float(v) for v in sys.argv[5].split())
runs0, us0 = (float(v) for v in sys.argv[6].split()); runs1, us1 = (float(v) for v in sys.argv[7].split())
cpu = [(a - b) / tick / seconds for a, b in zip(after, before)]
print(f'clients in all           {int(sys.argv[8])}, calls delivered {delivered:.0f} per second')
print(f'redis cpu under load     {100 * cpu[0]:.0f}% of one core, {1e6 * cpu[0] / delivered:.1f} us per call'
      f' ({(us1 - us0) / (delivered * seconds):.1f} us of it in scripts, {delivered * seconds / max(1, runs1 - runs0):.1f}'
      f' calls per script run); {int(sys.argv[9]) / 1e6:.1f} MB in use')
print('relay cpu under load     ' + ' '.join(f'{100 * c:.0f}%' for c in cpu[1:]) + ' of one core each')
" "$(getconf CLK_TCK)" "$seconds" "${before[*]}" "${after[*]}" \
    "$(for o in "${outs[@]}"; do sed -n 's/^calls delivered *\([0-9]*\) per second/\1/p' "$o"; done)" \
    "$calls_before" "$calls_after" "$((tools * player_pairs * 2))" "$memory"
fi
