// Every file operation of an apply and a restore, made to fail, and what that
// leaves on disk. Whatever fails, the configuration as it was before the call
// stays recoverable: in config.toml itself or in a complete copy the call made
// (a backup for an apply, the kept-aside file for a restore). No failure leaves
// a partial copy behind, nothing else changes, config.toml holds either its old
// bytes (it is replaced in one step, through a temporary file beside it), and the error
// names the operation and the path (and, for an injected failure, its exact
// system message).
//
// Real conditions are used where this machine has them (another user, a file
// where a directory belongs, a file-size limit, a full file system); the
// platform's fault seam covers the rest (I/O errors part-way, failing close).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/path.h"
#include "config/store/update.h"
#include "platform/fault.h"
#include "tests/check_and_write.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace keywright::robust {

using namespace keywright::testkit;
namespace {

namespace fault = platform::fault;

const int ioError = byPlatform(EIO, 29);         // ERROR_WRITE_FAULT
const int accessDenied = byPlatform(EACCES, 5);  // ERROR_ACCESS_DENIED

const std::string userDir = "用户 张三";
const std::string homeRel = userDir + "/.codex";
const std::string configRel = homeRel + "/config.toml";
const std::string backupRel = homeRel + "/backups/keywright";
const std::string oldBackupName = "config.toml.20250307-090503.bak";
constexpr std::string_view apiKey = "sk-robust-0123";

// An old file with everything that must survive byte for byte.
const std::string oldConfig =
    "\xEF\xBB\xBF# 旧配置 \xFF\xFE\r\nmodel = \"gpt-5\"\r\nmodel_provider = \"openai\"\r\n"
    "[tui]\r\nnotifications = true\r\n";
const std::string currentConfig = "model = \"o3\"\n# 当前配置\n";

struct scene {
  std::string root, home, configPath, backupDir, oldBackup, filler;
};

scene sceneIn(const std::string& root) {
  scene s;
  s.root = root;
  s.home = joinPath(root, userDir, ".codex");
  s.configPath = joinPath(s.home, "config.toml");
  s.backupDir = backupDirFor(s.home);
  s.oldBackup = joinPath(s.backupDir, oldBackupName);
  s.filler = joinPath(root, "filler");
  return s;
}

enum class action { apply, restore, remove };
enum class via { seam, nobody, plain, fileSize, fullDisk };

struct faultRow {
  const char* name;
  action act;
  via how;
  std::function<void(const scene&)> arrange;
  // Seam rows: the failures to inject.
  std::function<std::vector<fault::rule>(const scene&)> rules;
  // The error: "<op> <path>: <message>". With pathIsPrefix the path named
  // only has to begin with `path` (names carrying the clock's time stamp).
  std::string op;
  std::function<std::string(const scene&)> path;
  bool pathIsPrefix = false;
  long long fileSizeLimit = -1;
  // The hint line the error must end with, when the row is about one.
  std::string_view hint{};
};

// Arrangements shared by many rows.
void existingConfig(const scene& s, const std::string& bytes = oldConfig) {
  makeDirs(s.home);
  writeBytes(s.configPath, bytes);
}
void restorable(const scene& s, const std::string& backup = oldConfig,
                const std::string& current = currentConfig) {
  makeDirs(s.backupDir);
  writeBytes(s.oldBackup, backup);
  writeBytes(s.configPath, current);
}
std::string stampedIn(const scene& s) {
  return joinPath(s.backupDir, "config.toml.");
}

#ifndef _WIN32
void setMode(const std::string& path, std::filesystem::perms p) {
  std::filesystem::permissions(fsPath(path), p);
}

// Fills the file system of `s.root` so that `room` bytes stay free.
// Runs in the child, where a gtest assertion would be lost: a failed
// arrangement throws, which ends the child and fails the row.
void leaveRoom(const scene& s, long long room) {
  const long long free = freeBytes(s.root);
  if (free < room) throw std::runtime_error("the file system is smaller than expected");
  writeBytes(s.filler, std::string(static_cast<std::size_t>(free - room), 'f'));
  if (freeBytes(s.root) != room)
    throw std::runtime_error("cannot leave exactly the room asked for");
}
long long block(const scene& s) {
  return blockSize(s.root);
}
#endif

const std::string errorKey = "!error";
const std::string recoveredKey = "!recovered";
const std::string intendedKey = "!intended";

std::string act(action a, const scene& s) {
  if (a == action::remove) {
    const result<applyResult> r = removeConfig(s.home, "newapi");
    if (!r.ok() && (!r.value.configPath.empty() || !r.value.backupPath.empty())) {
      return "failure returned paths: " + r.error;
    }
    return r.ok() ? "" : r.error;
  }
  if (a == action::apply) {
    const result<applyResult> r =
        checkAndWriteConfig(s.home, apiKey, gatewayBaseURL, "newapi", "NewAPI");
    if (!r.ok() && (!r.value.configPath.empty() || !r.value.backupPath.empty())) {
      return "failure returned paths: " + r.error;
    }
    return r.ok() ? "" : r.error;
  }
  const result<restoreResult> r = restoreLatestBackup(s.home);
  if (!r.ok() && (!r.value.backupPath.empty() || !r.value.keptPath.empty()))
    return "failure returned a path: " + r.error;
  return r.error;
}

// The text the call means to write to config.toml: the merged file of an
// apply (as the apply plans it, before any fault), the newest backup of a
// restore ("" when the row arranged none).
std::string intendedText(const faultRow& row, const scene& s) {
  if (row.act == action::restore) return readBytes(s.oldBackup);
  if (row.act == action::remove) return planRemoval(s.home, "newapi").updated;
  const result<checkedInputs> inputs =
      checkInputs(apiKey, gatewayBaseURL, builtinProviderID, builtinProviderName);
  if (!inputs.ok()) return "inputs refused: " + inputs.error;
  return planConfig(s.home, inputs.value).updated;
}

// The three phases of a row. Keys of the record: "before/...", "after/...",
// errorKey, intendedKey, and recoveredKey when an apply changed config.toml:
// then the filler is freed and a restore must bring the old bytes back.
void arrangePhase(const faultRow& row, const scene& s, tree& out) {
  row.arrange(s);
  for (const auto& [k, v] : snapshot(s.root)) out["before/" + k] = v;
  out[intendedKey] = intendedText(row, s);
}

void actPhase(const faultRow& row, const scene& s, tree& out) {
  if (row.rules) {
    for (const fault::rule& r : row.rules(s)) fault::inject(r);
  }
  out[errorKey] = act(row.act, s);
  fault::clear();
}

void afterPhase(const faultRow& row, const scene& s, tree& out) {
  const tree after = snapshot(s.root);
  for (const auto& [k, v] : after) out["after/" + k] = v;
  const auto was = out.find("before/" + configRel);
  const auto now = after.find(configRel);
  if (row.act != action::restore && was != out.end() &&
      (now == after.end() || now->second != was->second)) {
    std::error_code ec;
    std::filesystem::remove(fsPath(s.filler), ec);
    const result<restoreResult> restored = restoreLatestBackup(s.home);
    out[recoveredKey] =
        restored.ok() ? readBytes(s.configPath) : "restore failed: " + restored.error;
  }
}

tree part(const tree& all, const std::string& prefix) {
  tree t;
  for (const auto& [k, v] : all) {
    if (k.starts_with(prefix)) t[k.substr(prefix.size())] = v;
  }
  return t;
}

// What config.toml must hold afterwards: nullopt when it must not exist. The
// new text goes to a temporary file that replaces config.toml in one step, so
// whatever fails leaves the file as it was (or absent).
std::optional<std::string> expectedConfig(const tree& all) {
  const auto was = all.find("before/" + configRel);
  if (was == all.end()) return std::nullopt;
  return was->second;
}

// A failure while making a copy: the copy itself failed, so none may be left.
bool failedOnACopy(const faultRow& row) {
  return row.pathIsPrefix && (row.op == "open" || row.op == "write" || row.op == "close");
}

// A backup folder that cannot be listed is named in a sentence around the
// system's error; the error inside it, or `error` as it is.
std::string innerError(const std::string& error) {
  const std::string framed = fillText(backupFolderUnreadableError, {{"error", "\x01"}});
  const std::string before = framed.substr(0, framed.find('\x01'));
  const std::string after = framed.substr(framed.find('\x01') + 1);
  if (!error.starts_with(before) || !error.ends_with(after)) return error;
  return error.substr(before.size(), error.size() - before.size() - after.size());
}

void checkError(const faultRow& row, const scene& s, const std::string& framedError) {
  const std::string error = innerError(framedError);
  if (row.op.empty()) {
    EXPECT_EQ(error, noBackupError);
    return;
  }
  const std::string head = row.op + " " + row.path(s);
  ASSERT_TRUE(error.starts_with(head)) << "error: " << error << "\nexpected start: " << head;
  const std::size_t colon = row.pathIsPrefix ? error.find(": ", head.size()) : head.size();
  ASSERT_NE(colon, std::string::npos) << error;
  EXPECT_EQ(error.substr(colon, 2), ": ") << error;
  EXPECT_GT(error.size(), colon + 2) << "no system message: " << error;
  const std::size_t lineEnd = error.find('\n');
  // At most one line more: the hint for what the system shows (a read-only
  // file, a folder of that name, a file held by another program, a full disk...).
  if (lineEnd != std::string::npos) {
    const std::string hint = error.substr(lineEnd + 1);
    EXPECT_TRUE(hint == readOnlyHint || hint == directoryHint || hint == inUseHint ||
                hint == notRegularHint || hint == diskFullHint || hint == readOnlyFileSystemHint ||
                hint == notPermittedHint)
        << error;
  }
  if (!row.hint.empty()) {
    EXPECT_TRUE(error.ends_with("\n" + std::string(row.hint))) << error;
  }
  if (row.how == via::seam) {
    // An injected failure reads exactly as the real one would.
    EXPECT_EQ(error.substr(colon + 2, lineEnd == std::string::npos ? lineEnd : lineEnd - colon - 2),
              platform::systemMessage(row.rules(s).front().errorCode))
        << error;
  }
}

// The heart of it: what the old configuration is, and where it still is; and
// nothing else on disk changed but what the call was making.
void checkNothingLost(const faultRow& row, const scene& s, const tree& all) {
  const tree before = part(all, "before/");
  const tree after = part(all, "after/");
  const auto was = before.find(configRel);
  const std::string prefix = backupRel + "/";

  // Copies the call made: each must be complete, and none is left by a
  // failure while making one.
  std::vector<std::string> copies;
  std::string lockKey = prefix;
  lockKey += lockFileName;
  for (const auto& [k, v] : after) {
    if (!k.starts_with(prefix) || before.contains(k)) continue;
    if (k == lockKey) {
      EXPECT_EQ(v, "") << "the lock file holds nothing";
      continue;
    }
    ASSERT_NE(was, before.end()) << "a copy appeared with nothing to copy: " << k;
    EXPECT_EQ(v, was->second) << "partial or wrong copy left behind: " << k;
    EXPECT_FALSE(failedOnACopy(row)) << "the copy that failed is still there: " << k;
    copies.push_back(k);
  }
  EXPECT_LE(copies.size(), 1u) << "one call makes one copy";
  // Nothing else appeared but the directories on the way to the backups
  // (config.toml is looked at below).
  const std::set<std::string> madeOnTheWay = {userDir, homeRel, homeRel + "/backups", backupRel};
  for (const auto& [k, v] : after) {
    if (before.contains(k) || k.starts_with(prefix) || k == configRel) continue;
    EXPECT_TRUE(madeOnTheWay.contains(k) && v == dirMark) << "unexpected new entry: " << k;
  }
  // A directory that could not be made is not there; its parent is.
  if (row.op == "mkdir" && !row.pathIsPrefix) {
    const std::string failed =
        utf8(fsPath(row.path(s)).lexically_relative(fsPath(s.root)).generic_u8string());
    EXPECT_FALSE(after.contains(failed) && !before.contains(failed)) << failed;
    const std::string parent = failed.substr(0, failed.rfind('/'));
    EXPECT_EQ(after.contains(parent) ? after.at(parent) : "<gone>", dirMark) << parent;
  }
  // Everything that was there is unchanged (the backups, the filler, whatever
  // is outside the Codex home); config.toml is looked at below.
  for (const auto& [k, v] : before) {
    if (k == configRel) continue;
    EXPECT_EQ(after.contains(k) ? after.at(k) : "<gone>", v) << k;
  }
  const std::optional<std::string> expected = expectedConfig(all);
  const auto now = after.find(configRel);
  if (!expected) {
    EXPECT_EQ(now, after.end()) << "config.toml appeared";
  } else if (now == after.end()) {
    ADD_FAILURE() << "config.toml is gone";
  } else {
    EXPECT_EQ(now->second, *expected) << "config.toml";
  }

  if (was == before.end()) return;
  const bool inPlace = now != after.end() && now->second == was->second;
  EXPECT_TRUE(inPlace || !copies.empty())
      << "the old configuration is neither in config.toml nor copied";
  if (row.act != action::restore && !inPlace) {
    ASSERT_TRUE(all.contains(recoveredKey));
    EXPECT_EQ(all.at(recoveredKey), was->second) << "restore did not bring the old bytes back";
  }
  // A failed call adds no copy where config.toml still holds the old bytes.
  if (inPlace) {
    EXPECT_TRUE(copies.empty()) << "a copy of what is still in config.toml";
  }
}

void runRows(const std::vector<faultRow>& rows) {
  for (const faultRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string root = makeScratch("faults");
    const scene s = sceneIn(root);
    tree all;
#ifndef _WIN32
    if (row.how != via::seam) {
      childConditions c;
      const bool whole = row.how == via::fullDisk;  // the private mount exists only in the child
      if (whole) c.tmpfsAt = root;
      c.dropToNobody = row.how == via::nobody;
      if (c.dropToNobody) c.giveToNobody = {root};
      c.fileSizeLimit = row.fileSizeLimit;
      if (!whole) arrangePhase(row, s, all);
      const childOutcome o = inChild(c, [&] {
        tree t;
        if (whole) arrangePhase(row, s, t);
        actPhase(row, s, t);
        if (whole) afterPhase(row, s, t);
        return t;
      });
      if (!o.skipped.empty()) {
        std::printf("[  SKIPPED ] %s: %s\n", row.name, o.skipped.c_str());
        removeScratch(root);
        continue;
      }
      ASSERT_EQ(o.died, "");
      all.insert(o.result.begin(), o.result.end());
      if (!whole) afterPhase(row, s, all);
    } else
#endif
    {
      arrangePhase(row, s, all);
      actPhase(row, s, all);
      afterPhase(row, s, all);
    }
    checkError(row, s, all[errorKey]);
    checkNothingLost(row, s, all);
    removeScratch(root);
  }
}

using pathFn = std::function<std::string(const scene&)>;
pathFn pathOf(std::string scene::*where) {
  return [=](const scene& s) { return s.*where; };
}
const pathFn preRestore = [](const scene&) { return std::string(preRestoreSuffix); };
// The temporary file that takes config.toml's place.
const pathFn replacement = [](const scene& s) {
  std::string temporary = s.configPath;
  return temporary += platform::replacementSuffix;
};

std::function<std::vector<fault::rule>(const scene&)> one(fault::operation op, pathFn where,
                                                          int code = ioError,
                                                          std::size_t after = 0) {
  return [=](const scene& s) { return std::vector<fault::rule>{{op, where(s), code, after}}; };
}

TEST(Faults, ApplyThroughTheSeam) {
  using fault::operation;
  const auto stamped = [](const scene& s) { return stampedIn(s); };
  runRows({
      {"creating the backup directory", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); },
       one(operation::mkdir, pathOf(&scene::backupDir), accessDenied), "mkdir",
       pathOf(&scene::backupDir)},
      {"reading config.toml for the backup", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); }, one(operation::read, pathOf(&scene::configPath)),
       "read", pathOf(&scene::configPath)},
      {"opening config.toml for the backup", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); },
       one(operation::open, pathOf(&scene::configPath), accessDenied), "open",
       pathOf(&scene::configPath)},
      {"opening the backup file", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); }, one(operation::open, stamped, accessDenied),
       "open", stamped, true},
      {"writing the backup fails part-way", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); },
       one(operation::write, pathOf(&scene::backupDir), ioError, 17), "write", stamped, true},
      {"writing the backup fails at once", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); },
       one(operation::write, pathOf(&scene::backupDir), ioError, 0), "write", stamped, true},
      {"closing the backup", action::apply, via::seam, [](const scene& s) { existingConfig(s); },
       one(operation::close, pathOf(&scene::backupDir)), "close", stamped, true},
      {"writing config.toml fails part-way", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); },
       one(operation::write, pathOf(&scene::configPath), ioError, 40), "write",
       pathOf(&scene::configPath)},
      {"writing config.toml fails at once", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); },
       one(operation::write, pathOf(&scene::configPath), ioError, 0), "write",
       pathOf(&scene::configPath)},
      {"closing config.toml", action::apply, via::seam, [](const scene& s) { existingConfig(s); },
       one(operation::close, pathOf(&scene::configPath)), "close", pathOf(&scene::configPath)},
      // Each step of the one-step replace.
      {"creating the temporary file", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); }, one(operation::open, replacement, ioError),
       "open", pathOf(&scene::configPath)},
      {"writing the temporary file fails part-way", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); }, one(operation::write, replacement, ioError, 40),
       "write", pathOf(&scene::configPath)},
      {"flushing the temporary file", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); }, one(operation::flush, replacement), "write",
       pathOf(&scene::configPath)},
      {"closing the temporary file", action::apply, via::seam,
       [](const scene& s) { existingConfig(s); }, one(operation::close, replacement), "close",
       pathOf(&scene::configPath)},
      {"replacing config.toml", action::apply, via::seam, [](const scene& s) { existingConfig(s); },
       one(operation::rename, pathOf(&scene::configPath)), "rename", pathOf(&scene::configPath)},
      {"replacing config.toml on a first apply", action::apply, via::seam, [](const scene&) {},
       one(operation::rename, pathOf(&scene::configPath)), "rename", pathOf(&scene::configPath)},
      {"creating the Codex home on a first apply", action::apply, via::seam, [](const scene&) {},
       one(operation::mkdir, pathOf(&scene::home), accessDenied), "mkdir", pathOf(&scene::home)},
      {"opening config.toml on a first apply", action::apply, via::seam, [](const scene&) {},
       one(operation::open, pathOf(&scene::configPath), accessDenied), "open",
       pathOf(&scene::configPath)},
      {"writing config.toml on a first apply", action::apply, via::seam, [](const scene&) {},
       one(operation::write, pathOf(&scene::configPath), ioError, 3), "write",
       pathOf(&scene::configPath)},
  });
}

TEST(Faults, RestoreThroughTheSeam) {
  using fault::operation;
  const auto stamped = [](const scene& s) { return stampedIn(s); };
  const auto arrange = [](const scene& s) { restorable(s); };
  runRows({
      // Named: "no backups" would hide the backups that are there.
      {"listing the backup directory", action::restore, via::seam, arrange,
       one(operation::list, pathOf(&scene::backupDir), accessDenied), "open",
       pathOf(&scene::backupDir)},
      {"opening the backup", action::restore, via::seam, arrange,
       one(operation::open, pathOf(&scene::oldBackup), accessDenied), "open",
       pathOf(&scene::oldBackup)},
      {"reading the backup", action::restore, via::seam, arrange,
       one(operation::read, pathOf(&scene::oldBackup)), "read", pathOf(&scene::oldBackup)},
      {"reading config.toml to keep it aside", action::restore, via::seam, arrange,
       one(operation::read, pathOf(&scene::configPath)), "read", pathOf(&scene::configPath)},
      {"opening config.toml", action::restore, via::seam, arrange,
       one(operation::open, pathOf(&scene::configPath), accessDenied), "open",
       pathOf(&scene::configPath)},
      {"opening the kept-aside copy", action::restore, via::seam, arrange,
       one(operation::open, preRestore, accessDenied), "open", stamped, true},
      {"writing the kept-aside copy fails part-way", action::restore, via::seam, arrange,
       one(operation::write, preRestore, ioError, 5), "write", stamped, true},
      {"closing the kept-aside copy", action::restore, via::seam, arrange,
       one(operation::close, preRestore), "close", stamped, true},
      {"writing config.toml fails part-way", action::restore, via::seam, arrange,
       one(operation::write, pathOf(&scene::configPath), ioError, 9), "write",
       pathOf(&scene::configPath)},
      {"closing config.toml", action::restore, via::seam, arrange,
       one(operation::close, pathOf(&scene::configPath)), "close", pathOf(&scene::configPath)},
      {"creating the temporary file", action::restore, via::seam, arrange,
       one(operation::open, replacement, ioError), "open", pathOf(&scene::configPath)},
      {"flushing the temporary file", action::restore, via::seam, arrange,
       one(operation::flush, replacement), "write", pathOf(&scene::configPath)},
      {"replacing config.toml", action::restore, via::seam, arrange,
       one(operation::rename, pathOf(&scene::configPath)), "rename", pathOf(&scene::configPath)},
  });
}

// remove goes the apply's way (lock, backup, one-step replace) from a file
// that holds Keywright's configuration.
TEST(Faults, RemoveThroughTheSeam) {
  using fault::operation;
  const auto stamped = [](const scene& s) { return stampedIn(s); };
  const auto arrange = [](const scene& s) {
    existingConfig(
        s, buildUpdatedConfig(oldConfig.substr(3), "newapi", "NewAPI", gatewayBaseURL, apiKey));
  };
  runRows({
      {"reading config.toml for the backup", action::remove, via::seam, arrange,
       one(operation::read, pathOf(&scene::configPath)), "read", pathOf(&scene::configPath)},
      {"writing the backup fails part-way", action::remove, via::seam, arrange,
       one(operation::write, pathOf(&scene::backupDir), ioError, 17), "write", stamped, true},
      {"writing the temporary file fails part-way", action::remove, via::seam, arrange,
       one(operation::write, replacement, ioError, 40), "write", pathOf(&scene::configPath)},
      {"replacing config.toml", action::remove, via::seam, arrange,
       one(operation::rename, pathOf(&scene::configPath)), "rename", pathOf(&scene::configPath)},
  });
}

// A call that fails while it holds the Codex home's lock releases it: the next
// taker (here a second open of the lock file, as another process's would be)
// gets it at once.
TEST(Faults, AFailedCallReleasesTheLock) {
  struct row {
    const char* name;
    action act;
    std::function<void(const scene&)> arrange;
  };
  const row rows[] = {
      {"apply", action::apply, [](const scene& s) { existingConfig(s); }},
      {"restore", action::restore, [](const scene& s) { restorable(s); }},
      {"remove", action::remove,
       [](const scene& s) {
         existingConfig(s, buildUpdatedConfig(oldConfig.substr(3), "newapi", "NewAPI",
                                              gatewayBaseURL, apiKey));
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string root = makeScratch("faults");
    const scene s = sceneIn(root);
    r.arrange(s);
    fault::inject({fault::operation::write, replacement(s), ioError, 0});
    EXPECT_NE(act(r.act, s), "");
    fault::clear();
    {
      const result<platform::heldLock> again = platform::holdLock(lockPathFor(s.home), 0);
      EXPECT_TRUE(again.ok()) << again.error;
    }
    removeScratch(root);
  }
}

// The system's reason, whichever file it struck, gets its Chinese hint after
// the system's words: a full disk, a read-only file system, an operation the
// system forbids (an immutable file). Nothing is lost, as in every row.
TEST(Faults, TheSystemsReasonGetsItsHint) {
  using fault::operation;
  const auto stamped = [](const scene& s) { return stampedIn(s); };
  const int diskFull = byPlatform(ENOSPC, 112);      // ERROR_DISK_FULL
  const int readOnlyMedium = byPlatform(EROFS, 19);  // ERROR_WRITE_PROTECT
  const auto config = [](const scene& s) { existingConfig(s); };
  std::vector<faultRow> rows = {
      {"a full disk while writing the backup", action::apply, via::seam, config,
       one(operation::write, pathOf(&scene::backupDir), diskFull, 7), "write", stamped, true, -1,
       diskFullHint},
      {"a full disk while writing config.toml", action::apply, via::seam, config,
       one(operation::write, replacement, diskFull, 40), "write", pathOf(&scene::configPath), false,
       -1, diskFullHint},
      {"a read-only file system under the backup folder", action::apply, via::seam, config,
       one(operation::mkdir, pathOf(&scene::backupDir), readOnlyMedium), "mkdir",
       pathOf(&scene::backupDir), false, -1, readOnlyFileSystemHint},
      {"a read-only file system for a first Codex home", action::apply, via::seam,
       [](const scene&) {}, one(operation::mkdir, pathOf(&scene::home), readOnlyMedium), "mkdir",
       pathOf(&scene::home), false, -1, readOnlyFileSystemHint},
      {"a full disk while keeping the replaced file aside", action::restore, via::seam,
       [](const scene& s) { restorable(s); }, one(operation::write, preRestore, diskFull, 5),
       "write", stamped, true, -1, diskFullHint},
  };
#ifndef _WIN32
  // chattr +i: even the owner may not open the file for writing.
  rows.push_back({"an immutable config.toml", action::apply, via::seam, config,
                  one(operation::open, pathOf(&scene::configPath), EPERM), "open",
                  pathOf(&scene::configPath), false, -1, notPermittedHint});
  rows.push_back({"an immutable config.toml on restore", action::restore, via::seam,
                  [](const scene& s) { restorable(s); },
                  one(operation::open, pathOf(&scene::configPath), EPERM), "open",
                  pathOf(&scene::configPath), false, -1, notPermittedHint});
#endif
  runRows(rows);
}

#ifndef _WIN32
using perms = std::filesystem::perms;

TEST(Faults, RealConditions) {
  const auto stamped = [](const scene& s) { return stampedIn(s); };
  const auto backups = [](const scene& s) { return joinPath(s.home, "backups"); };
  runRows({
      // Another user, who owns the tree but meets the modes set here.
      {"config.toml cannot be read for the backup",
       action::apply,
       via::nobody,
       [](const scene& s) {
         existingConfig(s);
         setMode(s.configPath, perms::none);
       },
       {},
       "open",
       pathOf(&scene::configPath)},
      {"the backup directory is read-only",
       action::apply,
       via::nobody,
       [](const scene& s) {
         existingConfig(s);
         makeDirs(s.backupDir);
         setMode(s.backupDir, perms::owner_read | perms::owner_exec);
       },
       {},
       "open",
       // The lock file is the first thing the apply would create there.
       [](const scene& s) { return lockPathFor(s.home); }},
      {"config.toml is read-only",
       action::apply,
       via::nobody,
       [](const scene& s) {
         existingConfig(s);
         setMode(s.configPath, perms::owner_read);
       },
       {},
       "open",
       pathOf(&scene::configPath)},
      {"the Codex home cannot be created",
       action::apply,
       via::nobody,
       [](const scene& s) {
         makeDirs(joinPath(s.root, userDir));
         setMode(joinPath(s.root, userDir), perms::owner_read | perms::owner_exec);
       },
       {},
       "mkdir",
       pathOf(&scene::home)},
      {"the backup directory cannot be listed",
       action::restore,
       via::nobody,
       [](const scene& s) {
         restorable(s);
         setMode(s.backupDir, perms::none);
       },
       {},
       "open",
       pathOf(&scene::backupDir)},
      {"the backup cannot be read",
       action::restore,
       via::nobody,
       [](const scene& s) {
         restorable(s);
         setMode(s.oldBackup, perms::none);
       },
       {},
       "open",
       pathOf(&scene::oldBackup)},
      {"config.toml cannot be read to keep it aside",
       action::restore,
       via::nobody,
       [](const scene& s) {
         restorable(s);
         setMode(s.configPath, perms::none);
       },
       {},
       "open",
       pathOf(&scene::configPath)},
      {"config.toml is read-only on restore",
       action::restore,
       via::nobody,
       [](const scene& s) {
         restorable(s);
         setMode(s.configPath, perms::owner_read);
       },
       {},
       "open",
       pathOf(&scene::configPath)},
      // A file where a directory belongs, a directory where a file belongs.
      {"backups is a file",
       action::apply,
       via::plain,
       [](const scene& s) {
         existingConfig(s);
         writeBytes(joinPath(s.home, "backups"), "x");
       },
       {},
       "mkdir",
       backups,
       true},
      {"the Codex home is a file",
       action::apply,
       via::plain,
       [](const scene& s) {
         makeDirs(joinPath(s.root, userDir));
         writeBytes(s.home, "x");
       },
       {},
       "mkdir",
       pathOf(&scene::home)},
      {"config.toml is a directory on restore",
       action::restore,
       via::plain,
       [](const scene& s) {
         makeDirs(s.backupDir);
         writeBytes(s.oldBackup, oldConfig);
         makeDirs(joinPath(s.configPath, "inside"));
       },
       {},
       "open",
       pathOf(&scene::configPath)},
      // Writes cut short by a file-size limit of 4 KiB.
      {"the backup exceeds the size limit",
       action::apply,
       via::fileSize,
       [](const scene& s) { existingConfig(s, oldConfig + repeated("# 填充\n", 10000)); },
       {},
       "write",
       stamped,
       true,
       4096},
      {"the restored file exceeds the size limit",
       action::restore,
       via::fileSize,
       [](const scene& s) { restorable(s, oldConfig + repeated("# 填充\n", 10000)); },
       {},
       "write",
       pathOf(&scene::configPath),
       false,
       4096},
  });
}

TEST(Faults, FullFileSystem) {
  const auto stamped = [](const scene& s) { return stampedIn(s); };
  runRows({
      {"no room for the backup",
       action::apply,
       via::fullDisk,
       [](const scene& s) {
         existingConfig(s,
                        oldConfig + repeated("# 填充\n", 6 * static_cast<std::size_t>(block(s))));
         makeDirs(s.backupDir);
         leaveRoom(s, 2 * block(s));
       },
       {},
       "write",
       stamped,
       true},
      {"room for the backup but not the new text",
       action::apply,
       via::fullDisk,
       [](const scene& s) {
         // Four whole blocks: the backup takes them all, the longer new text needs five.
         const std::size_t b = static_cast<std::size_t>(block(s));
         std::string old = oldConfig + repeated("# 填充\n", 4 * b - oldConfig.size() - 1) + "\n";
         existingConfig(s, old);
         makeDirs(s.backupDir);
         leaveRoom(s, 4 * block(s));
       },
       {},
       "write",
       pathOf(&scene::configPath)},
      {"no room to keep config.toml aside",
       action::restore,
       via::fullDisk,
       [](const scene& s) {
         restorable(s);
         leaveRoom(s, 0);
       },
       {},
       "write",
       stamped,
       true},
      {"room to keep config.toml aside but not for the backup",
       action::restore,
       via::fullDisk,
       [](const scene& s) {
         const std::size_t b = static_cast<std::size_t>(block(s));
         restorable(s, repeated("# 备份\n", 5 * b), repeated("x", b));
         leaveRoom(s, block(s));
       },
       {},
       "write",
       pathOf(&scene::configPath)},
  });
}
#endif

}  // namespace
}  // namespace keywright::robust
