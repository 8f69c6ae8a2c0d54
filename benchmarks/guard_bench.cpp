// What the TOML guard adds to an apply: both parses (the file before and the
// merged result) on a file Codex loads, so the parser reads every byte twice.
#include <benchmark/benchmark.h>

#include <string>

#include "config/guard.h"
#include "config/merge.h"
#include "config_inputs.h"

namespace keywright::bench {
namespace {

void guardLoadable(benchmark::State& state) {
  const std::string existing = loadableConfig(static_cast<std::size_t>(state.range(0)));
  const std::string updated = buildUpdatedConfig(existing, "newapi", "NewAPI",
                                                 "https://newapi.example.com/v1", "sk-benchmark");
  for (auto _ : state) {
    guardVerdict verdict = guardMerge(existing, updated, "newapi");
    if (!verdict.error.empty() || !verdict.warning.empty()) {
      state.SkipWithError("the generated file is not loadable TOML");
      break;
    }
    benchmark::DoNotOptimize(verdict);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(existing.size()));
}
BENCHMARK(guardLoadable)
    ->Arg(10 * kilobyte)
    ->Arg(megabyte)
    ->Arg(20 * megabyte)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace keywright::bench
