#include "cli/mask.h"

#include <array>
#include <cstddef>
#include <vector>

#include "config/text.h"

namespace keywright {
namespace {

constexpr std::size_t shownHead = 3;
constexpr std::size_t shownTail = 4;
constexpr std::array<std::string_view, 4> secretKeySuffixes = {"token", "api_key", "secret",
                                                               "password"};

bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
bool isBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSecretKeyName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += lowerAscii(c);
  for (std::string_view suffix : secretKeySuffixes) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

// Masks the string values of secret-looking keys in one line.
std::string maskSecretValues(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!isBareKeyChar(line[i]) || (i > 0 && isBareKeyChar(line[i - 1]))) {
      out += line[i++];
      continue;
    }
    std::size_t nameEnd = i;
    while (nameEnd < line.size() && isBareKeyChar(line[nameEnd])) ++nameEnd;
    out.append(line, i, nameEnd - i);
    const bool secret = isSecretKeyName(line.substr(i, nameEnd - i));
    i = nameEnd;
    if (!secret) continue;

    std::size_t p = i;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p == line.size() || line[p] != '=') continue;
    ++p;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p == line.size() || (line[p] != '"' && line[p] != '\'')) continue;
    const char quote = line[p];
    std::size_t close = p + 1;
    while (close < line.size() && line[close] != quote && line[close] != '\n' &&
           line[close] != '\r') {
      close += (quote == '"' && line[close] == '\\' && close + 1 < line.size()) ? 2 : 1;
    }
    close = std::min(close, line.size());
    out.append(line, i, p + 1 - i);
    out += maskSecret(line.substr(p + 1, close - p - 1));
    i = close;
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, start)) {
    out.append(text, start, at - start);
    out += with;
    start = at + what.size();
  }
  out.append(text, start);
  return out;
}

}  // namespace

std::string maskSecret(std::string_view value) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i == 0 || !isContinuation(value[i])) starts.push_back(i);
  }
  // Showing seven characters of a short value would give most of it away: the
  // ends are shown only when at least as many characters stay hidden.
  if (starts.size() < 2 * (shownHead + shownTail)) return std::string(maskFill);
  const std::size_t headEnd = starts[shownHead];
  const std::size_t tailStart = starts[starts.size() - shownTail];
  return std::string(value.substr(0, headEnd)) + std::string(maskFill) +
         std::string(value.substr(tailStart));
}

std::string maskSecrets(std::string_view text, std::string_view key) {
  const std::string quotedKey = quoted(key);
  const std::string_view escapedKey = std::string_view(quotedKey).substr(1, quotedKey.size() - 2);
  const std::string maskedKey = maskSecret(key);
  const std::string maskedEscaped = maskSecret(escapedKey);

  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string line = maskSecretValues(text.substr(start, end - start));
    line = replaceAll(line, key, maskedKey);
    if (escapedKey != key) line = replaceAll(line, escapedKey, maskedEscaped);
    out += line;
    start = end;
  }
  return out;
}

}  // namespace keywright
