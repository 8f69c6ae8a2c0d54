// The blocks' grammar: finding them by their marker lines, reading their
// statements, building them. Markers are looked for with a substring search
// from a moving start, so each byte is looked at a bounded number of times.
#include "config/rules/blocks.h"

#include <algorithm>
#include <array>

#include "config/rules/text.h"

namespace keywright {

namespace {

constexpr std::string_view rootComment =
    "# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.";
constexpr std::string_view providerComment =
    "# Written by Keywright. Re-running the tool safely replaces this managed block.";
constexpr std::string_view wireAPILine = "wire_api = \"responses\"";
constexpr std::string_view providersTableKey = "model_providers";
constexpr std::size_t npos = std::string_view::npos;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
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

}  // namespace

bool readProviderHeader(std::string_view text, std::string_view& providerID) {
  if (!text.starts_with('[')) return false;
  std::size_t at = 1;
  std::string_view key;
  skipBlanks(text, at);
  if (!readHeaderKey(text, at, key) || key != providersTableKey) return false;
  skipBlanks(text, at);
  if (at >= text.size() || text[at] != '.') return false;
  ++at;
  skipBlanks(text, at);
  if (!readHeaderKey(text, at, providerID)) return false;
  skipBlanks(text, at);
  if (at >= text.size() || text[at] != ']') return false;
  ++at;
  skipBlanks(text, at);
  return at == text.size() || text[at] == '#';
}

namespace {

// The end of the statement that begins at the line start `at`: just after the
// line break of its last line, or `limit`. A statement is one line (a table
// header, a comment, a blank line, a key whose value closes on its line,
// anything else) or, for a key's value that goes on (a multi-line string, an
// array or an inline table left open), the lines up to where it closes.
// Inside a block this keeps a line of a long value from being read as a
// header or a key of its own.
std::size_t statementEnd(std::string_view text, std::size_t at, std::size_t limit) {
  enum class inside { value, basic, literal, basicLong, literalLong };
  inside where = inside::value;
  std::size_t depth = 0;  // brackets and braces of the value still open
  const std::size_t lineEnd = std::min(pieceEnd(text, at), limit);
  const std::string_view line = text.substr(at, lineEnd - at);
  const std::string_view first = trim(line);
  std::string_view key;
  std::size_t valueAt = 0;
  if (!assignedKey(first, key, &valueAt)) return lineEnd;
  std::size_t i = at + static_cast<std::size_t>(first.data() - line.data()) + valueAt;
  for (; i < limit; ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i, limit - i);
    switch (where) {
      case inside::basic:
      case inside::literal:
        if (where == inside::basic && c == '\\') {
          ++i;
        } else if (c == (where == inside::basic ? '"' : '\'') || c == '\n') {
          where = inside::value;  // a raw line break ends a one-line string
          if (c == '\n' && depth == 0) return i + 1;
        }
        break;
      case inside::basicLong:
        if (c == '\\') {
          ++i;
        } else if (rest.starts_with(R"(""")")) {
          where = inside::value;
          i += 2;
        }
        break;
      case inside::literalLong:
        if (rest.starts_with("'''")) {
          where = inside::value;
          i += 2;
        }
        break;
      case inside::value:
        if (c == '#') {
          const std::size_t lf = text.find('\n', i);
          i = (lf == npos || lf >= limit ? limit : lf) - 1;
        } else if (c == '"' || c == '\'') {
          const bool isLong = rest.starts_with(c == '"' ? R"(""")" : "'''");
          if (c == '"') {
            where = isLong ? inside::basicLong : inside::basic;
          } else {
            where = isLong ? inside::literalLong : inside::literal;
          }
          if (isLong) i += 2;
        } else if (c == '[' || c == '{') {
          ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
          --depth;
        } else if (c == '\n' && depth == 0) {
          return i + 1;
        }
        break;
    }
  }
  return limit;
}

// The keys an apply writes into its provider table. Everything else found in
// the blocks (Codex's editor puts a new key after the last key of its table
// and a new table at the end of the document, which is inside the blocks) is
// carried over.
constexpr std::array<std::string_view, 4> ownProviderKeys = {
    "name", "base_url", "experimental_bearer_token", "wire_api"};

bool isOwnProviderKey(std::string_view key) {
  return std::find(ownProviderKeys.begin(), ownProviderKeys.end(), key) != ownProviderKeys.end();
}

}  // namespace

bool isMarkerLine(std::string_view trimmed) {
  for (const std::string_view marker :
       {rootStartMarker, rootEndMarker, providerStartMarker, providerEndMarker}) {
    if (trimmed.starts_with(marker)) return true;
  }
  return false;
}

blockSpan findBlock(std::string_view text, blockKind kind, std::size_t from) {
  const bool root = kind == blockKind::root;
  const markerLine startLine =
      findMarkerLine(text, root ? rootStartMarker : providerStartMarker, from, true);
  if (startLine.lineStart == npos) return {};
  const std::size_t body = pieceEnd(text, startLine.markerEnd);
  const markerLine endLine =
      findMarkerLine(text, root ? rootEndMarker : providerEndMarker, body, false);
  if (endLine.lineStart == npos) return {};
  std::size_t after = endLine.markerEnd;
  if (after < text.size() && text[after] == '\r') ++after;
  if (after < text.size() && text[after] == '\n') ++after;
  return {startLine.lineStart, body, endLine.lineStart, after};
}

void walkBlock(std::string_view text, std::size_t from, std::size_t to, blockKind kind,
               const std::function<void(const innerStatement&)>& visit) {
  enum class phase { beforeTable, inTable, afterTable };
  phase now = phase::beforeTable;
  const std::string_view ownComment = kind == blockKind::root ? rootComment : providerComment;
  // Statements that stay outside come in runs, told as one: the merge keeps
  // them in one piece, and a block Codex filled with tables is walked with one
  // call for all of them.
  innerStatement outsideRun{from, from, innerRole::outside, {}, {}};
  const auto tell = [&](const innerStatement& statement) {
    if (statement.role == innerRole::outside && outsideRun.to == statement.from) {
      outsideRun.to = statement.to;
      return;
    }
    if (outsideRun.to != outsideRun.from) visit(outsideRun);
    outsideRun = {statement.to, statement.to, innerRole::outside, {}, {}};
    if (statement.role == innerRole::outside) {
      outsideRun.from = statement.from;
    } else {
      visit(statement);
    }
  };
  // Blank and comment lines of the table not yet placed: they go with the
  // table's keys, or stay in place when a header follows them.
  std::vector<innerStatement> held;
  const auto placeHeld = [&](innerRole role) {
    for (innerStatement& line : held) {
      line.role = role;
      tell(line);
    }
    held.clear();
  };
  for (std::size_t start = from; start < to;) {
    const std::size_t end = statementEnd(text, start, to);
    const std::string_view first =
        trim(text.substr(start, std::min(pieceEnd(text, start), end) - start));
    const bool header = first.starts_with('[');
    std::string_view key;
    const bool assignment = !header && assignedKey(first, key);
    innerStatement statement{start, end, innerRole::outside, {}, {}};
    if (isMarkerLine(first) || first == ownComment) {
      statement.role = innerRole::own;
    } else if (kind == blockKind::root) {
      if (header) now = phase::afterTable;
      if (now == phase::beforeTable && assignment && key == modelProviderKey) {
        statement.role = innerRole::own;
      }
    } else if (now == phase::beforeTable) {
      if (header && readProviderHeader(first, statement.providerID)) {
        statement.role = innerRole::own;
        now = phase::inTable;
      } else if (header) {
        now = phase::afterTable;
      }
    } else if (now == phase::inTable) {
      if (header) {
        // Blank and comment lines right before the next header belong to it.
        placeHeld(innerRole::outside);
        now = phase::afterTable;
      } else if (first.empty() || first.starts_with('#')) {
        statement.role = innerRole::table;
        held.push_back(statement);
        start = end;
        continue;
      } else {
        placeHeld(innerRole::table);
        const bool own = assignment && isOwnProviderKey(key);
        statement.role = own ? innerRole::own : innerRole::table;
        if (assignment && !own) statement.key = key;
      }
    }
    tell(statement);
    start = end;
  }
  placeHeld(innerRole::table);
  if (outsideRun.to != outsideRun.from) visit(outsideRun);
}

blockMap mapBlocks(std::string_view text) {
  blockMap map;
  // The lines of the blocks found so far are blanked out (line breaks kept,
  // so lines keep their numbers), as the merge takes them out before it looks
  // for the next kind and for lone markers.
  std::string rest(text);
  const auto blankOut = [&](const blockSpan& span) {
    for (std::size_t at = span.start; at < span.end; ++at) {
      if (rest[at] != '\n') rest[at] = ' ';
    }
  };
  for (blockSpan span = findBlock(rest, blockKind::root, 0); span.start != npos;
       span = findBlock(rest, blockKind::root, span.end)) {
    map.rootBlocks.push_back(span);
  }
  for (const blockSpan& span : map.rootBlocks) blankOut(span);
  for (blockSpan span = findBlock(rest, blockKind::provider, 0); span.start != npos;
       span = findBlock(rest, blockKind::provider, span.end)) {
    map.providerBlocks.push_back(span);
    if (map.providerID.empty()) {
      walkBlock(text, span.body, span.endLine, blockKind::provider, [&](const innerStatement& s) {
        if (!s.providerID.empty()) map.providerID = std::string(s.providerID);
      });
    }
  }
  for (const blockSpan& span : map.providerBlocks) blankOut(span);
  std::size_t line = 1;
  for (std::size_t at = 0; at < rest.size(); ++line) {
    const std::size_t end = pieceEnd(rest, at);
    if (isMarkerLine(trim(std::string_view(rest).substr(at, end - at)))) {
      map.loneMarkerLines.push_back(line);
    }
    at = end;
  }
  return map;
}

namespace {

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

// The start of the `count`th line after the one starting at `at`, or npos.
std::size_t linesOn(std::string_view text, std::size_t at, std::size_t count) {
  for (std::size_t i = 0; i < count && at != npos; ++i) {
    at = text.find('\n', at);
    if (at != npos) ++at;
  }
  return at;
}

}  // namespace

std::string rootBlock(std::string_view providerID, std::string_view newline) {
  std::string block;
  appendLine(block, rootStartMarker, newline);
  appendLine(block, rootComment, newline);
  appendKeyLine(block, modelProviderKey, providerID, newline);
  appendLine(block, rootEndMarker, newline);
  return block;
}

std::string providerBlockHead(std::string_view providerID, std::string_view providerName,
                              std::string_view baseURL, std::string_view apiKey,
                              std::string_view newline) {
  std::string block;
  appendLine(block, providerStartMarker, newline);
  appendLine(block, providerComment, newline);
  block.append("[");
  block.append(providersTableKey);
  block.append(".");
  block.append(providerID);
  block.append("]");
  block.append(newline);
  appendKeyLine(block, "name", providerName, newline);
  appendKeyLine(block, "base_url", baseURL, newline);
  appendKeyLine(block, "experimental_bearer_token", apiKey, newline);
  appendLine(block, wireAPILine, newline);
  return block;
}

std::string providerBlockTail(std::string_view newline) {
  std::string tail;
  appendLine(tail, providerEndMarker, newline);
  return tail;
}

// A merge result starts with its root block and ends with its provider block;
// no line carried over between them is a marker line, so the last provider
// block found is Keywright's.
std::string ownLinesOf(std::string_view merged) {
  const std::size_t rootEnd = linesOn(merged, 0, rootBlockLines);
  blockSpan provider;
  for (blockSpan span = findBlock(merged, blockKind::provider, 0); span.start != npos;
       span = findBlock(merged, blockKind::provider, span.end)) {
    provider = span;
  }
  if (rootEnd == npos || provider.start == npos) return std::string(merged);
  const std::size_t ownEnd =
      std::min(linesOn(merged, provider.start, providerOwnLines), provider.endLine);
  return std::string(merged.substr(0, rootEnd)) +
         std::string(merged.substr(provider.start, ownEnd - provider.start)) +
         std::string(merged.substr(provider.endLine));
}

}  // namespace keywright
