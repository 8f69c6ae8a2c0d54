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

#include "config/rules/toml.h"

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

tomlStringList stringListAt(const toml::table& table, std::string_view name) {
  tomlStringList out;
  const auto found = table.find(name);
  if (found == table.end()) return out;
  out.present = true;
  out.where = positionOf(found->first, found->second);
  const auto* array = found->second.as_array();
  if (array == nullptr) return out;
  for (const toml::node& element : *array) {
    const auto* text = element.as_string();
    if (text == nullptr) {
      out.values.clear();
      return out;
    }
    out.values.emplace_back(text->get());
  }
  out.isList = true;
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
  out.envKey = stringAt(*table, "env_key");
  out.auth = stringAt(*table, "auth");
  out.aws = stringAt(*table, "aws");
  out.gatewayOAuth = stringAt(*table, "gateway_oauth");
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

// The parser builds the name in its "cannot redefine existing <type> '<name>'"
// message wrongly when the key is quoted (a quoted "abc" comes out as
// '"ababc" '), and the user reads that name inside our own sentence. So the
// name is taken again from the line the problem points at, as written there.

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Line `number` (from 1) of `text` without its line break; false when there
// is no such line.
bool lineOf(std::string_view text, std::size_t number, std::string_view& line) {
  if (number == 0) return false;
  std::size_t start = 0;
  for (std::size_t n = 1; n < number; ++n) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
  line = text.substr(start, text.find('\n', start) - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return true;
}

// The byte offset of `column` (counted in characters from 1, as the parser
// counts), or the line's end when the column is unknown or past it.
std::size_t offsetOfColumn(std::string_view line, std::size_t column) {
  if (column == 0) return line.size();
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0U) == 0x80U) continue;  // inside a UTF-8 sequence
    if (++characters == column) return i;
  }
  return line.size();
}

// The key of a key-value pair as written: the text before the last `=` ahead
// of the value the parser points at, back to the line's start or the `{` or
// `,` of an inline table, outside quotes and comments.
std::string_view writtenKey(std::string_view line, std::size_t column) {
  const std::size_t limit = offsetOfColumn(line, column);
  std::size_t start = 0;
  std::size_t keyStart = 0;
  std::size_t equals = std::string_view::npos;
  walkOutsideQuotes(line, [&](std::size_t i, char c) {
    if (i >= limit || c == '#') return false;
    if (c == '{' || c == ',') {
      start = i + 1;
    } else if (c == '=') {
      equals = i;
      keyStart = start;
    }
    return true;
  });
  if (equals == std::string_view::npos) return {};
  return trimmed(line.substr(keyStart, equals - keyStart));
}

// The name in a table header as written: between `[` (or `[[`) and the
// bracket that closes it outside quotes.
std::string_view writtenHeader(std::string_view line) {
  const std::string_view header = trimmed(line);
  if (!header.starts_with('[')) return {};
  const std::size_t open = header.starts_with("[[") ? 2 : 1;
  std::size_t close = std::string_view::npos;
  walkOutsideQuotes(header.substr(open), [&](std::size_t i, char c) {
    if (c != ']') return true;
    close = i;
    return false;
  });
  if (close == std::string_view::npos) return {};
  return trimmed(header.substr(open, close));
}

// The parser's description with a garbled quoted name replaced by the key as
// the line it points at has it; unchanged when that line cannot be read so.
std::string describedProblem(std::string_view text, std::string_view description, tomlPosition at) {
  std::string out(description);
  constexpr std::string_view redefinition = "cannot redefine existing ";
  const std::size_t said = description.find(redefinition);
  if (said == std::string_view::npos) return out;
  const std::size_t open = description.find('\'', said + redefinition.size());
  const std::size_t close = description.rfind('\'');
  if (open == std::string_view::npos || close <= open) return out;
  const std::string_view named = description.substr(open + 1, close - open - 1);
  // Only a quoted key comes out garbled; a bare one is named right already.
  if (named.find_first_of("\"'") == std::string_view::npos) return out;
  std::string_view line;
  if (!lineOf(text, at.line, line)) return out;
  const bool header = description.find("table header") != std::string_view::npos;
  const std::string_view written = header ? writtenHeader(line) : writtenKey(line, at.column);
  // What was read must be a quoted key too, ending as the parser's name does.
  if (written.find_first_of("\"'") == std::string_view::npos ||
      written.back() != trimmed(named).back()) {
    return out;
  }
  out.replace(open + 1, named.size(), written);
  return out;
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
    out.problemAt = positionOf(result.error().source());
    out.problem = describedProblem(text, result.error().description(), out.problemAt);
    return out;
  }
  out.parsed = true;
  const toml::table& root = result.table();
  collectMultiLineStrings(root, out.multiLineStrings);
  out.modelProvider = stringAt(root, "model_provider");
  out.profile = stringAt(root, "profile");
  out.model = stringAt(root, "model");
  out.allowedModelProviders = stringListAt(root, "allowed_model_providers");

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
