// Lexical path handling: nothing here asks the file system. ".." is never
// resolved, because "a/link/.." need not be "a" when link is a symbolic link.
#include "config/store/path.h"

#include <vector>

#include "platform/platform.h"

namespace keywright {
namespace {

constexpr char windowsSeparator = '\\';
constexpr std::string_view uncPrefix = "\\\\";

bool isWindows(char separator) {
  return separator == windowsSeparator;
}

bool isSeparator(char c, char separator) {
  return c == separator || (isWindows(separator) && c == '/');
}

bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The part of a Windows path that is not made of elements: "\\\\" for a UNC
// path, "C:" for a drive path, empty otherwise (and always empty on POSIX).
std::size_t prefixLength(std::string_view path, char separator) {
  if (!isWindows(separator) || path.size() < 2) return 0;
  if (isSeparator(path[0], separator) && isSeparator(path[1], separator)) return 2;
  if (isAsciiLetter(path[0]) && path[1] == ':') return 2;
  return 0;
}

}  // namespace

std::string cleanPathFor(std::string_view path, char separator) {
  const std::size_t prefixSize = prefixLength(path, separator);
  const bool unc = prefixSize == 2 && isSeparator(path[0], separator);
  std::string result = unc ? std::string(uncPrefix) : std::string(path.substr(0, prefixSize));
  std::string_view rest = path.substr(prefixSize);

  const bool rooted = !unc && !rest.empty() && isSeparator(rest.front(), separator);
  if (rooted) result += separator;

  bool any = false;
  std::size_t at = 0;
  while (at < rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !isSeparator(rest[end], separator)) ++end;
    const std::string_view element = rest.substr(at, end - at);
    if (!element.empty() && element != ".") {
      if (any) result += separator;
      result += element;
      any = true;
    }
    at = end + 1;
  }
  // Nothing but separators and dots: a root stays a root, anything else is
  // the current directory (of the drive, for "C:").
  if (!any && !rooted && !unc) result += '.';
  return result;
}

std::string baseNameFor(std::string_view path, char separator) {
  if (path.empty()) return ".";
  if (isWindows(separator)) {
    const std::size_t prefixSize = prefixLength(path, separator);
    if (prefixSize == 2 && path[1] == ':') path.remove_prefix(prefixSize);
  }
  while (!path.empty() && isSeparator(path.back(), separator)) path.remove_suffix(1);
  if (path.empty()) return std::string(1, separator);
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1], separator)) --start;
  return std::string(path.substr(start));
}

std::string cleanPath(std::string_view path) {
  return cleanPathFor(path, platform::separator);
}

std::string baseName(std::string_view path) {
  return baseNameFor(path, platform::separator);
}

std::string joinPathFor(std::initializer_list<std::string_view> elements, char separator) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) {
      // Never two separators at the seam: on Windows a root joined with a name
      // would otherwise start with two of them and name a network server.
      if (isSeparator(joined.back(), separator)) {
        while (!element.empty() && isSeparator(element.front(), separator))
          element.remove_prefix(1);
      } else {
        joined += separator;
      }
    }
    joined += element;
  }
  return joined.empty() ? joined : cleanPathFor(joined, separator);
}

bool isAbsolutePathFor(std::string_view path, char separator) {
  if (!isWindows(separator)) return path.starts_with(separator);
  if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':')
    return isSeparator(path[2], separator);
  return path.size() >= 2 && isSeparator(path[0], separator) && isSeparator(path[1], separator);
}

bool isAbsolutePath(std::string_view path) {
  return isAbsolutePathFor(path, platform::separator);
}

std::string joinPath(std::string_view a, std::string_view b) {
  return joinPathFor({a, b}, platform::separator);
}

std::string joinPath(std::string_view a, std::string_view b, std::string_view c) {
  return joinPathFor({a, b, c}, platform::separator);
}

}  // namespace keywright
