// Path handling on UTF-8 texts with the platform's separator.
#pragma once

#include <initializer_list>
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

// Whether the path names the same place whatever the current directory:
// "/..." on POSIX; "C:\\..." or "\\\\server\\..." on Windows (a path rooted on
// the current drive, "\\x", or relative to a drive's current folder, "C:x",
// is not).
bool isAbsolutePath(std::string_view path);
bool isAbsolutePathFor(std::string_view path, char separator);

// The same two operations for an explicit separator, so that both flavours can
// be exercised on any machine. '\\' selects the Windows rules: '/' counts as a
// separator too, and a leading "\\\\" (UNC) or drive prefix "C:" is kept.
std::string cleanPathFor(std::string_view path, char separator);
std::string baseNameFor(std::string_view path, char separator);
std::string joinPathFor(std::initializer_list<std::string_view> elements, char separator);

}  // namespace keywright
