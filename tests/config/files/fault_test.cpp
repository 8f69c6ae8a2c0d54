// Failures that the system cannot be made to produce on demand (a write or a
// close failing part-way, a read failing on a readable file), injected through
// the platform's fault seam. These run on every platform, Windows included.
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/backup.h"
#include "config/merge.h"
#include "config/path.h"
#include "config/update.h"
#include "platform/platform.h"
#include "support.h"
#include "tests/check_and_write.h"

#ifndef _WIN32
#include <cerrno>
#endif

namespace keywright {
namespace {

namespace fault = platform::fault;
using testing::dirMark;
using testing::readBytes;
using testing::snapshot;
using testing::tree;
using testing::writeBytes;

#ifdef _WIN32
constexpr int diskFull = 112;    // ERROR_DISK_FULL
constexpr int accessDenied = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int diskFull = ENOSPC;
constexpr int accessDenied = EACCES;
#endif

// Year, month, day, hour, minute and second. Passed to the restore, it fixes the stamp in the kept
// copy's name to 20250307-090503.
constexpr platform::localTime fixedTime{2025, 3, 7, 9, 5, 3};
constexpr const char* key = "sk-test-123";
constexpr const char* address = "https://gw.example.com";
constexpr const char* oldConfig = "model = \"o3\"\n[tui]\nnotifications = true\n";
// Number of bytes a write fault lets through before it fails. Of "saved = 1\n" the first 7 are
// "saved =", so a half-written file differs both from an empty one and from a whole one.
constexpr std::size_t partWay = 7;

// Builds the exact text expected for a failed file operation: the operation, a space, the path, ":
// " and the platform's message for the code. Taking the message from platform::systemMessage keeps
// the rows free of wording that differs between systems.
std::string fileError(const char* op, const std::string& path, int code) {
  return std::string(op) + " " + path + ": " + platform::systemMessage(code);
}

// The merge result that WriteConfig expects for an existing config. The URL here ends in /v1 while
// the test passes the address without it, so the close-failure row also holds the write to adding
// that suffix.
std::string mergedFrom(std::string_view existing) {
  return buildUpdatedConfig(existing, "newapi", "NewAPI", "https://gw.example.com/v1", key);
}

class Faults : public testing::TempHome {
 public:
  // The rule is cleared before the base class runs, so a test that leaves early cannot pass its
  // fault on to the next test or row.
  void TearDown() override {
    fault::clear();
    TempHome::TearDown();
  }
  std::string backupDir() const { return backupDirFor(home); }
  // Gives the key an entry has in a snapshot of root. The prefix has to match the home that
  // TempHome::SetUp chooses, or the expected trees will name entries that do not exist.
  std::string relative(const std::string& name) const { return "用户张三/.codex/" + name; }
  // Every file the backup store creates, and nothing else.
  std::string storeFiles() const { return joinPath(backupDir(), "config.toml."); }
};

// Each row starts from a new home, takes a snapshot, injects one fault and applies a config. It
// then checks the error text and the whole directory tree, so a leftover file fails the row just
// as a missing one does.
TEST_F(Faults, WriteConfig) {
  struct faultCase {
    const char* name;
    // When false, not even the Codex home is made, so the apply has to create the directories
    // itself and has no old file to back up.
    bool configExists;
    std::function<fault::rule(const Faults&)> rule;
    // The error is errorStart + <anything> + errorEnd.
    std::function<std::string(const Faults&)> errorStart;
    // Empty when the full message is known beforehand. For a backup file the name carries the real
    // clock's time, so the message is checked only on both sides of that name.
    std::function<std::string(const Faults&)> errorEnd;
    // What is on disk afterwards, given what was there before.
    std::function<tree(const Faults&, tree)> expected;
  };
  const std::string dir(dirMark);
  // For rows where the backup itself fails after its directories were made. It adds no backup
  // file, so a partly written one left behind makes the row fail.
  const auto withBackupDirs = [dir](const Faults& t, tree before) {
    before[t.relative("backups")] = dir;
    before[t.relative("backups/keywright")] = dir;
    return before;
  };
  const auto backupFileStart = [](const char* op) {
    return [op](const Faults& t) {
      return std::string(op) + " " + joinPath(t.backupDir(), "config.toml.");
    };
  };
  const auto messageEnd = [](int code) {
    return [code](const Faults&) { return ": " + platform::systemMessage(code); };
  };
  const auto nothing = [](const Faults&) { return std::string(); };
  const faultCase cases[] = {
      {"backup directory cannot be created", true,
       [](const Faults& t) {
         // Only the last directory level is refused, so its parent "backups" is still made and has
         // to appear in the expected tree.
         return fault::rule{fault::operation::mkdir, t.backupDir(), accessDenied};
       },
       [](const Faults& t) { return fileError("mkdir", t.backupDir(), accessDenied); }, nothing,
       [dir](const Faults& t, tree before) {
         before[t.relative("backups")] = dir;  // the parent made before the failure
         return before;
       }},
      {"config.toml cannot be read again for the backup", true,
       [](const Faults& t) {
         return fault::rule{fault::operation::read, t.configPath, accessDenied};
       },
       [](const Faults& t) { return fileError("read", t.configPath, accessDenied); }, nothing,
       withBackupDirs},
      {"backup file cannot be opened", true,
       [](const Faults& t) {
         // The backup's full name is not known before the call, so the rule gets the path only up
         // to "config.toml.", which config.toml itself does not match.
         return fault::rule{fault::operation::open, t.storeFiles(), accessDenied};
       },
       backupFileStart("open"), messageEnd(accessDenied), withBackupDirs},
      {"backup write fails part-way", true,
       [](const Faults& t) {
         // Seven bytes reach the backup before the disk is full, and the row expects that fragment
         // to be gone and config.toml to be untouched.
         return fault::rule{fault::operation::write, t.storeFiles(), diskFull, partWay};
       },
       backupFileStart("write"), messageEnd(diskFull), withBackupDirs},
      {"backup close fails", true,
       [](const Faults& t) {
         return fault::rule{fault::operation::close, t.storeFiles(), diskFull};
       },
       backupFileStart("close"), messageEnd(diskFull), withBackupDirs},
      {"Codex home cannot be created", false,
       [](const Faults& t) {
         // The parent folder is made and the home is not. The error starts with "mkdir", so the
         // check below adds no lock file for this row.
         return fault::rule{fault::operation::mkdir, t.home, accessDenied};
       },
       [](const Faults& t) { return fileError("mkdir", t.home, accessDenied); }, nothing,
       [dir](const Faults&, tree before) {
         before["用户张三"] = dir;
         return before;
       }},
      {"first write: config.toml cannot be opened", false,
       [](const Faults& t) {
         // Both directories exist by the time the open fails. The lock and its folders are added
         // to the expected tree further down, but no backup, because there was no config to copy.
         return fault::rule{fault::operation::open, t.configPath, accessDenied};
       },
       [](const Faults& t) { return fileError("open", t.configPath, accessDenied); }, nothing,
       [dir](const Faults&, tree before) {
         before["用户张三"] = dir;
         before["用户张三/.codex"] = dir;
         return before;
       }},
      {"config.toml write fails part-way", true,
       [](const Faults& t) {
         // By this point the backup is complete. config.toml is left with the first 7 bytes of the
         // merged text, so the old content survives only in the backup, which the listing below
         // checks.
         return fault::rule{fault::operation::write, t.configPath, diskFull, partWay};
       },
       [](const Faults& t) { return fileError("write", t.configPath, diskFull); }, nothing,
       [](const Faults& t, tree before) {
         // The backup stays; the file holds what reached it.
         before[t.relative("config.toml")] = mergedFrom(oldConfig).substr(0, partWay);
         return before;
       }},
      {"config.toml close fails", true,
       [](const Faults& t) {
         return fault::rule{fault::operation::close, t.configPath, diskFull};
       },
       [](const Faults& t) { return fileError("close", t.configPath, diskFull); }, nothing,
       [](const Faults& t, tree before) {
         // All bytes were written before the close failed, so the full merged text is expected. It
         // goes through shortForm because snapshot does the same to file contents, and a text over
         // 256 bytes would otherwise never compare equal.
         before[t.relative("config.toml")] = testing::shortForm(mergedFrom(oldConfig));
         return before;
       }},
  };
  for (const faultCase& row : cases) {
    SCOPED_TRACE(row.name);
    // gtest has already run SetUp once, so the first pass discards that home. Running the pair for
    // each row gives it an empty root, and gtest's own TearDown removes the last one.
    TearDown();
    SetUp();
    if (row.configExists) {
      testing::makeDir(home);
      writeBytes(configPath, oldConfig);
    }
    // Taken after the row's files are in place and before the fault, so the expected tree is this
    // state plus what the row says has changed.
    const tree before = snapshot(root);
    fault::inject(row.rule(*this));
    result<applyResult> written = checkAndWriteConfig(home, key, address, "newapi", "NewAPI");
    // Cleared before the checks, because listBackups below would otherwise run with the fault
    // still active.
    fault::clear();

    // A failed apply has to return no paths, even in the rows where a backup was made before the
    // failure.
    EXPECT_EQ(written.value.configPath, "");
    EXPECT_EQ(written.value.backupPath, "");
    const std::string start = row.errorStart(*this);
    const std::string end = row.errorEnd(*this);
    // The size test keeps the two parts from overlapping. With start "a:" and end ":b", the text
    // "a:b" passes both of the other tests, but its 3 bytes are fewer than the 4 required.
    EXPECT_TRUE(written.error.starts_with(start) && written.error.ends_with(end) &&
                written.error.size() >= start.size() + end.size())
        << written.error;

    tree expected = row.expected(*this, before);
    // Every apply that got its directories takes the lock first.
    if (!written.error.starts_with("mkdir")) testing::addLockFile(expected, "用户张三/.codex");
    tree after = snapshot(root);
    // A backup made before the failure keeps the old bytes; its name is the
    // real clock's, so it is taken from the listing.
    if (result<std::vector<std::string>> backups = listBackups(home); backups.ok()) {
      // An ASSERT, since front() on an empty list is undefined. A row without a backup gets past
      // this block only if listBackups reports an error for it rather than an empty list.
      ASSERT_EQ(backups.value.size(), 1u);
      EXPECT_EQ(readBytes(backups.value.front()), oldConfig);
      expected[relative("backups")] = dirMark;
      expected[relative("backups/keywright")] = dirMark;
      expected[relative("backups/keywright/" + baseName(backups.value.front()))] = oldConfig;
    }
    EXPECT_EQ(after, expected);
  }
}

// Each row has one old backup and an edited config.toml. The restore first keeps a copy of the
// current file and then overwrites it, so a fault before the overwrite must leave config.toml as
// it was, and a later one must leave the kept copy complete.
TEST_F(Faults, Restore) {
  struct faultCase {
    const char* name;
    std::function<fault::rule(const Faults&)> rule;
    std::function<std::string(const Faults&)> error;
    // Entries that differ afterwards (relative to the Codex home); the rest
    // must be as it was.
    std::function<tree(const Faults&)> changed;
  };
  const std::string saved = "saved = 1\n";
  const std::string current = "edited = 2\n";
  // Relative to the Codex home, unlike the keys in WriteConfig, because this test takes its
  // snapshots of home and not of root.
  const std::string keptName = "backups/keywright/config.toml.20250307-090503.pre-restore";
  const auto unchanged = [](const Faults&) { return tree{}; };
  const faultCase cases[] = {
      {"backup directory cannot be listed",
       [](const Faults& t) {
         // A directory that cannot be listed is reported like one without backups. That is also
         // the one row in which no lock file is expected.
         return fault::rule{fault::operation::list, t.backupDir(), accessDenied};
       },
       [](const Faults&) { return std::string("没有找到可恢复的备份"); }, unchanged},
      {"backup cannot be read",
       [](const Faults& t) {
         return fault::rule{fault::operation::read, t.storeFiles(), accessDenied};
       },
       [](const Faults& t) {
         return fileError("read", joinPath(t.backupDir(), "config.toml.20250101-000000.bak"),
                          accessDenied);
       },
       unchanged},
      {"config.toml cannot be read to keep it",
       [](const Faults& t) {
         return fault::rule{fault::operation::read, t.configPath, accessDenied};
       },
       [](const Faults& t) { return fileError("read", t.configPath, accessDenied); }, unchanged},
      {"kept copy cannot be opened",
       [](const Faults&) {
         // This ending belongs to the kept copy alone. The backup being restored ends in .bak and
         // config.toml has no such suffix, so both stay usable.
         return fault::rule{fault::operation::open, ".pre-restore", accessDenied};
       },
       [&](const Faults& t) { return fileError("open", joinPath(t.home, keptName), accessDenied); },
       unchanged},
      {"kept copy write fails part-way",
       [](const Faults&) {
         return fault::rule{fault::operation::write, ".pre-restore", diskFull, partWay};
       },
       [&](const Faults& t) { return fileError("write", joinPath(t.home, keptName), diskFull); },
       unchanged},
      {"kept copy close fails",
       [](const Faults&) {
         return fault::rule{fault::operation::close, ".pre-restore", diskFull};
       },
       [&](const Faults& t) { return fileError("close", joinPath(t.home, keptName), diskFull); },
       unchanged},
      {"config.toml write fails part-way",
       [](const Faults& t) {
         return fault::rule{fault::operation::write, t.configPath, diskFull, partWay};
       },
       [](const Faults& t) { return fileError("write", t.configPath, diskFull); },
       [&](const Faults&) {
         // config.toml ends up as "saved =", the first 7 bytes of the backup, while the kept copy
         // holds the user's edited text in full.
         return tree{{"config.toml", saved.substr(0, partWay)}, {keptName, current}};
       }},
      {"config.toml close fails",
       [](const Faults& t) {
         return fault::rule{fault::operation::close, t.configPath, diskFull};
       },
       [](const Faults& t) { return fileError("close", t.configPath, diskFull); },
       [&](const Faults&) {
         return tree{{"config.toml", saved}, {keptName, current}};
       }},
  };
  for (const faultCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    testing::makeDir(backupDir());
    writeBytes(joinPath(backupDir(), "config.toml.20250101-000000.bak"), saved);
    writeBytes(configPath, current);
    tree expected = snapshot(home);
    // Overwrites or adds the row's entries on top of the state before the call. An empty tree
    // therefore means that nothing may differ apart from the lock.
    for (const auto& [path, content] : row.changed(*this)) expected[path] = content;

    fault::inject(row.rule(*this));
    result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
    fault::clear();

    EXPECT_EQ(restored.value.backupPath, "");
    EXPECT_EQ(restored.error, row.error(*this));
    // A restore that found a backup takes the lock first.
    if (restored.error != noBackupError) testing::addLockFile(expected, "");
    // The empty prefix given to addLockFile above matches this snapshot, whose keys start at the
    // Codex home.
    EXPECT_EQ(snapshot(home), expected);
  }
}

}  // namespace
}  // namespace keywright
