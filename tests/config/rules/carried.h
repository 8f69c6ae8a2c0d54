// What the merge carried over from the user's file, read off its result: the
// text between the two blocks and the provider table's own statements after
// Keywright's keys, each line with the line of the user's file it came from.
// The tests and the fuzz target check the result against it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/rules/merge.h"

namespace keywright {

struct carriedText {
  std::string text;
  std::vector<std::size_t> lineOrigins;  // one per line of `text`, counting from 1
  std::string tuning;
  std::vector<std::size_t> tuningOrigins;  // one per line of `tuning`
};

carriedText carriedOf(std::string_view existing, const mergedConfig& merged);

}  // namespace keywright
