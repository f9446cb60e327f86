#!/usr/bin/env bash
# Measures the release program: first frame after the start, resident memory during play, idle CPU on the menu
# (in a real X11 window under Xvfb, where the frame loop really sleeps), the 99th-percentile frame time during the
# winning-line and panel animation (software renderer), and the stripped program's size.
# Usage: bash bench/measure-app.sh [BUILD_DIR]   (default build/release; configured and built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Installing xvfb for the real-window measurements"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null
  else sudo apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null; fi
fi
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" --target noughts-and-crosses >/dev/null
program=$build/src/app/noughts-and-crosses
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

display=:97
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 0.5
x11() { env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$@"; }
stat_of() { grep -E "^stats" "$1" | tr ' ' '\n' | grep "^$2=" | cut -d= -f2; }

# A named profile, so that every run below starts on the main screen.
printf '0.1 type Bench\n0.2 tap NameConfirmButton\n0.3 quit\n' >"$work/name.txt"
"$program" --script "$work/name.txt" --data-dir "$work/data" 2>/dev/null

# The program's own renderer choice (software) holds everywhere below; the figures are for the release build.
# 1. First frame: from just before the process starts to its first presented frame, in a real window; best of 5.
printf '0.3 quit\n' >"$work/first.txt"
best=
for _ in 1 2 3 4 5; do
  start=$(date +%s%3N)
  x11 "$program" --script "$work/first.txt" --realtime --stats --data-dir "$work/data" >"$work/first.out" 2>/dev/null
  at=$(stat_of "$work/first.out" first_frame_unix_ms)
  ms=$(awk -v a="$at" -v s="$start" 'BEGIN { printf "%.1f", a - s }')
  if [ -z "$best" ] || awk -v m="$ms" -v b="$best" 'BEGIN { exit !(m < b) }'; then best=$ms; fi
done
echo "first frame after start (X11 window, best of 5): ${best} ms   (target 150 ms)"

# 2. Resident memory during play: a whole game against the CPU in a real window, peak resident set.
{
  echo "0.3 tap Tile[0,0]"
  t=2.0
  for cell in "Tile[1,0]" "Tile[2,0]" "Tile[0,1]" "Tile[1,1]" "Tile[2,1]" "Tile[0,2]" "Tile[1,2]" "Tile[2,2]"; do
    echo "$t tap $cell"
    t=$(awk -v t="$t" 'BEGIN { print t + 1.5 }')
  done
  echo "$t tap NewGameButton"
  echo "$(awk -v t="$t" 'BEGIN { print t + 1 }') quit"
} >"$work/play.txt"
x11 "$program" --script "$work/play.txt" --realtime --stats --data-dir "$work/data" >"$work/play.out" 2>/dev/null
echo "peak resident memory during a game (X11 window): $(( $(stat_of "$work/play.out" peak_rss_kb) / 1024 )) MB   (target 60 MB)"

# 3. Idle CPU: the new-game menu open in a real window, CPU time used over 10 s once it has settled.
printf '0.3 tap MenuNewGameButton\n13.0 quit\n' >"$work/idle.txt"
# Started through env directly (which becomes the program), so that $! is the program's own process.
env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" --script "$work/idle.txt" --realtime \
  --data-dir "$work/data" >/dev/null 2>&1 &
pid=$!
sleep 2.5
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
if ! grep -q noughts "/proc/$pid/cmdline"; then echo "error: not measuring the program" >&2; exit 1; fi
before=$(ticks)
sleep 10
after=$(ticks)
wait "$pid" || true
hz=$(getconf CLK_TCK)
echo "idle CPU on the menu (X11 window, 10 s): $(awk -v a="$after" -v b="$before" -v hz="$hz" 'BEGIN { printf "%.2f", (a - b) / hz / 10 * 100 }') % of one core   (target 1 %)"

# 3b. The board waiting for the player's move: nothing counts down, only the turn indicator breathes.
printf '13.0 quit\n' >"$work/turn.txt"
env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" --script "$work/turn.txt" --realtime \
  --data-dir "$work/data" >/dev/null 2>&1 &
pid=$!
sleep 2.5
before=$(ticks)
sleep 10
after=$(ticks)
wait "$pid" || true
echo "CPU on the board while the turn indicator breathes (X11 window, 10 s): $(awk -v a="$after" -v b="$before" -v hz="$hz" 'BEGIN { printf "%.2f", (a - b) / hz / 10 * 100 }') % of one core"

# 4. Frame time while the winning line grows and the game-over panel slides in: every frame drawn with the software
#    renderer off screen, 20 games, without adverts (an interstitial would cover the panel and hold the next game).
{
  echo "0.2 tap MenuNewGameButton"
  echo "0.3 tap ModeTwoPlayer"
  echo "0.4 tap StartButton"
  t=0.6
  for _ in $(seq 20); do
    for cell in "Tile[0,0]" "Tile[1,0]" "Tile[1,1]" "Tile[0,2]" "Tile[2,2]"; do
      echo "$t tap $cell"
      t=$(awk -v t="$t" 'BEGIN { print t + 0.1 }')
    done
    t=$(awk -v t="$t" 'BEGIN { print t + 1.8 }')
    echo "$t tap NewGameButton"
    t=$(awk -v t="$t" 'BEGIN { print t + 0.2 }')
  done
  echo "$t quit"
} >"$work/win.txt"
cp -r "$work/data" "$work/data2"
SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software "$program" --script "$work/win.txt" --stats --seed 3 \
  --ads off --data-dir "$work/data2" >"$work/win.out" 2>/dev/null
echo "frame time during the winning line and panel animation (software renderer, $(stat_of "$work/win.out" appearing_frames) frames): p50 $(stat_of "$work/win.out" appearing_p50_ms) ms, p99 $(stat_of "$work/win.out" appearing_p99_ms) ms   (target 4 ms)"

# 5. Size of the stripped program, without its assets.
strip -o "$work/stripped" "$program"
echo "stripped program: $(awk -v b="$(stat -c %s "$work/stripped")" 'BEGIN { printf "%.2f", b / 1048576 }') MB   (target 5 MB; assets $(du -sh assets | cut -f1) beside it)"
