#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts the game in a window.
# Extra arguments go to the program (for example --script FILE, see README.md).
# When the relay the game is set to use is on this machine and nothing answers there, a relay is started on
# loopback, so that a second window (a second run of this script) can play this one. That relay outlives the window
# that started it: it stops by itself once no connection has been open for a minute, and while a window is open its
# script looks in on the relay now and then, so that a player who stays in the menus still finds it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target noughts-and-crosses relay-server
program=build/app/src/app/noughts-and-crosses
server=build/app/relay/server/relay-server

# The relay address: --relay URL, else "url" in relay.json beside the program, else the build's default.
url=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ ${args[i]} == --relay && $((i + 1)) -lt ${#args[@]} ]]; then url=${args[i + 1]}; fi
done
if [[ -z $url && -f $(dirname "$program")/relay.json ]]; then
  url=$(sed -n 's/.*"url"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$(dirname "$program")/relay.json" | head -n 1)
fi
if [[ -z $url ]]; then
  url=$(sed -n 's/^TTT_RELAY_URL:STRING=//p' build/app/CMakeCache.txt)
fi

# host and port of ws://host:port/path or wss://...
rest=${url#*://}
hostport=${rest%%/*}
if [[ $hostport == \[*\]* ]]; then
  host=${hostport%%]*}]
  port=${hostport#"$host"}
  port=${port#:}
else
  host=${hostport%%:*}
  port=${hostport#"$host"}
  port=${port#:}
fi
[[ -z $port ]] && { [[ $url == wss://* ]] && port=443 || port=80; }

local_relay=""
case $host in
  127.* | localhost | "[::1]")
    address=$host
    [[ $host == localhost ]] && address=127.0.0.1
    [[ $host == "[::1]" ]] && address=::1
    if [[ $url == wss://* ]]; then
      if ! (exec 3<>"/dev/tcp/${address}/${port}") 2>/dev/null; then
        echo "play.sh: $url is a wss:// relay on this machine, and none answers there; start one with a certificate" >&2
      fi
    else
      local_relay=yes
      if ! (exec 3<>"/dev/tcp/${address}/${port}") 2>/dev/null; then
        echo "play.sh: no relay answers at $url; starting one on loopback until a minute after the last window closes" >&2
        # In a session of its own, so that closing this terminal or window does not take it down.
        setsid "$server" --address "$address" --port "$port" --quiet --exit-when-idle 60 \
          </dev/null >/dev/null 2>>build/app/play-relay.log &
        for _ in $(seq 50); do
          (exec 3<>"/dev/tcp/${address}/${port}") 2>/dev/null && break
          sleep 0.1
        done
      fi
    fi
    ;;
esac

if [[ -z $local_relay ]]; then
  exec "$program" "$@"
fi

# A health check every 20 s counts as a connection, so the relay does not stop while this window is open.
(
  while sleep 20; do
    (
      exec 3<>"/dev/tcp/${address}/${port}"
      printf 'GET /healthz HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$address" >&3
      cat <&3 >/dev/null
    ) 2>/dev/null || true
  done
) &
looking_in=$!
trap 'kill "$looking_in" 2>/dev/null || true' EXIT
"$program" "$@"
