/*
 * Exercises the path from raw inputs to a written config.toml against real temporary folders, then
 * the rules that pick the Codex folder. The write tests share one fixture that supplies root, home
 * and configPath. Typically a test prepares files, calls planConfig or checkAndWriteConfig, and
 * compares the bytes or the whole folder tree with what should remain, so that a stray file also
 * fails it. Expected config text comes from the real merge function, which leaves these tests to
 * check what happens around the merge: checking, backups, locking, modes and failures.
 */
#include "config/store/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/doctor/doctor.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/home.h"
#include "config/store/path.h"
#include "config/store/reports.h"
#include "platform/platform.h"
#include "tests/check_and_write.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace keywright {
namespace {

using testkit::dirMark;
using testkit::readBytes;
using testkit::snapshot;
using testkit::tree;
using testkit::writeBytes;

constexpr const char* key = "sk-test-123";
constexpr const char* address = "https://gw.example.com";
// The checked form of address: an address without a path gains "/v1". One that already has a path
// keeps it, as the "address with path" row below shows.
constexpr const char* normalisedAddress = "https://gw.example.com/v1";
constexpr const char* bom = "\xEF\xBB\xBF";
// The CRLF line ends matter: files are compared byte for byte, so newline translation on the way
// into a backup would show up.
constexpr const char* oldConfig = "model = \"o3\"\r\n[profiles.x]\r\nmodel_provider = \"x\"\r\n";

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one. On a failed check the test is marked failed and goes on with whatever value
// the result holds.
checkedInputs checkedFrom(std::string_view apiKey) {
  result<checkedInputs> inputs = checkInputs(apiKey, address, "newapi", "NewAPI");
  EXPECT_TRUE(inputs.ok()) << inputs.error;
  return inputs.value;
}

// The id, name and address here must stay in step with the arguments the tests pass to
// checkAndWriteConfig; otherwise the expected text describes a different provider.
std::string mergedFrom(std::string_view existing, std::string_view apiKey = key) {
  return buildUpdatedConfig(existing, "newapi", "NewAPI", normalisedAddress, apiKey);
}

// A backup name from the real clock: "config.toml." + 15-character stamp +
// optional "_NNNNNN" + ".bak".
bool looksLikeBackupName(const std::string& name) {
  // Both ends are checked first because the fixed offsets below count on them: the prefix is 12
  // characters and the suffix 4.
  if (!name.starts_with("config.toml.") || !name.ends_with(".bak")) return false;
  // A plain name has 12 + 15 + 4 = 31 characters, so 31 - 16 = 15 are taken. For
  // "config.toml.bak", where the dots overlap, 15 - 16 wraps round, substr stops at the end of the
  // string and yields "bak", and the length check turns it down.
  const std::string stamp = name.substr(12, name.size() - 16);
  if (stamp.size() != 15 && stamp.size() != 22) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // Position 8 must be '-' and position 15 '_'; the latter exists only in the 22-character form.
    // The other positions must be digits. Only the shape is checked, so a month of 99 would pass.
    if (i == 8 ? stamp[i] != '-' : i == 15 ? stamp[i] != '_' : !digit) return false;
  }
  return true;
}

using WriteConfig = testkit::TempHome;

// Rows share one root without a reset, which works only because a rejected input must leave it
// empty. Two rows pair a blank key with a bad or empty address to pin the order: the key is judged
// first.
TEST_F(WriteConfig, RejectedInputsTouchNothing) {
  struct rejectCase {
    const char* name;
    const char* apiKey;
    const char* baseURL;
    // Held as a std::string because some rows copy the message out of a temporary result, which is
    // gone once the table is built.
    std::string expectedError;
  };
  const rejectCase cases[] = {
      {"empty key", "", address, "API Key 不能为空"},
      {"spaces", "   ", address, "API Key 不能为空"},
      {"tabs", "\t\t", address, "API Key 不能为空"},
      {"ideographic spaces", "\u3000\u3000", address, "API Key 不能为空"},
      {"mixed white space", " \t\u3000\r\n\u00a0", address, "API Key 不能为空"},
      {"key error wins over a bad address", " \u3000", "ftp://x", "API Key 不能为空"},
      {"key error wins over an empty address", "", "", "API Key 不能为空"},
      {"empty address", key, "  ", "API 地址不能为空"},
      {"address without scheme", key, "gw.example.com", normalizeBaseURL("gw.example.com").error},
      {"port out of range", key, "http://127.0.0.1:99999",
       normalizeBaseURL("http://127.0.0.1:99999").error},
      {"no host before the port", key, "http://:18080", normalizeBaseURL("http://:18080").error},
      {"user name and password", key, "https://me:pw@gw.example.com",
       normalizeBaseURL("https://me:pw@gw.example.com").error},
  };
  for (const rejectCase& row : cases) {
    SCOPED_TRACE(row.name);
    // An empty message here would mean that normalizeBaseURL accepted the address, and the row
    // would no longer describe a rejection.
    ASSERT_FALSE(row.expectedError.empty());
    result<applyResult> written =
        checkAndWriteConfig(home, row.apiKey, row.baseURL, "newapi", "NewAPI");
    EXPECT_EQ(written.error, row.expectedError);
    EXPECT_EQ(written.value.configPath, "");
    EXPECT_EQ(written.value.backupPath, "");
    // An empty tree also shows that home itself was not created, since it lies below root.
    EXPECT_EQ(snapshot(root), tree{});

    // The check on its own must give the same message as the write, and must not hand back half of
    // the inputs: a good key is blanked too when only the address is bad.
    result<checkedInputs> inputs = checkInputs(row.apiKey, row.baseURL, "newapi", "NewAPI");
    EXPECT_EQ(inputs.error, row.expectedError);
    EXPECT_EQ(inputs.value.apiKey, "");
    EXPECT_EQ(inputs.value.baseURL, "");
  }
}

TEST_F(WriteConfig, FirstWriteCreatesHomeWithParents) {
  result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_EQ(written.value.configPath, joinPath(home, "config.toml"));
  EXPECT_EQ(written.value.backupPath, "");
  // Exactly the merge of empty text, and no backup yet: only the lock file.
  tree expectedFirst = (tree{{"用户张三", std::string(dirMark)},
                             {"用户张三/.codex", std::string(dirMark)},
                             {"用户张三/.codex/config.toml", std::string(mergedFrom(""))}});
  // The lock lives in the backup folder, so that folder exists after a first write even though it
  // holds no backup.
  testkit::addLockFile(expectedFirst, "用户张三/.codex");
  EXPECT_EQ(snapshot(root), expectedFirst);
}

TEST_F(WriteConfig, PassesTrimmedAndNormalisedValuesToTheMerge) {
  struct valueCase {
    const char* name;
    const char* apiKey;
    const char* baseURL;
    const char* providerID;
    const char* providerName;
    // What the merge must receive:
    const char* mergedKey;
    const char* mergedURL;
    const char* mergedID;
    const char* mergedName;
  };
  const valueCase cases[] = {
      {"white space around the key", " \t sk-abc \u3000", address, "newapi", "NewAPI", "sk-abc",
       normalisedAddress, "newapi", "NewAPI"},
      {"white space around the key goes", " \tsk-a\u3000", address, "newapi", "NewAPI", "sk-a",
       normalisedAddress, "newapi", "NewAPI"},
      {"blank display name", key, address, "newapi", " \u3000 ", key, normalisedAddress, "newapi",
       "NewAPI"},
      {"display name trimmed", key, address, "newapi", "  我的网关 ", key, normalisedAddress,
       "newapi", "我的网关"},
      {"provider id slugged", key, address, "_My Provider!_", "NewAPI", key, normalisedAddress,
       "my_provider", "NewAPI"},
      {"empty provider id", key, address, "", "NewAPI", key, normalisedAddress, "newapi", "NewAPI"},
      {"address with path", key, " http://h:8080/api/// ", "newapi", "NewAPI", key,
       "http://h:8080/api", "newapi", "NewAPI"},
  };
  for (const valueCase& row : cases) {
    SCOPED_TRACE(row.name);
    result<applyResult> written =
        checkAndWriteConfig(home, row.apiKey, row.baseURL, row.providerID, row.providerName);
    ASSERT_TRUE(written.ok()) << written.error;
    // Each row starts from no file: remove what the previous row wrote.
    const std::string text = readBytes(written.value.configPath);
    std::filesystem::remove(testkit::fsPath(written.value.configPath));
    EXPECT_EQ(text,
              buildUpdatedConfig("", row.mergedID, row.mergedName, row.mergedURL, row.mergedKey));
  }
}

// Follows the bytes through two writes: the first backup holds oldConfig, the second holds the
// result of the first write, and the file ends as a merge on top of that result.
TEST_F(WriteConfig, SecondWriteBacksUpTheOldBytes) {
  testkit::makeDirs(home);
  writeBytes(configPath, oldConfig);

  result<applyResult> first = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first.value.configPath, configPath);
  // Rebuilding the path from the backup folder and the bare name proves that the backup lies
  // directly in that folder.
  EXPECT_EQ(joinPath(backupDirFor(home), baseName(first.value.backupPath)), first.value.backupPath);
  EXPECT_TRUE(looksLikeBackupName(baseName(first.value.backupPath))) << first.value.backupPath;
  EXPECT_EQ(readBytes(first.value.backupPath), oldConfig);
  const std::string firstText = mergedFrom(oldConfig);
  EXPECT_EQ(readBytes(configPath), firstText);

  // Again, most likely within the same second: a second, later backup.
  result<applyResult> second = checkAndWriteConfig(home, "sk-second", address, "newapi", "NewAPI");
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_NE(second.value.backupPath, first.value.backupPath);
  // Later backups must also sort later as plain text. Within one second a suffixed name still
  // sorts after the plain one, because at the first difference '_' (0x5F) is greater than the '.'
  // (0x2E) of ".bak".
  EXPECT_GT(second.value.backupPath, first.value.backupPath);
  EXPECT_EQ(readBytes(first.value.backupPath), oldConfig);
  EXPECT_EQ(readBytes(second.value.backupPath), firstText);
  EXPECT_EQ(readBytes(configPath), mergedFrom(firstText, "sk-second"));
  EXPECT_EQ(latestBackup(home).value, second.value.backupPath);
}

// A line that makes Codex send another credential leaves the file, is named
// in the report (the variable's name, never a value) and stays in the backup.
TEST_F(WriteConfig, CredentialLinesLeaveTheFileAndStayInTheBackup) {
  testkit::makeDirs(home);
  const std::string old =
      "model = \"o3\"\n\n[model_providers.newapi]\nname = \"NewAPI\"\n"
      "base_url = \"https://old.example.com/v1\"\n"
      "env_key = \"OPENAI_API_KEY\"\nrequest_max_retries = 3\n\n"
      "[model_providers.newapi.auth]\ncommand = \"print-token\"\n";
  writeBytes(configPath, old);

  const configPlan plan = planConfig(home, checkedFrom(key));
  // The auth table counts as one entry although it spans a header and a command line; env_key is
  // the other.
  ASSERT_EQ(plan.droppedCredentials.size(), 2U);
  EXPECT_EQ(readBytes(configPath), old);

  result<applyResult> applied = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
  ASSERT_TRUE(applied.ok()) << applied.error;
  const std::string written = readBytes(configPath);
  EXPECT_EQ(written.find("env_key"), std::string::npos) << written;
  EXPECT_EQ(written.find("print-token"), std::string::npos) << written;
  // Only the credential settings may go; an unrelated setting between them in the same provider
  // table has to survive.
  EXPECT_NE(written.find("request_max_retries = 3\n"), std::string::npos) << written;
  EXPECT_EQ(readBytes(applied.value.backupPath), old);

  const std::string report = applySuccessText(applied.value);
  EXPECT_NE(report.find("原文件第 6 行 env_key：这一行会让 Codex 改用环境变量 OPENAI_API_KEY 里的 "
                        "Key，已删除；备份里还有它。"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("原文件第 9 行 auth："), std::string::npos) << report;

  // The next apply has nothing more to take out.
  result<applyResult> again = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
  ASSERT_TRUE(again.ok()) << again.error;
  // Merging the program's own output with the same inputs gives the same bytes, so the write
  // reports that nothing changed.
  EXPECT_TRUE(again.value.unchanged);
  EXPECT_TRUE(again.value.droppedCredentials.empty());
}

TEST_F(WriteConfig, ByteOrderMarkIsLeftOutOfTheMergeAndKeptInTheBackup) {
  struct markCase {
    const char* name;
    std::string file;
    // The text the merge must receive. Only a complete mark at the very start is taken off, and
    // only once: two marks before "a = 1" leave one mark before it.
    std::string mergedText;
  };
  const std::string b = bom;
  const markCase cases[] = {
      {"mark then text", b + "a = 1\n", "a = 1\n"},
      {"mark only", b, ""},
      {"only one mark is removed", b + b + "a = 1\n", b + "a = 1\n"},
      {"two bytes of a mark", "\xEF\xBB", "\xEF\xBB"},
      {"mark not at the start", "a = 1\n" + b, "a = 1\n" + b},
  };
  testkit::makeDirs(home);
  for (const markCase& row : cases) {
    SCOPED_TRACE(row.name);
    writeBytes(configPath, row.file);
    const configPlan plan = planConfig(home, checkedFrom(key));
    // A file that holds only a mark merges like empty text, yet it is not a first write: the file
    // exists, and its three bytes must be backed up.
    EXPECT_NE(plan.step, planStep::firstWrite);
    // The plan keeps the raw bytes, mark included, because these are what the backup has to hold.
    EXPECT_EQ(plan.current, row.file);
    EXPECT_EQ(plan.updated, mergedFrom(row.mergedText));

    result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(readBytes(configPath), mergedFrom(row.mergedText));
    EXPECT_EQ(readBytes(written.value.backupPath), row.file);
  }
}

// Covers the plan for a missing file and for one that cannot be read. Snapshots around the calls
// show that planning creates nothing, neither the home folder nor the lock.
TEST_F(WriteConfig, PlanTouchesNothing) {
  const configPlan missing = planConfig(home, checkedFrom(key));
  EXPECT_EQ(missing.configPath, configPath);
  EXPECT_EQ(missing.step, planStep::firstWrite);
  EXPECT_EQ(missing.current, "");
  EXPECT_EQ(missing.updated, mergedFrom(""));
  EXPECT_TRUE(missing.refusal.ok());
  EXPECT_EQ(snapshot(root), tree{});

  // A directory in the file's place cannot be read but does exist.
  testkit::makeDirs(configPath);
  const tree before = snapshot(root);
  const configPlan unreadable = planConfig(home, checkedFrom(key));
  // Existing but unreadable must not be taken for missing: a first write makes no backup, so the
  // old content would have no copy.
  EXPECT_EQ(unreadable.step, planStep::refuse);
  EXPECT_EQ(unreadable.current, "");
  EXPECT_EQ(unreadable.updated, mergedFrom(""));
  EXPECT_EQ(snapshot(root), before);
  // The apply's backup step meets the same read failure and reports it.
  result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
  EXPECT_FALSE(written.ok());
  // Message and kind must both agree, so that a preview of the plan tells the user the same as the
  // write would.
  EXPECT_EQ(unreadable.refusal.error, written.error);
  EXPECT_EQ(unreadable.refusal.kind, written.kind);
}

// Failures and exactly what each leaves on disk.
TEST_F(WriteConfig, FailuresLeaveTheConfigUntouched) {
  // The functions in a row take the fixture as a parameter and ask for its paths only when the row
  // runs, because the loop sets the fixture up anew after this table is built.
  struct failureCase {
    const char* name;
    std::function<void(const WriteConfig&)> setUp;
    // The error begins with one of these ("<op> <path>: ").
    std::function<std::vector<std::string>(const WriteConfig&)> errorStarts;
    tree added;  // entries that may appear, relative to root
  };
  const std::string dir(dirMark);
  const failureCase cases[] = {
      {"config.toml is a directory",
       [](const WriteConfig& t) {
         testkit::makeDirs(t.configPath);
         // A file inside the folder lets the snapshot show whether the write disturbed what was
         // there.
         writeBytes(joinPath(t.configPath, "inside"), "x");
       },
       [](const WriteConfig& t) {
         // Which call fails depends on the system: POSIX lets a folder be opened for reading and
         // fails the read, while Windows already refuses a plain open.
         return std::vector<std::string>{"open " + t.configPath + ": ",
                                         "read " + t.configPath + ": "};
       },
       {{"用户张三/.codex/backups", dir}, {"用户张三/.codex/backups/keywright", dir}}},
      {"home is a file",
       [](const WriteConfig& t) {
         testkit::makeDirs(t.at("用户张三"));
         writeBytes(t.home, "file");
       },
       [](const WriteConfig& t) { return std::vector<std::string>{"mkdir " + t.home + ": "}; },
       {}},
      {"parent of home is a file",
       [](const WriteConfig& t) { writeBytes(t.at("用户张三"), "x"); },
       [](const WriteConfig& t) {
         // The error names the directory whose creation failed, possibly a parent.
         return std::vector<std::string>{"mkdir " + t.home + ": ",
                                         "mkdir " + t.at("用户张三") + ": "};
       },
       {}},
      {"backups is a file",
       [](const WriteConfig& t) {
         testkit::makeDirs(t.home);
         writeBytes(t.configPath, oldConfig);
         writeBytes(joinPath(t.home, "backups"), "not a directory");
       },
       [](const WriteConfig& t) {
         const std::string backups = joinPath(t.home, "backups");
         return std::vector<std::string>{"mkdir " + backups + ": ",
                                         "mkdir " + joinPath(backups, "keywright") + ": "};
       },
       {}},
      {"backup directory is a file",
       [](const WriteConfig& t) {
         testkit::makeDirs(joinPath(t.home, "backups"));
         writeBytes(t.configPath, oldConfig);
         writeBytes(backupDirFor(t.home), "not a directory");
       },
       [](const WriteConfig& t) {
         return std::vector<std::string>{"mkdir " + backupDirFor(t.home) + ": "};
       },
       {}},
  };
  for (const failureCase& row : cases) {
    SCOPED_TRACE(row.name);
    // GoogleTest calls this pair once around the whole test, so the loop calls it by hand to give
    // each row a fresh root. The framework's own TearDown then clears up after the last row.
    TearDown();
    SetUp();
    row.setUp(*this);
    const tree before = snapshot(root);

    result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.value.configPath, "");
    EXPECT_EQ(written.value.backupPath, "");
    bool known = false;
    for (const std::string& start : row.errorStarts(*this))
      known |= written.error.starts_with(start);
    EXPECT_TRUE(known) << written.error;
    // The message must go on after the "<op> <path>: " prefix; a bare prefix would hide the
    // system's reason from the user.
    EXPECT_GT(written.error.size(), row.errorStarts(*this).front().size()) << "no system message";

    // Starts from the tree before the write and admits extra entries only where they are listed.
    // Whatever else appeared, vanished or changed makes the comparison fail.
    tree expected = before;
    tree after = snapshot(root);
    // Whether the lock file exists depends on how far the write got before failing, so it is
    // expected only when it is there.
    if (after.contains("用户张三/.codex/backups/keywright/keywright.lock"))
      testkit::addLockFile(expected, "用户张三/.codex");
    for (const auto& [path, content] : row.added) {
      // A listed entry may be absent, but if present it must have the listed content. emplace
      // leaves an entry that is already expected as it is.
      if (after.contains(path)) expected.emplace(path, content);
    }
    EXPECT_EQ(after, expected);
  }
}

#ifndef _WIN32
// Runs as a user that cannot read a mode-000 file (uid 65534 when root).
// Each step of the plan, and that the write carries out that step.
TEST_F(WriteConfig, ThePlanDecidesTheStepTheWriteCarriesOut) {
  // Used both as a starting file and as its expected result: the "there already" row relies on a
  // second merge of this text changing nothing.
  const std::string merged = mergedFrom(oldConfig);
  // The stamp lies in the past, so a backup the write makes from the real clock counts as the
  // newest.
  const std::string olderBackup = joinPath(backupDirFor(home), "config.toml.20250101-000000.bak");
  struct row {
    const char* name;
    std::optional<std::string> file;    // config.toml before; none: no file
    std::optional<std::string> backup;  // the newest backup before; none: no backup
    planStep step;
    // Compared only in rows that expect a refusal. The value fileOperation has a second job: it
    // tells the loop to put a folder where config.toml belongs.
    errorKind refusedAs = errorKind::plain;
  };
  const row rows[] = {
      {"no file yet", std::nullopt, std::nullopt, planStep::firstWrite},
      {"the new text is there already", merged, std::nullopt, planStep::nothingToDo},
      {"a changed file without backups", oldConfig, std::nullopt, planStep::backUpThenWrite},
      {"the newest backup holds the file", oldConfig, oldConfig, planStep::newestBackupHoldsIt},
      {"the newest backup holds other bytes", oldConfig, "x = 1\n", planStep::backUpThenWrite},
      {"Codex would refuse the result", "model_providers = \"x\"\n", std::nullopt, planStep::refuse,
       errorKind::refused},
      {"a value left open at the end", "a = \"\"\"\n", std::nullopt, planStep::refuse,
       errorKind::refused},
      {"a folder in the file's place", std::nullopt, std::nullopt, planStep::refuse,
       errorKind::fileOperation},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Empties the root but keeps the fixture and its paths, which olderBackup, computed before the
    // loop, depends on.
    std::filesystem::remove_all(testkit::fsPath(root));
    testkit::makeDirs(home);
    if (r.file) writeBytes(configPath, *r.file);
    if (r.backup) {
      testkit::makeDirs(backupDirFor(home));
      writeBytes(olderBackup, *r.backup);
    }
    if (r.refusedAs == errorKind::fileOperation) testkit::makeDirs(configPath);
    const tree before = snapshot(root);

    const configPlan plan = planConfig(home, checkedFrom(key));
    // Stops the test on a wrong step, because the switch below picks its checks by the plan's step
    // and would otherwise test the wrong promises.
    ASSERT_EQ(plan.step, r.step);
    EXPECT_EQ(snapshot(root), before);
    // The write is given the inputs and not the plan, so the cases below judge from its results
    // whether it took the same step.
    result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
    switch (plan.step) {
      case planStep::refuse:
        EXPECT_EQ(plan.refusal.kind, r.refusedAs);
        EXPECT_FALSE(written.ok());
        EXPECT_EQ(written.error, plan.refusal.error);
        EXPECT_EQ(snapshot(root), before);
        // Goes on to the next row and skips the check after the switch: a refused write leaves
        // plan.updated off the disk, and in the folder row there is no file to read.
        continue;
      case planStep::nothingToDo:
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_TRUE(written.value.unchanged);
        EXPECT_EQ(written.value.backupPath, "");
        break;
      case planStep::firstWrite:
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_EQ(written.value.backupPath, "");
        break;
      case planStep::backUpThenWrite:
        ASSERT_TRUE(written.ok()) << written.error;
        // The + 1 skips the separator after the folder. Only the shape of the planned name is
        // checked, since the write may run in a later second and pick another stamp.
        EXPECT_TRUE(looksLikeBackupName(plan.backupPath.substr(backupDirFor(home).size() + 1)))
            << plan.backupPath;
        EXPECT_NE(written.value.backupPath, olderBackup);
        EXPECT_EQ(readBytes(written.value.backupPath), *r.file);
        break;
      case planStep::newestBackupHoldsIt:
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_EQ(plan.backupPath, olderBackup);
        EXPECT_EQ(written.value.backupPath, olderBackup);
        // The existing backup is reused, so the count stays at one instead of growing with a copy
        // of the same bytes.
        EXPECT_EQ(listBackups(home).value.size(), 1u);
        break;
    }
    // Holds for each step that was not refused, including nothingToDo, where the planned text is
    // what the file already held.
    EXPECT_EQ(readBytes(configPath), plan.updated);
  }
}

// Refused by the plan, before the lock's folder is made: the tree is as it was.
TEST_F(WriteConfig, UnreadableConfigIsRefusedBeforeAnythingIsMade) {
  testkit::makeDirs(home);
  writeBytes(configPath, oldConfig);
  std::filesystem::permissions(testkit::fsPath(configPath), std::filesystem::perms::none);
  const tree before = snapshot(root);

  testkit::childConditions rights;
  // Root reads files whatever their mode says, so under root the refusal can be seen only after
  // giving up those rights.
  rights.dropToNobody = true;
  rights.giveToNobody = {home};
  // The outcome comes back as text and is checked here, because an assertion that fails in another
  // process is not recorded in this one. "succeeded" cannot match the expected prefix and shows up
  // in the failure message.
  const std::string error = testkit::textInChild(rights, [&] {
    result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
    return written.ok() ? "succeeded" : written.error;
  });
  EXPECT_TRUE(error.starts_with("open " + configPath + ": ")) << error;
  std::filesystem::permissions(testkit::fsPath(configPath), std::filesystem::perms::owner_read);
  EXPECT_EQ(snapshot(root), before);
}

// The file holds a bearer token: what the program creates is owner-only, and a
// file that exists keeps the mode its owner gave it.
TEST_F(WriteConfig, CreatedFilesAreOwnerOnlyExistingOnesKeepTheirMode) {
  namespace fs = std::filesystem;
  const auto modeOf = [](const std::string& path) {
    return fs::status(testkit::fsPath(path)).permissions() & fs::perms::mask;
  };
  // In octal these are 0600 for files, 0700 for folders and 0644 for the shared file. Modes are
  // compared whole, so a single group or other bit is enough to fail.
  constexpr fs::perms ownerFile = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms ownerDir = fs::perms::owner_all;
  constexpr fs::perms shared = ownerFile | fs::perms::group_read | fs::perms::others_read;

  result<applyResult> first = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(modeOf(at("用户张三")), ownerDir);
  EXPECT_EQ(modeOf(home), ownerDir);
  EXPECT_EQ(modeOf(configPath), ownerFile);

  // A file others may read is made owner-only once it holds the token.
  fs::permissions(testkit::fsPath(configPath), shared);
  // A different key is needed to have something to write; with the same key the text would already
  // be in place and the file would not be replaced.
  result<applyResult> second = checkAndWriteConfig(home, "sk-other", address, "newapi", "NewAPI");
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(modeOf(configPath), ownerFile);
  // Opened up again so that the restore below meets a shared file. Unlike the write, the restore
  // is expected to keep that mode.
  fs::permissions(testkit::fsPath(configPath), shared);
  EXPECT_EQ(modeOf(joinPath(home, "backups")), ownerDir);
  EXPECT_EQ(modeOf(backupDirFor(home)), ownerDir);
  EXPECT_EQ(modeOf(second.value.backupPath), ownerFile);

  result<restoreResult> restored = restoreLatestBackup(home);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(modeOf(configPath), shared);
  // Runs after the restore, so it covers the lock file, the earlier backup and whatever the
  // restore itself may have put in the folder.
  for (const auto& [name, content] : snapshot(backupDirFor(home))) {
    SCOPED_TRACE(name);
    EXPECT_EQ(modeOf(joinPath(backupDirFor(home), name)), ownerFile);
  }
}

// With a file-size limit, writes fail part-way through (EFBIG).
TEST_F(WriteConfig, WritesThatFailPartWay) {
  // The limit is 16384 bytes and the filler three times that, 49152, so text that contains the
  // filler cannot be written in full.
  constexpr long long limit = 16 * 1024;
  const std::string large(3 * limit, 'x');
  testkit::makeDirs(home);
  testkit::childConditions rights;
  rights.fileSizeLimit = limit;

  // The backup cannot be completed: it is removed, config.toml is not written.
  const std::string bigConfig = "# " + large + "\n";
  // The big file is a single TOML comment, so the merge has no reason to refuse it and the first
  // write to hit the limit is the backup. This process writes it, as the limit applies to the
  // child alone.
  writeBytes(configPath, bigConfig);
  std::string error = testkit::textInChild(rights, [&] {
    result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
    return written.ok() ? "succeeded" : written.error;
  });
  // The prefix stops at the folder because the backup's file name carries a clock stamp the test
  // cannot know.
  EXPECT_TRUE(error.starts_with("write " + backupDirFor(home))) << error;
  EXPECT_EQ(snapshot(home), (tree{{"config.toml", std::string(bigConfig)},
                                  {"backups", std::string(dirMark)},
                                  {"backups/keywright", std::string(dirMark)},
                                  {"backups/keywright/keywright.lock", ""}}));

  // The backup fits but the new text does not: the new text went to a
  // temporary file, which is removed; config.toml keeps its old bytes, so the
  // backup made of them goes too.
  writeBytes(configPath, oldConfig);
  error = testkit::textInChild(rights, [&] {
    // Here the filler is the API key: the old file is small enough to back up, but the merged text
    // with a 49152-character key is not.
    result<applyResult> written = checkAndWriteConfig(home, large, address, "newapi", "NewAPI");
    return written.ok() ? "succeeded" : written.error;
  });
  // The message names config.toml, the file the user knows, although the failing write went to the
  // temporary file.
  EXPECT_TRUE(error.starts_with("write " + configPath + ": ")) << error;
  EXPECT_EQ(snapshot(home), (tree{{"config.toml", std::string(oldConfig)},
                                  {"backups", std::string(dirMark)},
                                  {"backups/keywright", std::string(dirMark)},
                                  {"backups/keywright/keywright.lock", ""}}));
}
#endif

// CODEX_HOME comes first if it is set and not empty, then the user's home folder, then the current
// directory. A value that is relative or begins with a tilde is an error and does not fall through
// to the next choice.
TEST(DefaultCodexHome, CodexHomeThenUserHomeThenCurrentDirectory) {
#ifdef _WIN32
  constexpr const char* userHome = "USERPROFILE";
  const std::string someHome = "C:\\Users\\用户张三";
#else
  constexpr const char* userHome = "HOME";
  const std::string someHome = "/home/用户张三";
#endif
  // Without a user home the folder is .codex in the current directory, named
  // in full so that every message shows the folder really written.
  const std::string here = joinPath(testkit::utf8(std::filesystem::current_path()), ".codex");
#ifdef _WIN32
  // Codex, and so the program, takes the profile folder the system reports;
  // USERPROFILE counts only when that query fails, which it does not here.
  const std::string userHomeCodex = joinPath(platform::profileFolder(), ".codex");
  // Here the rows with an empty or unset variable expect the same folder as those with a value,
  // because the system's answer decides.
  const std::string noUserHome = userHomeCodex;
#else
  const std::string userHomeCodex = joinPath(someHome, ".codex");
  const std::string noUserHome = here;
#endif
  struct homeCase {
    const char* name;
    // No value means the variable is unset, while "" means set but empty. The rows cover both, as
    // the environment tells them apart.
    std::optional<std::string> codexHome;
    std::optional<std::string> userHomeValue;
    std::string expected;
    std::string errorHas;  // set: the call fails, and its error holds this
  };
  const std::string tildeError = "环境变量 CODEX_HOME 的值以 ~ 开头（";
  const std::string relativeError = "环境变量 CODEX_HOME 是相对路径（";
  // The first row also checks cleaning: the doubled separator and the closing "/./" must be gone
  // from the result. Tilde rows fail because it is the shell that expands "~", so one that reaches
  // the program is a literal character. On Windows "\\codex" and "C:codex" count as relative,
  // since they depend on the current drive or its current folder.
  const homeCase cases[] = {
      {"CODEX_HOME wins", someHome + "//codex/./", someHome, cleanPath(someHome + "/codex"), ""},
      {"empty CODEX_HOME is ignored", "", someHome, userHomeCodex, ""},
      {"user home", std::nullopt, someHome, userHomeCodex, ""},
      {"user home with trailing separator", std::nullopt, someHome + "/", userHomeCodex, ""},
      {"empty user home", std::nullopt, "", noUserHome, ""},
      {"nothing set", std::nullopt, std::nullopt, noUserHome, ""},
      {"literal tilde", "~/.codex", someHome, "", tildeError + "~/.codex）"},
      {"tilde alone", "~", someHome, "", tildeError + "~）"},
      {"tilde and a user name", "~zhang/.codex", someHome, "", tildeError},
      {"relative", "here", someHome, "", relativeError + "here）"},
      {"dot relative", "./.codex", std::nullopt, "", relativeError + "./.codex）"},
#ifdef _WIN32
      {"rooted on the current drive", "\\codex", someHome, "", relativeError},
      {"relative to a drive's folder", "C:codex", someHome, "", relativeError},
      {"network share", "\\\\server\\share\\.codex", someHome,
       cleanPath("\\\\server\\share\\.codex"), ""},
#endif
  };
  for (const homeCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Both variables are set or cleared for each row, so values from the machine that runs the
    // test cannot decide the outcome.
    testkit::scopedEnv codex("CODEX_HOME", row.codexHome);
    testkit::scopedEnv user(userHome, row.userHomeValue);
    const result<std::string> found = defaultCodexHome();
    if (row.errorHas.empty()) {
      ASSERT_TRUE(found.ok()) << found.error;
      EXPECT_EQ(found.value, row.expected);
      EXPECT_TRUE(isAbsolutePath(found.value)) << found.value;
    } else {
      EXPECT_FALSE(found.ok());
      EXPECT_NE(found.error.find(row.errorHas), std::string::npos) << found.error;
      // Besides naming the problem, each refusal must tell the user to change CODEX_HOME to a full
      // path.
      EXPECT_NE(found.error.find("请把 CODEX_HOME 改成完整路径"), std::string::npos);
    }
  }
}

#ifdef _WIN32
// The profile folder as the process found it: Wine (and Windows) set
// USERPROFILE to it for a process whose parent did not change it.
const std::string startingProfile = platform::environment("USERPROFILE");

// startingProfile is filled during static initialisation, before main runs a test, so the values
// other tests put into USERPROFILE cannot reach it.
TEST(DefaultCodexHome, ProfileFolderIsTheOneTheSystemReports) {
  ASSERT_FALSE(startingProfile.empty());
  EXPECT_EQ(platform::profileFolder(), startingProfile);
}

TEST(DefaultCodexHome, DoctorSaysWhenUserProfilePointsElsewhere) {
  // With CODEX_HOME unset the profile folder decides, and USERPROFILE is then pointed away from it
  // to create the mismatch the doctor should notice.
  testkit::scopedEnv codex("CODEX_HOME", std::nullopt);
  testkit::scopedEnv user("USERPROFILE", std::string("C:\\elsewhere"));
  const result<std::string> home = defaultCodexHome();
  ASSERT_TRUE(home.ok()) << home.error;
  const codexHomeState state = readCodexHome(home.value, "");
  // The state carries both candidates, the system's folder and the variable's, which lets the
  // diagnosis name the difference.
  EXPECT_EQ(state.systemProfileHome, joinPath(startingProfile, ".codex"));
  EXPECT_EQ(state.variableProfileHome, "C:\\elsewhere\\.codex");
  const diagnosis found = diagnose(state);
  // Searches the list instead of comparing it whole, because a made-up home may give rise to other
  // findings as well.
  EXPECT_TRUE(std::any_of(found.findings.begin(), found.findings.end(), [](const finding& f) {
    return f.kind == findingKind::profileFolderDiffers;
  }));
}
#endif

}  // namespace
}  // namespace keywright
