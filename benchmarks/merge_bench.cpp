// The merge on its own: throughput (bytes of existing text per second) on
// realistic files and on inputs built to expose quadratic behaviour.
#include <benchmark/benchmark.h>

#include <string>

#include "config/rules/merge.h"
#include "config_inputs.h"
#include "tests/config/rules/strip.h"

namespace keywright::bench {
namespace {

// Callers build the text before the loop, so only the merge is timed. Throughput counts the
// existing text alone; a linear merge keeps it roughly level as the file grows.
void runMerge(benchmark::State& state, const std::string& existing) {
  for (auto _ : state) {
    std::string updated = buildUpdatedConfig(existing, "newapi", "NewAPI",
                                             "https://newapi.example.com/v1", "sk-benchmark");
    // Keeps the compiler from dropping a result that is never read.
    benchmark::DoNotOptimize(updated);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(existing.size()));
}

void mergeRealistic(benchmark::State& state) {
  runMerge(state, realisticConfig(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(mergeRealistic)->Apply(fileSizes);

void mergeCodexEdited(benchmark::State& state) {
  runMerge(state, codexEditedConfig(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(mergeCodexEdited)->Apply(fileSizes);

// 100000 markers of 25 bytes are only 2.5 MB, but searching the remaining lines for an end marker
// after each one would visit about 5 billion lines.
void mergeUnclosedStartMarkers(benchmark::State& state) {
  runMerge(state, unclosedStartMarkers(100000));
}
BENCHMARK(mergeUnclosedStartMarkers)->Unit(benchmark::kMillisecond);

// About 411000 repeats of marker and key text without a line break, so rescanning the line at each
// repeat would show.
void mergeSingleLine(benchmark::State& state) {
  runMerge(state, singleLine(20 * megabyte));
}
BENCHMARK(mergeSingleLine)->Unit(benchmark::kMillisecond);

// A million lines of 21 bytes, 21 MB in all: erasing them one by one and shifting the rest each
// time would be quadratic.
void mergeModelProviderLines(benchmark::State& state) {
  runMerge(state, modelProviderLines(1000000));
}
BENCHMARK(mergeModelProviderLines)->Unit(benchmark::kMillisecond);

// The text holds two provider blocks, one half-way and one at the end, with ordinary sections
// before each.
void stripManagedBlockRealistic(benchmark::State& state) {
  const std::string text = realisticConfig(20 * megabyte);
  for (auto _ : state) {
    std::string out = stripManagedBlock(text, blockKind::provider);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(stripManagedBlockRealistic)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keywright::bench
