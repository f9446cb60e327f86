// Times the CPU's complete search on its three largest positions: the first reply after the person opened.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "SearchBoard.h"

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

BENCHMARK_CAPTURE(FirstReply, after_corner, "X........")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstReply, after_edge, ".X.......")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstReply, after_centre, "....X....")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
