// What the window warns about, read from a real Codex home: only a config.toml
// that holds Keywright's blocks, and only what makes Codex refuse the file or
// go around the gateway. Notes, key findings, a missing or unreadable file and
// files without the blocks give nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/doctor/doctor.h"
#include "config/rules/merge.h"
#include "config/store/path.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace keywright {
namespace {

using namespace keywright::testkit;

class LoadProblems : public TempHome {};

std::string managed(std::string_view userText) {
  return buildUpdatedConfig(userText, "newapi", "NewAPI", "https://gw.example.com/v1",
                            "sk-window0123456789");
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::size_t lineOf(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

struct expected {
  std::string_view code;
  std::string_view onLine;  // text on the line named; empty: no line
};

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
    std::filesystem::remove_all(fsPath(home));
    if (r.directory) {
      makeDirs(configPath);
    } else if (!r.config.empty()) {
      makeDirs(home);
      writeBytes(configPath, r.config);
    }
    const tree before = snapshot(root);

    const std::vector<finding> found = loadProblems(home);

    EXPECT_EQ(snapshot(root), before) << "nothing is written";
    ASSERT_EQ(found.size(), r.found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(r.found[i].code);
      EXPECT_EQ(found[i].code, r.found[i].code);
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

// Codex's other layers, in a stand-in for its system folder: the window names
// the requirements that keep Codex from starting and a later layer that takes
// the provider over, by the file's path; notes and layers Codex reads first
// without harm stay out.
TEST_F(LoadProblems, CodexsOtherLayersInATestRoot) {
  const std::string system = at("系统 codex");
  const codexSystemPlaces places = systemPlacesIn(system);
  struct row {
    std::string_view name;
    std::string_view file;  // in the system folder; empty: none
    std::string text;       // its text; empty with a file: a folder stands there
    bool blocks;            // config.toml holds Keywright's blocks
    std::string_view code;  // the one finding; empty: none
  };
  const row rows[] = {
      {"nothing there", "", "", true, ""},
      {"requirements that do not allow the provider", "requirements.toml",
       "allowed_model_providers = [\"openai\"]\n", true, "requirements-provider-not-allowed"},
      {"the same, but no blocks in config.toml", "requirements.toml",
       "allowed_model_providers = [\"openai\"]\n", false, ""},
      {"requirements that allow it without a definition", "requirements.toml",
       "allowed_model_providers = [\"newapi\"]\n", true, "requirements-provider-undefined"},
      {"requirements that allow and define it: a note", "requirements.toml",
       "allowed_model_providers = [\"newapi\"]\n[model_providers.newapi]\nname = \"M\"\n", true,
       ""},
      {"requirements about other settings", "requirements.toml",
       "allowed_approval_policies = [\"never\"]\n", true, ""},
      {"managed config selecting another provider", "managed_config.toml",
       "model_provider = \"openai\"\n", true, "managed-model-provider"},
      {"managed config changing the provider", "managed_config.toml",
       "[model_providers.newapi]\nbase_url = \"http://other/v1\"\n", true,
       "managed-provider-changed"},
      {"system config selecting another provider: config.toml wins", "config.toml",
       "model_provider = \"openai\"\n", true, ""},
      {"system config that is not TOML", "config.toml", "model = \n", true, "layer-toml-error"},
      {"a file that cannot be read is a note", "requirements.toml", "", true, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(fsPath(root));
    makeDirs(home);
    makeDirs(system);
    writeBytes(configPath, r.blocks ? managed("model = \"m\"\n") : "model = \"m\"\n");
    const std::string layer = r.file.empty() ? "" : joinPath(system, r.file);
    if (!r.file.empty() && r.text.empty()) {
      makeDirs(layer);
    } else if (!r.file.empty()) {
      writeBytes(layer, r.text);
    }
    const tree before = snapshot(root);

    const std::vector<finding> found = loadProblems(home, places);

    EXPECT_EQ(snapshot(root), before) << "nothing is written";
    ASSERT_EQ(found.size(), r.code.empty() ? 0U : 1U);
    if (r.code.empty()) continue;
    EXPECT_EQ(found[0].code, r.code);
    EXPECT_EQ(found[0].file, layer);
    // The paragraph names the layer by its path, config.toml by its name.
    const std::string lines = problemLines(home, found, "\n");
    EXPECT_TRUE(lines.starts_with(layer)) << lines;
  }
}

TEST_F(LoadProblems, TheParagraphNamesConfigTomlByNameAndCountsWhatItLeavesOut) {
  finding inConfig{findingLevel::error, "wire-api-chat", configPath, 8, 0, "chat"};
  finding elsewhere{findingLevel::error, "layer-toml-error", "/etc/codex/config.toml", 2, 0, "x"};
  EXPECT_EQ(problemLines(home, {inConfig, elsewhere}, "\n"),
            "config.toml 第 8 行：chat\n/etc/codex/config.toml 第 2 行：x");
  const std::string four = problemLines(home, {inConfig, inConfig, inConfig, elsewhere}, "\r\n");
  EXPECT_TRUE(four.ends_with("\r\n另有 1 处问题，运行 keywright-cli doctor 可以看到全部。"))
      << four;
}

}  // namespace
}  // namespace keywright
