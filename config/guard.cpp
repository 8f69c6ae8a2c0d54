// The guard parses the result of the merge, and the text before it only when
// the result fails (a parse costs about 60 ns a byte). Then the clash is looked
// for in what the merge carried over (the user's lines without the old
// blocks), whose lines are traced back to the user's file.
#include "config/guard.h"

#include <algorithm>
#include <set>

#include "config/merge.h"
#include "config/toml.h"

namespace keywright {
namespace {

constexpr std::string_view refusedLead =
    "写入后 Codex 将无法加载 config.toml，所以这次没有改动任何文件。\n";
constexpr std::size_t rootBlockLines = 4;

std::string lineName(std::size_t line) {
  return line == 0 ? std::string("config.toml") : "config.toml 第 " + std::to_string(line) + " 行";
}

// The line of the user's file that line `line` (from 1) of the carried text came from.
std::size_t originOf(const carriedText& carried, std::size_t line) {
  return line >= 1 && line <= carried.lineOrigins.size() ? carried.lineOrigins[line - 1] : 0;
}

// A line the merge dropped from inside a multi-line string of the user's file:
// a line that looks like a marker, a root model_provider line or the provider's
// header is removed by line, and the string is cut apart.
std::string cutString(const tomlDocument& before, const carriedText& carried) {
  const std::set<std::size_t> kept(carried.lineOrigins.begin(), carried.lineOrigins.end());
  for (const tomlLineSpan& span : before.multiLineStrings) {
    for (std::size_t line = span.first + 1; line <= span.last; ++line) {
      if (kept.contains(line)) continue;
      return lineName(line) + "在一个多行字符串里（从第 " + std::to_string(span.first) +
             " 行开始），看起来却像 Keywright 要替换的内容（它的标记、根级 model_provider 或 "
             "[model_providers.<id>] 表头），会被删掉，字符串就被切断了。请改写这一行，让它不以这些"
             "内容开头，然后再写入一次。";
    }
  }
  return "";
}

constexpr std::size_t providerBlockLines = 9;  // with the empty line after it

// The two blocks of `updated` alone: its first four lines and its last nine.
// The quoted form puts no raw line break in a value, so the count holds.
std::string blocksOf(std::string_view updated) {
  std::size_t rootEnd = 0;
  for (std::size_t i = 0; i < rootBlockLines && rootEnd != std::string_view::npos; ++i) {
    rootEnd = updated.find('\n', rootEnd);
    if (rootEnd != std::string_view::npos) ++rootEnd;
  }
  // Back over the nine line breaks of the block and the one in front of it.
  std::size_t providerStart = updated.size();
  for (std::size_t i = 0; i <= providerBlockLines && providerStart > 0; ++i) {
    const std::size_t lf = updated.rfind('\n', providerStart - 1);
    if (lf == std::string_view::npos) break;
    providerStart = lf;
  }
  if (rootEnd == std::string_view::npos) return std::string(updated);
  return std::string(updated.substr(0, rootEnd)) +
         std::string(updated.substr(std::min(providerStart + 1, updated.size())));
}

std::string clashText(std::string_view existing, std::string_view providerID,
                      const tomlDocument& before, const tomlDocument& after) {
  const carriedText carried = carryOver(existing, providerID);
  const tomlDocument kept = readToml(carried.text);
  const std::string table = "[model_providers." + std::string(providerID) + "]";
  if (!kept.parsed) {
    if (std::string cut = cutString(before, carried); !cut.empty()) return cut;
    return lineName(originOf(carried, kept.problemAt.line)) +
           "：删掉旧的 Keywright 配置后，这里不再是有效的 TOML（" + kept.problem +
           "）。请检查这一行附近是否有多行字符串或数组被切开，改正后再写入一次。";
  }
  if (kept.modelProvider.present) {
    const std::string line = lineName(originOf(carried, kept.modelProvider.where.line));
    return line +
           "也设置了根级 model_provider，Keywright 认不出这种写法、删不掉它，会和 Keywright "
           "在文件开头写入的 model_provider 重复。请删除这一行，然后再写入一次。";
  }
  if (kept.hasProviders && !kept.providersIsTable) {
    const std::string line = lineName(originOf(carried, kept.providersWhere.line));
    return line + "把 model_providers 写成了一个值而不是表格，Keywright 无法在它下面加入 " + table +
           "。请删除或改正这一行，然后再写入一次。";
  }
  if (kept.providersIsInline) {
    const std::string line = lineName(originOf(carried, kept.providersWhere.line));
    return line + "用一行写完了 model_providers = { ... }，TOML 不允许之后再往里加入 " + table +
           "。请把其中每个提供方改写成单独的 [model_providers.<名称>] 表格，然后再写入一次。";
  }
  for (const tomlProvider& provider : kept.providers) {
    if (provider.id != providerID) continue;
    const std::string line = lineName(originOf(carried, provider.where.line));
    return line + "已经定义了 model_providers." + std::string(providerID) + "（不是以 " + table +
           " 表头开头的写法，Keywright 认不出来），会和 Keywright 写入的 " + table +
           " 重复。请删除这个定义（或把它改写成 " + table + " 表格），然后再写入一次。";
  }
  // Nothing the blocks define was found; name where the result fails, traced
  // back when it lies in the carried lines.
  const std::size_t failing = after.problemAt.line;
  const std::size_t origin =
      failing > rootBlockLines ? originOf(carried, failing - rootBlockLines) : 0;
  return lineName(origin) + "和 Keywright 写入的配置块冲突（" + after.problem +
         "）。请改正这一处，或用 keywright-cli doctor 查看详情，然后再写入一次。";
}

}  // namespace

guardVerdict guardMerge(std::string_view existing, std::string_view updated,
                        std::string_view providerID) {
  // One parse in the common case: a result Codex loads needs nothing more,
  // whatever the old text was (a fault inside the old blocks is gone now).
  const tomlDocument after = readToml(updated);
  if (after.parsed) return {};
  if (!readToml(blocksOf(updated)).parsed) return {std::string(unwritableValueError), ""};
  const tomlDocument before = readToml(existing);
  if (!before.parsed) {
    std::string where = lineName(before.problemAt.line);
    if (before.problemAt.line != 0 && before.problemAt.column != 0) {
      where += "第 " + std::to_string(before.problemAt.column) + " 列";
    }
    return {"", "原来的 " + where + "就不是有效的 TOML（" + before.problem +
                    "），Codex 现在就无法加载它。配置已照常写入，但改正这一处之前，Codex "
                    "仍会拒绝加载这个文件。"};
  }
  return {std::string(refusedLead) + clashText(existing, providerID, before, after), ""};
}

}  // namespace keywright
