// The whole apply: checkInputs and writeConfig on a temporary Codex home holding a config.toml
// of the given size (read, merge, backup, write in place). The backups made by
// the timed calls are removed outside the timing so the folder stays small.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/rules/inputs.h"
#include "config/store/backup.h"
#include "config/store/update.h"
#include "config_inputs.h"

namespace keywright::bench {
namespace {

namespace fs = std::filesystem;

void applyExisting(benchmark::State& state) {
  const fs::path home =
      fs::temp_directory_path() /
      ("keywright-bench-" + std::to_string(state.range(0)) + "-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string original = realisticConfig(static_cast<std::size_t>(state.range(0)));
  const std::size_t size = original.size();
  const fs::path backups = backupDirFor(home.string());
  const fs::path lock = lockPathFor(home.string());
  fs::create_directories(backups);
  std::ofstream{lock};  // left by an earlier apply
  std::ofstream(home / "config.toml", std::ios::binary) << original;
  for (auto _ : state) {
    const result<checkedInputs> inputs =
        checkInputs("sk-benchmark", "https://newapi.example.com/v1", "newapi", "NewAPI");
    const result<applyResult> applied = writeConfig(home.string(), inputs.value);
    if (!applied.ok()) {
      state.SkipWithError(applied.error.c_str());
      break;
    }
    // Put the home back as a user who applied before has it: the old file
    // (else the next apply has nothing to change), the lock file, no backups.
    state.PauseTiming();
    for (const fs::directory_entry& entry : fs::directory_iterator(backups)) {
      if (entry.path() != lock) fs::remove(entry.path());
    }
    std::ofstream(home / "config.toml", std::ios::binary | std::ios::trunc) << original;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  fs::remove_all(home);
}
BENCHMARK(applyExisting)->Apply(fileSizes);

}  // namespace
}  // namespace keywright::bench
