// What the window warns about, read from a real Codex home: only a config.toml
// that holds Keywright's blocks, and only what makes Codex refuse the file or
// go around the gateway. Notes, key findings, a missing or unreadable file and
// files without the blocks give nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/doctor/doctor.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/store/path.h"
#include "config/store/update.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace keywright {
namespace {

using namespace keywright::testkit;

// Adds nothing to TempHome; it gives the tests below a suite name of their own.
class LoadProblems : public TempHome {};

// Builds the text in memory and writes nothing. The id, name, address and key are fixed because
// rows below search for them literally, for example name = "NewAPI", and because the update test
// passes the same four values to checkInputs. A change here has to be made in those places too.
std::string managed(std::string_view userText) {
  return buildUpdatedConfig(userText, "newapi", "NewAPI", "https://gw.example.com/v1",
                            "sk-window0123456789");
}

// Changes the first occurrence only. When the text sought is missing, the test is marked as failed
// and the input comes back unchanged, so a row can't quietly test an unedited file after the
// generated blocks change their wording.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // The check above doesn't end the function, since a fatal assertion can't be used where a value
  // is returned. Without this guard, replace would throw out_of_range for npos.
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

// An empty onLine makes the test skip the line check; it doesn't demand that the finding has no
// line.
struct expected {
  findingKind kind;
  std::string_view onLine;  // text on the line named; empty: no line
};

TEST_F(LoadProblems, OnlyWhatStopsCodexInAFileWithTheBlocks) {
  // Sits under its own id, legacy, so it can stand beside the generated newapi block without
  // making a duplicate table.
  const std::string chatProvider =
      "[model_providers.legacy]\nname = \"Legacy\"\nbase_url = \"http://h/v1\"\n"
      "wire_api = \"chat\"\n";
  struct row {
    std::string_view name;
    std::string config;  // empty with `directory` false: no config.toml
    bool directory;      // config.toml is a folder
    // Compared by position and by count, so the order matters and one finding too many fails the
    // row.
    std::vector<expected> found;
  };
  // Several rows come in pairs around a border. The chat provider gives nothing without the blocks
  // and one finding with them; 80 nested arrays pass and 81 give tomlError. The row without its
  // root block cuts the text at the first "model = ". The key model_provider doesn't match that
  // search, so the cut falls on the user's own line, drops the root block before it and keeps the
  // provider block. In the last row the profile line comes before the chat provider, and the
  // findings must come in that order.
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
       {{findingKind::wireAPIChat, "wire_api = \"chat\""}}},
      {"byte-order mark before the blocks",
       "\xEF\xBB\xBF" + managed(chatProvider),
       false,
       {{findingKind::wireAPIChat, "wire_api = \"chat\""}}},
      {"root profile line",
       managed("profile = \"work\"\n"),
       false,
       {{findingKind::rootProfile, "profile = \"work\""}}},
      {"duplicate key",
       managed("model = \"a\"\nmodel = \"b\"\n"),
       false,
       {{findingKind::duplicate, ""}}},
      {"not TOML any more", managed("model = \"a\n"), false, {{findingKind::tomlError, ""}}},
      // Codex reads TOML 1.1: its forms are only the doctor's note; what
      // Codex refuses besides stops it.
      {"TOML 1.1 forms: only a note",
       managed("model = \"m\"\n[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\", # c\n"
               "  B = \"2\",\n}\n[x]\nt = 07:32\ne = \"\\e\\x41\"\nd = 1979-05-27T07:32\n"),
       false,
       {}},
      {"nested as deep as Codex goes",
       managed("x = " + std::string(80, '[') + std::string(80, ']') + "\n"),
       false,
       {}},
      {"nested one past Codex's limit",
       managed("x = " + std::string(81, '[') + std::string(81, ']') + "\n"),
       false,
       {{findingKind::tomlError, "x = "}}},
      {"a hexadecimal float", managed("f = 0x1p3\n"), false, {{findingKind::tomlError, "f = "}}},
      {"a bare key beyond ASCII",
       managed("[t]\n名 = 1\n"),
       false,
       {{findingKind::tomlError, "名"}}},
      {"built-in provider redefined",
       managed("[model_providers.openai]\nname = \"O\"\n"),
       false,
       {{findingKind::reservedProvider, "[model_providers.openai]"}}},
      {"restricted provider id is only a note",
       managed("[model_providers.amazon-bedrock]\nname = \"B\"\n"),
       false,
       {}},
      {"empty provider name",
       replaced(managed(""), "name = \"NewAPI\"", "name = \"\""),
       false,
       {{findingKind::emptyName, "name = \"\""}}},
      {"root block selects another provider",
       replaced(managed("model = \"m\"\n"), "model_provider = \"newapi\"",
                "model_provider = \"openai\""),
       false,
       {{findingKind::otherModelProvider, "model_provider = \"openai\""}}},
      {"root block gone, provider block left",
       managed("model = \"m\"\n").substr(managed("model = \"m\"\n").find("model = ")),
       false,
       {{findingKind::noModelProvider, ""}}},
      {"provider without base_url",
       replaced(managed("model = \"m\"\n"), "base_url = \"https://gw.example.com/v1\"\n", ""),
       false,
       {{findingKind::noBaseURL, "[model_providers.newapi]"}}},
      {"key findings are the doctor's",
       replaced(managed("model = \"m\"\n"), "\"sk-window0123456789\"", "\"\""),
       false,
       {}},
      {"requires_openai_auth asks for another sign-in",
       replaced(managed("model = \"m\"\n"), "wire_api = \"responses\"",
                "wire_api = \"responses\"\nrequires_openai_auth = true"),
       false,
       {{findingKind::requiresOpenAIAuth, "requires_openai_auth"}}},
      {"env_key sends another key",
       replaced(managed("model = \"m\"\n"), "wire_api = \"responses\"",
                "wire_api = \"responses\"\nenv_key = \"OPENAI_API_KEY\""),
       false,
       {{findingKind::envKey, "env_key"}}},
      {"several, in the doctor's order",
       managed("profile = \"w\"\n" + chatProvider),
       false,
       {{findingKind::rootProfile, "profile = \"w\""},
        {findingKind::wireAPIChat, "wire_api = \"chat\""}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Takes away the file or folder left by the row before. Rows that create nothing therefore
    // call loadProblems on a home that doesn't exist at all.
    std::filesystem::remove_all(fsPath(home));
    if (r.directory) {
      makeDirs(configPath);
    } else if (!r.config.empty()) {
      makeDirs(home);
      writeBytes(configPath, r.config);
    }
    // Taken after the row's files are in place and before the call, so any difference later comes
    // from loadProblems. It covers root and not just home, so that a file written beside the home
    // would show as well.
    const tree before = snapshot(root);

    const std::vector<finding> found = loadProblems(home);

    EXPECT_EQ(snapshot(root), before) << "nothing is written";
    // Fatal on purpose: the loop below indexes both lists with the same i, and a shorter expected
    // list would be read past its end. The rows that follow are then not run.
    ASSERT_EQ(found.size(), r.found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(findingName(r.found[i].kind));
      EXPECT_EQ(found[i].kind, r.found[i].kind);
      EXPECT_EQ(found[i].level, findingLevel::error);
      EXPECT_EQ(found[i].file, configPath);
      EXPECT_FALSE(found[i].text.empty());
      if (!r.found[i].onLine.empty()) {
        // The byte-order mark is three bytes in UTF-8 and holds no newline, so dropping it leaves
        // the line numbers as they were.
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
  // The folder name has Chinese characters and a space. The layer's path has to come through
  // joinPath, the findings and problemLines unchanged, since the checks below compare it
  // literally.
  const std::string system = at("系统 codex");
  const codexSystemPlaces places = systemPlacesIn(system);
  struct row {
    std::string_view name;
    std::string_view file;            // in the system folder; empty: none
    std::string text;                 // its text; empty with a file: a folder stands there
    bool blocks;                      // config.toml holds Keywright's blocks
    std::optional<findingKind> kind;  // the one finding; none: no finding
  };
  // The rows for requirements.toml go step by step. Allowing only openai gives
  // requirementsProviderNotAllowed; allowing newapi without a table for it gives
  // requirementsProviderUndefined; allowing it and adding [model_providers.newapi] gives nothing
  // for the window. The same line, model_provider = "openai", is a finding in managed_config.toml
  // and none in the system config.toml, so the outcome depends on which layer holds it.
  const row rows[] = {
      {"nothing there", "", "", true, std::nullopt},
      {"requirements that do not allow the provider", "requirements.toml",
       "allowed_model_providers = [\"openai\"]\n", true,
       findingKind::requirementsProviderNotAllowed},
      {"the same, but no blocks in config.toml", "requirements.toml",
       "allowed_model_providers = [\"openai\"]\n", false, std::nullopt},
      {"requirements that allow it without a definition", "requirements.toml",
       "allowed_model_providers = [\"newapi\"]\n", true,
       findingKind::requirementsProviderUndefined},
      {"requirements that allow and define it: a note", "requirements.toml",
       "allowed_model_providers = [\"newapi\"]\n[model_providers.newapi]\nname = \"M\"\n", true,
       std::nullopt},
      {"requirements about other settings", "requirements.toml",
       "allowed_approval_policies = [\"never\"]\n", true, std::nullopt},
      {"managed config selecting another provider", "managed_config.toml",
       "model_provider = \"openai\"\n", true, findingKind::managedModelProvider},
      {"managed config changing the provider", "managed_config.toml",
       "[model_providers.newapi]\nbase_url = \"http://other/v1\"\n", true,
       findingKind::managedProviderChanged},
      {"system config selecting another provider: config.toml wins", "config.toml",
       "model_provider = \"openai\"\n", true, std::nullopt},
      {"system config that is not TOML", "config.toml", "model = \n", true,
       findingKind::layerTomlError},
      {"a file that cannot be read is a note", "requirements.toml", "", true, std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Clears root and not just home, so that a layer file from one row can't still be there for
    // the next. Both folders have to be made again afterwards.
    std::filesystem::remove_all(fsPath(root));
    makeDirs(home);
    makeDirs(system);
    // Without the blocks there is still a valid config.toml, so an empty result in that row comes
    // from the missing blocks and not from a missing file.
    writeBytes(configPath, r.blocks ? managed("model = \"m\"\n") : "model = \"m\"\n");
    // Stays empty when the row names no file. That row expects no finding, so the loop moves on
    // before the path is compared.
    const std::string layer = r.file.empty() ? "" : joinPath(system, r.file);
    if (!r.file.empty() && r.text.empty()) {
      // A folder standing at the file's path makes reading it fail without any change of
      // permissions.
      makeDirs(layer);
    } else if (!r.file.empty()) {
      writeBytes(layer, r.text);
    }
    const tree before = snapshot(root);

    const std::vector<finding> found = loadProblems(home, places);

    EXPECT_EQ(snapshot(root), before) << "nothing is written";
    // Fatal, because found[0] is read below whenever a kind is expected.
    ASSERT_EQ(found.size(), r.kind ? 1U : 0U);
    if (!r.kind) continue;
    // Compares a kind with an optional, which is equal only if the optional holds that same kind;
    // the line above has already left the loop for an empty one.
    EXPECT_EQ(found[0].kind, r.kind);
    EXPECT_EQ(found[0].file, layer);
    // The paragraph names the layer by its path, config.toml by its name.
    const std::string lines = problemLines(home, found, "\n");
    EXPECT_TRUE(lines.starts_with(layer)) << lines;
  }
}

TEST_F(LoadProblems, TheParagraphNamesConfigTomlByNameAndCountsWhatItLeavesOut) {
  finding inConfig{findingLevel::error, findingKind::wireAPIChat, configPath, 8, 0, "chat"};
  // Also called config.toml, but outside the home: the short name has to depend on the whole path
  // and not on the file name.
  finding elsewhere{
      findingLevel::error, findingKind::layerTomlError, "/etc/codex/config.toml", 2, 0, "x"};
  // The match is exact, so the separator stands between the two lines only and none follows the
  // last.
  EXPECT_EQ(problemLines(home, {inConfig, elsewhere}, "\n"),
            "config.toml 第 8 行：chat\n/etc/codex/config.toml 第 2 行：x");
  // With four findings the closing line speaks of 1 more (另有 1 处), so three are written out and
  // the fourth is counted. The closing line is joined with the caller's separator, here "\r\n".
  const std::string four = problemLines(home, {inConfig, inConfig, inConfig, elsewhere}, "\r\n");
  EXPECT_TRUE(four.ends_with("\r\n另有 1 处问题，运行 keywright-cli doctor 可以看到全部。"))
      << four;
}

// An apply hands on what it wrote and its guard's parse of it; the findings
// judged from them are those loadProblems finds reading the file back, for
// files with and without problems, in config.toml and in Codex's other layers.
// A removal hands on its text too; one with nothing to remove hands on none.
TEST_F(LoadProblems, AfterAnUpdateTheWrittenTextIsJudgedAsTheFileOnDisk) {
  const std::string system = at("系统 codex");
  const codexSystemPlaces places = systemPlacesIn(system);
  const std::string chatProvider =
      "[model_providers.legacy]\nname = \"Legacy\"\nbase_url = \"http://h/v1\"\n"
      "wire_api = \"chat\"\n";
  enum class step { apply, applyTwice, remove };
  struct row {
    std::string_view name;
    std::string before;             // config.toml before; empty: none
    std::string_view requirements;  // requirements.toml; empty: none
    step done;
    // Keeps the comparison from being empty: two empty lists would agree with each other even if
    // nothing were ever found.
    bool problems;  // whether anything is found
  };
  // In the rows with a duplicate key or a broken line the fault is in the user's text before the
  // update, and the write has to succeed all the same. The removed row still holds the chat
  // provider afterwards, but without the blocks it no longer counts, hence false.
  const row rows[] = {
      {"first write", "", "", step::apply, false},
      {"a clean file", "model = \"gpt-5\"\n", "", step::apply, false},
      {"the user's chat provider", "model = \"m\"\n" + chatProvider, "", step::apply, true},
      {"a byte-order mark and a chat provider", "\xEF\xBB\xBF" + chatProvider, "", step::apply,
       true},
      {"a root profile line", "profile = \"work\"\n", "", step::apply, true},
      {"a duplicate key, there before", "model = \"a\"\nmodel = \"b\"\n", "", step::apply, true},
      {"not TOML before", "model = \"a\n", "", step::apply, true},
      {"requirements that do not allow the provider", "model = \"m\"\n",
       "allowed_model_providers = [\"openai\"]\n", step::apply, true},
      {"applied again: nothing written", "model = \"m\"\n" + chatProvider, "", step::applyTwice,
       true},
      {"removed", "model = \"m\"\n" + chatProvider, "", step::remove, false},
  };
  // The order here is key, address, id, name, while buildUpdatedConfig above takes the text, then
  // id, name, address and key.
  const result<checkedInputs> inputs =
      checkInputs("sk-window0123456789", "https://gw.example.com/v1", "newapi", "NewAPI");
  ASSERT_TRUE(inputs.ok()) << inputs.error;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(fsPath(root));
    makeDirs(home);
    makeDirs(system);
    if (!r.before.empty()) writeBytes(configPath, r.before);
    if (!r.requirements.empty()) writeBytes(joinPath(system, "requirements.toml"), r.requirements);

    // Runs for the remove row too, since there must be blocks before they can be taken out. Later
    // calls replace the result, so the checks below judge the last step done.
    result<applyResult> done = writeConfig(home, inputs.value);
    if (r.done == step::applyTwice) done = writeConfig(home, inputs.value);
    if (r.done == step::remove) done = removeConfig(home, "newapi");
    ASSERT_TRUE(done.ok()) << done.error;
    const writtenConfig& written = done.value.written;
    // This holds for the second apply as well: though it has nothing to write, it still hands on
    // the text that is in the file.
    ASSERT_TRUE(written.known);
    EXPECT_EQ(written.text, readBytes(configPath)) << "what was written is what is there";

    // Both calls get the same places. The written text covers config.toml alone, and the
    // requirements row needs the other layers whichever way config.toml is obtained.
    const std::vector<finding> handedOn = loadProblems(home, written, places);
    const std::vector<finding> onDisk = loadProblems(home, places);
    EXPECT_EQ(!onDisk.empty(), r.problems);
    // Fatal so that handedOn can be indexed by the positions of onDisk below.
    ASSERT_EQ(handedOn.size(), onDisk.size());
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
      SCOPED_TRACE(onDisk[i].text);
      EXPECT_EQ(handedOn[i].kind, onDisk[i].kind);
      EXPECT_EQ(handedOn[i].level, onDisk[i].level);
      EXPECT_EQ(handedOn[i].file, onDisk[i].file);
      // Line and column are compared too, so positions worked out from the text handed on must
      // match those from the file, also in the row that starts with a byte-order mark.
      EXPECT_EQ(handedOn[i].line, onDisk[i].line);
      EXPECT_EQ(handedOn[i].column, onDisk[i].column);
      EXPECT_EQ(handedOn[i].text, onDisk[i].text);
    }
  }

  // Nothing of Keywright's to remove: no text is handed on, and the findings
  // are read from the file.
  std::filesystem::remove_all(fsPath(root));
  makeDirs(home);
  // Holds the user's chat provider but no blocks, so there is nothing to remove.
  writeBytes(configPath, "model = \"m\"\n" + chatProvider);
  const result<applyResult> nothing = removeConfig(home, "newapi");
  ASSERT_TRUE(nothing.ok()) << nothing.error;
  // Nothing to remove counts as success and is told apart by this flag, not by an error.
  EXPECT_TRUE(nothing.value.nothingToRemove);
  EXPECT_FALSE(nothing.value.written.known);
  // The file does contain a chat provider, and the list is empty only because the blocks are
  // absent.
  EXPECT_TRUE(loadProblems(home, nothing.value.written, places).empty());
}

}  // namespace
}  // namespace keywright
