// Generated config.toml texts for the benchmarks: realistic files of a given
// size and hostile shapes that would make a careless merge quadratic.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace keywright::bench {

inline constexpr std::size_t kilobyte = 1024;
inline constexpr std::size_t megabyte = 1024 * kilobyte;

// A Codex configuration as people write it: comments, root keys, profiles,
// MCP servers with arrays and inline tables, a few model_provider lines, an old
// root block below the user's keys and two old provider blocks (one half-way,
// one at the end), about `size` bytes in all.
std::string realisticConfig(std::size_t size);

// The same kind of file as Keywright leaves it, about `size` bytes: valid TOML
// that Codex loads (one root block, one provider block at the end, no key
// stated twice), so a parser has to read all of it.
std::string loadableConfig(std::size_t size);

// A file Keywright wrote and Codex then edited, about `size` bytes: the model
// inside the root block, keys of the provider's table after Keywright's, and
// all of the rest (tables Codex appends at the end) inside the provider block,
// so that the merge reads nearly every line as a statement of a block.
std::string codexEditedConfig(std::size_t size);

// The file sizes every per-size benchmark runs at: a typical file, a large
// one, and one far beyond what anyone writes by hand.
inline void fileSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10 * kilobyte)->Arg(megabyte)->Arg(20 * megabyte)->Unit(benchmark::kMicrosecond);
}

// `count` root start markers, none of them closed.
std::string unclosedStartMarkers(std::size_t count);

// One line of `size` bytes with marker and key text in it but no line break.
std::string singleLine(std::size_t size);

// `count` root-level model_provider lines.
std::string modelProviderLines(std::size_t count);

}  // namespace keywright::bench
