// Two cuts built on the statement reader and the block finder that the
// merge's walk uses. Only tests and a benchmark call them: they pin how a
// closed block and a root key are found.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config/rules/blocks.h"

namespace keywright {

// Removes every closed block of `kind` whole: what the block holds goes with it.
std::string stripManagedBlock(std::string_view text, blockKind kind);

// Removes root-level key statements whose key is in `keys` (mapped to true):
// a key of one part, bare or quoted, before the first table header.
std::string stripRootKeys(std::string_view text, const std::map<std::string, bool>& keys);

}  // namespace keywright
