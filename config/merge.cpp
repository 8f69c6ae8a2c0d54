#include "config/merge.h"

#include <cstring>
#include <set>

#include "config/text.h"

namespace keywright {

namespace {

constexpr std::string_view rootComment =
    "# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.";
constexpr std::string_view providerComment =
    "# Written by Keywright. Re-running the tool safely replaces this managed block.";
constexpr std::string_view wireAPILine = "wire_api = \"responses\"";
constexpr std::string_view modelProviderKey = "model_provider";
constexpr std::string_view providersTableKey = "model_providers";
constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t blockBytesEstimate = 512;  // both blocks without their values

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The position just after the next LF at or after `from`, or npos.
std::size_t nextLineStart(std::string_view text, std::size_t from) {
  if (from >= text.size()) return npos;
  const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
  if (lf == nullptr) return npos;
  return static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
}

// The end of the piece that starts at `from`: just after its LF, or the end.
std::size_t pieceEnd(std::string_view text, std::size_t from) {
  const std::size_t next = nextLineStart(text, from);
  return next == npos ? text.size() : next;
}

// Where the marker found at `at` stands on its line: the line start in front
// of it when only spaces and tabs lie between, else npos. Never looks before
// `limit`, so each byte is walked over at most once per search.
std::size_t markerLineStart(std::string_view text, std::size_t at, std::size_t limit) {
  std::size_t lineStart = at;
  while (lineStart > limit && isBlank(text[lineStart - 1])) --lineStart;
  if (lineStart == 0 || text[lineStart - 1] == '\n') return lineStart;
  return npos;
}

struct markerLine {
  std::size_t lineStart = npos;  // npos when there is none
  std::size_t markerEnd = 0;     // just after the marker text
};

// The first line at or after `from` made of blanks, `marker` and then, when
// `lineMustEnd`, directly CR LF or LF.
markerLine findMarkerLine(std::string_view text, std::string_view marker, std::size_t from,
                          bool lineMustEnd) {
  for (std::size_t at = text.find(marker, from); at != npos; at = text.find(marker, at + 1)) {
    const std::size_t lineStart = markerLineStart(text, at, from);
    if (lineStart == npos) continue;
    const std::size_t end = at + marker.size();
    if (lineMustEnd) {
      const std::string_view rest = text.substr(end);
      if (!rest.starts_with('\n') && !rest.starts_with("\r\n")) continue;
    }
    return {lineStart, end};
  }
  return {};
}

// The trimmed form of a line with a trailing "# comment" removed. A "#" inside
// a quoted key does not start a comment.
std::string_view withoutComment(std::string_view trimmed) {
  char quote = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (quote != 0) {
      if (c == '\\' && quote == '"') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return trim(trimmed.substr(0, i));
    }
  }
  return trimmed;
}

bool isTableHeaderLine(std::string_view line) {
  const std::string_view trimmed = trim(line);
  if (!trimmed.starts_with('[')) return false;
  const std::string_view header = withoutComment(trimmed);
  return header.size() >= 2 && header.ends_with(']');
}

void skipBlanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && isBlank(text[at])) ++at;
}

// Reads one key of a table header at `at`: bare (A-Z a-z 0-9 _ -), a basic
// string without escapes, or a literal string. Fails on anything else.
bool readHeaderKey(std::string_view text, std::size_t& at, std::string_view& key) {
  if (at >= text.size()) return false;
  const char open = text[at];
  if (open == '"' || open == '\'') {
    const std::size_t close = text.find(open, at + 1);
    if (close == npos) return false;
    key = text.substr(at + 1, close - at - 1);
    if (open == '"' && key.find('\\') != npos) return false;
    at = close + 1;
    return true;
  }
  const std::size_t start = at;
  while (at < text.size()) {
    const char c = text[at];
    const bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!bare) break;
    ++at;
  }
  key = text.substr(start, at - start);
  return at > start;
}

// True for "[model_providers.<id>]" with blanks around its parts, either key
// bare or quoted, and an optional trailing comment.
bool isProviderHeader(std::string_view line, std::string_view providerID) {
  const std::string_view text = trim(line);
  if (!text.starts_with('[')) return false;
  std::size_t at = 1;
  std::string_view key;
  skipBlanks(text, at);
  if (!readHeaderKey(text, at, key) || key != providersTableKey) return false;
  skipBlanks(text, at);
  if (at >= text.size() || text[at] != '.') return false;
  ++at;
  skipBlanks(text, at);
  if (!readHeaderKey(text, at, key) || key != providerID) return false;
  skipBlanks(text, at);
  if (at >= text.size() || text[at] != ']') return false;
  ++at;
  skipBlanks(text, at);
  return at == text.size() || text[at] == '#';
}

// The key of an assignment line: the leading run of A-Z a-z 0-9 _ . - when it
// is followed by optional space, tab, form feed, CR or LF and then "=".
bool assignedKey(std::string_view trimmed, std::string_view& key) {
  std::size_t at = 0;
  while (at < trimmed.size()) {
    const char c = trimmed[at];
    const bool keyChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!keyChar) break;
    ++at;
  }
  if (at == 0) return false;
  key = trimmed.substr(0, at);
  while (at < trimmed.size()) {
    const char c = trimmed[at];
    if (c != ' ' && c != '\t' && c != '\f' && c != '\r' && c != '\n') break;
    ++at;
  }
  return at < trimmed.size() && trimmed[at] == '=';
}

void appendLine(std::string& out, std::string_view line, std::string_view newline) {
  out.append(line);
  out.append(newline);
}

void appendKeyLine(std::string& out, std::string_view key, std::string_view value,
                   std::string_view newline) {
  out.append(key);
  out.append(" = ");
  out.append(keywright::quoted(value));
  out.append(newline);
}

}  // namespace

std::string stripManagedBlock(std::string_view text, std::string_view start, std::string_view end) {
  std::string out;
  out.reserve(text.size());
  std::size_t copyFrom = 0;
  std::size_t position = 0;
  while (true) {
    const markerLine startLine = findMarkerLine(text, start, position, true);
    if (startLine.lineStart == npos) break;
    const std::size_t blockBody = nextLineStart(text, startLine.markerEnd);
    if (blockBody == npos) break;
    // With no end marker after this start marker there is none after any later
    // one either: the rest stays as it is, and nothing is scanned twice.
    const markerLine endLine = findMarkerLine(text, end, blockBody, false);
    if (endLine.lineStart == npos) break;
    out.append(text.substr(copyFrom, startLine.lineStart - copyFrom));
    std::size_t after = endLine.markerEnd;
    if (after < text.size() && text[after] == '\r') ++after;
    if (after < text.size() && text[after] == '\n') ++after;
    copyFrom = position = after;
  }
  out.append(text.substr(copyFrom));
  return out;
}

std::string stripRootKeys(std::string_view text, const std::map<std::string, bool>& keys) {
  std::set<std::string, std::less<>> wanted;
  for (const auto& [name, on] : keys) {
    if (on) wanted.insert(name);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t copyFrom = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = pieceEnd(text, at);
    const std::string_view trimmed = trim(text.substr(at, end - at));
    // Nothing after the first header is at the root level; copy the rest whole.
    if (trimmed.starts_with('[') && trimmed.ends_with(']') && trimmed.size() >= 2) break;
    std::string_view key;
    if (!trimmed.empty() && !trimmed.starts_with('#') && assignedKey(trimmed, key) &&
        wanted.contains(key)) {
      out.append(text.substr(copyFrom, at - copyFrom));
      copyFrom = end;
    }
    at = end;
  }
  out.append(text.substr(copyFrom));
  return out;
}

// A table written by hand under the header of the provider block would be
// defined twice once the block is appended, and Codex refuses to load a file
// with a duplicate table. So such a table goes: from its header line up to the
// next table-header line (sub-tables such as [model_providers.newapi.headers]
// included as headers that stop the removal; they stay, since they add keys the
// block does not write and may hold the user's extra settings for it).
std::string stripProviderTable(std::string_view text, std::string_view providerID) {
  std::string out;
  out.reserve(text.size());
  std::size_t copyFrom = 0;
  bool removing = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = pieceEnd(text, at);
    const std::string_view line = text.substr(at, end - at);
    if (isProviderHeader(line, providerID)) {
      if (!removing) out.append(text.substr(copyFrom, at - copyFrom));
      removing = true;
    } else if (removing && isTableHeaderLine(line)) {
      removing = false;
      copyFrom = at;
    }
    at = end;
  }
  if (!removing) out.append(text.substr(copyFrom));
  return out;
}

std::string buildUpdatedConfig(std::string_view existing, std::string_view providerID,
                               std::string_view providerName, std::string_view baseURL,
                               std::string_view apiKey) {
  const bool hasLF = existing.find('\n') != npos;
  const bool hasCRLF = existing.find("\r\n") != npos;
  const std::string_view newline = hasLF && !hasCRLF ? "\n" : "\r\n";

  std::string text = stripManagedBlock(existing, rootStartMarker, rootEndMarker);
  text = stripManagedBlock(text, providerStartMarker, providerEndMarker);
  // The hand-written provider table goes before the key pass: the header that
  // ends it need not pass the key pass's header test (a trailing comment), and
  // the key pass must judge the lines after it the same way on every run, or
  // the merge would not reproduce its own result.
  text = stripProviderTable(text, providerID);
  text = stripRootKeys(text, {{std::string(modelProviderKey), true}});
  const std::string_view remaining = trim(text);

  std::string out;
  out.reserve(remaining.size() + blockBytesEstimate + providerName.size() + baseURL.size() + apiKey.size());
  appendLine(out, rootStartMarker, newline);
  appendLine(out, rootComment, newline);
  appendKeyLine(out, modelProviderKey, providerID, newline);
  appendLine(out, rootEndMarker, newline);
  if (!remaining.empty()) {
    out.append(remaining);
    out.append(newline);
    out.append(newline);
  }
  appendLine(out, providerStartMarker, newline);
  appendLine(out, providerComment, newline);
  out.append("[");
  out.append(providersTableKey);
  out.append(".");
  out.append(providerID);
  out.append("]");
  out.append(newline);
  appendKeyLine(out, "name", providerName, newline);
  appendKeyLine(out, "base_url", baseURL, newline);
  appendKeyLine(out, "experimental_bearer_token", apiKey, newline);
  appendLine(out, wireAPILine, newline);
  appendLine(out, providerEndMarker, newline);
  out.append(newline);
  return out;
}

}  // namespace keywright
