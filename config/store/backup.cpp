// The backup store. Every file it creates is created exclusively and appears
// under its name only once complete, so nothing it writes can ever replace an
// earlier backup or pass for one while half written.
#include "config/store/backup.h"

#include <algorithm>
#include <string>

#include "config/catalogue/gateway.h"
#include "config/store/backup_clock.h"
#include "config/store/hints.h"
#include "config/store/path.h"

namespace keywright {
namespace {

constexpr std::string_view backupsDirName = "backups";
constexpr std::string_view toolDirName = "keywright";
constexpr int lockWaitSeconds = lockWaitMilliseconds / 1000;

// Names carry a one-second stamp, so two backups in the same second would share
// a name. The later one gets "_" and a fixed-width counter before the suffix:
// '_' sorts after '.', so "<stamp>_000001.bak" comes after "<stamp>.bak", and
// the fixed width keeps the counters in numeric order. The stamp still decides
// first, so the next second's plain name sorts after all of them.
constexpr char counterMark = '_';
constexpr int counterWidth = 6;
constexpr int lastAttempt = 999999;  // the widest counter that fits counterWidth
constexpr long long nanosecondsPerSecond = 1000000000;

// What a stamped file is made of: bytes in memory, or, when `copyOf` is set,
// the file of that name, copied by the system.
struct content {
  std::string_view bytes;
  const std::string* copyOf = nullptr;
};

// A file of the store with the key it is ordered by: the second of its last
// modification, then its path.
struct made {
  long long second;
  backupFile file;
};

bool madeBefore(const made& a, const made& b) {
  // std::string compares like memcmp: byte-wise, unsigned.
  return a.second != b.second ? a.second < b.second : a.file.path < b.file.path;
}

// Every backup and kept copy of the store, in the order they were made.
// Fails like listBackupFiles.
result<std::vector<made>> listMade(std::string_view codexHome) {
  const std::string dir = backupDirFor(codexHome);
  result<std::vector<platform::dirEntry>> listed = platform::listDirectory(dir);
  // A folder that is there but cannot be read is named: "no backups" would
  // send the user away from backups that exist.
  if (!listed.ok() && !platform::missing(dir)) {
    return fail(fillText(backupFolderUnreadableError, {{"error", listed.error}}));
  }
  if (!listed.ok()) return fail(errorKind::noBackup, std::string(noBackupError));
  std::vector<made> found;
  for (const platform::dirEntry& entry : listed.value) {
    const std::string_view name = entry.name;
    if (entry.isDirectory || !name.starts_with(backupPrefix)) continue;
    const bool preRestore = name.ends_with(preRestoreSuffix);
    if (!preRestore && !name.ends_with(backupSuffix)) continue;
    found.push_back({entry.modified / nanosecondsPerSecond, {joinPath(dir, name), preRestore}});
  }
  if (found.empty()) return fail(errorKind::noBackup, std::string(noBackupError));
  // The modification time is the store's sequence. Names carry local time,
  // which a change of time zone, the hour that repeats in autumn or a clock
  // set back puts out of order; the time the store gives each new file never
  // falls behind the file made before it (createStamped). It is compared in
  // whole seconds, the names' own resolution: within one second (backups of
  // one second carry counters in their names, and files copied in together,
  // such as backups made before the time counted, mostly share one) and where
  // the time is unknown, the name decides.
  std::sort(found.begin(), found.end(), madeBefore);
  return found;
}

// Makes a new file under the first free stamped name in `dir` and returns its
// path. A name that is taken (by a file or a directory) is skipped, never reused.
// `newest` is the last file of the store as listed (null when there is none):
// the new file's modification time is moved up as far as needed to order it
// after that one, whatever the clock says, so that "newest" stays "made last"
// when the clock went back (set by hand or by the network, another system's
// clock on a dual-boot machine). Callers hold the lock, so no other file can
// come between the listing and the new file.
result<std::string> createStamped(const std::string& dir, const platform::localTime& at,
                                  std::string_view suffix, const content& from,
                                  const platform::fileOwner& owner, const made* newest) {
  result<> last;
  for (int attempt = 0; attempt <= lastAttempt; ++attempt) {
    std::string path = joinPath(dir, stampedName(at, attempt, suffix));
    long long notBefore = 0;
    if (newest != nullptr) {
      // Within the newest file's second the name decides; a name that sorts
      // before it needs the next second.
      const long long second = newest->second + (path > newest->file.path ? 0 : 1);
      notBefore = second * nanosecondsPerSecond;
    }
    result<> written = from.copyOf != nullptr
                           ? platform::copyToNewFile(*from.copyOf, path, owner, notBefore)
                           : platform::writeNewFile(path, from.bytes, owner, notBefore);
    if (written.ok()) return path;
    if (written.kind != errorKind::nameTaken) return fail(std::move(written));
    last = std::move(written);
  }
  return fail(std::move(last));
}

// The newest backup of `listed` (kept copies of a restore are not backups)
// when it holds the bytes of `source`; empty otherwise. The one test of
// "a backup of it would be the same again".
std::string backupHolding(const std::vector<made>& listed, const std::string& source) {
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    if (it->file.preRestore) continue;
    if (platform::sameContents(it->file.path, source)) return it->file.path;
    break;
  }
  return "";
}

}  // namespace

std::string backupDirFor(std::string_view codexHome) {
  return joinPath(codexHome, backupsDirName, toolDirName);
}

std::string timeStamp(const platform::localTime& at) {
  std::string stamp;
  stamp += paddedNumber(at.year, 4);
  stamp += paddedNumber(at.month, 2);
  stamp += paddedNumber(at.day, 2);
  stamp += '-';
  stamp += paddedNumber(at.hour, 2);
  stamp += paddedNumber(at.minute, 2);
  stamp += paddedNumber(at.second, 2);
  return stamp;
}

std::string stampedName(const platform::localTime& at, int attempt, std::string_view suffix) {
  std::string name(backupPrefix);
  name += timeStamp(at);
  if (attempt > 0) {
    name += counterMark;
    name += paddedNumber(attempt, counterWidth);
  }
  name += suffix;
  return name;
}

result<std::string> backupExistingConfigAt(std::string_view codexHome, std::string_view configPath,
                                           const platform::localTime& at) {
  const std::string dir = backupDirFor(codexHome);
  const platform::fileOwner owner = platform::ownerFor(cleanPath(codexHome));
  if (result<> made = platform::makeDirectories(dir, owner); !made.ok())
    return fail(std::move(made));
  // A failed write keeps its backup, and the retry would otherwise add the
  // same bytes again each time. The newest backup is compared with the file
  // piece by piece, and only when their sizes agree.
  const std::string source(configPath);
  const result<std::vector<made>> listed = listMade(codexHome);
  const made* newest = listed.ok() ? &listed.value.back() : nullptr;
  if (std::string held = backupHolding(listed.value, source); !held.empty()) return held;
  // The system copies the file, so the apply reads it into memory once (to
  // merge it), and the backup holds the bytes the file has just before it is
  // overwritten. The copy appears under its name only once complete, so a
  // failed or killed backup never leaves a truncated copy that would later
  // pass for the newest backup.
  return createStamped(dir, at, backupSuffix, {{}, &source}, owner, newest);
}

std::string newestBackupHolding(std::string_view codexHome, std::string_view configPath) {
  const result<std::vector<made>> listed = listMade(codexHome);
  return backupHolding(listed.value, std::string(configPath));
}

result<std::string> backupExistingConfig(std::string_view codexHome, std::string_view configPath) {
  return backupExistingConfigAt(codexHome, configPath, platform::now());
}

std::string plannedBackupPathAt(std::string_view codexHome, const platform::localTime& at) {
  const std::string dir = backupDirFor(codexHome);
  for (int attempt = 0;; ++attempt) {
    std::string path = joinPath(dir, stampedName(at, attempt, backupSuffix));
    if (attempt == lastAttempt || !platform::exists(path)) return path;
  }
}

std::string plannedBackupPath(std::string_view codexHome) {
  return plannedBackupPathAt(codexHome, platform::now());
}

std::string lockPathFor(std::string_view codexHome) {
  return joinPath(backupDirFor(codexHome), lockFileName);
}

result<platform::heldLock> lockCodexHome(std::string_view codexHome) {
  const platform::fileOwner owner = platform::ownerFor(cleanPath(codexHome));
  if (result<> made = platform::makeDirectories(backupDirFor(codexHome), owner); !made.ok()) {
    return fail(std::move(made));
  }
  const std::string path = lockPathFor(codexHome);
  result<platform::heldLock> lock = platform::holdLock(path, lockWaitMilliseconds, owner);
  if (lock.kind == errorKind::lockBusy) {
    // The user's words for it; the kind and the lock's parts stay.
    lock.error =
        fillText(lockBusyError, {{"seconds", std::to_string(lockWaitSeconds)}, {"path", path}});
  }
  return lock;
}

// The .bak backups alone, from the one listing that also holds the copies a
// restore kept aside.
result<std::vector<std::string>> listBackups(std::string_view codexHome) {
  result<std::vector<backupFile>> files = listBackupFiles(codexHome);
  if (!files.ok()) return fail(std::move(files));
  std::vector<std::string> backups;
  for (backupFile& file : files.value) {
    if (!file.preRestore) backups.push_back(std::move(file.path));
  }
  if (backups.empty()) return fail(errorKind::noBackup, std::string(noBackupError));
  return backups;
}

result<std::string> latestBackup(std::string_view codexHome) {
  result<std::vector<std::string>> backups = listBackups(codexHome);
  if (!backups.ok()) return fail(std::move(backups));
  return std::move(backups.value.back());
}

std::string unreadableFolder(const std::string& folder) {
  result<std::vector<platform::dirEntry>> listed = platform::listDirectory(folder);
  if (listed.ok() || platform::missing(folder)) return {};
  return std::move(listed.error);
}

result<std::vector<backupFile>> listBackupFiles(std::string_view codexHome) {
  result<std::vector<made>> found = listMade(codexHome);
  if (!found.ok()) return fail(std::move(found));
  std::vector<backupFile> files;
  files.reserve(found.value.size());
  for (made& entry : found.value) files.push_back(std::move(entry.file));
  return files;
}

void removeLeftoverTemporaryFiles(std::string_view codexHome) {
  platform::removeReplacementLeftover(joinPath(codexHome, configFileName));
  const std::string dir = backupDirFor(codexHome);
  const result<std::vector<platform::dirEntry>> listed = platform::listDirectory(dir);
  for (const platform::dirEntry& entry : listed.value) {
    std::string_view name = entry.name;
    if (entry.isDirectory || !name.starts_with(backupPrefix) ||
        !name.ends_with(platform::temporarySuffix)) {
      continue;
    }
    name.remove_suffix(platform::temporarySuffix.size());
    if (name.ends_with(backupSuffix) || name.ends_with(preRestoreSuffix)) {
      platform::removeFile(joinPath(dir, entry.name));
    }
  }
}

std::string backupTimeText(std::string_view path) {
  std::string name = baseName(path);
  if (!name.starts_with(backupPrefix)) return name;
  const std::string_view stamp = std::string_view(name).substr(backupPrefix.size());
  // "YYYYMMDD-HHMMSS", then the counter or the suffix.
  constexpr std::size_t dateDigits = 8;
  constexpr std::size_t stampLength = 15;
  const auto digits = [&](std::size_t from, std::size_t count) {
    return std::all_of(stamp.begin() + static_cast<std::ptrdiff_t>(from),
                       stamp.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (stamp.size() <= stampLength || stamp[dateDigits] != '-' || !digits(0, dateDigits) ||
      !digits(dateDigits + 1, stampLength - dateDigits - 1) ||
      (stamp[stampLength] != '.' && stamp[stampLength] != counterMark)) {
    return name;
  }
  std::string text;
  text.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-");
  text.append(stamp.substr(6, 2)).append(" ").append(stamp.substr(9, 2)).append(":");
  text.append(stamp.substr(11, 2)).append(":").append(stamp.substr(13, 2));
  return text;
}

result<restorePlan> planRestore(std::string_view codexHome) {
  result<std::vector<made>> listed = listMade(codexHome);
  if (!listed.ok()) return fail(std::move(listed));
  std::vector<std::string> backups;
  for (const made& entry : listed.value) {
    if (!entry.file.preRestore) backups.push_back(entry.file.path);
  }
  if (backups.empty()) return fail(errorKind::noBackup, std::string(noBackupError));
  restorePlan plan{restoreStep::newest, backups.back(), ""};
  const std::string configPath = joinPath(codexHome, configFileName);
  // Newest first: the backup whose bytes config.toml holds, if any. Sizes
  // decide most comparisons before a byte is read.
  std::size_t held = backups.size();
  while (held > 0 && !platform::sameContents(backups[held - 1], configPath)) --held;
  if (held == 0) return plan;
  --held;
  const auto heldByNewer = [&](const std::string& path, std::size_t at) {
    for (std::size_t newer = at + 1; newer < backups.size(); ++newer) {
      if (platform::sameContents(path, backups[newer])) return true;
    }
    return false;
  };
  // Past the newest backup, a walk shows in the copy its last step kept: the
  // store's last file, holding a state the walk has already passed. A file
  // that only happens to equal an older backup (Codex or the user wrote it)
  // starts at the newest backup, as the first press does.
  if (held + 1 != backups.size()) {
    const backupFile& last = listed.value.back().file;
    if (!last.preRestore || !heldByNewer(last.path, held)) return plan;
  }
  plan.heldPath = backups[held];
  for (std::size_t at = held; at-- > 0;) {
    if (heldByNewer(backups[at], at)) continue;
    plan.step = restoreStep::earlier;
    plan.backupPath = backups[at];
    return plan;
  }
  plan.step = restoreStep::noEarlier;
  plan.backupPath = plan.heldPath;
  return plan;
}

namespace {

// Restores `chosen` (a path from the listing) under the lock the caller holds.
// The restore replaces config.toml, and whatever Codex or the user
// wrote since the backup would otherwise be gone for good. So the current file
// is kept first, under a name that does not end in backupSuffix, so it never
// becomes "the newest backup" and a second restore still finds the same one.
// If it cannot be kept, nothing is written. A file that already holds the
// backup's bytes loses nothing and is not copied again. A restore that fails
// while config.toml still holds its bytes removes the copy it kept.
result<restoreResult> restoreLocked(std::string_view codexHome, const std::string& chosen,
                                    const platform::localTime& at) {
  restoreResult restored{chosen, ""};
  result<std::string> backup = platform::readFile(chosen);
  if (!backup.ok()) return fail(std::move(backup));

  const std::string configPath = joinPath(codexHome, configFileName);
  const platform::fileOwner owner = platform::ownerFor(cleanPath(codexHome));
  std::string current;
  if (platform::exists(configPath)) {
    result<std::string> read = platform::readFile(configPath);
    if (!read.ok()) return withFileHint(fail(std::move(read)), configPath);
    current = std::move(read.value);
    // A file that cannot be written gets no kept copy either.
    if (result<> writable = platform::checkWritable(configPath); !writable.ok()) {
      return withFileHint(fail(std::move(writable)), configPath);
    }
    if (current != backup.value) {
      const result<std::vector<made>> listed = listMade(codexHome);
      result<std::string> kept =
          createStamped(backupDirFor(codexHome), at, preRestoreSuffix, {current, nullptr}, owner,
                        listed.ok() ? &listed.value.back() : nullptr);
      if (!kept.ok()) return fail(std::move(kept));
      restored.keptPath = std::move(kept.value);
    }
  }

  result<int> written;
  if (result<> made = platform::makeDirectories(cleanPath(codexHome), owner); !made.ok()) {
    written = fail(std::move(made));
  } else {
    written = platform::replaceFile(configPath, backup.value, false, owner);
  }
  if (written.ok()) return restored;
  // Where config.toml still holds what it held, the kept copy is only noise.
  if (!restored.keptPath.empty()) {
    if (const result<std::string> now = platform::readFile(configPath);
        now.ok() && now.value == current) {
      platform::removeFile(restored.keptPath);
    }
  }
  return withFileHint(fail(std::move(written)), configPath);
}

// The text shown for a chosen file: only what looks like a name of this store
// is repeated, never, say, a key pasted in its place.
std::string unknownBackupText(std::string_view chosen) {
  std::string text(unknownBackupError);
  if (baseName(chosen).starts_with(configFileName)) text += "：" + std::string(chosen);
  return text;
}

// The listed file that `chosen` names (by full path as listed, or by bare
// name); the newest backup when `chosen` is empty. A home without any backup
// gets noBackupError, a name not in the list unknownBackupError.
result<std::string> findChosen(std::string_view codexHome, std::string_view chosen) {
  if (chosen.empty()) return latestBackup(codexHome);
  result<std::vector<backupFile>> files = listBackupFiles(codexHome);
  if (!files.ok()) return fail(std::move(files));
  const std::string cleaned = cleanPath(chosen);
  for (backupFile& file : files.value) {
    if (file.path == cleaned || baseName(file.path) == chosen) return std::move(file.path);
  }
  return fail(unknownBackupText(chosen));
}

// Finds `chosen`, then takes the lock and restores it. Every refusal comes
// before the lock, so it creates nothing; under the lock the file is looked up
// again, since another process may have changed the folder meanwhile.
// `fixedTime` names the kept copy when given; otherwise the clock is read
// once the lock is held.
result<restoreResult> restoreFound(std::string_view codexHome, std::string_view chosen,
                                   const platform::localTime* fixedTime) {
  if (result<std::string> before = findChosen(codexHome, chosen); !before.ok()) {
    return fail(std::move(before));
  }
  const std::string configPath = joinPath(codexHome, configFileName);
  if (result<> writable = platform::checkWritable(configPath); !writable.ok()) {
    return withFileHint(fail(std::move(writable)), configPath);
  }
  // Every failure gets the hint its error code carries, whichever file it
  // names (a full disk while keeping the replaced file, say).
  result<platform::heldLock> lock = lockCodexHome(codexHome);
  if (!lock.ok()) return withFileHint(fail(std::move(lock)), configPath);
  removeLeftoverTemporaryFiles(codexHome);
  const result<std::string> found = findChosen(codexHome, chosen);
  const platform::localTime at = fixedTime != nullptr ? *fixedTime : platform::now();
  result<restoreResult> restored =
      found.ok() ? restoreLocked(codexHome, found.value, at) : fail(found);
  if (!restored.ok()) return withFileHint(fail(std::move(restored)), configPath);
  return restored;
}

}  // namespace

result<restoreResult> restoreLatestBackupAt(std::string_view codexHome,
                                            const platform::localTime& at) {
  return restoreFound(codexHome, "", &at);
}

result<restoreResult> restoreLatestBackup(std::string_view codexHome) {
  return restoreFound(codexHome, "", nullptr);
}

result<restoreResult> restoreBackupFileAt(std::string_view codexHome, std::string_view chosen,
                                          const platform::localTime& at) {
  if (chosen.empty()) return fail(unknownBackupText(chosen));
  return restoreFound(codexHome, chosen, &at);
}

result<restoreResult> restoreBackupFile(std::string_view codexHome, std::string_view chosen) {
  if (chosen.empty()) return fail(unknownBackupText(chosen));
  return restoreFound(codexHome, chosen, nullptr);
}

}  // namespace keywright
