// One walk over the statements of the file decides the fate of each: kept in
// place, dropped as Keywright's own, moved into the new provider block, or
// (a sub-table of the old provider when the id changes) kept under the new
// id. The walk records pieces of the input, so the result is built with one
// copy of what is kept, and every line can be traced back to the user's file.
#include "config/rules/merge.h"

#include <algorithm>
#include <unordered_map>

#include "config/rules/blocks.h"
#include "config/rules/text.h"

namespace keywright {

namespace {

constexpr std::size_t npos = std::string_view::npos;

enum class walkMode { apply, remove };

// A part of the carried text: bytes [from, to) of the input, or, for a
// renamed header, `replacement` standing for the line at `from`.
struct piece {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string replacement;
  bool replaced = false;
};

// A statement of Keywright's old provider table that is not Keywright's: it
// goes back into that table in the new block. `copy` counts the tables met.
struct tuningLine {
  std::string key;  // the dotted key; empty for a comment, a blank or a broken line
  std::size_t copy = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  bool replaced = false;
};

// A credential statement taken out of Keywright's table (merge.h).
struct droppedAt {
  std::size_t from = 0;
  credentialKey kind = credentialKey::envKey;
  std::string_view variable;
};

struct walked {
  std::vector<piece> carried;
  std::vector<tuningLine> tuning;
  bool found = false;
  std::size_t strandedAt = npos;
  std::size_t unclosedAt = npos;       // a value still open at the end of the text
  std::vector<std::size_t> foreignAt;  // where removed statements not Keywright's begin
  std::vector<droppedAt> dropped;      // apply: credential statements taken out
};

// What the current table is to the walk.
enum class tableRole {
  plain,
  own,      // Keywright's provider table
  ownSub,   // a sub-table of the provider being removed
  renamed,  // a sub-table of the old provider, kept under the new id
  dropped,  // a credential sub-table of Keywright's provider, taken out by an apply
};

struct walker {
  std::string_view text;
  walkMode mode;
  std::string_view newID;
  std::string_view oldID;  // the first table of the first provider block; may be empty
  walked out;
  std::unordered_map<std::string, std::vector<std::size_t>> tuningByKey;
  std::vector<std::pair<std::size_t, std::size_t>> held;
  tableRole role = tableRole::plain;
  std::size_t copies = 0;
  bool atRoot = true;
  std::vector<std::string_view> tablePath;  // the current table's name

  void keep(std::size_t from, std::size_t to) {
    if (from == to) return;
    if (!out.carried.empty() && !out.carried.back().replaced && out.carried.back().to == from) {
      out.carried.back().to = to;
      return;
    }
    out.carried.push_back({from, to, {}, false});
  }

  void foreign(std::size_t from, std::size_t to) {
    if (!trim(text.substr(from, to - from)).empty()) out.foreignAt.push_back(from);
  }

  void addTuning(tuningLine line) {
    if (!line.key.empty()) {
      std::vector<std::size_t>& places = tuningByKey[line.key];
      // A key of an earlier copy of the table gives way to the same key of a
      // later copy, so that it is not defined twice; within one copy nothing
      // is dropped.
      std::erase_if(places, [&](std::size_t place) {
        tuningLine& earlier = out.tuning[place];
        earlier.replaced = earlier.copy < line.copy;
        return earlier.replaced;
      });
      places.push_back(out.tuning.size());
    }
    out.tuning.push_back(std::move(line));
  }

  // Blank and comment lines met in Keywright's table are placed once it is
  // known whose they are: before the next header they belong to it and stay;
  // before another line of the table they are the table's.
  void placeHeld(bool table) {
    for (const auto& [from, to] : held) {
      if (!table) {
        keep(from, to);
      } else if (mode == walkMode::apply && role == tableRole::own) {
        addTuning({"", copies, from, to, false});
      } else if (role == tableRole::dropped) {
        // Lines inside a credential sub-table go with it (the backup has them).
      } else {
        foreign(from, to);
      }
    }
    held.clear();
  }

  // The table or key a statement's full name reaches under model_providers,
  // the provider's own key it sets (empty when the name ends at the id), and
  // whether the name ends at that key (`wholeKey`) rather than inside it.
  bool providerOf(const tomlStatement& s, std::string_view& id, std::string_view& key,
                  bool& wholeKey) const {
    if (!s.pathKnown) return false;
    const std::size_t fromTable = atRoot ? 0 : tablePath.size();
    const auto part = [&](std::size_t i) {
      return i < fromTable ? tablePath[i] : s.path[i - fromTable].name;
    };
    const std::size_t parts = fromTable + s.path.size();
    if (parts < 2 || part(0) != providersTableKey) return false;
    id = part(1);
    key = parts > 2 ? part(2) : std::string_view{};
    wholeKey = parts == 3;
    return true;
  }

  // A credential statement of Keywright's provider, taken out by an apply.
  void drop(const tomlStatement& s, credentialKey kind, bool wholeKey) {
    std::string_view variable;
    if (kind == credentialKey::envKey && wholeKey && !simpleStringValue(text, s, variable)) {
      variable = {};
    }
    out.dropped.push_back({s.from, kind, variable});
  }

  // Whether the key `name` of Keywright's provider, set by `s`, is one the
  // apply takes out. `wholeKey`: `s` sets exactly that key (not a part of it).
  bool isDroppedCredential(const tomlStatement& s, std::string_view name, bool wholeKey,
                           credentialKey& kind) const {
    if (mode != walkMode::apply || !credentialKeyOf(name, kind)) return false;
    // requires_openai_auth = false is Codex's default and asks for nothing.
    return kind != credentialKey::requiresOpenAIAuth || (wholeKey && isTrueValue(text, s));
  }

  bool isRemovedID(std::string_view id) const {
    return id == newID || (!oldID.empty() && id == oldID);
  }

  void header(const tomlStatement& s, bool firstInProviderBlock) {
    placeHeld(false);
    atRoot = false;
    tablePath.clear();
    if (s.pathKnown) {
      for (const keyPart& part : s.path) tablePath.push_back(part.name);
    } else {
      tablePath.push_back({});  // a table no key can reach
    }
    std::string_view id;
    const bool providerTable = isProviderTable(s, id);
    const bool ownTable = providerTable && (firstInProviderBlock || id == newID ||
                                            (mode == walkMode::remove && id == oldID));
    if (ownTable) {
      role = tableRole::own;
      ++copies;
      out.found = true;
      return;
    }
    const bool sub = s.pathKnown && s.path.size() > 2 && s.path[0].name == providersTableKey;
    credentialKey kind = credentialKey::envKey;
    if (sub && isRemovedID(s.path[1].name) && isDroppedCredential(s, s.path[2].name, false, kind)) {
      role = tableRole::dropped;
      drop(s, kind, false);
      return;
    }
    if (sub && mode == walkMode::remove && isRemovedID(s.path[1].name)) {
      role = tableRole::ownSub;
      foreign(s.from, s.to);
      return;
    }
    if (sub && mode == walkMode::apply && !oldID.empty() && oldID != newID &&
        s.path[1].name == oldID) {
      // What Codex sent for the old provider (headers, query parameters) it
      // still sends for the new one.
      role = tableRole::renamed;
      const keyPart& idPart = s.path[1];
      std::string line(text.substr(s.from, idPart.from - s.from));
      line += newID;
      line += text.substr(idPart.to, s.to - idPart.to);
      out.carried.push_back({s.from, s.to, std::move(line), true});
      tablePath[1] = newID;
      return;
    }
    role = tableRole::plain;
    keep(s.from, s.to);
  }

  void keyOrOther(const tomlStatement& s, bool inRootBlockBeforeHeader) {
    if (role == tableRole::own) {
      placeHeld(true);
      const bool ownKey = s.kind == statementKind::keyValue && s.pathKnown && s.path.size() == 1 &&
                          isOwnProviderKey(s.path[0].name);
      if (ownKey) return;
      credentialKey kind = credentialKey::envKey;
      if (s.kind == statementKind::keyValue && s.pathKnown &&
          isDroppedCredential(s, s.path[0].name, s.path.size() == 1, kind)) {
        drop(s, kind, s.path.size() == 1);
        return;
      }
      if (mode == walkMode::apply) {
        std::string key;
        if (s.kind == statementKind::keyValue && s.pathKnown) {
          for (const keyPart& part : s.path) {
            if (!key.empty()) key += '.';
            key += part.name;
          }
        }
        addTuning({std::move(key), copies, s.from, s.to, false});
      } else {
        foreign(s.from, s.to);
      }
      return;
    }
    if (role == tableRole::ownSub) {
      placeHeld(true);
      foreign(s.from, s.to);
      return;
    }
    if (role == tableRole::dropped) {
      placeHeld(true);
      return;
    }
    if (s.kind != statementKind::keyValue) {
      keep(s.from, s.to);
      return;
    }
    const bool selects = s.pathKnown && s.path.size() == 1 && s.path[0].name == modelProviderKey &&
                         (atRoot || inRootBlockBeforeHeader);
    if (selects) {
      std::string_view value;
      if (mode == walkMode::apply || (simpleStringValue(text, s, value) && isRemovedID(value))) {
        out.found = true;
        return;
      }
      keep(s.from, s.to);
      return;
    }
    std::string_view id;
    std::string_view key;
    bool wholeKey = false;
    if (role == tableRole::plain && providerOf(s, id, key, wholeKey)) {
      if (mode == walkMode::remove && isRemovedID(id)) {
        foreign(s.from, s.to);
        return;
      }
      credentialKey kind = credentialKey::envKey;
      if (id == newID && isDroppedCredential(s, key, wholeKey, kind)) {
        drop(s, kind, wholeKey);
        return;
      }
      if (mode == walkMode::apply && !oldID.empty() && oldID != newID && id == oldID &&
          out.strandedAt == npos) {
        out.strandedAt = s.from;
      }
    }
    keep(s.from, s.to);
  }
};

// The block of `spans` that holds `at`, moving `index` forward.
const blockSpan* spanHolding(const std::vector<blockSpan>& spans, std::size_t& index,
                             std::size_t at) {
  while (index < spans.size() && spans[index].end <= at) ++index;
  if (index < spans.size() && spans[index].start <= at) return &spans[index];
  return nullptr;
}

walked walkFile(std::string_view text, walkMode mode, std::string_view newID) {
  const blockMap blocks = mapBlocks(text);
  walker w{text, mode, newID, blocks.providerID, {}, {}, {}, tableRole::plain, 0, true, {}};
  std::size_t rootIndex = 0;
  std::size_t providerIndex = 0;
  const blockSpan* lastRoot = nullptr;
  const blockSpan* lastProvider = nullptr;
  bool rootHeaderSeen = false;
  bool providerHeaderSeen = false;
  // One statement, in a root block or a provider block or neither.
  const auto handle = [&](const tomlStatement& s, const blockSpan* root,
                          const blockSpan* provider) {
    if (markerOf(s) != markerKind::none || isOwnComment(s)) {
      w.out.found = true;
      return;
    }
    switch (s.kind) {
      case statementKind::blank:
      case statementKind::comment:
        if (w.role == tableRole::own || w.role == tableRole::ownSub ||
            w.role == tableRole::dropped) {
          w.held.emplace_back(s.from, s.to);
        } else {
          w.keep(s.from, s.to);
        }
        break;
      case statementKind::table:
      case statementKind::arrayTable: {
        const bool first = provider != nullptr && !providerHeaderSeen;
        if (provider != nullptr) providerHeaderSeen = true;
        if (root != nullptr) rootHeaderSeen = true;
        w.header(s, first && root == nullptr);
        break;
      }
      case statementKind::keyValue:
      case statementKind::other: w.keyOrOther(s, root != nullptr && !rootHeaderSeen); break;
    }
  };
  statementReader reader{text};
  tomlStatement s;
  tomlStatement tail;
  while (nextStatement(reader, s)) {
    const blockSpan* root = spanHolding(blocks.rootBlocks, rootIndex, s.from);
    const blockSpan* provider = spanHolding(blocks.providerBlocks, providerIndex, s.from);
    if (root != lastRoot) rootHeaderSeen = false;
    if (provider != lastProvider) providerHeaderSeen = false;
    lastRoot = root;
    lastProvider = provider;
    handle(s, root, provider);
    // Text after the end marker of a block, on its line, is part of that
    // comment to TOML. A comment of its own there ("# note") stays as a line
    // of its own and is judged as one (a marker there is a lone marker); any
    // other text goes with the marker line, since made a line of its own it
    // would become a key or a header Codex never read.
    for (const blockSpan* span : {root, provider}) {
      if (span == nullptr || s.from != span->endLine || span->end >= s.to) continue;
      statementReader rest{text.substr(0, s.to), span->end};
      if (nextStatement(rest, tail) && tail.kind == statementKind::comment) {
        handle(tail, nullptr, nullptr);
      }
    }
  }
  w.placeHeld(true);
  if (reader.unclosedAt != npos) w.out.unclosedAt = reader.unclosedAt;

  // The lines that stay in the table, without blank lines at either end.
  std::vector<tuningLine>& tuning = w.out.tuning;
  std::erase_if(tuning, [](const tuningLine& t) { return t.replaced; });
  const auto blank = [&](const tuningLine& t) {
    return trim(text.substr(t.from, t.to - t.from)).empty();
  };
  while (!tuning.empty() && blank(tuning.back())) tuning.pop_back();
  tuning.erase(tuning.begin(), std::find_if_not(tuning.begin(), tuning.end(), blank));
  return std::move(w.out);
}

std::size_t carriedSize(const std::vector<piece>& pieces) {
  std::size_t size = 0;
  for (const piece& p : pieces) size += p.replaced ? p.replacement.size() : p.to - p.from;
  return size;
}

// Appends the pieces to `out`; `runs`, when given, gets a run for each.
void appendCarried(std::string_view text, const std::vector<piece>& pieces, std::string& out,
                   std::vector<keptRun>* runs) {
  for (const piece& p : pieces) {
    const std::size_t at = out.size();
    if (p.replaced) {
      out += p.replacement;
    } else {
      out.append(text.substr(p.from, p.to - p.from));
    }
    if (runs != nullptr) runs->push_back({at, out.size() - at, p.from, p.replaced});
  }
}

// Trims what `out` holds from `begin` on, in place, and the runs over it.
void trimFrom(std::string& out, std::size_t begin, std::vector<keptRun>& runs) {
  const std::string_view region = std::string_view(out).substr(begin);
  const std::string_view kept = trim(region);
  const auto front = static_cast<std::size_t>(kept.data() - region.data());
  const std::size_t keptFrom = begin + front;
  const std::size_t keptTo = keptFrom + kept.size();
  std::vector<keptRun> clipped;
  clipped.reserve(runs.size());
  for (keptRun run : runs) {
    const std::size_t from = std::max(run.at, keptFrom);
    const std::size_t to = std::min(run.at + run.size, keptTo);
    if (from >= to) continue;
    if (!run.renamed) run.from += from - run.at;
    run.at = from - front;
    run.size = to - from;
    clipped.push_back(run);
  }
  runs = std::move(clipped);
  if (front != 0) out.erase(begin, front);
  out.resize(begin + kept.size());
}

std::string_view newlineFor(std::string_view existing) {
  const bool hasLF = existing.find('\n') != npos;
  const bool hasCRLF = existing.find("\r\n") != npos;
  return hasLF && !hasCRLF ? "\n" : "\r\n";
}

// Appends the tuning statements to `out`, each with its run; one that ends
// the file without a line break gets one, since the end marker follows it.
void appendTuning(std::string_view text, const std::vector<tuningLine>& tuning,
                  std::string_view newline, std::string& out, std::vector<keptRun>& runs) {
  for (const tuningLine& line : tuning) {
    const std::string_view statement = text.substr(line.from, line.to - line.from);
    if (statement.ends_with('\n')) {
      runs.push_back({out.size(), statement.size(), line.from, false});
      out.append(statement);
    } else {
      // The last line of the file: its trailing blanks (a CR alone among
      // them) go, as at the end of the carried text.
      const std::string_view kept = trim(statement);
      const std::size_t size =
          static_cast<std::size_t>(kept.data() - statement.data()) + kept.size();
      runs.push_back({out.size(), size, line.from, false});
      out.append(statement.substr(0, size));
      out.append(newline);
    }
  }
}

std::size_t tuningSize(const std::vector<tuningLine>& tuning, std::string_view newline) {
  std::size_t size = 0;
  for (const tuningLine& line : tuning) size += line.to - line.from + newline.size();
  return size;
}

// The line (from 1) of each offset of `text`, for offsets in any order.
struct lineTable {
  std::vector<std::size_t> starts{0};
  explicit lineTable(std::string_view text) {
    for (std::size_t at = text.find('\n'); at != npos; at = text.find('\n', at + 1)) {
      starts.push_back(at + 1);
    }
  }
  std::size_t lineAt(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                    starts.begin());
  }
};

std::size_t lineOf(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t at = text.find('\n'); at != npos && at < offset; at = text.find('\n', at + 1)) {
    ++line;
  }
  return line;
}

}  // namespace

mergedConfig mergeConfig(std::string_view existing, std::string_view providerID,
                         std::string_view providerName, std::string_view baseURL,
                         std::string_view apiKey) {
  const std::string_view newline = newlineFor(existing);
  const walked found = walkFile(existing, walkMode::apply, providerID);
  const std::string root = rootBlock(providerID, newline);
  const std::string head = providerBlockHead(providerID, providerName, baseURL, apiKey, newline);
  const std::string tail = providerBlockTail(newline);

  // One buffer, one copy of what is carried over: it is trimmed in place.
  mergedConfig merged;
  std::string& out = merged.text;
  out.reserve(root.size() + carriedSize(found.carried) + 3 * newline.size() + head.size() +
              tuningSize(found.tuning, newline) + tail.size());
  out.append(root);
  appendCarried(existing, found.carried, out, &merged.kept);
  trimFrom(out, root.size(), merged.kept);
  merged.carriedFrom = root.size();
  merged.carriedTo = out.size();
  if (out.size() > root.size()) {
    out.append(newline);
    out.append(newline);
  }

  out.append(head);
  merged.tuningFrom = out.size();
  appendTuning(existing, found.tuning, newline, out, merged.kept);
  merged.tuningTo = out.size();
  out.append(tail);
  out.append(newline);
  if (found.strandedAt != npos) merged.strandedLine = lineOf(existing, found.strandedAt);
  if (found.unclosedAt != npos) merged.unclosedLine = lineOf(existing, found.unclosedAt);
  if (!found.dropped.empty()) {
    const lineTable lines(existing);
    for (const droppedAt& d : found.dropped) {
      merged.droppedCredentials.push_back({lines.lineAt(d.from), d.kind, std::string(d.variable)});
    }
  }
  return merged;
}

std::string buildUpdatedConfig(std::string_view existing, std::string_view providerID,
                               std::string_view providerName, std::string_view baseURL,
                               std::string_view apiKey) {
  return mergeConfig(existing, providerID, providerName, baseURL, apiKey).text;
}

std::vector<std::size_t> lineOrigins(std::string_view existing, const mergedConfig& merged) {
  const lineTable lines(existing);
  const std::string_view text = merged.text;
  std::vector<std::size_t> origins;
  std::size_t index = 0;  // the first run that does not end before the line
  for (std::size_t at = 0; at < text.size(); at = pieceEnd(text, at)) {
    while (index < merged.kept.size() && merged.kept[index].at + merged.kept[index].size <= at) {
      ++index;
    }
    std::size_t origin = 0;
    if (index < merged.kept.size() && merged.kept[index].at <= at) {
      const keptRun& run = merged.kept[index];
      origin = lines.lineAt(run.renamed ? run.from : run.from + (at - run.at));
    }
    origins.push_back(origin);
  }
  return origins;
}

removedConfig removeKeywright(std::string_view existing, std::string_view providerID) {
  const walked found = walkFile(existing, walkMode::remove, providerID);
  removedConfig removed;
  removed.found = found.found;
  if (found.unclosedAt != npos) removed.unclosedLine = lineOf(existing, found.unclosedAt);

  std::string carried;
  carried.reserve(carriedSize(found.carried));
  appendCarried(existing, found.carried, carried, nullptr);
  const std::string_view kept = trim(carried);
  if (!kept.empty()) {
    removed.text = std::string(kept);
    removed.text.append(newlineFor(existing));
  }
  if (!found.foreignAt.empty()) {
    const lineTable lines(existing);
    for (const std::size_t at : found.foreignAt) removed.foreignLines.push_back(lines.lineAt(at));
  }
  return removed;
}

}  // namespace keywright
