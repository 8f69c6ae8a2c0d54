// A check shared by the tests of texts filled from config/catalogue/messages.h.
#pragma once

#include <string_view>

namespace keywright {

// The first "{name}" left in `text` (a place a fill missed, e.g. a misspelt
// name), or an empty view when every place was filled.
inline std::string_view unfilledPlace(std::string_view text) {
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    std::size_t end = open + 1;
    while (end < text.size() &&
           ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z')))
      ++end;
    if (end > open + 1 && end < text.size() && text[end] == '}') {
      return text.substr(open, end + 1 - open);
    }
  }
  return {};
}

}  // namespace keywright
