// The TOML guard and the reserved provider ids in the apply, checked on disk:
// a refused apply leaves every byte and folder as it was (no backup, no Codex
// home created); a file that was not TOML already is written, with a warning.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/catalogue/gateway.h"
#include "config/store/path.h"
#include "tests/check_and_write.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace keywright {
namespace {

using namespace keywright::testkit;

// Adds nothing to TempHome: home, configPath and root come from there, and the name groups the
// tests.
class GuardedApply : public TempHome {};

TEST_F(GuardedApply, RefusalsLeaveTheDiskAsItWas) {
  struct row {
    std::string_view name;
    std::string_view existing;  // empty: no config.toml, no Codex home
    std::string_view providerID;
    std::string_view saying;  // a piece of the error
  };
  const row rows[] = {
      {"provider defined inside [model_providers]",
       "model = \"m\"\n[model_providers]\nnewapi = { name = \"x\" }\n", "newapi",
       "config.toml 第 3 行"},
      {"provider defined by a dotted root key", "model_providers.newapi.name = \"x\"\n", "newapi",
       "config.toml 第 1 行"},
      {"inline root model_providers", "model_providers = { other = { name = \"o\" } }\n", "newapi",
       "config.toml 第 1 行"},
      {"a new id while a dotted key defines part of the old provider",
       "# >>> keywright:provider >>>\n[model_providers.newapi]\nname = \"N\"\n"
       "# <<< keywright:provider <<<\n[model_providers]\nnewapi.http_headers.X = \"1\"\n",
       "gw2", "config.toml 第 6 行"},

      {"a value left open to the end of the file", "model = \"m\"\nnote = \"\"\"\nfirst\n[t]\n",
       "newapi", "config.toml 第 2 行的值"},
      {"built-in provider id asked for, file present", "model = \"m\"\n", "openai", "openai"},

      {"built-in provider id asked for, no home yet", "", "ollama", "ollama"},
      {"restricted provider id asked for", "", "amazon-bedrock", "amazon-bedrock"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // With nothing to write the home is not made either, so the snapshots would differ if the call
    // created a folder.
    if (!r.existing.empty()) {
      makeDirs(home);
      writeBytes(configPath, r.existing);
    }
    const tree before = snapshot(root);
    const result<applyResult> written =
        checkAndWriteConfig(home, "sk-guard", gatewayBaseURL, r.providerID, "NewAPI");
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error.find(r.saying), std::string::npos) << written.error;
    EXPECT_EQ(snapshot(root), before) << "nothing is written, no backup, no folder";
    // The rows share one home, and the rows without a file come after rows that made one, so it
    // must go each time. remove_all takes a path that does not exist as nothing to do.
    std::filesystem::remove_all(fsPath(home));
  }
}

TEST_F(GuardedApply, AFileThatWasNotTomlIsWrittenWithAWarning) {
  makeDirs(home);
  const std::string existing = "model = \"m\"\npath = \"C:\\Users\\me\"\n";
  writeBytes(configPath, existing);
  const result<applyResult> written =
      checkAndWriteConfig(home, "sk-guard", gatewayBaseURL, "newapi", "NewAPI");
  ASSERT_TRUE(written.ok()) << written.error;
  // An assertion, because the next check reads warnings[0].
  ASSERT_EQ(written.value.warnings.size(), 1u);
  EXPECT_NE(written.value.warnings[0].find("config.toml 第 2 行"), std::string::npos);
  EXPECT_EQ(readBytes(written.value.backupPath), existing);
  EXPECT_NE(readBytes(configPath).find("[model_providers.newapi]"), std::string::npos);
}

TEST_F(GuardedApply, ALoadableFileGivesNoWarning) {
  makeDirs(home);
  // To TOML a quoted key and the bare key of the same name are one key, so the old line may not
  // stay beside a new model_provider.
  writeBytes(configPath, "\"model_provider\" = \"openai\"\nmodel = \"m\"\n");
  const result<applyResult> written =
      checkAndWriteConfig(home, "sk-guard", gatewayBaseURL, "newapi", "NewAPI");
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_TRUE(written.value.warnings.empty());
  EXPECT_EQ(readBytes(configPath).find("\"model_provider\""), std::string::npos)
      << "the quoted root key went like the bare one";
}

}  // namespace
}  // namespace keywright
