#!/usr/bin/env bash
# Measures online play with the release programs in real X11 windows under Xvfb, driven by xdotool as a person would:
# idle CPU in the lobby, the time from both players' start commands to the first turn, CPU while a turn counts down,
# and a move's one-way time over loopback (bench/relay_latency).
# Usage: bash bench/measure-online.sh [BUILD_DIR]   (default build/release; configured and built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
source bench/window-common.sh
install_window_tools
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" --target noughts-and-crosses relay-server relay_latency >/dev/null
program=$build/src/app/noughts-and-crosses
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb :96 1400x1000
start_relay "$build"

# A click at logical (x, y) of the 720 x 1280 screen in the window whose left edge is at `offset` (450 x 800 windows).
click() {
  xdotool mousemove "$(awk -v o="$1" -v x="$2" 'BEGIN { printf "%d", o + x * 0.625 }')" \
    "$(awk -v y="$3" 'BEGIN { printf "%d", y * 0.625 }')" click 1
  sleep 0.3
}
start_player() {  # name offset
  local before
  before=$(xdotool search --name "Noughts" 2>/dev/null || true)
  "$program" --size 450x800 --data-dir "$work/$1" --relay "ws://127.0.0.1:$port/" \
    2> >(stamp >"$work/$1.log") &
  pids+=($!)
  eval "${1}_pid=$!"
  sleep 1.5
  local window
  window=$(xdotool search --name "Noughts" | grep -vxF "${before:-none}" | head -n 1)
  xdotool windowmove "$window" "$2" 0
  sleep 0.3
  xdotool mousemove $(($2 + 200)) 400
  xdotool type "$1"
  xdotool key Return
  sleep 0.3
  click "$2" 195 1010  # New Game
  click "$2" 564 255   # Online
}
cpu() {  # pid seconds -> % of one core
  local before after
  before=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  sleep "$2"
  after=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  awk -v a="$after" -v b="$before" -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN { printf "%.2f", (a - b) / hz / s * 100 }'
}

start_player Ann 0
start_player Bob 460
sleep 7  # past the turn indicators' breathing after the last input
grep -q "Relay: player 2 entered the room" "$work/Ann.log" || { echo "error: the players did not meet" >&2; exit 1; }
echo "idle CPU in the lobby, opponent found (X11 window, 10 s): Ann $(cpu "$Ann_pid" 10) %, Bob $(cpu "$Bob_pid" 10) % of one core"

# Both players press Play; the first turn begins when the match loop logs its first turn.
t0=$(date +%s.%N)
click 0 360 755
click 460 360 755
sleep 2
first=$(grep -m1 "!GamePlayIsGameOver = False" "$work/Ann.log" | cut -d' ' -f1)
echo "from both start commands to the first turn: $(awk -v a="$first" -v b="$t0" 'BEGIN { printf "%.0f", (a - b) * 1000 }') ms (the design's delay is 1 s)"

# Ann moves; during Bob's turn both labels count down.
click 0 144 816
sleep 6.5
echo "CPU during the opponent's turn (X11 window, 3 s): Ann (waiting) $(cpu "$Ann_pid" 3) %, Bob (to move) $(cpu "$Bob_pid" 3) % of one core"
"$build/bench/relay_latency" 2>/dev/null
