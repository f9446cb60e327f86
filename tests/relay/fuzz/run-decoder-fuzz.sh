#!/usr/bin/env bash
# Builds the decoder's fuzzer with clang (libFuzzer, address and undefined-behaviour sanitizers) and runs it.
# Usage: run-decoder-fuzz.sh SOURCE_ROOT WORK_DIR SEEDS_TOOL RUNS [more libFuzzer options]
set -euo pipefail
root=$1 work=$2 seeds_tool=$3 runs=$4
shift 4

mkdir -p "$work"
binary=$work/decoder_fuzz
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" "$root/tests/relay/fuzz/DecoderFuzz.cpp" \
  "$root/relay/protocol/Codec.cpp" "$root/relay/protocol/Protocol.cpp" "$root/relay/protocol/Text.cpp" \
  -o "$binary"

rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"
"$seeds_tool" "$work/seeds"

# The corpus starts from the seeds each time, so a run is repeatable for a given seed.
"$binary" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
