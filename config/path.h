// Path handling on UTF-8 texts with the platform's separator.
#pragma once

#include <string>
#include <string_view>

namespace keywright {

// Joins the non-empty elements with the platform separator and cleans the result.
std::string joinPath(std::string_view a, std::string_view b);
std::string joinPath(std::string_view a, std::string_view b, std::string_view c);

// Removes redundant separators and "." elements (and, on Windows, turns '/' into
// '\\'). ".." is kept as it is. An empty path cleans to ".".
std::string cleanPath(std::string_view path);

// The last element of a path ("." for an empty one).
std::string baseName(std::string_view path);

}  // namespace keywright
