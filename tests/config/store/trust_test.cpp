// What keeps the user's file safe around the write itself: the lock that makes
// processes take turns, backups that appear only once complete and never
// twice, an apply that changes nothing writing nothing, owner-only rights, and
// the hint added to a file error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/catalogue/messages.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/backup_clock.h"
#include "config/store/hints.h"
#include "config/store/path.h"
#include "config/store/reports.h"
#include "config/store/update.h"
#include "platform/platform.h"
#include "tests/check_and_write.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#endif

namespace keywright {
namespace {

using testkit::readBytes;
using testkit::snapshot;
using testkit::tree;
using testkit::writeBytes;

constexpr const char* address = "https://gw.example.com";
constexpr const char* userTables =
    "model = \"o3\"\n[mcp_servers.docs]\ncommand = \"docs\"\n[profiles.work]\nmodel = \"x\"\n";
constexpr platform::localTime fixedTime{2025, 3, 7, 9, 5, 3};

using Trust = testkit::TempHome;

result<applyResult> applyKey(const std::string& home, std::string_view key) {
  return checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
}

TEST_F(Trust, SameResultWritesNothingAndMakesNoBackup) {
  testkit::makeDirs(home);
  writeBytes(configPath, userTables);
  ASSERT_TRUE(applyKey(home, "sk-one").ok());
  const tree afterFirst = snapshot(root);

  const result<applyResult> again = applyKey(home, "sk-one");
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(again.value.unchanged);
  EXPECT_EQ(again.value.backupPath, "");
  EXPECT_EQ(snapshot(root), afterFirst) << "nothing written, no backup";
  EXPECT_EQ(applySuccessText(again.value),
            "配置已经是最新的，没有写入任何文件，也没有新建备份。\n\n配置文件：\n" + configPath);

  // The restore still reaches the file as it was before the first apply.
  const result<restoreResult> restored = restoreLatestBackup(home);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(readBytes(configPath), userTables);
}

TEST_F(Trust, BackupIdenticalToTheNewestIsNotMadeAgain) {
  testkit::makeDirs(home);
  writeBytes(configPath, userTables);
  const result<std::string> first = backupExistingConfigAt(home, configPath, fixedTime);
  ASSERT_TRUE(first.ok()) << first.error;
  const tree afterFirst = snapshot(root);
  for (int retry = 0; retry < 3; ++retry) {
    const result<std::string> again = backupExistingConfigAt(home, configPath, fixedTime);
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.value, first.value) << "the existing backup is named";
  }
  EXPECT_EQ(snapshot(root), afterFirst);

  // Other bytes, even of the same size, are backed up.
  std::string sameSize = userTables;
  sameSize[0] = 'M';
  writeBytes(configPath, sameSize);
  const result<std::string> changed = backupExistingConfigAt(home, configPath, fixedTime);
  ASSERT_TRUE(changed.ok()) << changed.error;
  EXPECT_NE(changed.value, first.value);
  EXPECT_EQ(listBackups(home).value.size(), 2u);
}

// What a process killed part-way leaves: short temporary files of a backup, of
// a kept copy and of config.toml itself. They are never listed or restored; a
// backup made beside them skips the name they hold; the next apply or restore
// removes them under the lock, and nothing else.
TEST_F(Trust, LeftoverTemporaryFilesAreNeverBackupsAndGoUnderTheLock) {
  const std::string dir = backupDirFor(home);
  testkit::makeDirs(dir);
  writeBytes(configPath, "current = 1\n");
  const std::string complete = joinPath(dir, "config.toml.20250101-000000.bak");
  writeBytes(complete, "complete = 1\n");
  // One under the very name the next backup would take.
  const std::string tmp(platform::temporarySuffix);
  const std::string leftovers[] = {
      joinPath(dir, stampedName(fixedTime, 0, backupSuffix)) + tmp,
      joinPath(dir, "config.toml.20991231-000000.bak.tmp"),
      joinPath(dir, "config.toml.20991231-000000.pre-restore.tmp"),
      [&] {
        std::string temporary = configPath;
        return temporary += platform::replacementSuffix;
      }(),
  };
  for (const std::string& leftover : leftovers) writeBytes(leftover, "compl");
  // Not what a killed apply or restore leaves: the user's, never touched.
  const std::string others[] = {joinPath(dir, "notes.tmp"), joinPath(dir, "config.toml.tmp"),
                                joinPath(home, "config.toml.tmp")};
  for (const std::string& other : others) writeBytes(other, "mine");

  EXPECT_EQ(listBackups(home).value, std::vector<std::string>{complete});
  const result<std::vector<backupFile>> files = listBackupFiles(home);
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files.value.size(), 1u);
  EXPECT_EQ(files.value[0].path, complete);

  const result<std::string> made = backupExistingConfigAt(home, configPath, fixedTime);
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(made.value, joinPath(dir, stampedName(fixedTime, 1, backupSuffix)))
      << "the name whose temporary file is taken is skipped";
  EXPECT_EQ(readBytes(leftovers[0]), "compl") << "no lock held: left alone";

  const result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(restored.value.backupPath, made.value);
  for (const std::string& leftover : leftovers) {
    EXPECT_FALSE(std::filesystem::exists(testkit::fsPath(leftover))) << leftover;
  }
  for (const std::string& other : others) EXPECT_EQ(readBytes(other), "mine") << other;
  for (const auto& [name, content] : snapshot(dir)) {
    EXPECT_FALSE(name.ends_with(".bak") && content.empty()) << name;
  }

  // The apply removes them too.
  for (const std::string& leftover : leftovers) writeBytes(leftover, "compl");
  ASSERT_TRUE(applyKey(home, "sk-one").ok());
  for (const std::string& leftover : leftovers) {
    EXPECT_FALSE(std::filesystem::exists(testkit::fsPath(leftover))) << leftover;
  }
  for (const std::string& other : others) EXPECT_EQ(readBytes(other), "mine") << other;
}

TEST_F(Trust, RestoreListsKeptCopiesAndRestoresAChosenFile) {
  testkit::makeDirs(home);
  writeBytes(configPath, userTables);
  ASSERT_TRUE(applyKey(home, "sk-one").ok());
  const std::string applied = readBytes(configPath);
  const result<restoreResult> first = restoreLatestBackupAt(home, fixedTime);
  ASSERT_TRUE(first.ok()) << first.error;
  ASSERT_NE(first.value.keptPath, "");
  EXPECT_EQ(readBytes(first.value.keptPath), applied);
  EXPECT_EQ(restoreSuccessText(first.value), "已恢复最近备份：\n" + first.value.backupPath +
                                                 "\n\n恢复前的配置已另存为：\n" +
                                                 first.value.keptPath + "\n\n请重启 Codex。");

  const result<std::vector<backupFile>> files = listBackupFiles(home);
  ASSERT_TRUE(files.ok()) << files.error;
  // Both listed, each marked for what it is (their order is the backup
  // store's: Backup.NewestIsTheOneMadeLast).
  ASSERT_EQ(files.value.size(), 2u);
  const bool keptFirst = files.value[0].preRestore;
  EXPECT_EQ(files.value[keptFirst ? 0 : 1].path, first.value.keptPath);
  EXPECT_TRUE(files.value[keptFirst ? 0 : 1].preRestore);
  EXPECT_EQ(files.value[keptFirst ? 1 : 0].path, first.value.backupPath);
  EXPECT_FALSE(files.value[keptFirst ? 1 : 0].preRestore);

  // The kept copy, chosen by its bare name, brings the applied file back; the
  // file it replaces is kept in turn.
  const result<restoreResult> back =
      restoreBackupFileAt(home, baseName(first.value.keptPath), fixedTime);
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.value.backupPath, first.value.keptPath);
  EXPECT_EQ(readBytes(configPath), applied);
  EXPECT_EQ(readBytes(back.value.keptPath), userTables);
  EXPECT_TRUE(restoreSuccessText(back.value, false).starts_with("已恢复备份：\n"));

  // A file not in the list is refused before anything is touched. Only names
  // of the store's kind are repeated: a key pasted there never is.
  const tree before = snapshot(root);
  const std::string unknown(unknownBackupError);
  struct refusedCase {
    std::string chosen;
    std::string error;
  };
  const refusedCase refusedCases[] = {
      {"config.toml", unknown + "：config.toml"},
      {configPath, unknown + "：" + configPath},
      {"../config.toml.20250101-000000.bak", unknown + "：../config.toml.20250101-000000.bak"},
      {"sk-Secret123", unknown},
      {"", unknown},
  };
  for (const refusedCase& row : refusedCases) {
    SCOPED_TRACE(row.chosen);
    const result<restoreResult> refused = restoreBackupFileAt(home, row.chosen, fixedTime);
    EXPECT_EQ(refused.error, row.error);
  }
  EXPECT_EQ(snapshot(root), before);

  // In a home that never had the lock file, a refusal does not create it.
  std::filesystem::remove(testkit::fsPath(lockPathFor(home)));
  const tree withoutLock = snapshot(root);
  EXPECT_FALSE(restoreBackupFileAt(home, "config.toml.20990101-000000.bak", fixedTime).ok());
  EXPECT_EQ(snapshot(root), withoutLock);
}

TEST_F(Trust, ADirectoryWhereTheFileShouldBeGetsAHint) {
  testkit::makeDirs(configPath);
  const result<applyResult> applied = applyKey(home, "sk-one");
  ASSERT_FALSE(applied.ok());
  const std::size_t lineEnd = applied.error.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << applied.error;
  EXPECT_TRUE(applied.error.substr(0, lineEnd).find(configPath + ": ") != std::string::npos)
      << "the system's text stays: " << applied.error;
  EXPECT_EQ(applied.error.substr(lineEnd + 1), directoryHint);
  EXPECT_EQ(applied.kind, errorKind::fileOperation);
  EXPECT_EQ(applied.file.path, configPath);
  EXPECT_FALSE(listBackups(home).ok());
  EXPECT_TRUE(std::filesystem::is_directory(testkit::fsPath(configPath)));
  // Only a file-operation error about this very file gets a hint: not one about
  // another file, not a plain error whose words happen to name it.
  const failure unhinted[] = {
      fileFailure("open", "/elsewhere", 0, "x"),
      fail("open " + configPath + ": x"),
      fileFailure("lock", configPath, 0, "x", errorKind::lockBusy),
  };
  for (const failure& error : unhinted) {
    SCOPED_TRACE(error.error);
    const failure hinted = withFileHint(error, configPath);
    EXPECT_EQ(hinted.error, error.error);
    EXPECT_EQ(hinted.kind, error.kind);
  }
  // The hinted error keeps its kind and parts.
  const failure hinted = withFileHint(fileFailure("open", configPath, 5, "x"), configPath);
  EXPECT_EQ(hinted.error, "open " + configPath + ": x\n" + std::string(directoryHint));
  EXPECT_EQ(hinted.kind, errorKind::fileOperation);
  EXPECT_EQ(hinted.file.path, configPath);
  EXPECT_EQ(hinted.file.code, 5);
}

TEST_F(Trust, ABusyLockFailsAfterItsWaitAndChangesNothing) {
  testkit::makeDirs(home);
  writeBytes(configPath, userTables);
  ASSERT_TRUE(applyKey(home, "sk-one").ok());
  const tree before = snapshot(root);

  // Another holder: a second open of the lock file conflicts like another
  // process would (both flock and LockFileEx lock per open file).
  const result<platform::fileLock> held = platform::lockFile(lockPathFor(home), 0);
  ASSERT_TRUE(held.ok()) << held.error;

  const result<applyResult> applied = applyKey(home, "sk-two");
  const result<restoreResult> restored = restoreLatestBackup(home);
  platform::unlockFile(held.value);

  // The kind comes through the store to the front ends, with the lock's parts.
  for (const errorKind kind : {applied.kind, restored.kind}) EXPECT_EQ(kind, errorKind::lockBusy);
  EXPECT_EQ(applied.file.path, lockPathFor(home));
  for (const std::string& error : {applied.error, restored.error}) {
    EXPECT_TRUE(error.starts_with("另一个 Keywright 正在修改这个 Codex 目录，等了 5 秒仍未结束"))
        << error;
    EXPECT_TRUE(error.ends_with("锁文件：" + lockPathFor(home))) << error;
  }
  EXPECT_EQ(snapshot(root), before);

  // Released, the next apply goes through.
  ASSERT_TRUE(applyKey(home, "sk-two").ok());
}

// A restore that waited for the lock names the copy it keeps by the time it
// took the lock, not the time it started waiting: a copy named earlier would
// sort before what the other holder wrote meanwhile.
TEST_F(Trust, ACopyKeptAfterAWaitIsNamedWhenTheLockIsHeld) {
  testkit::makeDirs(home);
  ASSERT_TRUE(applyKey(home, "sk-one").ok());
  ASSERT_TRUE(applyKey(home, "sk-two").ok());  // backs up the sk-one file
  const result<platform::fileLock> held = platform::lockFile(lockPathFor(home), 0);
  ASSERT_TRUE(held.ok()) << held.error;
  const std::string asked = timeStamp(platform::now());
  std::string released;
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    released = timeStamp(platform::now());
    platform::unlockFile(held.value);
  });
  const result<restoreResult> restored = restoreLatestBackup(home);
  holder.join();
  ASSERT_TRUE(restored.ok()) << restored.error;
  ASSERT_LT(asked, released);
  const std::string kept = baseName(restored.value.keptPath);
  EXPECT_GE(kept, std::string(backupPrefix) + released) << kept;
  EXPECT_TRUE(kept.ends_with(preRestoreSuffix)) << kept;
  // On disk: the kept copy holds the replaced file, config.toml the backup.
  EXPECT_NE(testkit::readBytes(restored.value.keptPath).find("sk-two"), std::string::npos);
  EXPECT_NE(testkit::readBytes(configPath).find("sk-one"), std::string::npos);
}

#ifdef _WIN32
// What keeps Windows from writing the file: the read-only attribute, or
// another program (an editor, Codex) holding it open without write sharing.
// The system's text stays and one hint line says what to do; the file keeps
// its bytes and the backup made before the write holds them too.
TEST_F(Trust, AFileWindowsWillNotLetUsWriteGetsAHint) {
  struct hintCase {
    const char* name;
    bool readOnly;
    DWORD code;
    std::string_view hint;
  };
  const hintCase cases[] = {
      {"read-only attribute", true, ERROR_ACCESS_DENIED, readOnlyHint},
      {"held open by another program", false, ERROR_SHARING_VIOLATION, inUseHint},
  };
  for (const hintCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    testkit::makeDirs(home);
    writeBytes(configPath, userTables);
    const std::wstring wide = testkit::fsPath(configPath).wstring();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (row.readOnly) {
      ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
      HANDLE probe =
          CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::printf(
            "[ SKIPPED  ] row \"%s\": this system lets the read-only flag be overridden "
            "(Wine running as root)\n",
            row.name);
        continue;
      }
    } else {
      held = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const tree before = snapshot(root);
    const result<applyResult> applied = applyKey(home, "sk-one");
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(applied.error, "open " + configPath + ": " +
                                 platform::systemMessage(static_cast<int>(row.code)) + "\n" +
                                 std::string(row.hint));
    // Found before anything changed: no backup, no lock file.
    EXPECT_EQ(snapshot(root), before);
  }
}
#endif

#ifndef _WIN32
std::string modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

TEST_F(Trust, TokenInAFileOthersCanReadMakesItOwnerOnly) {
  struct modeCase {
    const char* name;
    unsigned before;
    const char* after;
    bool note;
  };
  const modeCase cases[] = {
      {"everyone may read", 0644, "0600", true},
      {"group may read and write", 0660, "0600", true},
      {"others may only read", 0604, "0600", true},
      {"owner-only already", 0600, "0600", false},
      {"owner may also run it", 0744, "0700", true},
      // Root writes it all the same; the note names the mode really set.
      {"read-only for everyone", 0444, "0400", true},
  };
  for (const modeCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    testkit::makeDirs(home);
    writeBytes(configPath, userTables);
    ASSERT_EQ(::chmod(configPath.c_str(), row.before), 0);
    const result<applyResult> applied = applyKey(home, "sk-one");
    if (row.before == 0444 && ::geteuid() != 0) {
      EXPECT_FALSE(applied.ok()) << "only root may write a read-only file";
      continue;
    }
    ASSERT_TRUE(applied.ok()) << applied.error;
    EXPECT_EQ(modeOf(configPath), row.after);
    EXPECT_EQ(applied.value.ownerOnlyMode >= 0, row.note);
    EXPECT_EQ(applySuccessText(applied.value)
                  .ends_with("\n\n" + fillText(ownerOnlyNote, {{"mode", row.after}})),
              row.note);
    // Backups are owner-only whatever the file was.
    EXPECT_EQ(modeOf(applied.value.backupPath), "0600");
  }
  // A new file is owner-only from the start, and says nothing about it.
  TearDown();
  SetUp();
  const result<applyResult> fresh = applyKey(home, "sk-one");
  ASSERT_TRUE(fresh.ok()) << fresh.error;
  EXPECT_EQ(modeOf(configPath), "0600");
  EXPECT_EQ(fresh.value.ownerOnlyMode, -1);
}

// A read-only config.toml: the apply, the preview's plan and the restore fail
// as opening it would, with the hint, and change nothing at all: no mode, no
// backup, no kept copy, no lock file.
TEST_F(Trust, AReadOnlyFileGetsAHintAndNothingChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the apply as another user";
  struct readOnlyCase {
    const char* name;
    bool withBackup;  // a backup to restore, and with it the lock file
    std::string (*act)(const std::string& codexHome);
  };
  const readOnlyCase cases[] = {
      {"apply in a home without backups", false,
       [](const std::string& codexHome) { return applyKey(codexHome, "sk-one").error; }},
      {"apply", true,
       [](const std::string& codexHome) { return applyKey(codexHome, "sk-one").error; }},
      {"plan of the preview", false,
       [](const std::string& codexHome) {
         const result<checkedInputs> inputs = checkInputs("sk-one", address, "newapi", "NewAPI");
         return planConfig(codexHome, inputs.value).refusal.error;
       }},
      {"restore", true,
       [](const std::string& codexHome) {
         return restoreLatestBackupAt(codexHome, fixedTime).error;
       }},
  };
  for (const readOnlyCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    testkit::makeDirs(home);
    writeBytes(configPath, userTables);
    if (row.withBackup) {
      ASSERT_TRUE(applyKey(home, "sk-zero").ok());
      writeBytes(configPath, std::string(userTables) + "# 改过\n");
    }
    ASSERT_EQ(::chmod(configPath.c_str(), 0444), 0);
    const tree before = snapshot(root, testkit::fileRecord::bytesAndWriteTime);
    testkit::childConditions asAnotherUser;
    asAnotherUser.dropToNobody = true;
    asAnotherUser.giveToNobody = {root};
    const std::string error = testkit::textInChild(asAnotherUser, [&] { return row.act(home); });
    EXPECT_EQ(error, "open " + configPath + ": " + platform::systemMessage(EACCES) + "\n" +
                         std::string(readOnlyHint));
    EXPECT_EQ(snapshot(root, testkit::fileRecord::bytesAndWriteTime), before);
    EXPECT_EQ(modeOf(configPath), "0444");
  }
}

// Several real processes apply and restore on one Codex home at the same
// moment. Without the lock they left empty backups, a config stripped of the
// user's tables, and a restore that then wrote an empty file.
TEST_F(Trust, ProcessesAtOnceTakeTurns) {
  constexpr int processes = 6;
  constexpr int rounds = 4;
  constexpr int failureWeight = 16;  // more than `rounds`
  // Big enough that one apply takes a while; small enough for a quick test.
  std::string original = userTables;
  while (original.size() < (std::size_t{1} << 20)) original += "# padding line of the user\n";
  testkit::makeDirs(home);
  writeBytes(configPath, original);

  std::set<std::string> valid = {original};
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    for (int r = 0; r < rounds; ++r) {
      valid.insert(buildUpdatedConfig(original, "newapi", "NewAPI", "https://gw.example.com/v1",
                                      "sk-p" + std::to_string(p) + "r" + std::to_string(r)));
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The exit status: applies that went through, plus 16 for each failure
      // other than the lock's own. Under a slow build (sanitizers, a loaded
      // machine) a waiting apply may pass the lock's wait and give up, which
      // changes nothing and is allowed; anything else is not.
      int applied = 0;
      int otherFailures = 0;
      for (int r = 0; r < rounds; ++r) {
        const std::string key = "sk-p" + std::to_string(p) + "r" + std::to_string(r);
        if ((p + r) % 3 == 2) {
          static_cast<void>(restoreLatestBackup(home));
          continue;
        }
        const result<applyResult> done = applyKey(home, key);
        if (done.ok()) {
          ++applied;
        } else if (!done.error.starts_with("另一个 Keywright 正在修改这个 Codex 目录")) {
          ++otherFailures;
        }
      }
      ::_exit(applied + failureWeight * otherFailures);
    }
    children.push_back(pid);
  }
  int applied = 0;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "a process died: " << status;
    EXPECT_EQ(WEXITSTATUS(status) / failureWeight, 0) << "an apply failed other than on the lock";
    applied += WEXITSTATUS(status) % failureWeight;
  }
  EXPECT_GT(applied, 0) << "no apply went through";

  const std::string now = readBytes(configPath);
  EXPECT_TRUE(valid.contains(now)) << "config.toml is no complete version";
  EXPECT_NE(now.find("[mcp_servers.docs]"), std::string::npos) << "the user's tables are gone";
  const result<std::vector<backupFile>> files = listBackupFiles(home);
  ASSERT_TRUE(files.ok()) << files.error;
  for (const backupFile& file : files.value) {
    EXPECT_TRUE(valid.contains(readBytes(file.path))) << "incomplete copy: " << file.path;
  }
  const result<restoreResult> restored = restoreLatestBackup(home);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_TRUE(valid.contains(readBytes(configPath)));
  EXPECT_FALSE(readBytes(configPath).empty());
}

// The whole texts a copy may hold: every old text of a test and the new text
// an apply or restore makes of it. A new text is worked out only when a copy is
// none of the texts known so far: a merge of 20 MB takes over a second under
// the sanitizers, and most tries leave no copy of a new text.
struct copyTexts {
  std::function<std::string(const std::string& old, const std::string& key)> newText;
  std::set<std::string> known;
  // Old texts (elements of `known`) with the key applied to them, whose new
  // texts are not worked out yet.
  std::vector<std::pair<const std::string*, std::string>> waiting;
};

void addOldText(copyTexts& texts, const std::string& old, const std::string& key) {
  texts.waiting.emplace_back(&*texts.known.insert(old).first, key);
}

bool holdsWholeText(copyTexts& texts, const std::string& text) {
  if (texts.known.contains(text)) return true;
  for (const auto& [old, key] : texts.waiting) texts.known.insert(texts.newText(*old, key));
  texts.waiting.clear();
  return texts.known.contains(text);
}

// A watch for entries made in `dir`, so that a test waits for one instead of
// reading the folder in a loop that takes a core from the process it watches;
// -1 where the system has none (the caller then reads the folder in a loop).
int watchForNewEntries(const std::string& dir) {
#ifdef __linux__
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0 && ::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(watch);
    return -1;
  }
  return watch;
#else
  static_cast<void>(dir);
  return -1;
#endif
}

// Returns when an entry was made since the last call, or at `giveUp`.
void waitForAnEntry(int watch, std::chrono::steady_clock::time_point giveUp) {
  if (watch < 0) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      giveUp - std::chrono::steady_clock::now());
  pollfd ready{watch, POLLIN, 0};
  if (left.count() > 0 && ::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  }
}

// A process killed while it writes a backup leaves no short file under a
// backup's name: each try kills an apply of a 20 MB file the moment a new entry
// shows in the backup directory, which is while the copy is being written.
TEST_F(Trust, KilledWhileBackingUpLeavesNoTruncatedBackup) {
  constexpr int tries = 5;
  std::string original = userTables;
  while (original.size() < (std::size_t{20} << 20)) original += "# padding line of the user\n";
  testkit::makeDirs(home);
  writeBytes(configPath, original);
  const std::string dir = backupDirFor(home);
  testkit::makeDirs(dir);
  copyTexts valid;
  valid.newText = [](const std::string& old, const std::string& key) {
    return buildUpdatedConfig(old, "newapi", "NewAPI", "https://gw.example.com/v1", key);
  };
  int caught = 0;
  for (int t = 0; t < tries; ++t) {
    // Other bytes each try, so that each try makes a backup of its own.
    const std::string content = original + "# try " + std::to_string(t) + "\n";
    const std::string key = "sk-kill" + std::to_string(t);
    addOldText(valid, content, key);
    writeBytes(configPath, content);
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(testkit::fsPath(dir)))
      before.insert(testkit::utf8(entry.path().filename()));
    const int watch = watchForNewEntries(dir);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static_cast<void>(applyKey(home, key));
      ::_exit(0);
    }
    bool seen = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < giveUp) {
      for (const auto& entry : std::filesystem::directory_iterator(testkit::fsPath(dir))) {
        const std::string name = testkit::utf8(entry.path().filename());
        if (!before.contains(name) && name != lockFileName) seen = true;
      }
      if (!seen) waitForAnEntry(watch, giveUp);
    }
    ::kill(pid, SIGKILL);
    if (watch >= 0) ::close(watch);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (seen && WIFSIGNALED(status)) ++caught;
    if (const result<std::vector<backupFile>> files = listBackupFiles(home); files.ok()) {
      for (const backupFile& file : files.value) {
        EXPECT_TRUE(holdsWholeText(valid, readBytes(file.path)))
            << "truncated backup listed: " << file.path;
      }
    }
  }
  std::printf("[ INFO     ] %d of %d tries killed the apply while its backup was written\n", caught,
              tries);
}

// The size of the file the kill sweep works on: large enough that a run lasts
// long enough for twelve kills to land at different steps of it. Under
// AddressSanitizer every byte costs many times more, so a fifth of the size
// makes a run as long as the full size elsewhere (the sweep's moments follow the
// measured run) and the test no longer takes minutes there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t sweptFileSize = std::size_t{4} << 20;
#else
constexpr std::size_t sweptFileSize = std::size_t{20} << 20;
#endif

// An apply and a restore of a 20 MB file (4 MB under the sanitizers), each
// killed at a sweep of moments across its run. After every kill config.toml
// holds its old text or the new one, never a mix or a part, and every file
// named like a backup or a kept copy is whole; the next call clears what the
// killed one left.
TEST_F(Trust, KilledAtAnyMomentLeavesTheOldTextOrTheNew) {
  constexpr int kills = 12;
  std::string original = userTables;
  while (original.size() < sweptFileSize) original += "# padding line of the user\n";
  for (const bool restoring : {false, true}) {
    SCOPED_TRACE(restoring ? "restore" : "apply");
    TearDown();
    SetUp();
    const std::string dir = backupDirFor(home);
    testkit::makeDirs(dir);
    const std::string backup = "# the backup\n" + original;
    copyTexts whole;
    whole.newText = [&](const std::string& old, const std::string& key) {
      return restoring
                 ? backup
                 : buildUpdatedConfig(old, "newapi", "NewAPI", "https://gw.example.com/v1", key);
    };
    // Each try starts from other bytes, so each makes a backup or a kept copy.
    const auto arrange = [&](int round) {
      std::string content = original + "# round " + std::to_string(round) + "\n";
      writeBytes(configPath, content);
      if (restoring) writeBytes(joinPath(dir, "config.toml.20250101-000000.bak"), backup);
      addOldText(whole, content, "sk-kill");
      return content;
    };
    const auto act = [&] {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const bool done =
            restoring ? restoreLatestBackup(home).ok() : applyKey(home, "sk-kill").ok();
        ::_exit(done ? 0 : 1);
      }
      return pid;
    };
    // One whole run tells how long the sweep must reach.
    static_cast<void>(arrange(-1));
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    const pid_t timed = act();
    ASSERT_EQ(::waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto run = std::chrono::steady_clock::now() - started;

    int killed = 0;
    std::set<std::string> checked;
    for (int k = 0; k < kills; ++k) {
      SCOPED_TRACE(k);
      const std::string old = arrange(k);
      const pid_t pid = act();
      std::this_thread::sleep_for(run * k / kills);
      ::kill(pid, SIGKILL);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFSIGNALED(status)) ++killed;
      const std::string now = readBytes(configPath);
      EXPECT_TRUE(now == old || now == whole.newText(old, "sk-kill"))
          << "config.toml is neither the old text nor the new: " << testkit::shortForm(now);
      // Each new copy is read once: they never change afterwards.
      for (const auto& entry : std::filesystem::directory_iterator(testkit::fsPath(dir))) {
        const std::string name = testkit::utf8(entry.path().filename());
        if ((name.ends_with(".bak") || name.ends_with(".pre-restore")) &&
            checked.insert(name).second) {
          EXPECT_TRUE(holdsWholeText(whole, readBytes(entry.path()))) << "partial copy: " << name;
        }
      }
    }
    std::printf("[ INFO     ] %d of %d runs were killed before they ended\n", killed, kills);
    // The next call finishes and leaves no temporary file behind.
    static_cast<void>(arrange(kills));
    ASSERT_TRUE(restoring ? restoreLatestBackup(home).ok() : applyKey(home, "sk-kill").ok());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testkit::fsPath(root))) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
    }
  }
}
#endif

}  // namespace
}  // namespace keywright
