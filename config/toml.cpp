// The one translation unit that includes the TOML parser. It is used header-only
// with exceptions off (errors come back in the parse result), without its
// formatters, and with numbers parsed through <charconv>: string streams and
// the formatters would pull libstdc++'s stream and locale code into the static
// Windows program for nothing.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_FLOAT_CHARCONV 1
#define TOML_INT_CHARCONV 1

#include "config/toml.h"

#include <toml++/toml.h>

#include <algorithm>

namespace keywright {
namespace {

tomlPosition positionOf(const toml::source_region& region) {
  return {static_cast<std::size_t>(region.begin.line),
          static_cast<std::size_t>(region.begin.column)};
}

// A node's own position, or its key's when the parser gave the node none (a
// table that only exists because a sub-table or dotted key named it).
tomlPosition positionOf(const toml::key& key, const toml::node& node) {
  const tomlPosition own = positionOf(node.source());
  return own.line != 0 ? own : positionOf(key.source());
}

tomlString stringAt(const toml::table& table, std::string_view name) {
  tomlString out;
  const auto found = table.find(name);
  if (found == table.end()) return out;
  out.present = true;
  out.where = positionOf(found->first, found->second);
  if (const auto* text = found->second.as_string()) {
    out.isString = true;
    out.value = text->get();
  }
  return out;
}

tomlProvider providerFrom(const toml::key& key, const toml::node& node) {
  tomlProvider out;
  out.id = std::string(key.str());
  out.where = positionOf(key, node);
  const toml::table* table = node.as_table();
  if (table == nullptr) return out;
  out.isTable = true;
  out.name = stringAt(*table, "name");
  out.baseURL = stringAt(*table, "base_url");
  out.bearerToken = stringAt(*table, "experimental_bearer_token");
  out.wireAPI = stringAt(*table, "wire_api");
  if (const auto found = table->find("requires_openai_auth"); found != table->end()) {
    if (const auto* flag = found->second.as_boolean(); flag != nullptr && flag->get()) {
      out.requiresOpenAIAuth = true;
      out.requiresOpenAIAuthWhere = positionOf(found->first, found->second);
    }
  }
  return out;
}

void collectMultiLineStrings(const toml::node& node, std::vector<tomlLineSpan>& out) {
  if (const auto* table = node.as_table()) {
    for (const auto& entry : *table) collectMultiLineStrings(entry.second, out);
  } else if (const auto* array = node.as_array()) {
    for (const toml::node& element : *array) collectMultiLineStrings(element, out);
  } else if (node.is_string()) {
    const toml::source_region& region = node.source();
    if (region.end.line > region.begin.line) {
      out.push_back(
          {static_cast<std::size_t>(region.begin.line), static_cast<std::size_t>(region.end.line)});
    }
  }
}

bool before(const tomlPosition& a, const tomlPosition& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

}  // namespace

tomlDocument readToml(std::string_view text) {
  tomlDocument out;
  // The parser would skip a byte-order mark, but its callers have taken off
  // the one a file may have; another one ends up inside the merged text.
  if (text.starts_with("\xEF\xBB\xBF")) {
    out.problem = "unexpected byte-order mark (U+FEFF)";
    out.problemAt = {1, 1};
    return out;
  }
  toml::parse_result result = toml::parse(text);
  if (!result) {
    out.problem = std::string(result.error().description());
    out.problemAt = positionOf(result.error().source());
    return out;
  }
  out.parsed = true;
  const toml::table& root = result.table();
  collectMultiLineStrings(root, out.multiLineStrings);
  out.modelProvider = stringAt(root, "model_provider");
  out.profile = stringAt(root, "profile");
  out.model = stringAt(root, "model");

  const auto providers = root.find("model_providers");
  if (providers == root.end()) return out;
  out.hasProviders = true;
  out.providersWhere = positionOf(providers->first, providers->second);
  const toml::table* table = providers->second.as_table();
  if (table == nullptr) return out;
  out.providersIsTable = true;
  out.providersIsInline = table->is_inline();
  for (const auto& [key, node] : *table) out.providers.push_back(providerFrom(key, node));
  std::stable_sort(
      out.providers.begin(), out.providers.end(),
      [](const tomlProvider& a, const tomlProvider& b) { return before(a.where, b.where); });
  return out;
}

bool isRedefinition(std::string_view problem) {
  return problem.find("redefine") != std::string_view::npos;
}

}  // namespace keywright
