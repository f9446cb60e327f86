#!/usr/bin/env bash
# Installs what is missing, runs the network client's and the threaded relay's races under the thread sanitizer (a
# build of its own), then builds the sanitized test build and runs every test; the optimised program and relay are
# built too, so that what play.sh and relay.sh build compiles with its own warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
cmake --preset tsan
cmake --build --preset tsan
./build/tsan/tests/relay/server/relay_server_tests --gtest_filter='WebSocket*:*FailedConnect*:*EventLoopsTest*:*LoopMoves*'
cmake --preset test
cmake --build --preset test
ctest --preset test
cmake --preset app >/dev/null
cmake --build --preset app --target noughts-and-crosses relay-server relay-balancer
