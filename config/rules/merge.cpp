#include "config/rules/merge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "config/rules/blocks.h"
#include "config/rules/text.h"
#include "config/rules/toml.h"

namespace keywright {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The trimmed form of a line with a trailing "# comment" removed. A "#" inside
// a quoted key does not start a comment.
std::string_view withoutComment(std::string_view trimmed) {
  std::size_t comment = npos;
  walkOutsideQuotes(trimmed, [&](std::size_t i, char c) {
    if (c != '#') return true;
    comment = i;
    return false;
  });
  return comment == npos ? trimmed : trim(trimmed.substr(0, comment));
}

// `trimmed` is a trimmed line.
bool isTableHeaderLine(std::string_view trimmed) {
  if (!trimmed.starts_with('[')) return false;
  const std::string_view header = withoutComment(trimmed);
  return header.size() >= 2 && header.ends_with(']');
}

bool isProviderHeader(std::string_view text, std::string_view providerID) {
  std::string_view id;
  return readProviderHeader(text, id) && id == providerID;
}

// The key pass's header test on a trimmed line; unlike the table removal it
// does not look past a trailing comment.
bool passesHeaderTest(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.starts_with('[') && trimmed.ends_with(']');
}

using keySet = std::set<std::string, std::less<>>;

keySet keysMappedToTrue(const std::map<std::string, bool>& keys) {
  keySet wanted;
  for (const auto& [name, on] : keys) {
    if (on) wanted.insert(name);
  }
  return wanted;
}

// The passes below write the parts of a text they keep to `out` from `begin`
// on. The first pass reads the caller's text and appends; the later ones work
// in place on `out` itself and move each kept part down to the write position.
// Every read is at or after the write position (a pass looks back at most to
// the start of the line it is on, which lies past everything already written),
// so the moves never overwrite bytes still to be judged, and no second copy of
// a large file is made.
// A pass may also record the parts it keeps, in the coordinates of its input,
// so that a line of the result can be traced back to the user's file.
struct keptSpan {
  std::size_t from = 0;
  std::size_t to = 0;
};
using spanRecord = std::vector<keptSpan>;

struct compactor {
  std::string& out;
  std::size_t begin;
  const char* source;
  bool inPlace;
  spanRecord* record;
  std::size_t written = 0;
};

// `text` must be either separate from `out` or exactly out's bytes from `begin`.
compactor startCompactor(std::string_view text, std::string& out, std::size_t begin,
                         spanRecord* record) {
  const bool inPlace = out.size() > begin && text.data() == out.data() + begin;
  if (!inPlace) out.resize(begin);
  if (record != nullptr) record->clear();
  return {out, begin, text.data(), inPlace, record};
}

void keep(compactor& kept, std::size_t from, std::size_t to) {
  if (to == from) return;
  if (kept.record != nullptr) kept.record->push_back({from, to});
  if (!kept.inPlace) {
    kept.out.append(kept.source + from, to - from);
  } else if (from != kept.written) {
    char* base = kept.out.data() + kept.begin;
    std::memmove(base + kept.written, base + from, to - from);
  }
  kept.written += to - from;
}

void finish(compactor& kept) {
  if (kept.inPlace) kept.out.resize(kept.begin + kept.written);
}

// A statement found in Keywright's provider table that is not Keywright's:
// it goes back into that table in the new block. `block` counts the provider
// blocks; `lines` are where its lines stood in the pass's input (a marker line
// inside a long value is left out, as everywhere), `text` what they hold.
struct tuningLine {
  std::string key;  // empty for a comment or a blank line
  std::size_t block = 0;
  std::vector<keptSpan> lines;
  std::string text;
  bool replaced = false;
};

struct tuningLines {
  std::vector<tuningLine> lines;
  // Where each key stands in `lines`, for the copies of the block met so far.
  std::unordered_map<std::string, std::vector<std::size_t>> byKey;
};

// The statement [from, to) of `text` for the provider table, without marker lines.
tuningLine tuningStatement(std::string_view text, std::size_t from, std::size_t to,
                           std::string_view key, std::size_t block) {
  tuningLine line{std::string(key), block, {}, {}, false};
  for (std::size_t at = from; at < to;) {
    const std::size_t end = std::min(pieceEnd(text, at), to);
    const std::string_view piece = text.substr(at, end - at);
    if (!isMarkerLine(trim(piece))) {
      line.lines.push_back({at, end});
      line.text += piece;
    }
    at = end;
  }
  return line;
}

// A key of an earlier copy of the block gives way to the same key of a later
// copy, so that duplicated blocks do not define it twice; within one block
// nothing is dropped.
void addTuning(tuningLines& tuning, tuningLine line) {
  if (!line.key.empty()) {
    std::vector<std::size_t>& places = tuning.byKey[line.key];
    std::erase_if(places, [&](std::size_t place) {
      tuningLine& earlier = tuning.lines[place];
      earlier.replaced = earlier.block < line.block;
      return earlier.replaced;
    });
    places.push_back(tuning.lines.size());
  }
  tuning.lines.push_back(std::move(line));
}

// The lines that stay, without blank lines at either end.
void finishTuning(tuningLines& tuning) {
  std::vector<tuningLine>& lines = tuning.lines;
  std::erase_if(lines, [](const tuningLine& t) { return t.replaced; });
  const auto blank = [](const tuningLine& t) { return trim(t.text).empty(); };
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  lines.erase(lines.begin(), std::find_if_not(lines.begin(), lines.end(), blank));
  tuning.byKey.clear();
}

// Writes `text` without the blocks of `kind` to `out` from `begin` on. With
// `foreign`, what the blocks hold that is not Keywright's stays (blocks.h has
// the rule) and `tuning` gets the provider table's own lines; without it the
// blocks go whole.
void stripBlocks(std::string_view text, blockKind kind, std::string& out, std::size_t begin,
                 spanRecord* record, bool foreign, tuningLines* tuning) {
  compactor kept = startCompactor(text, out, begin, record);
  std::size_t copyFrom = 0;
  std::size_t blocks = 0;
  tuningLines unused;
  tuningLines& lines = tuning != nullptr ? *tuning : unused;
  // With no end marker after a start marker there is none after any later
  // one either: findBlock says so once, and nothing is scanned twice.
  for (blockSpan span = findBlock(text, kind, 0); span.start != npos;
       span = findBlock(text, kind, span.end)) {
    keep(kept, copyFrom, span.start);
    if (foreign) {
      ++blocks;
      walkBlock(text, span.body, span.endLine, kind, [&](const innerStatement& s) {
        if (s.role == innerRole::outside) {
          keep(kept, s.from, s.to);
        } else if (s.role == innerRole::table) {
          addTuning(lines, tuningStatement(text, s.from, s.to, s.key, blocks));
        }
      });
    }
    copyFrom = span.end;
  }
  keep(kept, copyFrom, text.size());
  finish(kept);
}

// One walk over the lines (pieces cut after each LF) of `text`, written to
// `out` from `begin` on, for the two line-based removals: the hand-written provider table when
// `providerID` is given, then the root keys when `keys` is given. The key pass sees exactly the
// pieces the table removal keeps, so running both in one walk equals running them one after the
// other.
void stripLines(std::string_view text, const std::string_view* providerID, const keySet* keys,
                std::string& out, std::size_t begin, spanRecord* record) {
  compactor kept = startCompactor(text, out, begin, record);
  bool removingTable = false;
  bool inTable = keys == nullptr;
  std::size_t copyFrom = 0;
  // Blank and comment lines inside a table being removed are held back: if the
  // table goes on after them they go with it, but right before the next header
  // they usually belong to that next table ("# work settings") and stay.
  std::size_t heldFrom = npos;
  for (std::size_t at = 0; at < text.size();) {
    // Past the first header nothing is at the root level: without a table to
    // look for, the rest is kept whole.
    if (inTable && providerID == nullptr) break;
    const std::size_t end = pieceEnd(text, at);
    const std::string_view trimmed = trim(text.substr(at, end - at));
    bool drop = false;
    bool held = false;
    if (providerID != nullptr) {
      if (isProviderHeader(trimmed, *providerID)) {
        removingTable = drop = true;
      } else if (removingTable) {
        removingTable = !isTableHeaderLine(trimmed);
        held = removingTable && (trimmed.empty() || trimmed.starts_with('#'));
        drop = removingTable && !held;
      }
      if (held && heldFrom == npos) heldFrom = at;
      if (!held && !drop) heldFrom = npos;
    }
    if (!drop && !inTable) {
      std::string_view key;
      if (passesHeaderTest(trimmed)) {
        inTable = true;
      } else if (!trimmed.empty() && !trimmed.starts_with('#') && assignedKey(trimmed, key) &&
                 keys->contains(key)) {
        drop = true;
      }
    }
    if (drop) {
      // Held lines directly before a dropped table line are part of the table.
      keep(kept, copyFrom, heldFrom != npos ? heldFrom : at);
      copyFrom = end;
      heldFrom = npos;
    }
    at = end;
  }
  keep(kept, copyFrom, text.size());
  finish(kept);
}

// Writes `text` without its marker lines to `out` from `begin` on. Run after
// the closed blocks are gone, so every marker line left is a lone one.
void stripMarkers(std::string_view text, std::string& out, std::size_t begin, spanRecord* record) {
  compactor kept = startCompactor(text, out, begin, record);
  std::size_t copyFrom = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = pieceEnd(text, at);
    if (isMarkerLine(trim(text.substr(at, end - at)))) {
      keep(kept, copyFrom, at);
      copyFrom = end;
    }
    at = end;
  }
  keep(kept, copyFrom, text.size());
  finish(kept);
}

// Trims the buffer from `begin` on.
// Trims the buffer from `begin` on and returns how many bytes went at the front.
std::size_t trimInPlace(std::string& buffer, std::size_t begin) {
  const std::string_view region(buffer.data() + begin, buffer.size() - begin);
  const std::string_view trimmed = trim(region);
  const auto front = static_cast<std::size_t>(trimmed.data() - region.data());
  if (front != 0) std::memmove(buffer.data() + begin, trimmed.data(), trimmed.size());
  buffer.resize(begin + trimmed.size());
  return front;
}

constexpr std::size_t passCount = 4;
using passRecords = std::array<spanRecord, passCount>;

// Everything the merge carries over from `existing`, written to `out` from
// `begin` on and trimmed, and in `tuning` the lines of the old provider
// tables that are not Keywright's: the root blocks go first, then the provider blocks,
// then the lone marker lines, then the hand-written provider table and the
// root model_provider lines in one walk. Returns the number of bytes the trim
// took from the front. With `records`, each pass records what it kept.
std::size_t carryInto(std::string_view existing, std::string_view providerID, std::string& out,
                      std::size_t begin, passRecords* records, tuningLines& tuning) {
  const auto region = [&] { return std::string_view(out).substr(begin); };
  const auto record = [&](std::size_t pass) {
    return records != nullptr ? &(*records)[pass] : nullptr;
  };
  // What the blocks hold besides Keywright's own lines stays where it stood
  // (the provider table's own lines go into the new block), so a root key
  // stays a root key and a table stays a table.
  stripBlocks(existing, blockKind::root, out, begin, record(0), true, nullptr);
  stripBlocks(region(), blockKind::provider, out, begin, record(1), true, &tuning);
  finishTuning(tuning);
  // A marker line without its partner would pair, on the next run, with a
  // marker of the blocks this run appends, and everything between them would
  // be dropped as if it were a block. So lone marker lines go now.
  stripMarkers(region(), out, begin, record(2));
  // The hand-written provider table goes before the key pass judges the lines:
  // the header that ends the table need not pass the key pass's header test (it
  // may carry a comment), and the lines after it must be judged the same way
  // on every run, or the merge would not reproduce its own result. So when
  // that table was the first header, a model_provider line under a later
  // header that carries a comment is judged a root line, exactly as it would
  // be had the table never been there; the backup keeps the old text.
  const keySet keys = {std::string(modelProviderKey)};
  stripLines(region(), &providerID, &keys, out, begin, record(3));
  return trimInPlace(out, begin);
}

// The line numbers (from 1) in `text` of rising offsets into it.
std::vector<std::size_t> lineNumbers(std::string_view text,
                                     const std::vector<std::size_t>& offsets) {
  std::vector<std::size_t> numbers;
  std::size_t line = 1;
  std::size_t counted = 0;
  for (const std::size_t offset : offsets) {
    for (; counted < offset && counted < text.size(); ++counted) {
      if (text[counted] == '\n') ++line;
    }
    numbers.push_back(line);
  }
  return numbers;
}

// The offset in a pass's input of the byte at `offset` of its output.
std::size_t inputOffset(const spanRecord& kept, std::size_t offset) {
  for (const keptSpan& span : kept) {
    const std::size_t length = span.to - span.from;
    if (offset < length) return span.from + offset;
    offset -= length;
  }
  return npos;
}

}  // namespace

std::string stripManagedBlock(std::string_view text, blockKind kind) {
  std::string out;
  out.reserve(text.size());
  stripBlocks(text, kind, out, 0, nullptr, false, nullptr);
  return out;
}

std::string stripRootKeys(std::string_view text, const std::map<std::string, bool>& keys) {
  const keySet wanted = keysMappedToTrue(keys);
  std::string out;
  out.reserve(text.size());
  stripLines(text, nullptr, &wanted, out, 0, nullptr);
  return out;
}

// A table written by hand under the header of the provider block would be
// defined twice once the block is appended, and Codex refuses to load a file
// with a duplicate table. So such a table goes: from its header line up to the
// next table-header line. Sub-tables such as [model_providers.newapi.http_headers]
// end the removal and stay: they hold keys the block does not write, may carry
// the user's own settings for this provider, and TOML allows them next to the
// block's table. Like everything here this is line-based: a header-like line
// inside a multi-line string ends the removal too.
std::string stripProviderTable(std::string_view text, std::string_view providerID) {
  std::string out;
  out.reserve(text.size());
  stripLines(text, &providerID, nullptr, out, 0, nullptr);
  return out;
}

std::string stripLoneMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  stripMarkers(text, out, 0, nullptr);
  return out;
}

carriedText carryOver(std::string_view existing, std::string_view providerID) {
  carriedText carried;
  passRecords records;
  tuningLines tuning;
  const std::size_t front = carryInto(existing, providerID, carried.text, 0, &records, tuning);
  // Each line start of the result, traced back through the passes (last pass
  // first) to the existing text, where its line number is counted.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < carried.text.size(); at = pieceEnd(carried.text, at)) {
    std::size_t offset = at + front;
    for (std::size_t pass = passCount; pass-- > 0 && offset != npos;) {
      offset = inputOffset(records[pass], offset);
    }
    starts.push_back(offset);
  }
  carried.lineOrigins = lineNumbers(existing, starts);
  // The provider table's own lines were taken from the output of the first pass.
  std::vector<std::size_t> tuningStarts;
  for (const tuningLine& line : tuning.lines) {
    for (const keptSpan& span : line.lines)
      tuningStarts.push_back(inputOffset(records[0], span.from));
    carried.tuning += line.text;
  }
  carried.tuningOrigins = lineNumbers(existing, tuningStarts);
  return carried;
}

std::string buildUpdatedConfig(std::string_view existing, std::string_view providerID,
                               std::string_view providerName, std::string_view baseURL,
                               std::string_view apiKey) {
  const bool hasLF = existing.find('\n') != npos;
  const bool hasCRLF = existing.find("\r\n") != npos;
  const std::string_view newline = hasLF && !hasCRLF ? "\n" : "\r\n";

  const std::string root = rootBlock(providerID, newline);
  const std::string providerHead =
      providerBlockHead(providerID, providerName, baseURL, apiKey, newline);
  const std::string providerTail = providerBlockTail(newline);

  // The result is built in one buffer: the root block, then the existing text,
  // which the passes shrink in place behind it, then the provider block with
  // the old provider table's own lines after Keywright's keys.
  std::string out;
  out.reserve(root.size() + existing.size() + 2 * newline.size() + providerHead.size() +
              providerTail.size() + newline.size());
  out.append(root);
  const std::size_t begin = root.size();
  tuningLines tuning;
  carryInto(existing, providerID, out, begin, nullptr, tuning);
  if (out.size() > begin) {
    out.append(newline);
    out.append(newline);
  }
  out.append(providerHead);
  for (const tuningLine& line : tuning.lines) out.append(line.text);
  out.append(providerTail);
  out.append(newline);
  return out;
}

}  // namespace keywright
