// The blocks' grammar: reading statements, finding the blocks by their
// marker statements, building them. Each byte is looked at a bounded number
// of times, so a file of any size is read in linear time.
#include "config/rules/blocks.h"

#include <algorithm>
#include <array>

#include "config/rules/text.h"

namespace keywright {

namespace {

constexpr std::string_view wireAPILine = "wire_api = \"responses\"";
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view basicLongQuote = R"(""")";
constexpr std::string_view literalLongQuote = "'''";

constexpr std::array<std::string_view, 4> ownProviderKeys = {
    "name", "base_url", "experimental_bearer_token", "wire_api"};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

void skipBlanks(std::string_view text, std::size_t& at, std::size_t end) {
  while (at < end && isBlank(text[at])) ++at;
}

// Reads one part of a dotted name at `at`, before `end`: bare, a basic string
// or a literal string on one line. `known` is cleared for a basic string with
// an escape, whose text is not decoded.
bool readKeyPart(std::string_view text, std::size_t& at, std::size_t end, keyPart& part,
                 bool& known) {
  if (at >= end) return false;
  const std::size_t from = at;
  const char open = text[at];
  if (open == '"' || open == '\'') {
    std::size_t i = at + 1;
    bool escaped = false;
    for (; i < end && text[i] != open; ++i) {
      if (open == '"' && text[i] == '\\') {
        escaped = true;
        ++i;
      }
    }
    if (i >= end) return false;
    if (escaped) known = false;
    part = {text.substr(from + 1, i - from - 1), from, i + 1};
    at = i + 1;
    return true;
  }
  while (at < end && isBareKeyChar(text[at])) ++at;
  if (at == from) return false;
  part = {text.substr(from, at - from), from, at};
  return true;
}

// Reads a dotted name at `at`: parts joined by dots, blanks around the dots.
bool readDottedName(std::string_view text, std::size_t& at, std::size_t end,
                    std::vector<keyPart>& path, bool& known) {
  path.clear();
  known = true;
  while (true) {
    keyPart part;
    if (!readKeyPart(text, at, end, part, known)) return false;
    path.push_back(part);
    std::size_t next = at;
    skipBlanks(text, next, end);
    if (next >= end || text[next] != '.') return true;
    ++next;
    skipBlanks(text, next, end);
    at = next;
  }
}

// A header line: "[" name "]" or "[[" name "]]", then blanks and an optional
// comment. Anything else that begins with "[" is still a header to TOML (a
// broken one): its name is then not known.
void readHeader(std::string_view text, tomlStatement& s) {
  const std::size_t begin = static_cast<std::size_t>(s.trimmed.data() - text.data());
  const std::size_t end = begin + s.trimmed.size();
  const bool array = s.trimmed.starts_with("[[");
  s.kind = array ? statementKind::arrayTable : statementKind::table;
  s.pathKnown = false;
  std::size_t at = begin + (array ? 2 : 1);
  skipBlanks(text, at, end);
  bool known = true;
  if (!readDottedName(text, at, end, s.path, known)) {
    s.path.clear();
    return;
  }
  skipBlanks(text, at, end);
  const std::string_view close = array ? "]]" : "]";
  if (text.substr(at, end - at).substr(0, close.size()) != close) {
    s.path.clear();
    return;
  }
  at += close.size();
  skipBlanks(text, at, end);
  if (at < end && text[at] != '#') {
    s.path.clear();
    return;
  }
  s.pathKnown = known;
}

// Where a key's value that starts at `at` ends: just after the line break of
// its last line. npos when it is still open at the end of the text.
std::size_t valueEnd(std::string_view text, std::size_t at) {
  enum class inside { value, basic, literal, basicLong, literalLong };
  inside where = inside::value;
  std::size_t depth = 0;  // brackets and braces of the value still open
  const std::size_t limit = text.size();
  for (std::size_t i = at; i < limit; ++i) {
    const char c = text[i];
    switch (where) {
      case inside::basic:
      case inside::literal:
        if (where == inside::basic && c == '\\' && i + 1 < limit && text[i + 1] != '\n') {
          ++i;
        } else if (c == (where == inside::basic ? '"' : '\'') || c == '\n') {
          where = inside::value;  // a raw line break ends a one-line string
          if (c == '\n' && depth == 0) return i + 1;
        }
        break;
      case inside::basicLong:
        if (c == '\\') {
          ++i;
        } else if (text.substr(i, 3) == basicLongQuote) {
          // Up to two more quotes belong to the string's text.
          std::size_t run = 3;
          while (run < 5 && i + run < limit && text[i + run] == '"') ++run;
          where = inside::value;
          i += run - 1;
        }
        break;
      case inside::literalLong:
        if (text.substr(i, 3) == literalLongQuote) {
          std::size_t run = 3;
          while (run < 5 && i + run < limit && text[i + run] == '\'') ++run;
          where = inside::value;
          i += run - 1;
        }
        break;
      case inside::value:
        if (c == '#') {
          const std::size_t lf = text.find('\n', i);
          if (lf == npos) return depth == 0 ? limit : npos;
          i = lf - 1;
        } else if (c == '"' || c == '\'') {
          const bool isLong = text.substr(i, 3) == (c == '"' ? basicLongQuote : literalLongQuote);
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
  // A one-line string ends with its line, as the text does; only a long
  // string or a bracket still open runs past the end.
  const bool open = where == inside::basicLong || where == inside::literalLong || depth > 0;
  return open ? npos : limit;
}

bool startsWithMarkerLine(std::string_view text, const tomlStatement& s, std::string_view marker,
                          bool lineMustEnd) {
  if (!s.trimmed.starts_with(marker)) return false;
  // Only spaces and tabs may stand before a marker that pairs.
  for (std::size_t at = s.from; text.data() + at < s.trimmed.data(); ++at) {
    if (!isBlank(text[at])) return false;
  }
  if (!lineMustEnd) return true;
  const std::size_t end = static_cast<std::size_t>(s.trimmed.data() - text.data()) + marker.size();
  const std::string_view rest = text.substr(end);
  return rest.starts_with('\n') || rest.starts_with("\r\n");
}

}  // namespace

bool isOwnProviderKey(std::string_view key) {
  return std::find(ownProviderKeys.begin(), ownProviderKeys.end(), key) != ownProviderKeys.end();
}

namespace {

struct credentialKeyRow {
  credentialKey kind;
  std::string_view name;
};
constexpr std::array<credentialKeyRow, 5> credentialKeys = {{
    {credentialKey::envKey, envKeyKey},
    {credentialKey::auth, "auth"},
    {credentialKey::aws, "aws"},
    {credentialKey::gatewayOAuth, "gateway_oauth"},
    {credentialKey::requiresOpenAIAuth, requiresOpenAIAuthKey},
}};
static_assert(
    [] {
      for (std::size_t i = 0; i < credentialKeys.size(); ++i) {
        if (static_cast<std::size_t>(credentialKeys[i].kind) != i) return false;
      }
      return true;
    }(),
    "one row per credential key, at its index");

}  // namespace

bool credentialKeyOf(std::string_view key, credentialKey& kind) {
  for (const credentialKeyRow& row : credentialKeys) {
    if (row.name != key) continue;
    kind = row.kind;
    return true;
  }
  return false;
}

std::string_view credentialKeyName(credentialKey kind) {
  return credentialKeys[static_cast<std::size_t>(kind)].name;
}

bool nextStatement(statementReader& reader, tomlStatement& s) {
  const std::string_view text = reader.text;
  if (reader.at >= text.size()) return false;
  s.from = reader.at;
  const std::size_t lineTo = pieceEnd(text, s.from);
  s.lineEnd = lineTo;
  if (s.lineEnd > s.from && text[s.lineEnd - 1] == '\n') --s.lineEnd;
  if (s.lineEnd > s.from && text[s.lineEnd - 1] == '\r') --s.lineEnd;
  s.trimmed = trim(text.substr(s.from, lineTo - s.from));
  s.to = lineTo;
  s.path.clear();
  s.pathKnown = false;
  s.valueAt = 0;
  if (s.trimmed.empty()) {
    s.kind = statementKind::blank;
  } else if (s.trimmed.starts_with('#')) {
    s.kind = statementKind::comment;
  } else if (s.trimmed.starts_with('[')) {
    readHeader(text, s);
  } else {
    s.kind = statementKind::other;
    const std::size_t begin = static_cast<std::size_t>(s.trimmed.data() - text.data());
    const std::size_t end = begin + s.trimmed.size();
    std::size_t at = begin;
    bool known = true;
    if (readDottedName(text, at, end, s.path, known)) {
      while (at < end && (isBlank(text[at]) || text[at] == '\f')) ++at;
      if (at < end && text[at] == '=') {
        s.kind = statementKind::keyValue;
        s.pathKnown = known;
        s.valueAt = at + 1;
      }
    }
    if (s.kind != statementKind::keyValue) {
      s.path.clear();
    } else if (!reader.unclosedSeen) {
      const std::size_t valueTo = valueEnd(text, s.valueAt);
      if (valueTo == npos) {
        reader.unclosedSeen = true;
        reader.unclosedAt = s.from;

      } else {
        s.to = std::max(valueTo, lineTo);
      }
    }
  }
  reader.at = s.to;
  return true;
}

bool simpleStringValue(std::string_view text, const tomlStatement& s, std::string_view& value) {
  if (s.kind != statementKind::keyValue) return false;
  std::size_t at = s.valueAt;
  const std::size_t end = s.lineEnd;
  skipBlanks(text, at, end);
  if (at >= end || (text[at] != '"' && text[at] != '\'')) return false;
  const char quote = text[at];
  if (text.substr(at, 3) == (quote == '"' ? basicLongQuote : literalLongQuote)) return false;
  const std::size_t close = text.find(quote, at + 1);
  if (close == npos || close >= end) return false;
  value = text.substr(at + 1, close - at - 1);
  if (quote == '"' && value.find('\\') != npos) return false;
  std::size_t after = close + 1;
  skipBlanks(text, after, end);
  return after == end || text[after] == '#';
}

bool isTrueValue(std::string_view text, const tomlStatement& s) {
  if (s.kind != statementKind::keyValue) return false;
  constexpr std::string_view word = "true";
  std::size_t at = s.valueAt;
  const std::size_t end = s.lineEnd;
  skipBlanks(text, at, end);
  if (text.substr(at, word.size()) != word || at + word.size() > end) return false;
  std::size_t after = at + word.size();
  skipBlanks(text, after, end);
  return after == end || text[after] == '#';
}

markerKind markerOf(const tomlStatement& s) {
  if (s.kind != statementKind::comment) return markerKind::none;
  if (s.trimmed.starts_with(rootStartMarker)) return markerKind::rootStart;
  if (s.trimmed.starts_with(rootEndMarker)) return markerKind::rootEnd;
  if (s.trimmed.starts_with(providerStartMarker)) return markerKind::providerStart;
  if (s.trimmed.starts_with(providerEndMarker)) return markerKind::providerEnd;
  return markerKind::none;
}

bool isOwnComment(const tomlStatement& s) {
  return s.kind == statementKind::comment &&
         (s.trimmed == rootComment || s.trimmed == providerComment);
}

bool isProviderTable(const tomlStatement& s, std::string_view& providerID) {
  if (s.kind != statementKind::table || !s.pathKnown || s.path.size() != 2 ||
      s.path[0].name != providersTableKey) {
    return false;
  }
  providerID = s.path[1].name;
  return true;
}

namespace {

// A marker statement, as the pairing needs it.
struct markerStatement {
  markerKind kind = markerKind::none;
  bool pairsAsStart = false;  // blanks, the marker and directly the line break
  bool pairsAsEnd = false;    // blanks, then the marker
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t markerEnd = 0;
  std::size_t line = 0;
};

std::vector<markerStatement> scanMarkers(std::string_view text) {
  std::vector<markerStatement> markers;
  statementReader reader{text};
  tomlStatement s;
  std::size_t line = 1;
  std::size_t counted = 0;
  while (nextStatement(reader, s)) {
    const markerKind kind = markerOf(s);
    if (kind == markerKind::none) continue;
    for (; counted < s.from; ++counted) {
      if (text[counted] == '\n') ++line;
    }
    const bool start = kind == markerKind::rootStart || kind == markerKind::providerStart;
    const std::string_view marker = kind == markerKind::rootStart       ? rootStartMarker
                                    : kind == markerKind::rootEnd       ? rootEndMarker
                                    : kind == markerKind::providerStart ? providerStartMarker
                                                                        : providerEndMarker;
    markerStatement m;
    m.kind = kind;
    m.pairsAsStart = start && startsWithMarkerLine(text, s, marker, true);
    m.pairsAsEnd = !start && startsWithMarkerLine(text, s, marker, false);
    m.from = s.from;
    m.to = s.to;
    m.markerEnd = static_cast<std::size_t>(s.trimmed.data() - text.data()) + marker.size();
    m.line = line;
    markers.push_back(m);
  }
  return markers;
}

// Pairs the markers of one kind among those not yet used, in order; marks the
// used ones and every marker inside a block.
std::vector<blockSpan> pairMarkers(std::string_view text, std::vector<markerStatement>& markers,
                                   std::vector<bool>& used, blockKind kind) {
  const markerKind startKind =
      kind == blockKind::root ? markerKind::rootStart : markerKind::providerStart;
  const markerKind endKind =
      kind == blockKind::root ? markerKind::rootEnd : markerKind::providerEnd;
  std::vector<blockSpan> spans;
  std::size_t i = 0;
  while (true) {
    while (i < markers.size() &&
           (used[i] || markers[i].kind != startKind || !markers[i].pairsAsStart))
      ++i;
    if (i >= markers.size()) break;
    std::size_t j = i + 1;
    while (j < markers.size() && (used[j] || markers[j].kind != endKind || !markers[j].pairsAsEnd))
      ++j;
    // With no end marker after a start marker there is none after any later one.
    if (j >= markers.size()) break;
    std::size_t after = markers[j].markerEnd;
    if (after < text.size() && text[after] == '\r') ++after;
    if (after < text.size() && text[after] == '\n') ++after;
    spans.push_back({markers[i].from, markers[i].to, markers[j].from, after});
    for (std::size_t k = i; k <= j; ++k) used[k] = true;
    i = j + 1;
  }
  return spans;
}

// Markers inside a block of the other kind belong to that block.
void markInside(const std::vector<markerStatement>& markers, const std::vector<blockSpan>& spans,
                std::vector<bool>& used) {
  std::size_t s = 0;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    while (s < spans.size() && spans[s].end <= markers[i].from) ++s;
    if (s < spans.size() && spans[s].start <= markers[i].from) used[i] = true;
  }
}

}  // namespace

std::vector<blockSpan> findBlocks(std::string_view text, blockKind kind) {
  std::vector<markerStatement> markers = scanMarkers(text);
  std::vector<bool> used(markers.size(), false);
  return pairMarkers(text, markers, used, kind);
}

blockMap mapBlocks(std::string_view text) {
  blockMap map;
  std::vector<markerStatement> markers = scanMarkers(text);
  std::vector<bool> used(markers.size(), false);
  map.rootBlocks = pairMarkers(text, markers, used, blockKind::root);
  markInside(markers, map.rootBlocks, used);
  map.providerBlocks = pairMarkers(text, markers, used, blockKind::provider);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (!used[i]) map.loneMarkerLines.push_back(markers[i].line);
  }
  // The first table of the first provider block that has one.
  for (const blockSpan& span : map.providerBlocks) {
    statementReader reader{text.substr(0, span.endLine), span.body};
    tomlStatement s;
    while (nextStatement(reader, s)) {
      if (s.kind != statementKind::table && s.kind != statementKind::arrayTable) continue;
      std::string_view id;
      if (isProviderTable(s, id)) map.providerID = std::string(id);
      break;
    }
    if (!map.providerID.empty()) break;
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
// no statement carried over between them is a marker, so the last provider
// block found is Keywright's.
std::string ownLinesOf(std::string_view merged) {
  const std::size_t rootEnd = linesOn(merged, 0, rootBlockLines);
  const std::vector<blockSpan> providers = findBlocks(merged, blockKind::provider);
  if (rootEnd == npos || providers.empty()) return std::string(merged);
  const blockSpan& provider = providers.back();
  const std::size_t ownEnd =
      std::min(linesOn(merged, provider.start, providerOwnLines), provider.endLine);
  return std::string(merged.substr(0, rootEnd)) +
         std::string(merged.substr(provider.start, ownEnd - provider.start)) +
         std::string(merged.substr(provider.endLine));
}

}  // namespace keywright
