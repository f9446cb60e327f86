#!/usr/bin/env bash
# Remakes docs/board.png and docs/game-over.png with a scripted run of the release build (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
cmake --preset release >/dev/null
cmake --build --preset release --target noughts-and-crosses
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# Without adverts: the pictures show the game itself.
build/release/src/app/noughts-and-crosses --script docs/screenshots.txt --data-dir "$data" --ads off
