// What the TOML guard adds to an apply on a file Codex loads: one parse of the
// merged result (the old text is parsed only when the result fails).
#include <benchmark/benchmark.h>

#include <string>

#include "config/rules/guard.h"
#include "config/rules/merge.h"
#include "config/rules/toml.h"
#include "config_inputs.h"

namespace keywright::bench {
namespace {

void guardLoadable(benchmark::State& state) {
  const std::string existing = loadableConfig(static_cast<std::size_t>(state.range(0)));
  const mergedConfig merged =
      mergeConfig(existing, "newapi", "NewAPI", "https://newapi.example.com/v1", "sk-benchmark");
  for (auto _ : state) {
    guardVerdict verdict = guardMerge(existing, merged, readToml(merged.text), "newapi");
    if (!verdict.refusal.error.empty() || !verdict.warning.empty()) {
      state.SkipWithError("the generated file is not loadable TOML");
      break;
    }
    benchmark::DoNotOptimize(verdict);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(existing.size()));
}
BENCHMARK(guardLoadable)->Apply(fileSizes);

}  // namespace
}  // namespace keywright::bench
