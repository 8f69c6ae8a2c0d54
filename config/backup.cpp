// The backup store. Every file it creates is created exclusively, so nothing it
// writes can ever replace an earlier backup.
#include "config/backup.h"

#include <algorithm>
#include <cstdio>

#include "config/path.h"
#include "config/update.h"

namespace keywright {
namespace {

constexpr std::string_view backupsDirName = "backups";
constexpr std::string_view toolDirName = "keywright";

// Names carry a one-second stamp, so two backups in the same second would share
// a name. The later one gets "_" and a fixed-width counter before the suffix:
// '_' sorts after '.', so "<stamp>_000001.bak" comes after "<stamp>.bak", and
// the fixed width keeps the counters in numeric order. The stamp still decides
// first, so the next second's plain name sorts after all of them.
constexpr char counterMark = '_';
constexpr int counterWidth = 6;
constexpr int lastAttempt = 999999;  // the widest counter that fits counterWidth

// What a stamped file is made of: bytes in memory, or, when `copyOf` is set,
// the file of that name, copied by the system.
struct content {
  std::string_view bytes;
  const std::string* copyOf = nullptr;
};

// Makes a new file under the first free stamped name in `dir` and returns its
// path. A name that is taken (by a file or a directory) is skipped, never reused.
result<std::string> createStamped(const std::string& dir, const platform::localTime& at,
                                  std::string_view suffix, const content& from) {
  result<> last;
  for (int attempt = 0; attempt <= lastAttempt; ++attempt) {
    std::string path = joinPath(dir, stampedName(at, attempt, suffix));
    bool taken = false;
    result<> written = from.copyOf != nullptr ? platform::copyToNewFile(*from.copyOf, path, taken)
                                              : platform::writeNewFile(path, from.bytes, taken);
    if (written.ok()) return path;
    if (!taken) return fail(std::move(written.error));
    last = std::move(written);
  }
  return fail(std::move(last.error));
}

}  // namespace

std::string backupDirFor(std::string_view codexHome) {
  return joinPath(codexHome, backupsDirName, toolDirName);
}

std::string timeStamp(const platform::localTime& at) {
  // Room for six numbers of any int value (11 characters each), the dash and the
  // terminating zero: nothing is ever cut off.
  char buffer[6 * 11 + 2];
  const int length = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d", at.year,
                                   at.month, at.day, at.hour, at.minute, at.second);
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string stampedName(const platform::localTime& at, int attempt, std::string_view suffix) {
  std::string name(backupPrefix);
  name += timeStamp(at);
  if (attempt > 0) {
    char counter[16];  // the mark and an int of at most 11 characters
    const int length =
        std::snprintf(counter, sizeof counter, "%c%0*d", counterMark, counterWidth, attempt);
    name.append(counter, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  name += suffix;
  return name;
}

result<std::string> backupExistingConfigAt(std::string_view codexHome, std::string_view configPath,
                                           const platform::localTime& at) {
  const std::string dir = backupDirFor(codexHome);
  if (result<> made = platform::makeDirectories(dir); !made.ok()) return fail(made.error);
  // The system copies the file, so the apply reads it into memory once (to
  // merge it), and the backup holds the bytes the file has just before it is
  // overwritten. The copy removes a file it could not finish, so a failed backup
  // never leaves a truncated copy that would later pass for the newest backup.
  const std::string source(configPath);
  return createStamped(dir, at, backupSuffix, {{}, &source});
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

result<std::vector<std::string>> listBackups(std::string_view codexHome) {
  const std::string dir = backupDirFor(codexHome);
  result<std::vector<platform::dirEntry>> listed = platform::listDirectory(dir);
  if (!listed.ok()) return fail(std::string(noBackupError));
  std::vector<std::string> backups;
  for (const platform::dirEntry& entry : listed.value) {
    const std::string_view name = entry.name;
    if (entry.isDirectory || !name.starts_with(backupPrefix) || !name.ends_with(backupSuffix)) {
      continue;
    }
    backups.push_back(joinPath(dir, name));
  }
  if (backups.empty()) return fail(std::string(noBackupError));
  // std::string compares like memcmp: byte-wise, unsigned.
  std::sort(backups.begin(), backups.end());
  return backups;
}

result<std::string> latestBackup(std::string_view codexHome) {
  result<std::vector<std::string>> backups = listBackups(codexHome);
  if (!backups.ok()) return fail(backups.error);
  return std::move(backups.value.back());
}

result<std::string> restoreLatestBackupAt(std::string_view codexHome,
                                          const platform::localTime& at) {
  result<std::string> latest = latestBackup(codexHome);
  if (!latest.ok()) return latest;
  result<std::string> backup = platform::readFile(latest.value);
  if (!backup.ok()) return fail(backup.error);

  // The restore overwrites config.toml in place, and whatever Codex or the user
  // wrote since the backup would otherwise be gone for good. So the current
  // file is kept first, under a name that does not end in backupSuffix, so it
  // never becomes "the newest backup" and a second restore still finds the
  // same one. If it cannot be kept, nothing is written. A file that already
  // holds the backup's bytes loses nothing and is not copied again.
  const std::string configPath = joinPath(codexHome, configFileName);
  if (platform::exists(configPath)) {
    result<std::string> current = platform::readFile(configPath);
    if (!current.ok()) return fail(current.error);
    if (current.value != backup.value) {
      result<std::string> kept =
          createStamped(backupDirFor(codexHome), at, preRestoreSuffix, {current.value, nullptr});
      if (!kept.ok()) return fail(kept.error);
    }
  }

  if (result<> made = platform::makeDirectories(cleanPath(codexHome)); !made.ok()) {
    return fail(made.error);
  }
  if (result<> written = platform::writeFileInPlace(configPath, backup.value); !written.ok()) {
    return fail(written.error);
  }
  return latest;
}

result<std::string> restoreLatestBackup(std::string_view codexHome) {
  return restoreLatestBackupAt(codexHome, platform::now());
}

}  // namespace keywright
