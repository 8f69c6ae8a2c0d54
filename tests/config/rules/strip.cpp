/*
 * Removes spans by copying what lies between them: each function keeps an index just past the last
 * cut, appends the gap before the next span and, at the end, the tail. This needs spans in
 * ascending order without overlap.
 */
#include "tests/config/rules/strip.h"

#include <set>

namespace keywright {

std::string stripManagedBlock(std::string_view text, blockKind kind) {
  std::string out;
  out.reserve(text.size());
  std::size_t copyFrom = 0;
  for (const blockSpan& span : findBlocks(text, kind)) {
    out.append(text.substr(copyFrom, span.start - copyFrom));
    copyFrom = span.end;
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
  statementReader reader{text};
  tomlStatement s;
  std::size_t copyFrom = 0;
  while (nextStatement(reader, s)) {
    // Keys after a header belong to that table, so the scan ends here and the rest is copied
    // unchanged.
    if (s.kind == statementKind::table || s.kind == statementKind::arrayTable) break;
    if (s.kind == statementKind::keyValue && s.pathKnown && s.path.size() == 1 &&
        wanted.contains(s.path[0].name)) {
      out.append(text.substr(copyFrom, s.from - copyFrom));
      copyFrom = s.to;
    }
  }
  out.append(text.substr(copyFrom));
  return out;
}

}  // namespace keywright
