// Times the CPU's search: its three largest positions (the first reply after the person opened), the worst case over
// every position that can arise, and the plain complete search on the same positions for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/CompleteSearch.h"
#include "support/SearchBoard.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void FirstReply(benchmark::State& state, const char* cells) {
  ttt::bench::SearchBoard board;
  board.Load(cells);
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    benchmark::DoNotOptimize(board.BestFor('O'));
    allocations += gAllocations.load() - before;
  }
  state.counters["nodes"] = static_cast<double>(board.board().LastSearchNodes());
  state.counters["allocs_per_search"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void CompleteFirstReply(benchmark::State& state, const char* cells) {
  ttt::test::CompleteSearch search;
  for (auto _ : state) benchmark::DoNotOptimize(search.Best(cells, 'O'));
  state.counters["nodes"] = static_cast<double>(search.nodes());
}

// Every position in which the CPU may have to reply: the game is not over, and the mark to move is the CPU's.
std::vector<std::pair<std::string, char>> Replies() {
  std::vector<std::pair<std::string, char>> replies;
  ttt::test::ForEveryPositionThatCanArise([&](const std::string& cells, char toMove) {
    if (cells.find('.') != std::string::npos) replies.emplace_back(cells, toMove);
  });
  return replies;
}

// Each call timed on its own; the slowest call over every position, and the mean.
void EveryReply(benchmark::State& state) {
  const auto replies = Replies();
  ttt::bench::SearchBoard board;
  double worst = 0.0;
  double total = 0.0;
  long calls = 0;
  long allocations = 0;
  for (auto _ : state) {
    for (const auto& [cells, me] : replies) {
      board.Load(cells);
      const long before = gAllocations.load();
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(board.BestFor(me));
      const auto t1 = std::chrono::steady_clock::now();
      allocations += gAllocations.load() - before;
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      worst = std::max(worst, us);
      total += us;
      ++calls;
    }
  }
  state.counters["positions"] = static_cast<double>(replies.size());
  state.counters["worst_us"] = worst;
  state.counters["mean_us"] = total / static_cast<double>(calls);
  state.counters["allocs_per_search"] = static_cast<double>(allocations) / static_cast<double>(calls);
}

BENCHMARK_CAPTURE(FirstReply, after_corner, "X........")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstReply, after_edge, ".X.......")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstReply, after_centre, "....X....")->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryReply)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(CompleteFirstReply, after_corner, "X........")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CompleteFirstReply, after_edge, ".X.......")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CompleteFirstReply, after_centre, "....X....")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
