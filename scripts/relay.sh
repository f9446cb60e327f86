#!/usr/bin/env bash
# Installs what is missing, builds the optimised relay server and starts it in the foreground.
# Extra arguments go to relay-server (see README.md or `bash scripts/relay.sh --help`); for a relay of a group that
# shares its rooms through Redis: --redis redis://HOST:PORT [--relay-id ID] [--relay-timeout-ms N].
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target relay-server >/dev/null
exec build/app/relay/server/relay-server "$@"
