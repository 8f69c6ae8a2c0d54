// The managed-block merge, checked against a reference written line by line from
// the rules (block removal, lone-marker removal and the key pass by hand), and
// for its own properties: one root block on top, one provider block and two
// line breaks at the end, every carried line byte for byte and in order and
// traced to the line it came from, applying twice equal to applying once, and
// lines put inside the blocks the way Codex adds them kept on the next apply
// (which is then idempotent too).
//
// Input: the existing file, optionally followed by "\0KW\0" and the values
// id, name, address and key separated by zero bytes. Values are brought into
// the form the config update hands over (slug, trimmed, normalised, non-empty).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/rules/text.h"
#include "fuzz/support.h"

using namespace keywright;
using namespace keywright::fuzz;

namespace {

constexpr std::string_view valueSeparator{"\0KW\0", 4};
constexpr std::string_view markers[] = {rootStartMarker, rootEndMarker, providerStartMarker,
                                        providerEndMarker};

struct values {
  std::string id, name, url, key;
};

values valuesFrom(std::string_view text) {
  std::string_view parts[4];
  for (auto& part : parts) {
    const split s = splitAt(text, std::string_view("\0", 1));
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
  return v;
}

bool isLineStart(std::string_view t, std::size_t at) {
  return at == 0 || t[at - 1] == '\n';
}

// After blanks at line start `at`, does `marker` follow (and, if asked, the line break)?
bool markerAt(std::string_view t, std::size_t at, std::string_view marker, bool lineMustEnd,
              std::size_t& markerEnd) {
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t')) ++at;
  if (t.substr(at).substr(0, marker.size()) != marker) return false;
  markerEnd = at + marker.size();
  if (!lineMustEnd) return true;
  const std::string_view rest = t.substr(markerEnd);
  return rest.starts_with("\n") || rest.starts_with("\r\n");
}

// The block removal done by hand, one line start after another.
std::string referenceStripBlock(std::string_view t, std::string_view start, std::string_view end) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t startLine = std::string_view::npos, startEnd = 0;
    for (std::size_t at = pos; at < t.size(); ++at) {
      if (isLineStart(t, at) && markerAt(t, at, start, true, startEnd)) {
        startLine = at;
        break;
      }
    }
    if (startLine == std::string_view::npos) break;
    const std::size_t body = t.find('\n', startEnd) + 1;
    std::size_t endEnd = std::string_view::npos;
    for (std::size_t at = body; at <= t.size(); ++at) {
      std::size_t markerEnd = 0;
      if (at < t.size() && isLineStart(t, at) && markerAt(t, at, end, false, markerEnd)) {
        endEnd = markerEnd;
        break;
      }
    }
    if (endEnd == std::string_view::npos) break;
    if (endEnd < t.size() && t[endEnd] == '\r') ++endEnd;
    if (endEnd < t.size() && t[endEnd] == '\n') ++endEnd;
    out.append(t.substr(pos, startLine - pos));
    pos = endEnd;
  }
  out.append(t.substr(pos));
  return out;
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

// A line a marker search could see: blanks, then one of the four markers.
bool referenceIsMarkerLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  for (std::string_view m : markers) {
    if (line.starts_with(m)) return true;
  }
  return false;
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

// The lone-marker removal by hand: every line whose trimmed form begins with a marker.
std::string referenceStripMarkers(std::string_view t) {
  std::string out;
  for (std::string_view piece : pieces(t)) {
    const std::string_view trimmed = trim(piece);
    bool marker = false;
    for (std::string_view m : markers) marker = marker || trimmed.starts_with(m);
    if (!marker) out.append(piece);
  }
  return out;
}

bool isKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// The key pass done by hand: "^([A-Za-z0-9_.-]+)\s*=" on the trimmed piece.
std::string referenceStripRootKeys(std::string_view t, std::string_view key) {
  std::string out;
  bool inTable = false;
  for (std::string_view piece : pieces(t)) {
    const std::string_view trimmed = trim(piece);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') inTable = true;
    bool drop = false;
    if (!inTable && !trimmed.empty() && trimmed.front() != '#') {
      // The key bare, or quoted with "..." or '...' and no backslash inside.
      std::string_view name;
      std::size_t n = 0;
      const char open = trimmed.front();
      if (open == '"' || open == '\'') {
        const std::size_t close = trimmed.find(open, 1);
        if (close != std::string_view::npos) {
          name = trimmed.substr(1, close - 1);
          if (name.find('\\') == std::string_view::npos) n = close + 1;
        }
      } else {
        while (n < trimmed.size() && isKeyChar(trimmed[n])) ++n;
        name = trimmed.substr(0, n);
      }
      std::size_t eq = n;
      while (eq < trimmed.size() &&
             std::string_view(" \t\f\r\n").find(trimmed[eq]) != std::string_view::npos)
        ++eq;
      drop = n > 0 && eq < trimmed.size() && trimmed[eq] == '=' && name == key;
    }
    if (!drop) out.append(piece);
  }
  return out;
}

// The hand-written provider table is removed by the code under test; check what
// it may do: keep whole lines in order, drop runs that each open with the
// provider's header, and leave no such header behind. Blank and comment lines
// right before the next header may stay or go with the table, so the run check
// looks at the other lines only, where the alignment is unambiguous.
bool isBlankOrComment(std::string_view line) {
  const std::string_view t = trim(line);
  return t.empty() || t.front() == '#';
}

void checkProviderTableStrip(std::string_view before, std::string_view after, std::string_view id) {
  const std::string header = "[model_providers." + std::string(id) + "]";
  const auto in = lines(before);
  const auto out = lines(after);
  std::size_t j = 0;
  for (std::string_view line : in) {
    if (j < out.size() && out[j] == line) ++j;
  }
  require(j == out.size(), "the provider-table removal keeps whole lines in order", before);

  std::vector<std::string_view> inCore, outCore;
  for (std::string_view line : in) {
    if (!isBlankOrComment(line)) inCore.push_back(line);
  }
  for (std::string_view line : out) {
    if (!isBlankOrComment(line)) outCore.push_back(line);
  }
  j = 0;
  bool dropping = false;
  for (std::string_view line : inCore) {
    if (j < outCore.size() && outCore[j] == line) {
      ++j;
      dropping = false;
      require(trim(line) != header, "no plain provider header is left", before);
      continue;
    }
    require(dropping || trim(line).starts_with("["), "a dropped run opens with a table header",
            before);
    dropping = true;
  }
}

std::string block(std::initializer_list<std::string> lines, std::string_view newline) {
  std::string out;
  for (const std::string& l : lines) out += l + std::string(newline);
  return out;
}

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
  const auto insertAfterLine = [&](std::string_view line, std::string_view text) {
    const std::size_t at = edited.rfind(std::string(line) + std::string(nl));
    require(at != std::string::npos, "the block line to insert after is there", input);
    edited.insert(at + line.size() + nl.size(), text);
  };
  insertAfterLine("wire_api = \"responses\"", tableKeys + tables);
  const std::size_t rootLine = edited.find("model_provider = " + quoted(v.id) + std::string(nl));
  edited.insert(
      rootLine + std::string("model_provider = ").size() + quoted(v.id).size() + nl.size(),
      rootKeys);

  const std::string again = buildUpdatedConfig(edited, v.id, v.name, v.url, v.key);
  require(buildUpdatedConfig(again, v.id, v.name, v.url, v.key) == again,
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
  const std::size_t wire = again.rfind("wire_api = \"responses\"" + std::string(nl));
  require(again.compare(wire + std::string("wire_api = \"responses\"").size() + nl.size(),
                        tableKeys.size(), tableKeys) == 0,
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const split parts = splitAt(input, valueSeparator);
  const std::string_view existing = parts.head;
  const values v = valuesFrom(parts.rest);

  const std::string result = buildUpdatedConfig(existing, v.id, v.name, v.url, v.key);

  const bool lf = existing.find('\n') != std::string_view::npos &&
                  existing.find("\r\n") == std::string_view::npos;
  const std::string_view nl = lf ? "\n" : "\r\n";
  const std::string root = block({std::string(rootStartMarker),
                                  "# Written by Keywright. This only selects the NewAPI provider; "
                                  "model choice stays in Codex.",
                                  "model_provider = " + quoted(v.id), std::string(rootEndMarker)},
                                 nl);
  const std::string provider =
      block({std::string(providerStartMarker),
             "# Written by Keywright. Re-running the tool safely replaces this managed block.",
             "[model_providers." + v.id + "]", "name = " + quoted(v.name),
             "base_url = " + quoted(v.url), "experimental_bearer_token = " + quoted(v.key),
             "wire_api = \"responses\"", std::string(providerEndMarker)},
            nl);
  const std::string providerOwn = provider.substr(0, provider.rfind(providerEndMarker));
  const std::string tail = std::string(providerEndMarker) + std::string(nl) + std::string(nl);

  require(result.starts_with(root), "result begins with the root block", input);
  require(result.size() >= root.size() + providerOwn.size() + tail.size() && result.ends_with(tail),
          "result ends with the provider block and two line breaks", input);

  // Step by step against the reference.
  const std::string noRoot = stripManagedBlock(existing, blockKind::root);
  require(noRoot == referenceStripBlock(existing, rootStartMarker, rootEndMarker),
          "root blocks are removed as the by-hand rule says", input);
  const std::string noBlocks = stripManagedBlock(noRoot, blockKind::provider);
  require(noBlocks == referenceStripBlock(noRoot, providerStartMarker, providerEndMarker),
          "provider blocks are removed as the by-hand rule says", input);
  const std::string noMarkers = stripLoneMarkers(noBlocks);
  require(noMarkers == referenceStripMarkers(noBlocks), "lone marker lines are removed by line",
          input);
  const std::string noTable = stripProviderTable(noMarkers, v.id);
  checkProviderTableStrip(noMarkers, noTable, v.id);
  const std::map<std::string, bool> keys{{"model_provider", true}};
  const std::string carried = stripRootKeys(noTable, keys);
  require(carried == referenceStripRootKeys(noTable, "model_provider"),
          "root model_provider lines are removed as the by-hand rule says", input);
  require(stripRootKeys(noTable, {{"model_provider", false}}) == noTable,
          "a key mapped to false is not removed", input);

  // What the blocks hold besides Keywright's own lines stays, so the steps
  // above (which drop blocks whole) give the result only for blocks that hold
  // nothing else; the result is always made of what carryOver reports.
  const carriedText carriedOver = carryOver(existing, v.id);
  const std::string_view middle = carriedOver.text;
  const std::string block = providerOwn + carriedOver.tuning + tail;
  const std::string expected =
      middle.empty() ? root + block
                     : root + std::string(middle) + std::string(nl) + std::string(nl) + block;
  require(result == expected, "result is root block, carried text, provider block", input);
  if (carriedOver.tuning.empty() && carriedOver.text == trim(carried)) {
    require(result.ends_with(provider + std::string(nl)), "nothing else, nothing added", input);
  }

  for (std::string_view line : lines(middle)) {
    require(!referenceIsMarkerLine(line), "no marker line is carried over", input);
  }
  for (std::string_view m : markers) {
    require(countLines(result, m) == 1, "exactly one block of each kind", input);
  }
  require(buildUpdatedConfig(result, v.id, v.name, v.url, v.key) == result,
          "applying twice equals applying once", input);

  // The carried text with the lines it came from: each carried line is part of
  // its line of the existing text, and the lines keep their order.
  const auto carriedPieces = pieces(carriedOver.text);
  const auto existingPieces = pieces(existing);
  require(carriedOver.lineOrigins.size() == (carriedOver.text.empty() ? 0 : carriedPieces.size()),
          "one origin for each carried line", input);
  std::size_t previous = 0;
  for (std::size_t i = 0; i < carriedOver.lineOrigins.size(); ++i) {
    const std::size_t origin = carriedOver.lineOrigins[i];
    require(origin > previous && origin <= existingPieces.size(), "origins rise line by line",
            input);
    require(existingPieces[origin - 1].find(carriedPieces[i]) != std::string_view::npos,
            "a carried line is part of the line it came from", input);
    previous = origin;
  }
  const auto tuningPieces = lines(carriedOver.tuning);
  require(carriedOver.tuningOrigins.size() == tuningPieces.size(),
          "one origin for each line of the provider table kept", input);
  for (std::size_t i = 0; i < tuningPieces.size(); ++i) {
    const std::size_t origin = carriedOver.tuningOrigins[i];
    require(origin >= 1 && origin <= existingPieces.size() &&
                existingPieces[origin - 1].ends_with(tuningPieces[i]),
            "a kept line of the provider table is (the end of) the line it came from", input);
  }

  // Lines of the user's own already in the provider table (an array left
  // open, say) could take in what is put after them, so Codex's additions are
  // tried where that table holds only Keywright's keys.
  if (carriedOver.tuning.empty()) checkForeignLinesSurvive(result, v, nl, existing, input);
  return 0;
}
