// The guard parses the result of the merge, and the text before it only when
// the result fails (a parse costs about 60 ns a byte). Then the clash is looked
// for in what the merge carried over (the user's lines without the old
// blocks), whose lines are traced back to the user's file.
#include "config/rules/guard.h"

#include <algorithm>
#include <set>

#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/rules/blocks.h"
#include "config/rules/merge.h"
#include "config/rules/toml.h"

namespace keywright {
namespace {

std::string lineName(std::size_t line) {
  return placeText(configFileName, line);
}

// The line of the user's file that line `line` (from 1) of the result came
// from; 0 for Keywright's own lines and for no line.
std::size_t originOf(const std::vector<std::size_t>& origins, std::size_t line) {
  return line >= 1 && line <= origins.size() ? origins[line - 1] : 0;
}

// A line the merge dropped from inside a multi-line string of the user's file:
// a line that looks like a marker, a root model_provider line or the provider's
// header is removed by line, and the string is cut apart.
std::string cutString(const tomlDocument& before, const std::vector<std::size_t>& origins) {
  const std::set<std::size_t> kept(origins.begin(), origins.end());
  for (const tomlLineSpan& span : before.multiLineStrings) {
    for (std::size_t line = span.first + 1; line <= span.last; ++line) {
      if (kept.contains(line)) continue;
      return fillText(guardCutStringText,
                      {{"place", lineName(line)}, {"first", std::to_string(span.first)}});
    }
  }
  return "";
}

std::string clashText(std::string_view existing, const mergedConfig& merged,
                      std::string_view providerID, const tomlDocument& before,
                      const tomlDocument& after) {
  const std::vector<std::size_t> origins = lineOrigins(existing, merged);
  // What the merge carried over, read alone: a clash there is the user's.
  const std::string_view text = merged.text;
  const std::string_view carried =
      text.substr(merged.carriedFrom, merged.carriedTo - merged.carriedFrom);
  const std::size_t carriedFirstLine =
      1 +
      static_cast<std::size_t>(std::count(text.begin(), text.begin() + merged.carriedFrom, '\n'));
  const auto carriedOrigin = [&](std::size_t line) {
    return line == 0 ? 0 : originOf(origins, carriedFirstLine + line - 1);
  };
  const tomlDocument kept = readToml(carried);
  const std::string table = "[model_providers." + std::string(providerID) + "]";
  if (!kept.parsed) {
    if (std::string cut = cutString(before, origins); !cut.empty()) return cut;
    return fillText(
        guardBrokenAfterRemovalText,
        {{"place", lineName(carriedOrigin(kept.problemAt.line))}, {"problem", kept.problem}});
  }
  if (kept.modelProvider.present) {
    return fillText(guardSecondModelProviderText,
                    {{"place", lineName(carriedOrigin(kept.modelProvider.where.line))}});
  }
  if (kept.hasProviders && !kept.providersIsTable) {
    return fillText(
        guardProvidersNotTableText,
        {{"place", lineName(carriedOrigin(kept.providersWhere.line))}, {"table", table}});
  }
  if (kept.providersIsInline) {
    return fillText(
        guardProvidersInlineText,
        {{"place", lineName(carriedOrigin(kept.providersWhere.line))}, {"table", table}});
  }
  for (const tomlProvider& provider : kept.providers) {
    if (provider.id != providerID) continue;
    return fillText(guardProviderDefinedText,
                    {{"place", lineName(carriedOrigin(provider.where.line))},
                     {"id", providerID},
                     {"table", table}});
  }
  // Nothing the blocks define was found; name where the result fails, traced
  // back to the user's line (among the carried lines or the provider table's
  // own lines after Keywright's keys).
  return fillText(guardClashText, {{"place", lineName(originOf(origins, after.problemAt.line))},
                                   {"problem", after.problem}});
}

}  // namespace

guardVerdict guardMerge(std::string_view existing, const mergedConfig& merged,
                        const tomlDocument& after, std::string_view providerID) {
  const std::string_view updated = merged.text;
  // One parse in the common case: a result Codex loads needs nothing more,
  // whatever the old text was (a fault inside the old blocks is gone now).
  // Keywright's own lines hold no TOML 1.1 form but the \xNN the quoted form
  // writes for a byte that is not UTF-8, which TOML 1.1 reads as another
  // character: so a result with such a form has Keywright's lines read too.
  if (after.parsed && after.newerSyntaxAt.line == 0) return {};
  const tomlDocument own = readToml(ownLinesOf(updated));
  if (!own.parsed || own.newerSyntaxAt.line != 0) {
    return {fail(errorKind::refused, std::string(unwritableValueError)), ""};
  }
  if (after.parsed) {
    // The form is the user's: said, never refused, as the newest Codex reads it.
    return {{},
            fillText(guardNewerSyntaxText,
                     {{"place", lineName(after.newerSyntaxAt.line)}, {"older", olderCodexText}})};
  }
  const tomlDocument before = readToml(existing);
  if (!before.parsed) {
    const std::string where =
        placeText(configFileName, before.problemAt.line, before.problemAt.column);
    return {{}, fillText(guardBrokenBeforeText, {{"place", where}, {"problem", before.problem}})};
  }
  return {fail(errorKind::refused, std::string(guardRefusedLead) +
                                       clashText(existing, merged, providerID, before, after)),
          ""};
}

failure strandedRefusal(std::string_view existing, std::size_t line, std::string_view providerID) {
  return fail(errorKind::refused,
              std::string(guardRefusedLead) +
                  fillText(guardStrandedText, {{"place", lineName(line)},
                                               {"old", mapBlocks(existing).providerID},
                                               {"id", providerID}}));
}

failure unclosedRefusal(std::size_t line) {
  return fail(errorKind::refused, fillText(unclosedValueText, {{"place", lineName(line)}}));
}

result<> guardRemoval(std::string_view existing, const tomlDocument& after) {
  if (after.parsed || !readToml(existing).parsed) return {};
  return fail(
      errorKind::refused,
      fillText(removeBrokenText,
               {{"place", placeText(configFileName, after.problemAt.line, after.problemAt.column)},
                {"problem", after.problem}}));
}

}  // namespace keywright
