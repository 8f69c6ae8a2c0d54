#include "config/rules/guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/rules/merge.h"
#include "config/rules/toml.h"

namespace keywright {
namespace {

guardVerdict guarded(std::string_view existing) {
  const mergedConfig merged =
      mergeConfig(existing, "newapi", "NewAPI", "https://gw.example.com/v1", "sk-guard");
  return guardMerge(existing, merged, readToml(merged.text), "newapi");
}

// Each row: the user's file and what the guard must say. `refusedAt` names the
// user's line in the refusal ("config.toml 第 N 行"); empty when the apply may go on.
TEST(Guard, RefusesOnlyWhatWouldStopCodexAndNamesTheUsersLine) {
  struct row {
    std::string_view name;
    std::string_view existing;
    std::string_view refusedAt;
    std::string_view saying;  // a piece of the refusal naming the clash
  };
  const row rows[] = {
      {"empty file", "", "", ""},
      {"ordinary file", "model = \"m\"\n[tui]\nx = 1\n", "", ""},
      {"quoted root key goes like the bare one (basic string)",
       "\"model_provider\" = \"openai\"\nmodel = \"m\"\n", "", ""},
      {"quoted root key goes like the bare one (literal string)", "'model_provider' = 'openai'\n",
       "", ""},
      {"hand-written provider table is replaced", "[model_providers.newapi]\nname = \"Mine\"\n", "",
       ""},
      {"a sub-table of the provider may stay",
       "[model_providers.newapi.http_headers]\nX-Team = \"a\"\n", "", ""},
      {"provider defined inside [model_providers]",
       "model = \"m\"\n[model_providers]\nnewapi = { name = \"x\" }\n", "config.toml 第 3 行",
       "model_providers.newapi"},
      {"provider defined by a dotted root key",
       "model_providers.newapi.name = \"x\"\nmodel = \"m\"\n", "config.toml 第 1 行",
       "model_providers.newapi"},
      {"inline root model_providers", "a = 1\nmodel_providers = { other = { name = \"o\" } }\n",
       "config.toml 第 2 行", "model_providers = { ... }"},
      {"model_providers as a plain value", "model_providers = \"none\"\n", "config.toml 第 1 行",
       "不是表格"},
      {"a provider header inside a multi-line string is the string's text",
       "a = 1\ns = \"\"\"\nfoo\n[model_providers.newapi]\nbar\n\"\"\"\n[t]\nx = 1\n", "", ""},
      {"root key written with an escape is not recognised", "\"model\\u005fprovider\" = \"x\"\n",
       "config.toml 第 1 行", "model_provider"},
      {"a root key after a bracket line of a multi-line array goes like any root key",
       "a = [\n[1]\n]\nmodel_provider = \"x\"\n", "", ""},

      {"Codex's lines inside the blocks are kept and load",
       "# >>> keywright:root >>>\nmodel_provider = \"newapi\"\nmodel = \"m\"\n"
       "# <<< keywright:root <<<\n# >>> keywright:provider >>>\n[model_providers.newapi]\n"
       "name = \"NewAPI\"\nwire_api = \"responses\"\nrequest_max_retries = 4\n\n[mcp_servers.s]\n"
       "command = \"x\"\n# <<< keywright:provider <<<\n",
       "", ""},
      {"a line of the provider table that clashes with a key Keywright writes is named",
       "model = \"m\"\n# >>> keywright:provider >>>\n[model_providers.newapi]\nname = \"NewAPI\"\n"
       "wire_api.mode = \"x\"\n# <<< keywright:provider <<<\n",
       "config.toml 第 5 行", "冲突"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const guardVerdict verdict = guarded(r.existing);
    EXPECT_TRUE(verdict.warning.empty()) << verdict.warning;
    if (r.refusedAt.empty()) {
      EXPECT_TRUE(verdict.refusal.error.empty()) << verdict.refusal.error;
      continue;
    }
    EXPECT_EQ(verdict.refusal.kind, errorKind::refused);
    EXPECT_NE(verdict.refusal.error.find(r.refusedAt), std::string::npos) << verdict.refusal.error;
    EXPECT_NE(verdict.refusal.error.find(r.saying), std::string::npos) << verdict.refusal.error;
    EXPECT_NE(verdict.refusal.error.find("没有改动任何文件"), std::string::npos)
        << verdict.refusal.error;
  }
}

TEST(Guard, AFileThatWasNotTomlGoesAheadWithAWarning) {
  const guardVerdict verdict = guarded("model = \"m\"\npath = \"C:\\Users\\me\"\n");
  EXPECT_TRUE(verdict.refusal.error.empty());
  EXPECT_NE(verdict.warning.find("config.toml 第 2 行"), std::string::npos) << verdict.warning;
}

std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// The newest Codex reads TOML 1.1: a file in one of its forms goes ahead with
// a note naming the line (older Codex versions refuse it), never a refusal or
// the warning of a file that is not TOML; what Codex refuses was not TOML
// before the apply either, which the warning says.
TEST(Guard, TomlOneOneFormsGoAheadWithANoteAndWhatCodexRefusesWithTheWarning) {
  struct row {
    std::string name;
    std::string existing;
    std::string_view onLine;  // the note names this line of the result
    bool notToml = false;     // the warning of a file that was not TOML
  };
  const row rows[] = {
      {"an MCP server's env over lines, a comment and a trailing comma inside",
       "model = \"m\"\n[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\", # c\n  B = "
       "\"2\",\n}\n",
       "env = {"},
      {"a trailing comma on one line", "t = { a = 1, }\n", "t = {"},
      {"\\e in a string", "s = \"\\e[0m\"\n", "s = "},
      {"\\x in a string", "s = \"\\x41\"\n", "s = "},
      {"a time without seconds", "[schedule]\nat = 07:32\n", "at = "},
      {"nested as deep as Codex goes", "x = " + nestedArrays(80) + "\n", ""},
      {"a hexadecimal float", "f = 0x1p3\n", "", true},
      {"a bare key beyond ASCII", "ключ = 1\n", "", true},
      {"+ in a bare key", "a+b = 1\n", "", true},
      {"nested one past Codex's limit", "x = " + nestedArrays(81) + "\n", "", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const mergedConfig merged =
        mergeConfig(r.existing, "newapi", "NewAPI", "https://gw.example.com/v1", "sk-guard");
    const guardVerdict verdict = guardMerge(r.existing, merged, readToml(merged.text), "newapi");
    EXPECT_TRUE(verdict.refusal.ok()) << verdict.refusal.error;
    if (r.notToml) {
      EXPECT_NE(verdict.warning.find("就不是有效的 TOML"), std::string::npos) << verdict.warning;
      continue;
    }
    if (r.onLine.empty()) {
      EXPECT_EQ(verdict.warning, "");
      continue;
    }
    const std::size_t at = merged.text.find(r.onLine);
    ASSERT_NE(at, std::string::npos);
    const auto line = 1 + std::count(merged.text.begin(),
                                     merged.text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    EXPECT_EQ(verdict.warning, "config.toml 第 " + std::to_string(line) +
                                   " 行用了 TOML 1.1 的写法：现在的 Codex 能读，Codex 0.79.0 "
                                   "以前的版本不认这种写法，会拒绝加载整个文件。");
  }
}

}  // namespace
}  // namespace keywright

namespace keywright {
namespace {

// No TOML string holds a byte that is not UTF-8; the quoted form writes one as
// an escape TOML does not know, and such values are refused whatever the file.
TEST(Guard, ValuesTomlCannotHoldAreRefused) {
  struct row {
    std::string_view name;
    std::string key;
    std::string existing;
  };
  const row rows[] = {
      {"ill-formed UTF-8, empty file", "sk-\xff", ""},
      {"surrogate bytes, CR LF file", "sk-\xed\xa0\x80z", "a = 1\r\nb = 2\r\n"},
      {"truncated sequence, LF file", "sk-\xe4\xb8", "a = 1\n[t]\nx = 1\n"},
      // TOML 1.1 reads \xNN as a character: the value must not pass for one
      // because the user's file already holds a TOML 1.1 form.
      {"ill-formed UTF-8 beside the user's TOML 1.1 form", "sk-\xff", "env = {\n  A = \"1\",\n}\n"},
      {"ill-formed UTF-8 in a file not TOML before", "sk-\xc3", "a = \n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const mergedConfig merged =
        mergeConfig(r.existing, "newapi", "NewAPI", "https://gw.example.com/v1", r.key);
    EXPECT_EQ(guardMerge(r.existing, merged, readToml(merged.text), "newapi").refusal.error,
              unwritableValueError);
  }
}

// Every well-formed value, control characters and zero bytes included, is
// written so that a TOML reader gets the same value back.
TEST(Guard, WellFormedValuesReadBackUnchanged) {
  std::vector<std::string> values = {"sk-a\tb\"c\\d\n中", std::string("\0", 1),
                                     "\u0085\u2028\uFEFF", "\U000F0000\U0002FFFF😀"};
  for (char c = 1; c < 0x20; ++c) values.push_back(std::string("a") + c + "z");
  values.push_back("a\x7fz");
  for (const std::string& value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    const mergedConfig merged =
        mergeConfig("a = 1\n", "newapi", value, "https://gw.example.com/v1", value);
    const std::string& updated = merged.text;
    EXPECT_TRUE(guardMerge("a = 1\n", merged, readToml(merged.text), "newapi").refusal.ok());
    const tomlDocument read = readToml(updated);
    ASSERT_TRUE(read.parsed) << read.problem;
    ASSERT_EQ(read.providers.size(), 1u);
    EXPECT_EQ(read.providers[0].bearerToken.value, value);
    EXPECT_EQ(read.providers[0].name.value, value);
  }
}

}  // namespace
}  // namespace keywright
