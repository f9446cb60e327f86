#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts the game in a window.
# Extra arguments go to the program (for example --script FILE, see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --target noughts-and-crosses
exec build/app/src/app/noughts-and-crosses "$@"
