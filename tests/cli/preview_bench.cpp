// Cost of what the preview prints for large configuration files: the diff and
// the masking, on a 1 MB file that an apply changes at both ends (the usual
// case) and on two unrelated 1 MB texts (the bounded worst case).
//   cmake --build <dir> --target keywright_cli_bench && <dir>/tests/cli/keywright_cli_bench
#include <benchmark/benchmark.h>

#include <string>

#include "cli/diff.h"
#include "cli/mask.h"
#include "config/catalogue/gateway.h"
#include "config/rules/merge.h"

namespace keywright {
namespace {

constexpr std::size_t megabyte = 1 << 20;

std::string userConfig(std::string_view tag) {
  std::string text;
  for (int i = 0; text.size() < megabyte; ++i) {
    text += "[profiles.p" + std::to_string(i) + "]\nmodel = \"" + std::string(tag) +
            std::to_string(i) + "\"\n\n";
  }
  return text;
}

void BM_PreviewOfAnApply(benchmark::State& state) {
  const std::string current = userConfig("o");
  const std::string updated =
      buildUpdatedConfig(current, "newapi", "NewAPI", gatewayBaseURL, "sk-0123456789abcdef");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        maskSecrets(unifiedDiff(current, updated, "config.toml"), "sk-0123456789abcdef"));
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (current.size() + updated.size())));
}
BENCHMARK(BM_PreviewOfAnApply)->Unit(benchmark::kMillisecond);

void BM_DiffOfUnrelatedTexts(benchmark::State& state) {
  const std::string a = userConfig("a");
  const std::string b = userConfig("b");
  for (auto _ : state) benchmark::DoNotOptimize(unifiedDiff(a, b, "config.toml"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (a.size() + b.size())));
}
BENCHMARK(BM_DiffOfUnrelatedTexts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keywright
