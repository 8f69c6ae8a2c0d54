// Time of the merge, of a whole apply and of the backup listing at growing
// sizes of hostile input. Google Benchmark fits the complexity (BigO); "N"
// there means linear. Each size runs for at least a second, so that the first
// touch of fresh memory does not pass for a cost of the input. TESTING.md
// records a run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "config/catalogue/gateway.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/path.h"
#include "tests/check_and_write.h"
#include "tests/support/files.h"

namespace keywright::robust {

using namespace keywright::testkit;
namespace {

std::string markerSoup(std::size_t bytes) {
  // Start markers without an end, spoilt markers and root keys: every line
  // asks the merge to look ahead.
  const std::string unit = std::string(rootStartMarker) + "\n" + std::string(providerStartMarker) +
                           " \nmodel_provider = \"x\"\n" + std::string(providerEndMarker) + "x\n";
  return repeated(unit, bytes);
}

std::string realistic(std::size_t bytes) {
  return repeated("[profiles.p]\nmodel = \"gpt-5\"\nmodel_provider = \"keep\"\n\n", bytes);
}

std::string oneLine(std::size_t bytes) {
  return repeated("x = \"长行\" ", bytes);
}

template <std::string (*make)(std::size_t)>
void mergeOf(benchmark::State& state) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildUpdatedConfig(text, "newapi", "NewAPI", gatewayBaseURL, "sk-1"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}

constexpr std::int64_t smallest = 1 << 20;
constexpr std::int64_t largest = 64 << 20;

BENCHMARK(mergeOf<markerSoup>)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Complexity();
BENCHMARK(mergeOf<realistic>)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Complexity();
BENCHMARK(mergeOf<oneLine>)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Complexity();

// A whole apply on disk: read, back up, merge, write.
void applyOf(benchmark::State& state) {
  const std::string root = makeScratch("bench-apply");
  const std::string home = joinPath(root, ".codex");
  makeDirs(home);
  const std::string text = markerSoup(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    removeScratch(root);
    // A home applied to before: the lock file is there.
    makeDirs(backupDirFor(home));
    writeBytes(lockPathFor(home), "");
    writeBytes(joinPath(home, "config.toml"), text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(checkAndWriteConfig(home, "sk-1", gatewayBaseURL, "newapi", "NewAPI"));
  }
  removeScratch(root);
  state.SetComplexityN(state.range(0));
}
// A fixed number of rounds: one round of the largest size already takes longer
// than the minimum time, and a single round would be mostly first touches.
BENCHMARK(applyOf)
    ->RangeMultiplier(4)
    ->Range(smallest, largest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->Complexity();

// The newest backup among N entries.
void latestOf(benchmark::State& state) {
  const std::string root = makeScratch("bench-list");
  const std::string home = joinPath(root, ".codex");
  const std::string dir = backupDirFor(home);
  makeDirs(dir);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    writeBytes(joinPath(dir, "config.toml.2024" + std::to_string(1000000000 + i) + ".bak"), "");
  }
  for (auto _ : state) benchmark::DoNotOptimize(latestBackup(home));
  removeScratch(root);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(latestOf)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Complexity();

}  // namespace
}  // namespace keywright::robust

// glibc serves blocks from 32 MiB up with fresh mappings, whose pages the
// kernel zeroes on first touch; sizes on both sides of that line would then be
// measured under two different costs per byte and the fit would report a
// false curve. One allocator regime for every size keeps the comparison fair.
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
