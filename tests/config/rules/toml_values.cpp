/*
 * Turns a TOML text into a flat map from dotted path to a type-tagged value, so two texts can be
 * compared by meaning instead of by bytes. readValues first lets readToml accept or refuse the
 * text, then parses it again with toml::parse and gives the root table to flatten. flatten
 * recurses into tables and hands other values to printed, which calls itself through the array and
 * table printers.
 */
#include "tests/config/rules/toml_values.h"

#include "config/rules/toml.h"

// The same settings as the product's parser (config/rules/toml.cpp).
#include "config/rules/toml_parser.h"

namespace keywright::testkit {
namespace {

std::string printed(const toml::node& node);

std::string printedArray(const toml::array& array) {
  std::string out = "[";
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (i != 0) out += ",";
    out += printed(*array.get(i));
  }
  return out + "]";
}

std::string printedTable(const toml::table& table) {
  std::string out = "{";
  for (const auto& [key, value] : table) {
    out += std::string(key.str()) + "=" + printed(value) + ";";
  }
  return out + "}";
}

std::string printed(const toml::node& node) {
  if (const auto* s = node.as_string()) return "s:" + s->get();
  if (const auto* i = node.as_integer()) return "i:" + std::to_string(i->get());
  // std::to_string writes six decimals, so 1.5 becomes f:1.500000.
  if (const auto* f = node.as_floating_point()) return "f:" + std::to_string(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "b:true" : "b:false";
  if (const auto* a = node.as_array()) return printedArray(*a);
  if (const auto* t = node.as_table()) return printedTable(*t);
  return "date-time";
}

// Quotes a key that holds a dot, so that "a.b" under t gives t."a.b" while nested tables give
// t.a.b.
std::string pathPart(std::string_view key) {
  return key.find('.') == std::string_view::npos ? std::string(key)
                                                 : "\"" + std::string(key) + "\"";
}

void flatten(const toml::table& table, const std::string& prefix,
             std::map<std::string, std::string>& out) {
  // An empty table has no value to carry its path; the root, whose prefix is empty, gets no entry.
  if (table.empty() && !prefix.empty()) out[prefix] = "{}";
  for (const auto& [key, value] : table) {
    const std::string path = (prefix.empty() ? "" : prefix + ".") + pathPart(key.str());
    if (const auto* inner = value.as_table()) {
      flatten(*inner, path, out);
    } else {
      out[path] = printed(value);
    }
  }
}

}  // namespace

tomlValues readValues(std::string_view text) {
  tomlValues result;
  // Not TOML where Keywright's reading refuses it (what the newest Codex
  // refuses beyond the parser: keys outside A-Za-z0-9_-, hex floats, nesting).
  if (const tomlDocument read = readToml(text); !read.parsed) {
    result.problem = read.problem;
    return result;
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    result.problem = std::string(parsed.error().description());
    return result;
  }
  result.parsed = true;
  flatten(parsed.table(), "", result.values);
  return result;
}

}  // namespace keywright::testkit
