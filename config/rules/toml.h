// Reading config.toml with a real TOML parser, reading TOML 1.1 as the newest
// Codex does (and refusing what it refuses), for the checks that ask
// whether Codex will load a file: the guard of the config update and the
// doctor. The merge never uses it; it stays line-based. This header and
// toml.cpp are the only place the parser is reached, so only one translation
// unit pays for it. Pure functions, no failure path: a text that is not TOML
// comes back as a document with its problem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keywright {

// Lines and columns count from 1; 0 means unknown.
struct tomlPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

// One key of interest. `present` when the key is defined at all; `isString`
// when its value is a string, which is then in `value`.
struct tomlString {
  bool present = false;
  bool isString = false;
  std::string value;
  tomlPosition where;
};

// A key whose value should be a list of strings. `isList` when it is an
// array of strings only, which are then in `values`.
struct tomlStringList {
  bool present = false;
  bool isList = false;
  std::vector<std::string> values;
  tomlPosition where;
};

// One entry of the model_providers table.
struct tomlProvider {
  std::string id;
  tomlPosition where;  // where the entry is defined (its header or its key)
  bool isTable = false;
  tomlString name;
  tomlString baseURL;
  tomlString bearerToken;  // experimental_bearer_token
  tomlString wireAPI;
  // The keys that make Codex authenticate otherwise than with the bearer
  // token (blocks.h, credentialKey); present with any value.
  tomlString envKey;
  tomlString auth;
  tomlString aws;
  tomlString gatewayOAuth;
  bool requiresOpenAIAuth = false;  // requires_openai_auth = true
  tomlPosition requiresOpenAIAuthWhere;
};

// The first and last line of a value that spans several lines.
struct tomlLineSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};

struct tomlDocument {
  bool parsed = false;
  std::string problem;  // the parser's own (English) description when not parsed
  tomlPosition problemAt;
  tomlString modelProvider;              // root model_provider
  tomlString profile;                    // root profile
  tomlString model;                      // root model
  tomlStringList allowedModelProviders;  // root allowed_model_providers (requirements.toml)
  bool hasProviders = false;             // root model_providers is defined
  bool providersIsTable = false;         // ... as a table
  bool providersIsInline = false;        // ... as an inline table, closed to later headers
  tomlPosition providersWhere;
  std::vector<tomlProvider> providers;         // in the order of their positions
  std::vector<tomlLineSpan> multiLineStrings;  // every string value over several lines
  // The first place written in a form only TOML 1.1 has (an inline table over
  // several lines, with a comment or a trailing comma; a \e or \x escape; a
  // time without seconds), which older Codex versions refuse. Line 0: none.
  tomlPosition newerSyntaxAt;
};

// Parses `text` and picks out what the checks look at. The caller removes the
// one byte-order mark a file may begin with; a mark left at the start is a
// problem here, as it would be in the middle of the merged text.
tomlDocument readToml(std::string_view text);

// True when the parser's description is one of a key or table defined twice.
bool isRedefinition(std::string_view problem);

// Walks one line the way TOML reads quotes: basic strings with backslash
// escapes and literal strings. `visit` sees each byte outside quotes (and
// the opening quote) with its offset and returns false to stop.
template <typename visitor>
void walkOutsideQuotes(std::string_view line, visitor visit) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (quote == '"' && c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (!visit(i, c)) return;
    if (c == '"' || c == '\'') quote = c;
  }
}

}  // namespace keywright
