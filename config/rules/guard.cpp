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

// The line of the user's file that line `line` (from 1) of the carried text came from.
std::size_t originOf(const carriedText& carried, std::size_t line) {
  return line >= 1 && line <= carried.lineOrigins.size() ? carried.lineOrigins[line - 1] : 0;
}

// A line the merge dropped from inside a multi-line string of the user's file:
// a line that looks like a marker, a root model_provider line or the provider's
// header is removed by line, and the string is cut apart.
std::string cutString(const tomlDocument& before, const carriedText& carried) {
  std::set<std::size_t> kept(carried.lineOrigins.begin(), carried.lineOrigins.end());
  kept.insert(carried.tuningOrigins.begin(), carried.tuningOrigins.end());
  for (const tomlLineSpan& span : before.multiLineStrings) {
    for (std::size_t line = span.first + 1; line <= span.last; ++line) {
      if (kept.contains(line)) continue;
      return fillText(guardCutStringText,
                      {{"place", lineName(line)}, {"first", std::to_string(span.first)}});
    }
  }
  return "";
}

std::string clashText(std::string_view existing, std::string_view providerID,
                      const tomlDocument& before, const tomlDocument& after) {
  const carriedText carried = carryOver(existing, providerID);
  const tomlDocument kept = readToml(carried.text);
  const std::string table = "[model_providers." + std::string(providerID) + "]";
  if (!kept.parsed) {
    if (std::string cut = cutString(before, carried); !cut.empty()) return cut;
    return fillText(
        guardBrokenAfterRemovalText,
        {{"place", lineName(originOf(carried, kept.problemAt.line))}, {"problem", kept.problem}});
  }
  if (kept.modelProvider.present) {
    return fillText(guardSecondModelProviderText,
                    {{"place", lineName(originOf(carried, kept.modelProvider.where.line))}});
  }
  if (kept.hasProviders && !kept.providersIsTable) {
    return fillText(
        guardProvidersNotTableText,
        {{"place", lineName(originOf(carried, kept.providersWhere.line))}, {"table", table}});
  }
  if (kept.providersIsInline) {
    return fillText(
        guardProvidersInlineText,
        {{"place", lineName(originOf(carried, kept.providersWhere.line))}, {"table", table}});
  }
  for (const tomlProvider& provider : kept.providers) {
    if (provider.id != providerID) continue;
    return fillText(guardProviderDefinedText,
                    {{"place", lineName(originOf(carried, provider.where.line))},
                     {"id", providerID},
                     {"table", table}});
  }
  // Nothing the blocks define was found; name where the result fails, traced
  // back when it lies in the carried lines or among the provider table's own
  // lines after Keywright's keys.
  const std::size_t failing = after.problemAt.line;
  std::size_t origin = failing > rootBlockLines ? originOf(carried, failing - rootBlockLines) : 0;
  const std::size_t carriedLines = carried.lineOrigins.size() + (carried.text.empty() ? 0 : 1);
  const std::size_t tuningFirst = rootBlockLines + carriedLines + providerOwnLines + 1;
  if (origin == 0 && failing >= tuningFirst &&
      failing - tuningFirst < carried.tuningOrigins.size()) {
    origin = carried.tuningOrigins[failing - tuningFirst];
  }
  return fillText(guardClashText, {{"place", lineName(origin)}, {"problem", after.problem}});
}

}  // namespace

guardVerdict guardMerge(std::string_view existing, std::string_view updated,
                        std::string_view providerID) {
  return guardMerge(existing, updated, readToml(updated), providerID);
}

guardVerdict guardMerge(std::string_view existing, std::string_view updated,
                        const tomlDocument& after, std::string_view providerID) {
  // One parse in the common case: a result Codex loads needs nothing more,
  // whatever the old text was (a fault inside the old blocks is gone now).
  if (after.parsed) return {};
  if (!readToml(ownLinesOf(updated)).parsed) return {std::string(unwritableValueError), ""};
  const tomlDocument before = readToml(existing);
  if (!before.parsed) {
    const std::string where =
        placeText(configFileName, before.problemAt.line, before.problemAt.column);
    return {"", fillText(guardBrokenBeforeText, {{"place", where}, {"problem", before.problem}})};
  }
  return {std::string(guardRefusedLead) + clashText(existing, providerID, before, after), ""};
}

std::string strandedRefusal(std::string_view existing, std::size_t line,
                            std::string_view providerID) {
  return std::string(guardRefusedLead) +
         fillText(guardStrandedText, {{"place", lineName(line)},
                                      {"old", mapBlocks(existing).providerID},
                                      {"id", providerID}});
}

std::string unclosedRefusal(std::size_t line) {
  return fillText(unclosedValueText, {{"place", lineName(line)}});
}

std::string guardRemoval(std::string_view existing, const tomlDocument& after) {
  if (after.parsed || !readToml(existing).parsed) return "";
  return fillText(
      removeBrokenText,
      {{"place", placeText(configFileName, after.problemAt.line, after.problemAt.column)},
       {"problem", after.problem}});
}

}  // namespace keywright
