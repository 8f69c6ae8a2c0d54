// What the window warns about, read from a real Codex home: only a config.toml
// that holds Keywright's blocks, and only what makes Codex refuse the file or
// go around the gateway. Notes, key findings, a missing or unreadable file and
// files without the blocks give nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/doctor.h"
#include "config/merge.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace keywright {
namespace {

using namespace keywright::testkit;

class LoadProblems : public TempHome {};

// Gives the user's text with Keywright's blocks merged in. Rows that need damaged blocks start
// from this and edit the result, so they follow the real output of the merge.
std::string managed(std::string_view userText) {
  return buildUpdatedConfig(userText, "newapi", "NewAPI", "https://gw.example.com/v1",
                            "sk-window0123456789");
}

// Replaces the first match only. If the text is not there it records a failure and returns the
// input unchanged, so a row cannot quietly test an unedited file after the wording of the blocks
// changes.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One-based number of the line where the first match starts, counted from the newlines before it.
// In "a\nb" the text "b" is at offset 2 with one newline before it, which gives 2. Text that is
// not found gives 0.
std::size_t lineOf(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

// One finding a row expects. The line is described by its text rather than by a number, so rows
// stay right when the merged blocks grow or shrink.
struct expected {
  std::string_view code;
  std::string_view onLine;  // text on the line named; empty: no line
};

// Writes each row's config into a real home, asks for the problems and compares code, level, file
// and line, in order. Rows with an empty list matter as much as the others, since they pin down
// what must stay silent.
TEST_F(LoadProblems, OnlyWhatStopsCodexInAFileWithTheBlocks) {
  const std::string chatProvider =
      "[model_providers.legacy]\nname = \"Legacy\"\nbase_url = \"http://h/v1\"\n"
      "wire_api = \"chat\"\n";
  struct row {
    std::string_view name;
    std::string config;  // empty with `directory` false: no config.toml
    bool directory;      // config.toml is a folder
    std::vector<expected> found;
  };
  // The row with the root block gone cuts the merged text at the first "model = ". The line
  // "model_provider = " does not match that, so everything before the user's own line is dropped
  // and the provider block after it stays.
  const row rows[] = {
      {"no config.toml", "", false, {}},
      {"config.toml is a folder", "", true, {}},
      {"no blocks, chat provider of the user's", "model = \"m\"\n" + chatProvider, false, {}},
      {"no blocks, not TOML", "model = \"m\n", false, {}},
      {"blocks only: the no-model note stays out", managed(""), false, {}},
      {"blocks and the user's model", managed("model = \"gpt-5\"\n"), false, {}},
      {"chat provider of the user's",
       managed("model = \"m\"\n" + chatProvider),
       false,
       {{"wire-api-chat", "wire_api = \"chat\""}}},
      {"byte-order mark before the blocks",
       "\xEF\xBB\xBF" + managed(chatProvider),
       false,
       {{"wire-api-chat", "wire_api = \"chat\""}}},
      {"root profile line",
       managed("profile = \"work\"\n"),
       false,
       {{"root-profile", "profile = \"work\""}}},
      {"duplicate key", managed("model = \"a\"\nmodel = \"b\"\n"), false, {{"duplicate", ""}}},
      {"not TOML any more", managed("model = \"a\n"), false, {{"toml-error", ""}}},
      {"built-in provider redefined",
       managed("[model_providers.openai]\nname = \"O\"\n"),
       false,
       {{"reserved-provider", "[model_providers.openai]"}}},
      {"restricted provider id is only a note",
       managed("[model_providers.amazon-bedrock]\nname = \"B\"\n"),
       false,
       {}},
      {"empty provider name",
       replaced(managed(""), "name = \"NewAPI\"", "name = \"\""),
       false,
       {{"empty-name", "name = \"\""}}},
      {"root block selects another provider",
       replaced(managed("model = \"m\"\n"), "model_provider = \"newapi\"",
                "model_provider = \"openai\""),
       false,
       {{"other-model-provider", "model_provider = \"openai\""}}},
      {"root block gone, provider block left",
       managed("model = \"m\"\n").substr(managed("model = \"m\"\n").find("model = ")),
       false,
       {{"no-model-provider", ""}}},
      {"provider without base_url",
       replaced(managed("model = \"m\"\n"), "base_url = \"https://gw.example.com/v1\"\n", ""),
       false,
       {{"no-base-url", "[model_providers.newapi]"}}},
      {"key findings are the doctor's",
       replaced(managed("model = \"m\"\n"), "\"sk-window0123456789\"", "\"\""),
       false,
       {}},
      {"requires_openai_auth is a note",
       replaced(managed("model = \"m\"\n"), "wire_api = \"responses\"",
                "wire_api = \"responses\"\nrequires_openai_auth = true"),
       false,
       {}},
      {"several, in the doctor's order",
       managed("profile = \"w\"\n" + chatProvider),
       false,
       {{"root-profile", "profile = \"w\""}, {"wire-api-chat", "wire_api = \"chat\""}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Removes what the previous row wrote. A row with no text and no folder then runs without any
    // Codex home at all.
    std::filesystem::remove_all(fsPath(home));
    if (r.directory) {
      makeDirs(configPath);
    } else if (!r.config.empty()) {
      makeDirs(home);
      writeBytes(configPath, r.config);
    }
    // Taken before the call and compared after it, which proves that looking for problems changes
    // no file and creates no directory.
    const tree before = snapshot(root);

    const std::vector<finding> found = loadProblems(home);

    EXPECT_EQ(snapshot(root), before) << "nothing is written";
    // An ASSERT, because the loop below uses one index for both lists and would read past the end
    // of the shorter one.
    ASSERT_EQ(found.size(), r.found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(r.found[i].code);
      EXPECT_EQ(found[i].code, r.found[i].code);
      // The same level is required of every finding, so a note that slips into the result fails
      // here even if its code were expected.
      EXPECT_EQ(found[i].level, findingLevel::error);
      EXPECT_EQ(found[i].file, configPath);
      EXPECT_FALSE(found[i].text.empty());
      if (!r.found[i].onLine.empty()) {
        std::string_view text = r.config;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        EXPECT_EQ(found[i].line, lineOf(text, r.found[i].onLine));
      }
    }
  }
}

}  // namespace
}  // namespace keywright
