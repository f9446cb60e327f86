# Shared by the real-window measurements (measure-app.sh, measure-online.sh, measure-turns.sh): sourced, not run.
# The sourcing script keeps the processes it starts in the array `pids` and stops them on exit.

# Xvfb and xdotool from Debian's packages, when missing.
install_window_tools() {
  local need=()
  command -v Xvfb >/dev/null 2>&1 || need+=(xvfb xauth)
  command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
  if [ ${#need[@]} -gt 0 ]; then
    echo "Installing ${need[*]} for the real-window measurements"
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
    # The package lists first: on a fresh machine they may be missing or stale.
    "${as_root[@]}" apt-get update -qq >/dev/null
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
}

# start_xvfb DISPLAY WIDTHxHEIGHT: an X server to draw in, and the program's drivers pointed at it.
start_xvfb() {
  Xvfb "$1" -screen 0 "$2x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
  export DISPLAY=$1 SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
}

# start_relay BUILD_DIR: the build's relay on a random loopback port, which is left in `port`.
start_relay() {
  port=$((20000 + RANDOM % 20000))
  "$1/relay/server/relay-server" --address 127.0.0.1 --port "$port" --quiet 2>/dev/null &
  pids+=($!)
  sleep 0.3
}

# Each line of the game's log with the time it arrived.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done; }
