#!/usr/bin/env bash
# Measures the release program in a real X11 window under Xvfb: the first frame and the first tap after the start,
# resident memory during a game, CPU use while idle on every screen (20 s each), the frame time while the winning
# line grows and the game-over panel slides in, side by side with the floor program (bench/floor.cpp: the same
# window, one full-window copy and a present per frame), and the stripped program's size.
# Usage: bash bench/measure-app.sh [BUILD_DIR]   (default build/release; configured and built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
source bench/window-common.sh
install_window_tools
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" --target noughts-and-crosses floor >/dev/null
program=$build/src/app/noughts-and-crosses
floor=$build/bench/floor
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
now_ms() { date +%s%3N; }
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# A named profile, so that the runs below start on the main screen.
printf '0.1 type Bench\n0.2 tap NameConfirmButton\n0.3 quit\n' >"$work/name.txt"
"$program" --script "$work/name.txt" --data-dir "$work/data" 2>/dev/null

# 1. First frame: from just before the process starts to its first presented frame; best of 5.
printf '0.3 quit\n' >"$work/first.txt"
best=
for _ in 1 2 3 4 5; do
  start=$(now_ms)
  x11 "$program" --script "$work/first.txt" --realtime --stats --data-dir "$work/data" >"$work/first.out" 2>/dev/null
  ms=$(awk -v a="$(stat_of "$work/first.out" first_frame_unix_ms)" -v s="$start" 'BEGIN { printf "%.1f", a - s }')
  if [ -z "$best" ] || awk -v m="$ms" -v b="$best" 'BEGIN { exit !(m < b) }'; then best=$ms; fi
done
echo "first frame after start (X11 window, best of 5): ${best} ms   (target 150 ms)"

# 2. First tap: clicks on the middle of the board every 2 ms from before the start on; the figure is the time from
#    just before the start to the moment the program took the first of them. Worst of 5.
worst=
for _ in 1 2 3 4 5; do
  env DISPLAY="$display" xdotool mousemove 640 512 click --repeat 100000 --delay 2 1 >/dev/null 2>&1 &
  clicker=$!
  start=$(now_ms)
  x11 "$program" --script "$work/first.txt" --realtime --stats --data-dir "$work/data" >"$work/tap.out" 2>/dev/null
  kill "$clicker" 2>/dev/null || true
  wait "$clicker" 2>/dev/null || true
  at=$(stat_of "$work/tap.out" first_input_unix_ms)
  ms=$(awk -v a="$at" -v s="$start" 'BEGIN { if (a < 0) print "none"; else printf "%.1f", a - s }')
  if [ "$ms" = none ]; then worst=none; break; fi
  if [ -z "$worst" ] || awk -v m="$ms" -v b="$worst" 'BEGIN { exit !(m > b) }'; then worst=$ms; fi
done
echo "first tap taken after start (X11 window, clicks waiting from the start, worst of 5): ${worst} ms   (target 100 ms)"

# 3. Resident memory during play: a whole game against the CPU, peak resident set.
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

# 4. Idle CPU on every screen, all at once in their own windows, with the default adverts. The last input comes
#    by 1.2 s; the turn indicators breathe for 6 s after it and then hold still. CPU time is read over 20 s from
#    1.5 s (breathing included) and over 20 s from 9 s (settled).
win2p="0.3 tap MenuNewGameButton\n0.4 tap ModeTwoPlayer\n0.5 tap StartButton\n0.7 tap Tile[0,0]\n0.8 tap Tile[1,0]\n0.9 tap Tile[0,1]\n1.0 tap Tile[1,1]\n1.1 tap Tile[0,2]\n"
screens=(name main cpu-turn new-game profile game-over)
declare -A scripts=(
  [name]=""
  [main]=""
  [cpu-turn]="0.3 tap Tile[1,1]\n"
  [new-game]="0.3 tap MenuNewGameButton\n"
  [profile]="0.3 tap SettingsButton\n"
  [game-over]="$win2p"
)
declare -A pids=()
start=$(now_ms)
for s in "${screens[@]}"; do
  printf "${scripts[$s]}30.0 quit\n" >"$work/idle-$s.txt"
  rm -rf "$work/idle-data-$s"
  if [ "$s" != name ]; then cp -r "$work/data" "$work/idle-data-$s"; fi
  # Started through env directly (which becomes the program), so that $! is the program's own process.
  env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$program" --script "$work/idle-$s.txt" \
    --realtime --data-dir "$work/idle-data-$s" >/dev/null 2>&1 &
  pids[$s]=$!
done
sleep_until() { sleep "$(awk -v t="$1" -v s="$start" -v n="$(now_ms)" 'BEGIN { d = t - (n - s) / 1000; print (d > 0 ? d : 0) }')"; }
declare -A t1 t2 t3 t4
sleep_until 1.5
for s in "${screens[@]}"; do
  if ! grep -q noughts "/proc/${pids[$s]}/cmdline"; then echo "error: not measuring the program" >&2; exit 1; fi
  t1[$s]=$(ticks "${pids[$s]}")
done
sleep_until 9.0
for s in "${screens[@]}"; do t2[$s]=$(ticks "${pids[$s]}"); done
sleep_until 21.5
for s in "${screens[@]}"; do t3[$s]=$(ticks "${pids[$s]}"); done
sleep_until 29.0
for s in "${screens[@]}"; do t4[$s]=$(ticks "${pids[$s]}"); done
for s in "${screens[@]}"; do
  wait "${pids[$s]}" || true
  pct() { awk -v a="$2" -v b="$1" -v hz="$hz" 'BEGIN { printf "%.2f", (a - b) / hz / 20 * 100 }'; }
  printf 'idle CPU on the %-9s screen (X11 window, 20 s): %5s %% of one core settled, %5s %% from just after the last input   (target 1 %%)\n' \
    "$s" "$(pct "${t2[$s]}" "${t4[$s]}")" "$(pct "${t1[$s]}" "${t3[$s]}")"
done

# 5. Frame time while the winning line grows and the game-over panel slides in: the real program in the X11
#    window, two-player games without adverts (an interstitial would cover the panel), then the floor program in
#    the same window set-up, five rounds in turn (the two share the machine alike within a round). Each figure: the
#    99th percentile of the time from the start of drawing to the end of the present.
{
  echo "0.2 tap MenuNewGameButton"
  echo "0.3 tap ModeTwoPlayer"
  echo "0.4 tap StartButton"
  t=0.6
  for _ in $(seq 8); do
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
games=()
floors=()
ratios=()
for round in 1 2 3 4 5; do
  rm -rf "$work/data-win"
  cp -r "$work/data" "$work/data-win"
  x11 "$program" --script "$work/win.txt" --realtime --stats --ads off --data-dir "$work/data-win" \
    >"$work/win.out" 2>/dev/null
  x11 "$floor" 600 >"$work/floor.out" 2>/dev/null
  game=$(stat_of "$work/win.out" appearing_p99_ms)
  base=$(stat_of "$work/floor.out" floor_p99_ms)
  games+=("$game")
  floors+=("$base")
  ratios+=("$(awk -v g="$game" -v f="$base" 'BEGIN { printf "%.3f", g / f }')")
  echo "round $round: end-of-game animation p99 $(printf '%.2f' "$game") ms over $(stat_of "$work/win.out" appearing_frames) frames (p50 $(printf '%.2f' "$(stat_of "$work/win.out" appearing_p50_ms)")), floor p99 $(printf '%.2f' "$base") ms (p50 $(printf '%.2f' "$(stat_of "$work/floor.out" floor_p50_ms)")), window $(stat_of "$work/floor.out" window): ratio $(awk -v g="$game" -v f="$base" 'BEGIN { printf "%.2f", g / f }')"
done
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
echo "end-of-game animation p99, medians of 5 rounds (X11 window): game $(printf '%.2f' "$(median "${games[@]}")") ms, floor $(printf '%.2f' "$(median "${floors[@]}")") ms, ratio game/floor within a round $(printf '%.2f' "$(median "${ratios[@]}")")   (target 1.2)"

# 6. Size of the stripped program, without its assets.
strip -o "$work/stripped" "$program"
echo "stripped program: $(awk -v b="$(stat -c %s "$work/stripped")" 'BEGIN { printf "%.2f", b / 1048576 }') MB   (target 5 MB; assets $(du -sh assets | cut -f1) beside it)"
