#!/usr/bin/env bash
# Runs the relay and the bare forwarder floor (bench/relay_floor.cpp) side by side under the same load tool in one run,
# and prints each figure of the relay with its ratio to the floor's: memory per seated idle connection, memory per
# connection after carrying calls, p99 call latency and CPU per call at one call per client per second, and the calls
# delivered per second at saturation; plain WebSocket and TLS. Each round runs the floor and then the relay at every
# size; the table gives the median over the rounds.
#
# Usage: bash bench/relay-vs-floor.sh
# Environment: SIZES ("2000 10000 19000"), TRANSPORTS ("plain tls"), ROUNDS (3), MEASURE_SECONDS (10: seconds of measured calls per run),
#   SATURATION (16000000: calls per second offered over all clients in the saturation runs, more than either server
#   carries on one thread), BATCH (8: calls a client sends in one write in the saturation runs; 1 is what a game
#   sends, one message a write), THREADS (1: the relay's --threads), SCALING ("": a list such as "1 2 4" adds saturation
#   runs of the relay at the largest size with each of these --threads, over each of the TRANSPORTS), RELAY_SERVER
#   (the relay-server program to measure; default the release build's), RELAY_ARGS (more options for it), OUT (where logs and results go), FIRST_CPU (1)
#   and LAST_CPU (the machine's last): the cores the runs use, MODES ("1 sat": the one-call-a-second runs, the
#   saturation runs or both). bench/relay_figures.py makes one table of several runs' results files. Each relay run
#   also keeps, from the relay's /metrics at its end, the messages its send queues dropped, the slow readers it cut
#   off, the pauses of senders it made, the calls it relayed, the messages handed between its event loops and the
#   connections moved to their room's loop.
# Placement: a server with N threads (the floor has one) runs pinned to cores FIRST_CPU .. FIRST_CPU+N-1, and the load
# tool to all the cores after those up to LAST_CPU, one load process a core, each owning a share of the clients, so
# the load can offer more than the server carries and floor and relay meet the same load on the same cores. Both run
# at niceness NICENESS (-10 when run as root, else 0), so other work on a shared machine delays them less. Each
# result line keeps the one-minute load average at the start of its run.
# The relay's per-connection rate limit is raised for the saturation runs only (the offered rate is far above 20 a
# second per client there), and the per-address bounds are lifted (every client comes from loopback); every other
# limit stays at its default. Logs go to build/release/relay-vs-floor/.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${SIZES:-"2000 10000 19000"}
transports=${TRANSPORTS:-"plain tls"}
rounds=${ROUNDS:-3}
seconds=${MEASURE_SECONDS:-10}
saturation=${SATURATION:-16000000}
batch=${BATCH:-8}
threads=${THREADS:-1}
scaling=${SCALING:-}
modes=${MODES:-"1 sat"}
if [ "$(id -u)" = 0 ]; then niceness=${NICENESS:--10}; else niceness=${NICENESS:-0}; fi
first_cpu=${FIRST_CPU:-1}
last_cpu=${LAST_CPU:-$(($(nproc) - 1))}
build=build/release
out=${OUT:-$build/relay-vs-floor}
relay_server=${RELAY_SERVER:-$build/relay/server/relay-server}
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target relay-server relay_load relay_floor >/dev/null
mkdir -p "$out"
# 19,000 connections need as many descriptors in the server; the load tool spreads its own over processes.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt 19100 ]; then echo "note: open-file limit $(ulimit -n) caps the sizes" >&2; fi

if [[ " $transports " == *" tls "* && ! -f $out/cert.pem ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj /CN=localhost \
    -keyout "$out/key.pem" -out "$out/cert.pem" 2>/dev/null
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

server=""
stop_server() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
trap stop_server EXIT

results=$out/results.txt
: >"$results"

# run KIND TRANSPORT CLIENTS MODE(1|sat) ROUND [RELAY_THREADS]
run() {
  local kind=$1 transport=$2 clients=$3 mode=$4 round=$5 nthreads=${6:-$threads}
  local port rate log tlsargs=() loadargs=() server_cpus load_cpus procs loadavg
  port=$(free_port)
  local server_threads=$nthreads
  if [ "$kind" = floor ]; then server_threads=1; fi
  server_cpus=$first_cpu-$((first_cpu + server_threads - 1))
  load_cpus=$((first_cpu + server_threads))-$last_cpu
  procs=$((last_cpu - first_cpu - server_threads + 1))
  loadavg=$(cut -d' ' -f1 /proc/loadavg)
  log=$out/$kind-$transport-$clients-$mode-$nthreads-$round
  if [ "$transport" = tls ]; then
    tlsargs=(--cert "$out/cert.pem" --key "$out/key.pem")
    loadargs+=(--tls --connect-rate 2000)
  fi
  if [ "$mode" = sat ]; then
    rate=$(python3 -c "print($saturation / $clients)")
    loadargs+=(--max-queued 32 --batch "$batch")
  else
    rate=1
  fi
  loadargs+=(--procs "$procs" --threads 1)
  if [ "$kind" = floor ]; then
    nice -n "$niceness" taskset -c "$server_cpus" "$build/bench/relay_floor" --address 127.0.0.1 --port "$port" "${tlsargs[@]}" 2>"$log.server" &
    loadargs+=(--floor)
  else
    # Every client comes from loopback, so the per-address bounds are lifted.
    local limits=(--max-sessions-per-address 100000 --max-rooms-per-address 100000)
    if [ "$mode" = sat ]; then limits+=(--rate 100000 --burst 100000); fi
    nice -n "$niceness" taskset -c "$server_cpus" "$relay_server" --address 127.0.0.1 --port "$port" --threads "$nthreads" --quiet \
      "${tlsargs[@]}" "${limits[@]}" ${RELAY_ARGS:-} 2>"$log.server" &
  fi
  server=$!
  for _ in $(seq 50); do
    grep -q "event=listening" "$log.server" && break
    sleep 0.1
  done
  nice -n "$niceness" taskset -c "$load_cpus" "$build/bench/relay_load" --port "$port" --clients "$clients" --rate "$rate" --duration "$seconds" --warmup 2 \
    --server-pid "$server" "${loadargs[@]}" >"$log.load" 2>&1 || true
  local counters=""
  if [ "$kind" = relay ]; then
    # What the relay dropped, cut off, held back, relayed and handed between its loops over the run, from its metrics.
    local scheme=http
    if [ "$transport" = tls ]; then scheme=https; fi
    python3 -c "import ssl, sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=5, context=ssl._create_unverified_context()).read().decode())" \
      "$scheme://127.0.0.1:$port/metrics" >"$log.metrics" 2>/dev/null || true
    counters=$(awk '$1 == "relay_send_queue_drops_total" { printf " drops=%s", $2 }
      $1 == "relay_refusals_total{cause=\"slow_reader\"}" { printf " slow_reader_cuts=%s", $2 }
      $1 == "relay_senders_paused_total" { printf " pauses=%s", $2 }
      $1 == "relay_calls_relayed_total" { printf " relayed=%s", $2 }
      $1 == "relay_loop_handoffs_total" { printf " handoffs=%s", $2 }
      $1 == "relay_connections_moved_total" { printf " moved=%s", $2 }' "$log.metrics")
  fi
  stop_server
  local figures
  figures=$(grep '^figures' "$log.load" || echo "figures failed=1")$counters
  echo "$kind $transport $clients $mode $nthreads $figures loadavg=$loadavg" >>"$results"
  echo "  $kind $transport $clients clients, ${mode/sat/saturation} (round $round, load average $loadavg): ${figures#figures }" >&2
}

for round in $(seq "$rounds"); do
  for transport in $transports; do
    for clients in $sizes; do
      for mode in $modes; do
        run floor "$transport" "$clients" "$mode" "$round"
        run relay "$transport" "$clients" "$mode" "$round"
      done
    done
  done
  if [ -n "$scaling" ]; then
    largest=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
    for transport in $transports; do
      for n in $scaling; do run relay "$transport" "$largest" sat "$round" "$n"; done
    done
  fi
done

if [[ " $modes " == *" sat "* ]]; then
  echo "saturation runs: $saturation calls a second offered over all clients, $batch calls in each client write"
fi
python3 bench/relay_figures.py --threads "$threads" "$results"
