// The managed-block merge and the way back, checked for their properties on
// any text, and against the parsed meaning of the file where it is TOML:
//   - the result is the root block, the text carried over, the provider block
//     and two line breaks; read statement by statement it holds exactly one
//     marker of each kind, one copy of each of Keywright's comment lines, one
//     model_provider at the root and one table of the id; applying twice
//     equals applying once;
//   - Keywright's lines are known without their markers: the result with a
//     chosen set of its markers and comment lines taken out applies back to
//     itself, and with every comment taken out (Codex's import) to the same
//     meaning;
//   - lines put inside the blocks the way Codex adds them are kept;
//   - text inside a string is never read as a marker, a header or a key: a
//     multi-line string holding any text comes out byte for byte;
//   - the apply keeps the meaning of every value Keywright does not own, and
//     carries the old provider's other keys and sub-tables to a new id;
//   - apply then remove gives back the file's meaning without Keywright's
//     keys, and a second remove finds nothing;
//   - on a TOML file the statement reader finds nothing but blanks, comments,
//     headers and keys, and reads their names.
// A value left open to the end of a file (not TOML) makes the reader take
// every later line as a statement, which may then differ from the same text
// read in the result; the checks that read the result, and idempotence, are
// made on the other files.
//
// Input: the existing file, optionally followed by "\0KW\0" and the values
// id, name, address and key separated by zero bytes, then a zero byte and the
// text to put inside a string (its first byte chooses where and how; without
// it the existing file itself is that text). Values are brought into the form
// the config update hands over (slug, trimmed, normalised, non-empty).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/rules/blocks.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/rules/text.h"
#include "config/rules/toml.h"
#include "fuzz/support.h"
#include "tests/config/rules/carried.h"
#include "tests/config/rules/toml_values.h"

using namespace keywright;
using namespace keywright::fuzz;

namespace {

constexpr std::string_view valueSeparator{"\0KW\0", 4};
constexpr std::string_view nul{"\0", 1};
constexpr std::string_view wireAPILine = "wire_api = \"responses\"";
// The key that holds the text put inside a string; an input that already
// names it is not used for that property, so the key is ours alone.
constexpr std::string_view stringKey = "kw_fuzz_string";

struct values {
  std::string id, name, url, key;
  std::string_view text;  // what goes inside a string
  unsigned char choice = 0;
};

values valuesFrom(std::string_view existing, std::string_view text) {
  std::array<std::string_view, 4> parts;
  for (auto& part : parts) {
    const split s = splitAt(text, nul);
    part = s.head;
    text = s.rest;
  }
  values v;
  v.id = slugifyProviderID(parts[0]);
  v.name = std::string(trim(parts[1]));
  if (v.name.empty()) v.name = builtinProviderName;
  const result<std::string> url = normalizeBaseURL(parts[2]);
  v.url = url.ok() ? url.value : std::string(gatewayBaseURL);
  v.key = std::string(trim(parts[3]));
  if (v.key.empty()) v.key = "sk-fuzz";
  if (!text.empty()) {
    v.choice = static_cast<unsigned char>(text.front());
    v.text = text.substr(1);
  } else {
    v.text = existing;
    for (const char c : existing) v.choice = static_cast<unsigned char>(v.choice * 31 + c);
  }
  return v;
}

// The text cut after every LF; the last piece is what follows the last LF.
std::vector<std::string_view> pieces(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (std::size_t lf = t.find('\n'); lf != std::string_view::npos; lf = t.find('\n', at)) {
    out.push_back(t.substr(at, lf + 1 - at));
    at = lf + 1;
  }
  out.push_back(t.substr(at));
  return out;
}

// The same without an empty last piece: the lines a reader would count.
std::vector<std::string_view> lines(std::string_view t) {
  auto out = pieces(t);
  if (out.back().empty()) out.pop_back();
  return out;
}

std::size_t countLines(std::string_view t, std::string_view exact) {
  std::size_t n = 0;
  for (std::string_view line : lines(t)) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    n += line == exact ? 1 : 0;
  }
  return n;
}

std::string newlineOf(std::string_view existing) {
  const bool lf = existing.find('\n') != std::string_view::npos &&
                  existing.find("\r\n") == std::string_view::npos;
  return lf ? "\n" : "\r\n";
}

// One statement as the checks need it, copied out of the reader.
struct statement {
  std::size_t from = 0;
  std::size_t to = 0;
  statementKind kind = statementKind::blank;
  markerKind marker = markerKind::none;
  bool ownComment = false;
  bool pathKnown = false;
  std::vector<std::string_view> path;
};

struct readText {
  std::vector<statement> statements;
  bool unclosed = false;  // a value is left open to the end: not TOML
};

readText readStatements(std::string_view text) {
  readText out;
  statementReader reader{text};
  tomlStatement s;
  while (nextStatement(reader, s)) {
    statement st{s.from, s.to, s.kind, markerOf(s), isOwnComment(s), s.pathKnown, {}};
    for (const keyPart& part : s.path) st.path.push_back(part.name);
    out.statements.push_back(std::move(st));
  }
  out.unclosed = reader.unclosedSeen;
  return out;
}

bool isHeader(const statement& s) {
  return s.kind == statementKind::table || s.kind == statementKind::arrayTable;
}

bool isRootModelProvider(const statement& s) {
  return s.kind == statementKind::keyValue && s.pathKnown && s.path.size() == 1 &&
         s.path[0] == modelProviderKey;
}

bool isTableOf(const statement& s, std::string_view id) {
  return s.kind == statementKind::table && s.pathKnown && s.path.size() == 2 &&
         s.path[0] == providersTableKey && s.path[1] == id;
}

// What the statements of a text hold of Keywright's kind of lines.
struct ownCounts {
  std::array<std::size_t, 5> markers{};  // by markerKind
  std::size_t rootComments = 0;
  std::size_t providerComments = 0;
  std::size_t rootModelProviders = 0;  // model_provider before the first header
  std::size_t tablesOfID = 0;
  std::size_t oldSubTables = 0;  // [model_providers.<old>.*] headers
};

ownCounts countOwn(std::string_view text, const readText& read, std::string_view id,
                   std::string_view oldID) {
  ownCounts c;
  bool root = true;
  for (const statement& s : read.statements) {
    ++c.markers[static_cast<std::size_t>(s.marker)];
    if (s.ownComment) {
      const std::string_view line = trim(text.substr(s.from, s.to - s.from));
      if (line == rootComment) ++c.rootComments;
      if (line == providerComment) ++c.providerComments;
    }
    if (isHeader(s)) root = false;
    if (root && isRootModelProvider(s)) ++c.rootModelProviders;
    if (isTableOf(s, id)) ++c.tablesOfID;
    if (!oldID.empty() && isHeader(s) && s.pathKnown && s.path.size() > 2 &&
        s.path[0] == providersTableKey && s.path[1] == oldID) {
      ++c.oldSubTables;
    }
  }
  return c;
}

std::string block(std::initializer_list<std::string> lines, std::string_view newline) {
  std::string out;
  for (const std::string& l : lines) out += l + std::string(newline);
  return out;
}

// Keywright's lines as the values give them, written out here rather than
// taken from the code under test.
struct ownBlocks {
  std::string root;
  std::string providerOwn;  // start marker to wire_api
  std::string tail;         // end marker and the two line breaks
};

ownBlocks ownBlocksFor(const values& v, std::string_view nl) {
  ownBlocks b;
  b.root = block({"# >>> keywright:root >>>",
                  "# Written by Keywright. This only selects the NewAPI provider; model choice "
                  "stays in Codex.",
                  "model_provider = " + quoted(v.id), "# <<< keywright:root <<<"},
                 nl);
  b.providerOwn = block(
      {"# >>> keywright:provider >>>",
       "# Written by Keywright. Re-running the tool safely replaces this managed block.",
       "[model_providers." + v.id + "]", "name = " + quoted(v.name), "base_url = " + quoted(v.url),
       "experimental_bearer_token = " + quoted(v.key), std::string(wireAPILine)},
      nl);
  b.tail = "# <<< keywright:provider <<<" + std::string(nl) + std::string(nl);
  return b;
}

std::string applyTo(std::string_view text, const values& v) {
  return buildUpdatedConfig(text, v.id, v.name, v.url, v.key);
}

// The ids whose table is Keywright's in `existing`: the id written, and the
// first table of each provider block when that is a provider table.
std::vector<std::string> ownedIDs(std::string_view existing, const readText& read,
                                  std::string_view id) {
  std::vector<std::string> ids{std::string(id)};
  const std::vector<blockSpan> spans = mapBlocks(existing).providerBlocks;
  std::size_t next = 0;
  for (const blockSpan& span : spans) {
    while (next < read.statements.size() && read.statements[next].from < span.body) ++next;
    for (; next < read.statements.size() && read.statements[next].from < span.endLine; ++next) {
      const statement& s = read.statements[next];
      if (!isHeader(s)) continue;
      if (s.kind == statementKind::table && s.pathKnown && s.path.size() == 2 &&
          s.path[0] == providersTableKey) {
        ids.emplace_back(s.path[1]);
      }
      break;
    }
  }
  return ids;
}

// --- The result's shape and its own lines -----------------------------------

// Codex's editor adds root keys after the last root key (inside the root block
// of a fresh file), keys after the last key of the provider's table and new
// tables at the end of the document (inside the provider block). Lines made
// from `seed` are put there into `result`; a second apply must keep each of
// them once, in its place, and a third apply must change nothing.
void checkForeignLinesSurvive(const std::string& result, const values& v, std::string_view nl,
                              std::string_view seed, std::string_view input) {
  const std::size_t n = seed.size() % 5;
  std::string rootKeys;
  std::string tableKeys;
  std::string tables;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string tag = std::to_string(i) + "_" + std::to_string(seed.size());
    rootKeys += "fz_root_" + tag + " = " + std::to_string(i) + std::string(nl);
    tableKeys += "fz_tuning_" + tag + " = " + std::to_string(i) + std::string(nl);
    tables += std::string(nl) + "[fz_table_" + tag + "]" + std::string(nl) + "v_" + tag + " = 1" +
              std::string(nl);
  }
  if (n == 0) return;
  std::string edited = result;
  const std::size_t wire = edited.rfind(std::string(wireAPILine) + std::string(nl));
  require(wire != std::string::npos, "the provider block ends its own lines with wire_api", input);
  edited.insert(wire + wireAPILine.size() + nl.size(), tableKeys + tables);
  const std::string rootLine = "model_provider = " + quoted(v.id) + std::string(nl);
  edited.insert(edited.find(rootLine) + rootLine.size(), rootKeys);

  const std::string again = applyTo(edited, v);
  require(applyTo(again, v) == again,
          "with foreign lines inside the blocks, applying twice equals applying once", input);
  const std::string added = rootKeys + tableKeys + tables;
  for (std::string_view line : lines(added)) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    require(countLines(again, line) == countLines(result, line) + 1,
            "a foreign line inside a block is kept, once", input);
  }
  const std::size_t rootEnd = again.find(std::string(rootEndMarker) + std::string(nl));
  require(again.compare(rootEnd + rootEndMarker.size() + nl.size(), rootKeys.size(), rootKeys) == 0,
          "root keys from the root block follow it directly", input);
  const std::size_t wireAgain = again.rfind(std::string(wireAPILine) + std::string(nl));
  require(
      again.compare(wireAgain + wireAPILine.size() + nl.size(), tableKeys.size(), tableKeys) == 0,
      "the provider table's own keys follow Keywright's", input);
  const std::size_t providerStart = again.rfind(std::string(providerStartMarker) + std::string(nl));
  for (std::size_t i = 0; i < n; ++i) {
    const std::string header =
        "[fz_table_" + std::to_string(i) + "_" + std::to_string(seed.size()) + "]";
    const std::size_t at = again.find(header);
    require(at != std::string::npos && at < providerStart,
            "a table from the provider block stays before the new block", input);
  }
}

// The carried text with the lines it came from: each carried line is part of
// its line of the existing text, and the lines keep their order.
void checkOrigins(std::string_view existing, const carriedText& carried, std::string_view id,
                  std::string_view oldID, std::string_view input) {
  const auto carriedPieces = pieces(carried.text);
  const auto existingPieces = pieces(existing);
  require(carried.lineOrigins.size() == (carried.text.empty() ? 0 : carriedPieces.size()),
          "one origin for each carried line", input);
  std::size_t previous = 0;
  for (std::size_t i = 0; i < carried.lineOrigins.size(); ++i) {
    const std::size_t origin = carried.lineOrigins[i];
    require(origin > previous && origin <= existingPieces.size(), "origins rise line by line",
            input);
    // A renamed sub-table header stands for its line with the new id in it.
    const std::string_view from = existingPieces[origin - 1];
    const std::string_view line = carriedPieces[i];
    const bool renamedHeader = !oldID.empty() && oldID != id && trim(line).starts_with('[') &&
                               trim(from).starts_with('[') &&
                               line.find(id) != std::string_view::npos &&
                               from.find(oldID) != std::string_view::npos;
    require(renamedHeader || from.find(line) != std::string_view::npos,
            "a carried line is part of the line it came from", input);
    previous = origin;
  }
  const auto tuningPieces = lines(carried.tuning);
  require(carried.tuningOrigins.size() == tuningPieces.size(),
          "one origin for each line of the provider table kept", input);
  const auto withoutBreak = [](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  for (std::size_t i = 0; i < tuningPieces.size(); ++i) {
    const std::size_t origin = carried.tuningOrigins[i];
    require(origin >= 1 && origin <= existingPieces.size(), "a kept line names a line of the file",
            input);
    // The file's last line gets a line break, and loses its trailing blanks.
    const std::string_view from = withoutBreak(existingPieces[origin - 1]);
    const std::string_view line = withoutBreak(tuningPieces[i]);
    const std::string_view kept = trim(from);
    const bool lastLine = origin == existingPieces.size() && !kept.empty();
    const std::string_view keptEnd =
        lastLine ? from.substr(0, static_cast<std::size_t>(kept.data() - from.data()) + kept.size())
                 : from;
    require(from.ends_with(line) || keptEnd.ends_with(line),
            "a kept line of the provider table is (the end of) the line it came from", input);
  }
}

// Keywright's lines are known by what they are: taking any of its markers and
// comment lines out of a result (Codex's editor deletes comment lines with
// the key below them; its import drops every comment) and applying again
// gives the result back.
void checkWithoutMarkers(const std::string& result, const readText& read, const values& v,
                         std::string_view input) {
  std::string edited;
  std::size_t copyFrom = 0;
  // Which of the six lines go: never none of them.
  const unsigned mask = v.choice % 63U + 1U;
  std::size_t bit = 0;
  bool any = false;
  for (const statement& s : read.statements) {
    if (s.marker == markerKind::none && !s.ownComment) continue;
    const bool drop = ((mask >> (bit++ % 6)) & 1U) != 0;
    if (!drop) continue;
    edited.append(result, copyFrom, s.from - copyFrom);
    copyFrom = s.to;
    any = true;
  }
  edited.append(result, copyFrom);
  if (!any) return;
  require(applyTo(edited, v) == result,
          "without some of its markers and comment lines a result applies back to itself", input);
}

// A result without any of its full-line comments, as Codex's import writes it.
std::string withoutComments(std::string_view text, const readText& read) {
  std::string out;
  for (const statement& s : read.statements) {
    if (s.kind != statementKind::comment) out.append(text.substr(s.from, s.to - s.from));
  }
  return out;
}

// --- Meaning ------------------------------------------------------------------

using valueMap = std::map<std::string, std::string>;

// A key as the value reader prints it in a path.
std::string pathPart(std::string_view key) {
  return key.find('.') == std::string_view::npos ? std::string(key)
                                                 : "\"" + std::string(key) + "\"";
}

std::string providerPath(std::string_view id) {
  return std::string(providersTableKey) + "." + pathPart(id);
}

// The rest of `path` below model_providers.<id>: true when it is under it,
// with `rest` empty for the provider's own entry.
bool under(std::string_view path, std::string_view id, std::string& rest) {
  const std::string prefix = providerPath(id);
  if (path == prefix) {
    rest.clear();
    return true;
  }
  if (!path.starts_with(prefix) || path.size() <= prefix.size() || path[prefix.size()] != '.') {
    return false;
  }
  rest = std::string(path.substr(prefix.size() + 1));
  return true;
}

bool underAny(std::string_view path, const std::vector<std::string>& ids, std::string& rest,
              std::string& id) {
  for (const std::string& candidate : ids) {
    if (under(path, candidate, rest)) {
      id = candidate;
      return true;
    }
  }
  return false;
}

const std::string* valueAt(const valueMap& map, const std::string& path) {
  const auto it = map.find(path);
  return it == map.end() ? nullptr : &it->second;
}

// What Keywright writes into its table, as the value reader prints it.
const std::string* ownValue(const values& v, std::string_view rest, std::string& scratch) {
  if (rest == "name") return &(scratch = "s:" + v.name);
  if (rest == "base_url") return &(scratch = "s:" + v.url);
  if (rest == "experimental_bearer_token") return &(scratch = "s:" + v.key);
  if (rest == "wire_api") return &(scratch = "s:responses");
  return nullptr;
}

// The apply keeps the meaning of everything Keywright does not own, selects
// its provider, writes its four keys, and moves the other keys and the
// sub-tables of its old table to the id written. `stranded`: a key outside
// the old table defines part of it (the update refuses such a merge), or a
// header or key names it with an escape (never read, so never renamed); what
// is under the old id may then also stay where it was.
void checkApplyMeaning(const valueMap& in, const valueMap& out, const values& v,
                       const std::set<std::string>& ownedKeys,
                       const std::vector<std::string>& owned, std::string_view oldID, bool stranded,
                       std::string_view input) {
  std::string rest;
  std::string id;
  std::string scratch;
  const std::string newPrefix = providerPath(v.id);
  for (const auto& [path, value] : in) {
    if (ownedKeys.contains(path)) continue;
    if (!underAny(path, owned, rest, id)) {
      const std::string* kept = valueAt(out, path);
      require(kept != nullptr && *kept == value,
              "the apply keeps every value Keywright does not own", input);
      continue;
    }
    if (rest.empty() || ownValue(v, rest, scratch) != nullptr) continue;
    // What makes Codex authenticate otherwise leaves Keywright's table.
    credentialKey kind = credentialKey::envKey;
    if (credentialKeyOf(rest.substr(0, rest.find('.')), kind) &&
        (kind != credentialKey::requiresOpenAIAuth || value == "b:true")) {
      require(valueAt(out, newPrefix + "." + rest) == nullptr,
              "a credential key of Keywright's table is taken out", input);
      continue;
    }
    // The same key in two of Keywright's tables: one of them wins.
    std::size_t copies = 0;
    for (const std::string& other : owned) {
      copies += valueAt(in, providerPath(other) + "." + rest) != nullptr ? 1 : 0;
    }
    if (copies > 1) continue;
    const std::string* moved = valueAt(out, newPrefix + "." + rest);
    const std::string* stayed = valueAt(out, path);
    const bool mustMove = id == v.id || (id == oldID && !stranded);
    require((moved != nullptr && *moved == value) ||
                (!mustMove && stayed != nullptr && *stayed == value),
            "the other keys and sub-tables of Keywright's table go to the id written", input);
  }
  for (const auto& [path, value] : out) {
    if (path == modelProviderKey) {
      require(value == "s:" + v.id, "model_provider selects the id written", input);
      continue;
    }
    if (under(path, v.id, rest)) {
      if (const std::string* own = ownValue(v, rest, scratch)) {
        require(value == *own, "the provider table holds the values written", input);
        continue;
      }
      bool found = false;
      for (const std::string& other : owned) {
        const std::string* before = valueAt(in, providerPath(other) + "." + rest);
        found = found || (before != nullptr && *before == value);
      }
      require(found, "the provider table holds nothing new but Keywright's keys", input);
      continue;
    }
    const std::string* before = valueAt(in, path);
    require(before != nullptr && *before == value, "the apply adds no other value", input);
  }
  for (const std::string_view own : {"name", "base_url", "experimental_bearer_token", "wire_api"}) {
    require(out.contains(newPrefix + "." + std::string(own)), "the provider table has its keys",
            input);
  }
}

// The way back: what is left is the input's meaning without Keywright's
// keys and the providers it owned.
void checkRemoveMeaning(const valueMap& in, const valueMap& out, const values& v,
                        const std::set<std::string>& ownedKeys,
                        const std::vector<std::string>& owned, std::string_view input) {
  std::string rest;
  std::string id;
  for (const auto& [path, value] : in) {
    if (ownedKeys.contains(path) || underAny(path, owned, rest, id)) continue;
    const std::string* kept = valueAt(out, path);
    require(kept != nullptr && *kept == value,
            "apply then remove keeps every value Keywright does not own", input);
  }
  for (const auto& [path, value] : out) {
    require(path != modelProviderKey, "after remove no model_provider selects the provider", input);
    require(!under(path, v.id, rest), "after remove the provider is gone", input);
    // A [model_providers] header of the user's may be left with nothing under it.
    if (path == providersTableKey && value == "{}") continue;
    const std::string* before = valueAt(in, path);
    require(before != nullptr && *before == value, "remove brings back no value of its own", input);
  }
}

// The model_provider keys Keywright owns: at the root, and in a root block
// before any header there, wherever the block stands. Below a table (moved
// there by hand) TOML puts such a key in that table. Their paths; false when
// one stands where no path names it (after an array of tables).
bool ownedModelProviders(std::string_view text, const readText& read,
                         std::set<std::string>& paths) {
  const std::vector<blockSpan> roots = mapBlocks(text).rootBlocks;
  std::vector<std::string_view> table;
  bool atRoot = true;
  bool tableNamed = true;
  std::size_t next = 0;
  const blockSpan* current = nullptr;
  bool headerInBlock = false;
  for (const statement& s : read.statements) {
    while (next < roots.size() && roots[next].end <= s.from) ++next;
    const blockSpan* in =
        next < roots.size() && roots[next].start <= s.from ? &roots[next] : nullptr;
    if (in != current) headerInBlock = false;
    current = in;
    if (isHeader(s)) {
      headerInBlock = in != nullptr;
      atRoot = false;
      table = s.path;
      tableNamed = s.kind == statementKind::table && s.pathKnown;
      continue;
    }
    const bool owned = isRootModelProvider(s) && (atRoot || (in != nullptr && !headerInBlock));
    if (!owned) continue;
    if (!tableNamed) return false;
    std::string path;
    for (const std::string_view part : table) path += pathPart(part) + ".";
    paths.insert(path + std::string(modelProviderKey));
  }
  return true;
}

// True when text other than blanks follows the end marker of a closed block
// on its line.
bool textAfterEndMarker(std::string_view text) {
  const blockMap blocks = mapBlocks(text);
  for (const auto* spans : {&blocks.rootBlocks, &blocks.providerBlocks}) {
    for (const blockSpan& span : *spans) {
      if (span.end == 0 || text[span.end - 1] == '\n') continue;
      if (!trim(text.substr(span.end, pieceEnd(text, span.end) - span.end)).empty()) return true;
    }
  }
  return false;
}

// --- A text inside a string -------------------------------------------------

// `text` as the body of a multi-line string that it cannot close: escaped in
// a basic string, and in a literal string (which has no escapes) with no run
// of three quotes and no control character TOML refuses there.
std::string stringBody(std::string_view text, bool basic) {
  std::string out;
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    const bool control = (c < 0x20 && c != '\t' && !lineBreak) || c == 0x7F;
    if (basic) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (control) {
        static constexpr char hex[] = "0123456789ABCDEF";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    quotes = c == '\'' ? quotes + 1 : 0;
    if (quotes == 3) {
      quotes = 2;
      continue;
    }
    out += control ? '?' : static_cast<char>(c);
  }
  return out;
}

// The places a statement may be put: the start of each statement before any
// value left open, and the end when the text ends with a line break.
std::vector<std::size_t> statementStarts(std::string_view text, const readText& read) {
  std::vector<std::size_t> starts;
  for (const statement& s : read.statements) starts.push_back(s.from);
  if (text.empty() || text.ends_with('\n')) starts.push_back(text.size());
  return starts;
}

// Every property that holds for one existing text. `withString` is the string
// statement put into it, which must come out byte for byte.
void checkAll(std::string_view existing, const values& v, std::string_view withString,
              std::string_view input) {
  const std::string nl = newlineOf(existing);
  const ownBlocks own = ownBlocksFor(v, nl);
  const readText inputRead = readStatements(existing);
  const std::string oldID = mapBlocks(existing).providerID;

  const mergedConfig merged = mergeConfig(existing, v.id, v.name, v.url, v.key);
  const std::string& result = merged.text;
  require(result.starts_with(own.root), "result begins with the root block", input);
  require(result.size() >= own.root.size() + own.providerOwn.size() + own.tail.size() &&
              result.ends_with(own.tail),
          "result ends with the provider block and two line breaks", input);

  // The result is the root block, the carried text, the provider block.
  const carriedText carried = carriedOf(existing, merged);
  const std::string providerBlock = own.providerOwn + carried.tuning + own.tail;
  const std::string expected = carried.text.empty()
                                   ? own.root + providerBlock
                                   : own.root + carried.text + nl + nl + providerBlock;
  require(result == expected, "result is root block, carried text, provider block", input);
  checkOrigins(existing, carried, v.id, oldID, input);

  // Nothing of Keywright's kind is carried over; read in the result, there is
  // one copy of each of its lines.
  // Text after a block's end marker on its line becomes a line of its own,
  // which may open a value (a multi-line string, an array) that the comment it
  // stood in never opened: what follows is then read differently, as after a
  // value left open. Such files are left out of these checks too.
  // Read as it stands in the result, followed by a line break (which ends a
  // one-line string left open on the last line).
  const std::string carriedLine = carried.text + nl;
  const readText carriedRead = readStatements(carriedLine);
  const bool openValue = inputRead.unclosed || textAfterEndMarker(existing);
  const ownCounts inCarried = countOwn(carriedLine, carriedRead, v.id, "");
  if (!openValue) {
    for (std::size_t k = 1; k < inCarried.markers.size(); ++k) {
      require(inCarried.markers[k] == 0, "no marker statement is carried over", input);
    }
    require(inCarried.rootComments + inCarried.providerComments == 0,
            "no comment line of Keywright's is carried over", input);
    require(inCarried.rootModelProviders == 0, "no model_provider at the root is carried over",
            input);
    require(inCarried.tablesOfID == 0, "no table of the id is carried over", input);
  }

  // A value left open in the existing text (not TOML) may take in what
  // follows it in the result; the statements are then read differently.
  const readText resultRead = readStatements(result);
  if (!openValue) {
    require(ownLinesOf(result) == own.root + own.providerOwn + own.tail,
            "Keywright's own lines are found in the result", input);
    const ownCounts inResult = countOwn(result, resultRead, v.id, oldID != v.id ? oldID : "");
    for (std::size_t k = 1; k < inResult.markers.size(); ++k) {
      require(inResult.markers[k] == 1, "exactly one marker statement of each kind", input);
    }
    require(inResult.rootComments == 1 && inResult.providerComments == 1,
            "exactly one copy of Keywright's two comment lines", input);
    require(inResult.rootModelProviders == 1, "one model_provider at the root", input);
    require(inResult.tablesOfID == 1, "one table of the id", input);
    require(oldID == v.id || oldID.empty() || inResult.oldSubTables == 0,
            "no sub-table is left under the old id", input);
  }

  const std::string twice = applyTo(result, v);
  if (!openValue) {
    require(twice == result, "applying twice equals applying once", input);
    checkWithoutMarkers(result, resultRead, v, input);
    // Lines of the user's own already in the provider table (an array left
    // open, say) could take in what is put after them, so Codex's additions
    // are tried where that table holds only Keywright's keys.
    if (carried.tuning.empty()) checkForeignLinesSurvive(result, v, nl, existing, input);
  }

  if (!withString.empty()) {
    require(result.find(trim(withString)) != std::string::npos,
            "a text inside a multi-line string comes out byte for byte", input);
  }

  // The way back, on any text: it takes out every marker and comment line of
  // Keywright's and the table of the id, and a second time finds nothing.
  const removedConfig removedInput = removeKeywright(existing, v.id);
  std::size_t previousLine = 0;
  for (const std::size_t line : removedInput.foreignLines) {
    require(line > previousLine && line <= pieces(existing).size(),
            "the lines removed that are not Keywright's rise and are lines of the file", input);
    previousLine = line;
  }
  if (!openValue) {
    const ownCounts left = countOwn(removedInput.text, readStatements(removedInput.text), v.id, "");
    for (std::size_t k = 1; k < left.markers.size(); ++k) {
      require(left.markers[k] == 0, "remove leaves no marker", input);
    }
    require(left.rootComments + left.providerComments == 0,
            "remove leaves no comment line of Keywright's", input);
    require(left.tablesOfID == 0, "remove leaves no table of the id", input);
    const removedConfig again = removeKeywright(removedInput.text, v.id);
    require(!again.found && again.text == removedInput.text, "removing twice changes nothing more",
            input);
  }

  // Meaning, where the existing text and the result are TOML.
  const testkit::tomlValues before = testkit::readValues(existing);
  if (!before.parsed) return;
  // TOML has nothing but blanks, comments, headers and keys between its
  // values, and each name is read unless an escape stands in it (those are
  // never taken for a name Keywright looks for). The update removes a
  // byte-order mark before the merge sees the text.
  if (!existing.starts_with("\xEF\xBB\xBF")) {
    for (const statement& s : inputRead.statements) {
      require(s.kind != statementKind::other,
              "in TOML every statement is a blank, a comment, a header or a key", input);
      const std::string_view first = existing.substr(s.from, pieceEnd(existing, s.from) - s.from);
      require(s.pathKnown || (!isHeader(s) && s.kind != statementKind::keyValue) ||
                  first.find('\\') != std::string_view::npos,
              "in TOML the name of a header or key is read", input);
    }
  }
  // Text after a block's end marker, on its line, is part of a comment to
  // TOML, but the blocks' rule keeps it as a line of its own, where it may be
  // a key or a header: such a file changes its meaning, knowingly, and is
  // left out of the checks of meaning.
  if (textAfterEndMarker(existing)) return;
  const testkit::tomlValues after = testkit::readValues(result);
  if (!after.parsed) return;
  // The update refuses a result whose own lines TOML 1.1 reads otherwise than
  // written (a byte that is not UTF-8 goes out as \xNN): nothing is written.
  const tomlDocument ownRead = readToml(ownLinesOf(result));
  if (!ownRead.parsed || ownRead.newerSyntaxAt.line != 0) return;
  const std::vector<std::string> owned = ownedIDs(existing, inputRead, v.id);
  bool escapedName = false;
  for (const statement& s : inputRead.statements) {
    escapedName =
        escapedName || ((isHeader(s) || s.kind == statementKind::keyValue) && !s.pathKnown);
  }
  std::set<std::string> ownedKeys;
  if (!ownedModelProviders(existing, inputRead, ownedKeys)) return;
  checkApplyMeaning(before.values, after.values, v, ownedKeys, owned, oldID,
                    merged.strandedLine != 0 || escapedName, input);

  const removedConfig removed = removeKeywright(result, v.id);
  require(removed.found, "remove finds Keywright's lines in a result", input);
  const testkit::tomlValues back = testkit::readValues(removed.text);
  require(back.parsed, "apply then remove gives TOML", input);
  checkRemoveMeaning(before.values, back.values, v, ownedKeys, owned, input);
  const removedConfig removedAgain = removeKeywright(removed.text, v.id);
  require(!removedAgain.found && removedAgain.text == removed.text,
          "after apply and remove, removing again changes nothing", input);

  // Codex's import: every comment gone, the markers and Keywright's comment
  // lines with them. The next apply knows its lines and keeps the meaning.
  const std::string imported = withoutComments(result, resultRead);
  const std::string reapplied = applyTo(imported, v);
  const testkit::tomlValues reread = testkit::readValues(reapplied);
  require(reread.parsed && reread.values == after.values,
          "after an import without comments, an apply keeps the meaning", input);
  require(applyTo(reapplied, v) == reapplied, "after an import, applying twice equals once", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const split parts = splitAt(input, valueSeparator);
  const std::string_view existing = parts.head;
  const values v = valuesFrom(existing, parts.rest);

  checkAll(existing, v, {}, input);

  // The same file with a multi-line string holding the text put in at the
  // start of one of its statements: whatever markers, headers or keys the text
  // holds, the string comes out byte for byte and the file is read as before.
  const readText read = readStatements(existing);
  if (read.unclosed || existing.find(stringKey) != std::string_view::npos) return 0;
  const bool basic = (v.choice & 1U) != 0;
  const std::string nl = newlineOf(existing);
  const std::string delimiter = basic ? R"(""")" : "'''";
  const std::string statementText =
      std::string(stringKey) + " = " + delimiter + nl + stringBody(v.text, basic) + delimiter + nl;
  const std::vector<std::size_t> starts = statementStarts(existing, read);
  const std::size_t at = starts[(v.choice >> 1) % starts.size()];
  std::string withString(existing.substr(0, at));
  withString += statementText;
  withString += existing.substr(at);

  // The reader takes the string as one statement.
  const readText inserted = readStatements(withString);
  bool one = false;
  for (const statement& s : inserted.statements) {
    one = one ||
          (s.from == at && s.to == at + statementText.size() && s.kind == statementKind::keyValue);
  }
  require(one, "a multi-line string is read as one statement", input);
  checkAll(withString, v, statementText, input);
  return 0;
}
