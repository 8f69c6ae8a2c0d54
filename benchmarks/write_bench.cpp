// What writing config.toml through a flushed temporary file and a one-step
// replace costs against the old in-place write, on a file of the given size in
// a real folder (KEYWRIGHT_BENCH_DIR, else the system's temporary folder: a
// flush on a memory file system costs nothing). Wall-clock time, since a flush
// is mostly waiting for the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config_inputs.h"
#include "platform/platform.h"

namespace keywright::bench {
namespace {

namespace fs = std::filesystem;

fs::path benchFolder(const benchmark::State& state, const char* what) {
  const char* chosen = std::getenv("KEYWRIGHT_BENCH_DIR");
  const fs::path base = chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path();
  return base / ("keywright-write-" + std::string(what) + "-" + std::to_string(state.range(0)) +
                 "-" + std::to_string(::getpid()));
}

// `write` puts `text` into the existing file at `path`; the file holds the
// old text again before each call, outside the timing.
template <typename Write>
void writeLoop(benchmark::State& state, const char* what, Write write) {
  const fs::path dir = benchFolder(state, what);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "config.toml").string();
  const std::string old = realisticConfig(static_cast<std::size_t>(state.range(0)));
  const std::string text = old + "# changed\n";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    state.ResumeTiming();
    if (std::string error = write(path, text); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  fs::remove_all(dir);
}

// The old way: open, cut, write, close; nothing flushed.
void writeInPlace(benchmark::State& state) {
  writeLoop(state, "in-place", [](const std::string& path, const std::string& text) {
    return platform::writeFileInPlace(path, text).error;
  });
}
BENCHMARK(writeInPlace)->Arg(10 << 10)->Arg(20 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the apply and the restore do now: temporary file, flush, replace,
// flush of the folder.
void replaceFlushed(benchmark::State& state) {
  writeLoop(state, "replace", [](const std::string& path, const std::string& text) {
    return platform::replaceFile(path, text, true).error;
  });
}
BENCHMARK(replaceFlushed)
    ->Arg(10 << 10)
    ->Arg(20 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keywright::bench
