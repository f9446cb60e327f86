#!/usr/bin/env bash
# Builds one of the relay's fuzzers with clang (libFuzzer, address and undefined-behaviour sanitizers) and runs it.
# Usage: run-fuzz.sh decoder|rooms SOURCE_ROOT WORK_DIR SEEDS_TOOL RUNS [more libFuzzer options]
#   decoder: arbitrary bytes into both decoders, starting from a frame of every message (SEEDS_TOOL writes them)
#   rooms:   scripts of connections and messages into the room rules (SEEDS_TOOL unused)
#   frames:  arbitrary bytes, whole and in pieces, into the server's WebSocket frame reader (SEEDS_TOOL unused)
set -euo pipefail
harness=$1 root=$2 work=$3 seeds_tool=$4 runs=$5
shift 5

case $harness in
  decoder) main=DecoderFuzz.cpp extra=() ;;
  rooms) main=RoomsFuzz.cpp extra=("$root/relay/rooms/RoomService.cpp") ;;
  frames) main=FramesFuzz.cpp extra=("$root/relay/server/WebSocketFrames.cpp" -lcrypto) ;;
  *) echo "unknown fuzzer: $harness" >&2; exit 2 ;;
esac

mkdir -p "$work"
binary=$work/${harness}_fuzz
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" "$root/tests/relay/fuzz/$main" "${extra[@]}" \
  "$root/relay/protocol/Codec.cpp" "$root/relay/protocol/Protocol.cpp" "$root/relay/protocol/Text.cpp" \
  -o "$binary"

# The corpus starts afresh each time, so a run is repeatable for a given seed.
rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"
if [ "$harness" = decoder ]; then "$seeds_tool" "$work/seeds"; fi

"$binary" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
