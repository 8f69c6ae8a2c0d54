#include "cli/mask.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "config/text.h"

namespace keywright {
namespace {

constexpr std::size_t shownHead = 3;
constexpr std::size_t shownTail = 4;
// A key whose name holds one of these words (in any letter case) has its string
// value masked: api_key, X-Api-Key, token_file, client_secret, db_password...
// Masking a value that was no secret costs little in a preview; showing one
// that was costs the secret.
constexpr std::array<std::string_view, 4> secretNameWords = {"token", "key", "secret", "password"};
// "Bearer <token>" in any value or comment: an HTTP authorization header.
constexpr std::string_view bearerWord = "bearer";

bool isBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}

bool isSecretKeyName(std::string_view name) {
  const std::string lower = lowerAscii(name);
  for (std::string_view word : secretNameWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// The end of a quoted text that opens at `open` (the quote itself): the index
// of the closing quote, or of the line end when it is not closed on this line.
std::size_t closingQuote(std::string_view line, std::size_t open) {
  const char quote = line[open];
  std::size_t close = open + 1;
  while (close < line.size() && line[close] != quote && !isLineEnd(line[close])) {
    close += (quote == '"' && line[close] == '\\' && close + 1 < line.size()) ? 2 : 1;
  }
  return std::min(close, line.size());
}

// Where the name of a key that starts at `i` ends (bare, or quoted as in
// "X-Api-Key"), or npos when none starts there. `name` gets the name. A quoted
// text counts as a name only when "=" follows it; any other quote (an
// apostrophe in a comment, a string value) is passed over by one character, so
// that what stands inside it is still looked at.
std::size_t keyNameEnd(std::string_view line, std::size_t i, std::string_view& name) {
  if (line[i] == '"' || line[i] == '\'') {
    const std::size_t close = closingQuote(line, i);
    if (close == line.size() || line[close] != line[i]) return std::string_view::npos;
    std::size_t p = close + 1;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || line[p] != '=') return std::string_view::npos;
    name = line.substr(i + 1, close - i - 1);
    return close + 1;
  }
  if (!isBareKeyChar(line[i]) || (i > 0 && isBareKeyChar(line[i - 1]))) {
    return std::string_view::npos;
  }
  std::size_t end = i;
  while (end < line.size() && isBareKeyChar(line[end])) ++end;
  name = line.substr(i, end - i);
  return end;
}

// Masks the string values of secret-looking keys in one line.
std::string maskSecretValues(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::string_view name;
    const std::size_t nameEnd = keyNameEnd(line, i, name);
    if (nameEnd == std::string_view::npos) {
      out += line[i++];
      continue;
    }
    out.append(line, i, nameEnd - i);
    i = nameEnd;
    if (!isSecretKeyName(name)) continue;

    std::size_t p = i;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || line[p] != '=') continue;
    ++p;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || (line[p] != '"' && line[p] != '\'')) continue;
    // A multi-line string's first line is masked from its opening quotes on.
    std::size_t open = p;
    if (line.substr(p, 3) == "\"\"\"" || line.substr(p, 3) == "\'\'\'") open = p + 2;
    const std::size_t close = closingQuote(line, open);
    out.append(line, i, open + 1 - i);
    out += maskSecret(line.substr(open + 1, close - open - 1));
    i = close;
  }
  return out;
}

// Masks the token after every "Bearer " (any letter case) in one line.
std::string maskBearerTokens(std::string_view line) {
  const std::string lower = lowerAscii(line);
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = lower.find(bearerWord); at != std::string::npos;
       at = lower.find(bearerWord, at + 1)) {
    std::size_t p = at + bearerWord.size();
    if (at < start || (at > 0 && isBareKeyChar(line[at - 1])) || p == line.size() ||
        !isBlank(line[p])) {
      continue;
    }
    while (p < line.size() && isBlank(line[p])) ++p;
    std::size_t end = p;
    while (end < line.size() && !isBlank(line[end]) && !isLineEnd(line[end]) && line[end] != '"' &&
           line[end] != '\'') {
      ++end;
    }
    if (end == p) continue;
    out.append(line, start, p - start);
    out += maskSecret(line.substr(p, end - p));
    start = end;
  }
  out.append(line, start);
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
  // Byte offset of each character; an ill-formed byte counts as one.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < value.size(); i += decodeUtf8(value, i).length) starts.push_back(i);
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
    std::string line = maskBearerTokens(maskSecretValues(text.substr(start, end - start)));
    line = replaceAll(line, key, maskedKey);
    if (escapedKey != key) line = replaceAll(line, escapedKey, maskedEscaped);
    out += line;
    start = end;
  }
  return out;
}

}  // namespace keywright
