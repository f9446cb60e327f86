#!/usr/bin/env bash
# Measures the online turn clock with the release programs in real X11 windows under Xvfb and a relay on loopback,
# each playing a script against the real clock: the length of each timed-out turn (nobody taps) over TURNS turns on
# both devices, from the log line each turn begins with; then one player's run is stopped (SIGTERM) and the time until
# the other device hears that the player left.
# Usage: bash bench/measure-turns.sh [BUILD_DIR] [TURNS] [DISPLAY]   (defaults build/release, 20, :95)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
turns=${2:-20}
display=${3:-:95}
source bench/window-common.sh
install_window_tools
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" --target noughts-and-crosses relay-server >/dev/null
program=$build/src/app/noughts-and-crosses
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "${KEEP:-}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

start_xvfb "$display" 1400x1000
start_relay "$build"

# Both players run scripts in real windows against the real clock: they go online, meet, press Play and then leave
# the board alone, so every turn times out.
script() {  # name line-to-wait-for
  printf '0 type %s\n0.1 key return\n0.5 tap MenuNewGameButton\n0.7 tap ModeOnline\n1 wait %s\n2 tap LobbyPlayButton\n' \
    "$1" "$2" >"$work/$1.txt"
  printf '2 wait !GamePlayIsGameOver = False\n3600 quit\n' >>"$work/$1.txt"
}
script Ann "Relay: player 2 entered the room"
script Bob "Connected to master Server"
"$program" --script "$work/Ann.txt" --realtime --size 450x800 --data-dir "$work/Ann" --relay "ws://127.0.0.1:$port/" \
  2> >(stamp >"$work/Ann.log") &
pids+=($!)
for _ in $(seq 100); do grep -q "Room is successfully created" "$work/Ann.log" 2>/dev/null && break; sleep 0.1; done
"$program" --script "$work/Bob.txt" --realtime --size 450x800 --data-dir "$work/Bob" --relay "ws://127.0.0.1:$port/" \
  2> >(stamp >"$work/Bob.log") &
bob_pid=$!
pids+=($!)
sleep 6
grep -q "!GamePlayIsGameOver = False" "$work/Ann.log" || { echo "error: the match did not start" >&2; exit 1; }
# Nobody taps: every turn times out. Each turn begins with this line on both devices.
wait_s=$((turns * 10 + 5))
sleep "$wait_s"
lengths() {  # log -> the lengths of the first `turns` turns, ms
  grep "!GamePlayIsGameOver = False" "$1" | head -n $((turns + 1)) | cut -d' ' -f1 |
    awk 'NR > 1 { printf "%.0f\n", ($1 - last) * 1000 } { last = $1 }'
}
for who in Ann Bob; do
  lengths "$work/$who.log" >"$work/$who.turns"
  n=$(wc -l <"$work/$who.turns")
  echo "$who: $n timed-out turns (ms): $(tr '\n' ' ' <"$work/$who.turns")"
  sort -n "$work/$who.turns" | awk -v who="$who" '{ v[NR] = $1; s += $1 } END {
    printf "%s: min %d ms, max %d ms, mean %.1f ms (target: 10000 ms, within one frame, 17 ms)\n", who, v[1], v[NR], s / NR }'
done
# The two devices' turn clocks side by side: when each turn began on Ann's and on Bob's.
paste <(grep "!GamePlayIsGameOver = False" "$work/Ann.log" | head -n $((turns + 1)) | cut -d' ' -f1) \
  <(grep "!GamePlayIsGameOver = False" "$work/Bob.log" | head -n $((turns + 1)) | cut -d' ' -f1) |
  awk '{ d = ($2 - $1) * 1000; if (d < 0) d = -d; if (d > worst) worst = d; if (NR == 1) first = d }
    END { printf "Ann and Bob apart at a turn start: first %.0f ms, at most %.0f ms over the turns\n", first, worst }'

# Bob's run is stopped (SIGTERM, as a service manager or a shell stops a program); Ann is told that he left.
quit_at=$(date +%s.%N)
kill -TERM "$bob_pid"
sleep 3
told=$(grep -m1 "left the room" "$work/Ann.log" | cut -d' ' -f1 || true)
if [ -n "$told" ]; then
  echo "from Bob's stop to Ann's device hearing he left: $(awk -v a="$told" -v b="$quit_at" 'BEGIN { printf "%.0f", (a - b) * 1000 }') ms"
else
  echo "Ann's device did not hear within 3 s that Bob left"
fi
