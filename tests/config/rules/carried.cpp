#include "tests/config/rules/carried.h"

#include <algorithm>

#include "config/rules/blocks.h"

namespace keywright {

carriedText carriedOf(std::string_view existing, const mergedConfig& merged) {
  const std::string_view text = merged.text;
  const std::vector<std::size_t> origins = lineOrigins(existing, merged);
  const auto lineAt = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
  };
  carriedText out;
  out.text = std::string(text.substr(merged.carriedFrom, merged.carriedTo - merged.carriedFrom));
  out.tuning = std::string(text.substr(merged.tuningFrom, merged.tuningTo - merged.tuningFrom));
  std::size_t line = lineAt(merged.carriedFrom);
  for (std::size_t at = 0; at < out.text.size(); at = pieceEnd(out.text, at)) {
    out.lineOrigins.push_back(origins[line++]);
  }
  line = lineAt(merged.tuningFrom);
  for (std::size_t at = 0; at < out.tuning.size(); at = pieceEnd(out.tuning, at)) {
    out.tuningOrigins.push_back(origins[line++]);
  }
  return out;
}

}  // namespace keywright
