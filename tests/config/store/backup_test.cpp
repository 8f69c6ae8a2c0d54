/*
 * Exercises the backup store in a temporary home: naming, copying config.toml aside, listing,
 * restoring and walking back through older backups. A backup writes a .bak file; a restore picks a
 * .bak, keeps a differing config.toml as a .pre-restore file and then overwrites it. planRestore
 * decides without writing which backup comes next, and restoreBackupFileAt carries that out. Tests
 * that need known names pass a fixed time to the functions ending in At, and many compare a
 * snapshot of the tree taken before with one taken after. Tests that loop over disk states rebuild
 * the fixture or clear home between rows, so no row sees another's files.
 */
#include "config/store/backup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/store/backup_clock.h"
#include "config/store/path.h"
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

// Single-digit month, day, hour, minute and second, so a missing zero pad would show in the name:
// 2025, 3, 7, 9, 5, 3 must give 20250307-090503.
constexpr platform::localTime fixedTime{2025, 3, 7, 9, 5, 3};
// One second after fixedTime. Its plain name must sort after every counted name of the second
// before.
constexpr platform::localTime nextSecond{2025, 3, 7, 9, 5, 4};
constexpr const char* fixedName = "config.toml.20250307-090503.bak";
// The UTF-8 byte order mark. It is put before some contents to show that a copy or restore keeps
// it instead of treating the file as text.
constexpr const char* bom = "\xEF\xBB\xBF";

using Backup = testkit::TempHome;

TEST(BackupNames, FollowTheLocalClock) {
  struct nameCase {
    platform::localTime at;
    const char* expected;
  };
  const nameCase cases[] = {
      {fixedTime, fixedName},
      {{1999, 12, 31, 23, 59, 59}, "config.toml.19991231-235959.bak"},
      {{2025, 1, 1, 0, 0, 0}, "config.toml.20250101-000000.bak"},
      {{2025, 10, 20, 13, 4, 9}, "config.toml.20251020-130409.bak"},
  };
  for (const nameCase& row : cases) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(stampedName(row.at, 0, ".bak"), row.expected);
    // 12 characters for "config.toml.", 8 for the date, 1 for the dash, 6 for the time and 4 for
    // ".bak" make 31. Fixed width is what lets byte order stand for time order.
    EXPECT_EQ(std::string(row.expected).size(), 31u);
  }
  // Numbers wider than their field are written whole, as printf's "%04d" would.
  const nameCase wide[] = {
      {{99, 1, 2, 3, 4, 5}, "config.toml.00990102-030405.bak"},
      {{12345, 12, 31, 23, 59, 59}, "config.toml.123451231-235959.bak"},
      {{-1, 0, 0, 0, 0, 0}, "config.toml.-0010000-000000.bak"},
  };
  // The widths are minimums: year 99 is padded to 0099, 12345 keeps its five digits, and -1
  // becomes -001 because the sign counts towards the four. The length check is left out here,
  // since the five-digit year makes its name 32 characters long.
  for (const nameCase& row : wide) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(stampedName(row.at, 0, ".bak"), row.expected);
  }
  EXPECT_EQ(backupDirFor("h"), joinPath(joinPath("h", "backups"), "keywright"));
  // Spells the path out with the platform's separator, so a mistake in joinPath can't hide by
  // being on both sides of the comparison.
  EXPECT_EQ(backupDirFor("h"),
            std::string("h") + platform::separator + "backups" + platform::separator + "keywright");
}

// Attempt 0 has no counter; later attempts add an underscore and six digits. The order holds
// because '.' (0x2E) sorts before '_' (0x5F), so "090503.bak" comes before "090503_000001.bak",
// and because the zero padding puts 000009 before 000010.
TEST(BackupNames, SameSecondNamesStayInOrder) {
  // Across every change of digit count, and up to the widest counter.
  const int attempts[] = {0, 1, 2, 9, 10, 99, 100, 199, 200, 999, 1000, 99999, 100000, 999999};
  // Starts empty, and any name is greater than the empty string, so the first attempt needs no
  // special case.
  std::string previous;
  for (int attempt : attempts) {
    SCOPED_TRACE(attempt);
    const std::string name = stampedName(fixedTime, attempt, ".bak");
    EXPECT_TRUE(name.starts_with("config.toml.20250307-090503")) << name;
    EXPECT_TRUE(name.ends_with(".bak")) << name;
    EXPECT_GT(name, previous);
    // The two names already differ at the last digit of the seconds, 3 against 4, so no counter
    // can carry a name past the next second.
    EXPECT_LT(name, stampedName(nextSecond, 0, ".bak"));
    previous = name;
  }
  EXPECT_EQ(stampedName(fixedTime, 1, ".bak"), "config.toml.20250307-090503_000001.bak");
  EXPECT_EQ(stampedName(fixedTime, 999999, ".bak"), "config.toml.20250307-090503_999999.bak");
  EXPECT_EQ(stampedName(fixedTime, 2, ".pre-restore"),
            "config.toml.20250307-090503_000002.pre-restore");
}

TEST_F(Backup, CopiesTheBytesUnderTheStampedName) {
  using namespace std::string_literals;
  // The content has a byte order mark, CRLF, bytes that are not valid UTF-8 and a zero byte. The s
  // suffix is needed: without it the literal would end at the zero byte and "tail" would never be
  // tested.
  const std::string content = bom + "a = 1\r\nb = \"\xff\xfe\"\n\0tail"s;
  testkit::makeDirs(home);
  writeBytes(configPath, content);
  // Planning only computes the path. The folder must still be missing afterwards, which the next
  // line checks before the real backup creates it.
  EXPECT_EQ(plannedBackupPathAt(home, fixedTime), joinPath(backupDirFor(home), fixedName));
  EXPECT_FALSE(std::filesystem::exists(testkit::fsPath(backupDirFor(home))));

  result<std::string> backup = backupExistingConfigAt(home, configPath, fixedTime);
  ASSERT_TRUE(backup.ok()) << backup.error;
  EXPECT_EQ(backup.value, joinPath(backupDirFor(home), fixedName));
  // Comparing the whole of home also shows that no temporary file stays behind and that
  // config.toml itself is unchanged.
  EXPECT_EQ(snapshot(home), (tree{{"config.toml", content},
                                  {"backups", std::string(dirMark)},
                                  {"backups/keywright", std::string(dirMark)},
                                  {"backups/keywright/" + std::string(fixedName), content}}));
}

// Fills one second with 200 backups, which takes the counter from none through one, two and three
// digits, with the files really on disk.
TEST_F(Backup, TwoHundredInOneSecondAreDistinctAndOrdered) {
  testkit::makeDirs(home);
  std::vector<std::string> made;
  for (int i = 0; i < 200; ++i) {
    // The content must change every round: when the newest backup already holds the same bytes,
    // its path is returned and no new file is made.
    const std::string content = "version " + std::to_string(i) + "\n";
    writeBytes(configPath, content);
    // Asked before each backup, since the answer depends on the names already taken. It must match
    // the path the backup then reports.
    const std::string planned = plannedBackupPathAt(home, fixedTime);
    result<std::string> backup = backupExistingConfigAt(home, configPath, fixedTime);
    ASSERT_TRUE(backup.ok()) << backup.error;
    EXPECT_EQ(backup.value, planned);
    if (!made.empty()) {
      EXPECT_GT(backup.value, made.back());
    }
    made.push_back(backup.value);
  }
  result<std::vector<std::string>> listed = listBackups(home);
  ASSERT_TRUE(listed.ok()) << listed.error;
  // The listing is oldest first, so it must equal the paths in the order they were made.
  EXPECT_EQ(listed.value, made);
  for (std::size_t i = 0; i < made.size(); ++i) {
    // Reading all the files back shows that no later backup overwrote an earlier one.
    EXPECT_EQ(readBytes(made[i]), "version " + std::to_string(i) + "\n");
  }
  EXPECT_EQ(latestBackup(home).value, made.back());

  // The next second's plain name comes after all of them.
  writeBytes(configPath, "version next\n");
  result<std::string> later = backupExistingConfigAt(home, configPath, nextSecond);
  ASSERT_TRUE(later.ok()) << later.error;
  EXPECT_EQ(baseName(later.value), "config.toml.20250307-090504.bak");
  EXPECT_EQ(latestBackup(home).value, later.value);
}

// The clock set back between two backups (by hand, by the network, another
// system's clock on a dual-boot machine): the later backup gets the earlier
// name, but it is still the newest for the listing, the restore and the
// duplicate check, and a copy a restore keeps comes after it. Here the first
// backup's time is moved two hours ahead of the clock, as if it was made
// before the clock went back.
TEST_F(Backup, AfterTheClockWentBackTheLaterBackupIsStillTheNewest) {
  namespace fs = std::filesystem;
  testkit::makeDirs(home);
  writeBytes(configPath, "first\n");
  // Uses the later time first, so that the second backup, made at fixedTime, gets the smaller
  // name.
  const result<std::string> first = backupExistingConfigAt(home, configPath, nextSecond);
  ASSERT_TRUE(first.ok()) << first.error;
  const fs::path firstPath = testkit::fsPath(first.value);
  fs::last_write_time(firstPath, fs::file_time_type::clock::now() + std::chrono::hours(2));

  writeBytes(configPath, "later\n");
  const result<std::string> later = backupExistingConfigAt(home, configPath, fixedTime);
  ASSERT_TRUE(later.ok()) << later.error;
  EXPECT_LT(baseName(later.value), baseName(first.value)) << "the names keep the clock's time";
  // The first backup's time lies two hours in the future, so a plain write would leave the later
  // file looking older. This holds only if the backup gives the new file a time after the newest
  // one there.
  EXPECT_GT(fs::last_write_time(testkit::fsPath(later.value)), fs::last_write_time(firstPath));
  EXPECT_EQ(latestBackup(home).value, later.value);
  EXPECT_EQ(listBackups(home).value, (std::vector<std::string>{first.value, later.value}));

  // The same bytes again: the newest backup holds them already.
  const result<std::string> again = backupExistingConfigAt(home, configPath, fixedTime);
  // Comparing with the backup that has the greatest name would find "first" and make a needless
  // copy. The count of three files further down confirms that none was made.
  EXPECT_EQ(again.value, later.value);

  // The file has to differ from the backup about to be restored, otherwise the restore would keep
  // no copy.
  writeBytes(configPath, "edited\n");
  const result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(restored.value.backupPath, later.value);
  EXPECT_EQ(readBytes(configPath), "later\n");
  // Unlike listBackups, this listing includes the .pre-restore copies, marked by preRestore. The
  // three entries are the first backup, the later one and the kept copy, oldest first.
  const result<std::vector<backupFile>> files = listBackupFiles(home);
  ASSERT_TRUE(files.ok()) << files.error;
  ASSERT_EQ(files.value.size(), 3u);
  EXPECT_EQ(files.value[1].path, later.value);
  EXPECT_EQ(files.value[2].path, restored.value.keptPath);
  EXPECT_TRUE(files.value[2].preRestore);
  EXPECT_EQ(readBytes(restored.value.keptPath), "edited\n");
}

// A directory at the wanted name blocks it as a file would: both the plan and the backup move on
// to counter 1. The directory stays in place and is not listed as a backup.
TEST_F(Backup, NameTakenByADirectoryIsSkipped) {
  testkit::makeDirs(joinPath(backupDirFor(home), fixedName));
  writeBytes(configPath, "a\n");
  EXPECT_EQ(baseName(plannedBackupPathAt(home, fixedTime)),
            "config.toml.20250307-090503_000001.bak");
  result<std::string> backup = backupExistingConfigAt(home, configPath, fixedTime);
  ASSERT_TRUE(backup.ok()) << backup.error;
  EXPECT_EQ(baseName(backup.value), "config.toml.20250307-090503_000001.bak");
  EXPECT_TRUE(testkit::isDirectory(joinPath(backupDirFor(home), fixedName)));
  EXPECT_EQ(listBackups(home).value, std::vector<std::string>{backup.value});
}

TEST_F(Backup, ListingKeepsOnlyBackupsInByteOrder) {
  struct listCase {
    const char* name;
    std::vector<const char*> files;
    std::vector<const char*> directories;
    std::vector<const char*> expected;  // empty: no backup
  };
  // In the last row the names part after "config.toml.": '2' (0x32), '9' (0x39), 'b' (0x62), 'm'
  // (0x6D) give the expected order. The directories have names that would count if they were
  // files.
  const listCase cases[] = {
      {"empty directory", {}, {}, {}},
      {"nothing that counts",
       {"Config.toml.20250307-090503.bak", "config.toml.20250307-090503.BAK",
        "config.toml.20250307-090503.pre-restore", "config.toml", "config.tomlbak",
        "xconfig.toml.1.bak", "config.toml.bak.old", "notes.txt"},
       {"config.toml.20250307-090509.bak"},
       {}},
      {"time-stamped names in order",
       {"config.toml.20250307-090503.bak", "config.toml.20240101-000000.bak",
        "config.toml.20250307-090503_000001.bak", "config.toml.20250307-090502.bak"},
       {},
       {"config.toml.20240101-000000.bak", "config.toml.20250307-090502.bak",
        "config.toml.20250307-090503.bak", "config.toml.20250307-090503_000001.bak"}},
      {"config.toml.bak sorts last, other names as bytes say",
       {"config.toml.bak", "config.toml.20250307-090503.bak", "config.toml.manual.bak",
        "config.toml.99999999-999999.bak", "Config.toml.bak"},
       {"config.toml.zzz.bak"},
       {"config.toml.20250307-090503.bak", "config.toml.99999999-999999.bak", "config.toml.bak",
        "config.toml.manual.bak"}},
  };
  for (const listCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Gives the row a fresh home. The folder path is taken only afterwards, so that it belongs to
    // the new fixture.
    TearDown();
    SetUp();
    const std::string dir = backupDirFor(home);
    testkit::makeDirs(dir);
    for (const char* file : row.files) writeBytes(joinPath(dir, file), file);
    for (const char* directory : row.directories) testkit::makeDirs(joinPath(dir, directory));

    result<std::vector<std::string>> listed = listBackups(home);
    result<std::string> latest = latestBackup(home);
    // Both functions report the same error and leave their value empty. The row must stop here,
    // because expected.back() further down needs at least one name.
    if (row.expected.empty()) {
      EXPECT_EQ(listed.error, "没有找到可恢复的备份");
      EXPECT_TRUE(listed.value.empty());
      EXPECT_EQ(latest.error, "没有找到可恢复的备份");
      EXPECT_EQ(latest.value, "");
      continue;
    }
    std::vector<std::string> expected;
    for (const char* name : row.expected) expected.push_back(joinPath(dir, name));
    EXPECT_EQ(listed.value, expected) << listed.error;
    EXPECT_EQ(latest.value, expected.back()) << latest.error;
  }
}

// Without a backup a restore must fail before it touches the disk: it creates no folder and no
// lock file, and leaves config.toml alone.
TEST_F(Backup, NothingToRestoreChangesNothing) {
  struct emptyCase {
    const char* name;
    std::function<void(const Backup&)> setUp;
  };
  const emptyCase cases[] = {
      {"no home", [](const Backup&) {}},
      {"no backup directory", [](const Backup& t) { writeBytes(t.configPath, "mine\n"); }},
      {"empty backup directory",
       [](const Backup& t) {
         testkit::makeDirs(backupDirFor(t.home));
         writeBytes(t.configPath, "mine\n");
       }},
      {"only names that are not backups",
       [](const Backup& t) {
         // The three entries each miss one condition: the right name but a directory, the right
         // stamp but the suffix of a kept copy, and a capital C.
         testkit::makeDirs(joinPath(backupDirFor(t.home), fixedName));
         writeBytes(joinPath(backupDirFor(t.home), "config.toml.20250307-090503.pre-restore"), "x");
         writeBytes(joinPath(backupDirFor(t.home), "Config.toml.bak"), "x");
         writeBytes(t.configPath, "mine\n");
       }},
  };
  for (const emptyCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    // The first row needs home itself to be missing. In the others it must exist before the row
    // writes config.toml.
    if (std::string(row.name) != "no home") testkit::makeDirs(home);
    row.setUp(*this);
    // Taken at root instead of home, so that a home created by mistake in the first row would
    // show.
    const tree before = snapshot(root);
    result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
    EXPECT_EQ(restored.error, "没有找到可恢复的备份");
    EXPECT_EQ(restored.value.backupPath, "");
    EXPECT_EQ(snapshot(root), before);
  }
}

// A backup folder that is there but cannot be listed is named with the
// system's message: "no backups" would send the user away from backups that
// may well exist.
TEST_F(Backup, ABackupFolderThatCannotBeReadIsNamed) {
  testkit::makeDirs(joinPath(home, "backups"));
  // A plain file where the folder should be makes opening it as a folder fail on any platform,
  // with no need to change permissions.
  writeBytes(backupDirFor(home), "x");
  writeBytes(configPath, "mine\n");
  const tree before = snapshot(root);
  // Only the fixed start and end of the message are compared, because the system's own text
  // between them differs by platform.
  const std::string named = "无法读取备份文件夹（open " + backupDirFor(home) + ": ";
  // Restoring the newest, restoring a named file, listing and finding the latest must all give
  // this same message.
  for (const std::string& error :
       {restoreLatestBackupAt(home, fixedTime).error,
        restoreBackupFileAt(home, "config.toml.20250307-090503.bak", fixedTime).error,
        listBackupFiles(home).error, latestBackup(home).error}) {
    EXPECT_TRUE(error.starts_with(named)) << error;
    EXPECT_TRUE(error.ends_with("），看不到里面有哪些备份。请检查这个文件夹的权限后再试。"))
        << error;
  }
  EXPECT_TRUE(
      unreadableFolder(backupDirFor(home)).starts_with("open " + backupDirFor(home) + ": "));
  // A folder that doesn't exist is not an unreadable one. The empty answer keeps this case apart,
  // so that it can be reported as having no backups. A folder that can be read gives the empty
  // answer too.
  EXPECT_EQ(unreadableFolder(joinPath(home, "nothing-here")), "");
  EXPECT_EQ(unreadableFolder(home), "");
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(Backup, RestoreWhenConfigIsMissingCreatesIt) {
  const std::string saved = std::string(bom) + "saved = true\r\n";
  const std::string backupPath = joinPath(backupDirFor(home), fixedName);
  testkit::makeDirs(backupDirFor(home));
  writeBytes(backupPath, saved);

  // Passes nextSecond although the backup is stamped with fixedTime: the clock serves to name a
  // kept copy, and here there is none to name.
  result<restoreResult> restored = restoreLatestBackupAt(home, nextSecond);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(restored.value.backupPath, backupPath);
  // The mark is written back; there was nothing to keep aside.
  EXPECT_EQ(snapshot(home), (tree{{"config.toml", saved},
                                  {"backups/keywright/keywright.lock", ""},
                                  {"backups", std::string(dirMark)},
                                  {"backups/keywright", std::string(dirMark)},
                                  {"backups/keywright/" + std::string(fixedName), saved}}));
}

TEST_F(Backup, RestoreKeepsTheReplacedFileAside) {
  const std::string dir = backupDirFor(home);
  testkit::makeDirs(dir);
  writeBytes(joinPath(dir, "config.toml.20250307-090501.bak"), "older\n");
  // Sorts after the stamped name, since 'b' is greater than '2', so this hand-named file is the
  // one restored.
  writeBytes(joinPath(dir, "config.toml.bak"), "manual\n");
  writeBytes(configPath, "edited since\n");

  result<restoreResult> first = restoreLatestBackupAt(home, fixedTime);
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first.value.backupPath, joinPath(dir, "config.toml.bak"));
  EXPECT_EQ(readBytes(configPath), "manual\n");
  const std::string kept = joinPath(dir, "config.toml.20250307-090503.pre-restore");
  EXPECT_EQ(readBytes(kept), "edited since\n");
  // The copy is not a backup: the newest backup is still the same.
  EXPECT_EQ(latestBackup(home).value, first.value.backupPath);
  EXPECT_EQ(listBackups(home).value.size(), 2u);

  // Restoring again writes the same bytes and reports the same path; the file
  // already held them, so nothing more is kept aside.
  const tree afterFirst = snapshot(root);
  result<restoreResult> second = restoreLatestBackupAt(home, fixedTime);
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(second.value.backupPath, first.value.backupPath);
  EXPECT_EQ(snapshot(root), afterFirst);

  // Edited again within the same second: the next copy gets its own name.
  writeBytes(configPath, "edited again\n");
  // The clock still says fixedTime and the plain .pre-restore name is taken, so the copy gets
  // counter 1. The first copy must keep its own content.
  result<restoreResult> third = restoreLatestBackupAt(home, fixedTime);
  ASSERT_TRUE(third.ok()) << third.error;
  EXPECT_EQ(readBytes(kept), "edited since\n");
  EXPECT_EQ(readBytes(joinPath(dir, "config.toml.20250307-090503_000001.pre-restore")),
            "edited again\n");
  EXPECT_EQ(readBytes(configPath), "manual\n");
  EXPECT_EQ(latestBackup(home).value, first.value.backupPath);
  EXPECT_EQ(first.value.keptPath, kept);
  EXPECT_EQ(second.value.keptPath, "") << "nothing kept the second time";
}

// Goes through the entry point that reads the clock itself. The exact name can't be known, so only
// the suffix, the content, the count and the length are checked.
TEST_F(Backup, RestoreWithTheRealClock) {
  testkit::makeDirs(backupDirFor(home));
  writeBytes(joinPath(backupDirFor(home), fixedName), "saved\n");
  writeBytes(configPath, "current\n");
  result<restoreResult> restored = restoreLatestBackup(home);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(readBytes(configPath), "saved\n");
  int keptAside = 0;
  for (const auto& [path, content] : snapshot(backupDirFor(home))) {
    if (path.ends_with(".pre-restore")) {
      ++keptAside;
      EXPECT_EQ(content, "current\n");
      // The length is that of a name without a counter, which holds because this is the only copy
      // made in a new folder.
      EXPECT_EQ(path.size(), std::string("config.toml.20250307-090503.pre-restore").size());
    }
  }
  EXPECT_EQ(keptAside, 1);
}

// Failures of the backup step, and what each leaves on disk.
TEST_F(Backup, BackupFailures) {
  struct failureCase {
    const char* name;
    std::function<void(const Backup&)> setUp;
    // Lists every accepted start of the error, since the step that fails first can differ between
    // systems.
    std::function<std::vector<std::string>(const Backup&)> errorStarts;
    tree added;  // entries the failed call may leave, relative to root
  };
  const std::string dir(dirMark);
  // Paths as the snapshot of root gives them. The backup creates its folders before it opens
  // config.toml, so a config.toml that is missing or can't be read leaves these two empty folders
  // behind.
  const tree backupDirs{{"用户张三/.codex/backups", dir},
                        {"用户张三/.codex/backups/keywright", dir}};
  const failureCase cases[] = {
      {"backups is a file",
       [](const Backup& t) {
         writeBytes(t.configPath, "a\n");
         writeBytes(joinPath(t.home, "backups"), "x");
       },
       [](const Backup& t) {
         const std::string backups = joinPath(t.home, "backups");
         // Where "backups" is a file, the system may object to that path itself or to the folder
         // below it.
         return std::vector<std::string>{"mkdir " + backups + ": ",
                                         "mkdir " + joinPath(backups, "keywright") + ": "};
       },
       {}},
      {"backup directory is a file",
       [](const Backup& t) {
         writeBytes(t.configPath, "a\n");
         testkit::makeDirs(joinPath(t.home, "backups"));
         writeBytes(backupDirFor(t.home), "x");
       },
       [](const Backup& t) {
         return std::vector<std::string>{"mkdir " + backupDirFor(t.home) + ": "};
       },
       {}},
      {"config.toml missing", [](const Backup&) {},
       [](const Backup& t) { return std::vector<std::string>{"open " + t.configPath + ": "}; },
       backupDirs},
      {"config.toml is a directory", [](const Backup& t) { testkit::makeDirs(t.configPath); },
       [](const Backup& t) {
         // Some systems refuse to open a directory, others open it and fail at the first read.
         return std::vector<std::string>{"open " + t.configPath + ": ",
                                         "read " + t.configPath + ": "};
       },
       backupDirs},
  };
  for (const failureCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    testkit::makeDirs(home);
    row.setUp(*this);
    // Taken after the row's own setup, so that any difference later comes from the backup call.
    tree before = snapshot(root);

    result<std::string> backup = backupExistingConfigAt(home, configPath, fixedTime);
    EXPECT_EQ(backup.value, "");
    bool known = false;
    for (const std::string& start : row.errorStarts(*this))
      known |= backup.error.starts_with(start);
    EXPECT_TRUE(known) << backup.error;
    // A message longer than its expected start has something after the colon, which is where the
    // system's reason goes.
    EXPECT_GT(backup.error.size(), row.errorStarts(*this).front().size()) << "no system message";

    tree expected = before;
    // Adds only what the row allows. Anything else left behind, such as a half-made copy, makes
    // the trees differ.
    for (const auto& [path, content] : row.added) expected.emplace(path, content);
    EXPECT_EQ(snapshot(root), expected);
  }
}

TEST_F(Backup, RestoreFailsWhenTheReplacedFileCannotBeKept) {
  // config.toml is a directory: it cannot be written, which is found before
  // the lock is taken, so nothing at all changes.
  testkit::makeDirs(backupDirFor(home));
  writeBytes(joinPath(backupDirFor(home), fixedName), "saved\n");
  testkit::makeDirs(configPath);
  // With a file inside, the directory can't simply be replaced or removed unnoticed: the snapshot
  // would lose this entry.
  writeBytes(joinPath(configPath, "inside"), "x");
  const tree before = snapshot(root);

  result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
  EXPECT_EQ(restored.value.backupPath, "");
  EXPECT_TRUE(restored.error.starts_with("open " + configPath + ": ") ||
              restored.error.starts_with("read " + configPath + ": "))
      << restored.error;
  // No lock file is added to the expected tree here, unlike in the tests where the restore fails
  // after taking the lock.
  EXPECT_EQ(snapshot(root), before);
}

#ifndef _WIN32
TEST_F(Backup, RestoreOfAnUnreadableBackupChangesNothing) {
  // A dangling symbolic link passes the name test but cannot be read.
  const std::string link = joinPath(backupDirFor(home), "config.toml.20990101-000000.bak");
  testkit::makeDirs(backupDirFor(home));
  writeBytes(joinPath(backupDirFor(home), fixedName), "saved\n");
  // The target "gone" is never created, which is what makes opening the link fail.
  std::filesystem::create_symlink(testkit::fsPath(joinPath(home, "gone")), testkit::fsPath(link));
  writeBytes(configPath, "mine\n");
  tree before = snapshot(root);
  // The restore found a backup and took the lock first.
  testkit::addLockFile(before, "用户张三/.codex");

  result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
  EXPECT_EQ(restored.value.backupPath, "");
  EXPECT_TRUE(restored.error.starts_with("open " + link + ": ")) << restored.error;
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(Backup, RestoreFailsWhenTheBackupDirectoryIsReadOnly) {
  const std::string dir = backupDirFor(home);
  testkit::makeDirs(dir);
  writeBytes(joinPath(dir, fixedName), "saved\n");
  writeBytes(configPath, "mine\n");
  // Reading and entering the folder stay allowed, so the backup is found. Creating a file in it is
  // not.
  std::filesystem::permissions(testkit::fsPath(dir), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
  tree before = snapshot(root);

  testkit::childConditions rights;
  // Permission bits don't hold back root, so the restore runs in a child process without those
  // rights; otherwise a test run as root would succeed.
  rights.dropToNobody = true;
  rights.giveToNobody = {home, dir, configPath, joinPath(dir, fixedName)};
  const std::string error = testkit::textInChild(rights, [&] {
    result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
    return restored.ok() ? "succeeded" : restored.error;
  });
  // The lock file lies in the backup folder itself, so creating it is the first write the
  // read-only folder refuses.
  EXPECT_TRUE(error.starts_with("open " + lockPathFor(home) + ": "))  // the lock file comes first
      << error;
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(Backup, WritesThatFailPartWay) {
  // 16 KiB is the most a child may write to one file. The large content is three times that, 48
  // KiB, so its write starts well and fails on the way.
  constexpr long long limit = 16 * 1024;
  const std::string large(3 * limit, 'x');
  const std::string dir = backupDirFor(home);
  testkit::makeDirs(dir);
  testkit::childConditions rights;
  rights.fileSizeLimit = limit;
  // The restore runs in a child so that the size limit doesn't reach the test process, which
  // writes large files itself. Success returns "succeeded", which matches none of the expected
  // errors.
  const auto restoreInChild = [&] {
    return testkit::textInChild(rights, [&] {
      result<restoreResult> restored = restoreLatestBackupAt(home, fixedTime);
      return restored.ok() ? "succeeded" : restored.error;
    });
  };

  // A backup that cannot be completed is removed.
  writeBytes(configPath, large);
  std::string error = testkit::textInChild(rights, [&] {
    result<std::string> backup = backupExistingConfigAt(home, configPath, fixedTime);
    return backup.ok() ? "succeeded" : backup.error;
  });
  EXPECT_TRUE(error.starts_with("write " + joinPath(dir, fixedName) + ": ")) << error;
  // An empty folder means that the partial backup is gone, and also that making a backup leaves no
  // lock file.
  EXPECT_EQ(snapshot(dir), tree{});

  // The copy of the replaced file cannot be completed: it is removed, and
  // config.toml is not written.
  writeBytes(joinPath(dir, fixedName), "saved\n");
  tree before = snapshot(root);
  // The restore found a backup and took the lock first.
  testkit::addLockFile(before, "用户张三/.codex");
  // config.toml still holds the 48 KiB from the step before, so the copy to be kept is what
  // crosses the limit, before the small backup is written over it.
  error = restoreInChild();
  EXPECT_TRUE(
      error.starts_with("write " + joinPath(dir, "config.toml.20250307-090503.pre-restore")))
      << error;
  EXPECT_EQ(snapshot(root), before);

  // The copy fits but the backup does not: its temporary file is removed,
  // config.toml keeps what was there, and so the copy of it goes too.
  writeBytes(joinPath(dir, fixedName), large);
  writeBytes(configPath, "mine\n");
  // The lock file from the restore before is already in this snapshot, so it isn't added by hand
  // again.
  before = snapshot(root);
  error = restoreInChild();
  EXPECT_TRUE(error.starts_with("write " + configPath + ": ")) << error;
  EXPECT_EQ(snapshot(root), before);
}
#endif

// Three applies, then restore after restore: each one steps back a backup,
// newest first, until the file the user had before the first apply is back.
// The copies the restores kept hold every state passed on the way.
TEST_F(Backup, RepeatedRestoresWalkBackToTheOriginalFile) {
  const std::string original = "model = \"mine\"\n";
  testkit::makeDirs(home);
  writeBytes(configPath, original);
  // states[0] is the user's file and states[i] what the i-th apply left. Each apply backs up the
  // file it replaces, so backups[i] holds states[i], and states[3] is in no backup yet.
  std::vector<std::string> states = {original};
  for (const char* key : {"sk-first", "sk-second", "sk-third"}) {
    ASSERT_TRUE(
        checkAndWriteConfig(home, key, gatewayBaseURL, builtinProviderID, builtinProviderName)
            .ok());
    states.push_back(readBytes(configPath));
  }
  const std::vector<std::string> backups = listBackups(home).value;
  ASSERT_EQ(backups.size(), 3u);
  struct press {
    restoreStep step;
    std::size_t backup;  // index in backups: restored, or (noEarlier) held
    std::size_t state;   // what config.toml holds afterwards
  };
  // The first press finds states[3], which equals no backup, and restores backups[2]. The next two
  // go to backups[1] and backups[0]. After that config.toml equals the oldest backup, and the plan
  // stays at noEarlier however often it is asked.
  const press presses[] = {
      {restoreStep::newest, 2, 2},    {restoreStep::earlier, 1, 1},   {restoreStep::earlier, 0, 0},
      {restoreStep::noEarlier, 0, 0}, {restoreStep::noEarlier, 0, 0},  // and stays there
  };
  for (std::size_t i = 0; i < std::size(presses); ++i) {
    const press& p = presses[i];
    SCOPED_TRACE(i);
    // Deciding writes nothing: a question answered no leaves the disk as it was.
    const tree before = snapshot(root, testkit::fileRecord::bytesAndWriteTime);
    const result<restorePlan> plan = planRestore(home);
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_EQ(snapshot(root, testkit::fileRecord::bytesAndWriteTime), before);
    EXPECT_EQ(plan.value.step, p.step);
    EXPECT_EQ(plan.value.backupPath, backups[p.backup]);
    if (p.step != restoreStep::newest) {
      // heldPath names the backup config.toml equals now. For an earlier step that is the one
      // after the backup to be restored; at the end it is the oldest.
      EXPECT_EQ(plan.value.heldPath, backups[p.step == restoreStep::earlier ? p.backup + 1 : 0]);
    }
    // With noEarlier there is nothing to restore, so the file must simply still hold the original.
    if (p.step != restoreStep::noEarlier) {
      const result<restoreResult> restored =
          restoreBackupFileAt(home, plan.value.backupPath, fixedTime);
      ASSERT_TRUE(restored.ok()) << restored.error;
    }
    EXPECT_EQ(readBytes(configPath), states[p.state]);
  }
  // Each step kept the file it replaced: the state after the third apply and
  // the two passed on the way back.
  std::vector<std::string> kept;
  for (const backupFile& file : listBackupFiles(home).value) {
    if (file.preRestore) kept.push_back(readBytes(file.path));
  }
  // Oldest copy first. The three restores replaced states[3], states[2] and states[1] in turn. The
  // original is missing because no step replaced it.
  EXPECT_EQ(kept, (std::vector<std::string>{states[3], states[2], states[1]}));
}

// Where the walk stands is read from the store alone: which backup
// config.toml equals, and whether the store's last file is a copy kept by a
// step of the walk.
TEST_F(Backup, TheRestoreWalkIsDecidedFromTheDisk) {
  struct row {
    const char* name;
    std::vector<std::string> backups;  // oldest first
    const char* lastKept;              // the store's last file, a kept copy; null: none
    const char* config;                // null: no config.toml
    restoreStep step;
    std::size_t backup;  // the plan's backupPath, as an index of backups
    std::size_t held;    // the plan's heldPath (earlier, noEarlier)
  };
  // In the row with O, A, B, A, config.toml is B (index 2) and the kept copy equals the last A.
  // Going back, index 1 is A again, a state already passed, so the plan jumps to O at index 0.
  // With O, A, A the file equals both A's; the newer one, index 2, counts as held and the equal
  // one is skipped.
  const row rows[] = {
      {"the file differs from every backup", {"A", "B"}, nullptr, "C", restoreStep::newest, 1, 0},
      {"no config.toml", {"A"}, nullptr, nullptr, restoreStep::newest, 0, 0},
      {"the file equals the newest backup", {"A", "B"}, nullptr, "B", restoreStep::earlier, 0, 1},
      {"the only backup equals the file", {"A"}, nullptr, "A", restoreStep::noEarlier, 0, 0},
      {"equals an older backup, the last change an apply",
       {"A", "B", "C"},
       nullptr,
       "B",
       restoreStep::newest,
       2,
       0},
      {"equals an older backup after a step back from a newer one",
       {"A", "B", "C"},
       "C",
       "B",
       restoreStep::earlier,
       0,
       1},
      {"equals an older backup after a restore, but the kept copy is no backup's",
       {"A", "B", "C"},
       "edited",
       "B",
       restoreStep::newest,
       2,
       0},
      {"a state already passed is skipped",
       {"O", "A", "B", "A"},
       "A",
       "B",
       restoreStep::earlier,
       0,
       2},
      {"the newest of equal backups counts",
       {"O", "A", "A"},
       nullptr,
       "A",
       restoreStep::earlier,
       0,
       2},
      {"the oldest reached", {"A", "B"}, "B", "A", restoreStep::noEarlier, 0, 0},
  };
  const std::string dir = backupDirFor(home);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Clears the files of the row before. Only the content of home matters here, so the fixture
    // itself isn't rebuilt.
    std::filesystem::remove_all(testkit::fsPath(home));
    testkit::makeDirs(dir);
    // Names in the order made; their times all fall within a second or two,
    // where the name decides.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < r.backups.size(); ++i) {
      // The index is the last digit of the seconds, so a row can have at most nine backups before
      // the name would meet the kept copy's 000009.
      paths.push_back(joinPath(dir, "config.toml.20250101-00000" + std::to_string(i) + ".bak"));
      writeBytes(paths.back(), r.backups[i]);
    }
    if (r.lastKept != nullptr) {
      writeBytes(joinPath(dir, "config.toml.20250101-000009.pre-restore"), r.lastKept);
    }
    if (r.config != nullptr) writeBytes(configPath, r.config);
    const result<restorePlan> plan = planRestore(home);
    ASSERT_TRUE(plan.ok()) << plan.error;
    EXPECT_EQ(plan.value.step, r.step);
    EXPECT_EQ(plan.value.backupPath, paths[r.backup]);
    // A restore of the newest backup holds nothing, so heldPath is empty there and the row's held
    // value is not used.
    EXPECT_EQ(plan.value.heldPath, r.step == restoreStep::newest ? "" : paths[r.held]);
  }
  // Without a backup it fails as the restore does, with its kind.
  std::filesystem::remove_all(testkit::fsPath(home));
  testkit::makeDirs(home);
  writeBytes(configPath, "A");
  const result<restorePlan> none = planRestore(home);
  // The kind lets a caller tell "no backup" from other failures without comparing the message.
  EXPECT_EQ(none.kind, errorKind::noBackup);
  EXPECT_EQ(none.error, "没有找到可恢复的备份");
}

TEST(BackupNames, TimeTextComesFromTheStamp) {
  // The text is built only from eight digits, a dash, six digits and then a known ending or
  // counter. A name that is one digit short or long, has a letter in the stamp or lacks the suffix
  // comes back whole.
  const std::pair<const char*, const char*> rows[] = {
      {"config.toml.20250301-090503.bak", "2025-03-01 09:05:03"},
      {"config.toml.20250301-090503_000002.bak", "2025-03-01 09:05:03"},
      {"config.toml.20250301-090503.pre-restore", "2025-03-01 09:05:03"},
      {"config.toml.bak", "config.toml.bak"},
      {"config.toml.2025030-090503.bak", "config.toml.2025030-090503.bak"},
      {"config.toml.20250301x090503.bak", "config.toml.20250301x090503.bak"},
      {"config.toml.20250301-0905aa.bak", "config.toml.20250301-0905aa.bak"},
      {"config.toml.20250301-090503", "config.toml.20250301-090503"},
      {"config.toml.20250301-0905031.bak", "config.toml.20250301-0905031.bak"},
  };
  for (const auto& [name, text] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(backupTimeText(name), text);
    // A full path gives the same text as the bare name, so the folders are dropped even when the
    // name has no stamp to read.
    EXPECT_EQ(backupTimeText(joinPath(joinPath("h", "backups"), name)), text);
  }
}

}  // namespace
}  // namespace keywright
