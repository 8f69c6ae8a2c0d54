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

struct created {
  std::string path;
  status outcome;
};

// What a stamped file is made of: bytes in memory, or, when `copyOf` is set,
// the file of that name, copied by the system.
struct content {
  std::string_view bytes;
  const std::string* copyOf = nullptr;
};

// Makes a new file under the first free stamped name in `dir`.
// A name that is taken (by a file or a directory) is skipped, never reused.
created createStamped(const std::string& dir, const platform::localTime& at,
                      std::string_view suffix, const content& from) {
  status last;
  for (int attempt = 0; attempt <= lastAttempt; ++attempt) {
    std::string path = joinPath(dir, stampedName(at, attempt, suffix));
    bool taken = false;
    status written = from.copyOf != nullptr ? platform::copyToNewFile(*from.copyOf, path, taken)
                                            : platform::writeNewFile(path, from.bytes, taken);
    if (written.ok() || !taken) return {std::move(path), std::move(written)};
    last = std::move(written);
  }
  return {"", std::move(last)};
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

textResult backupExistingConfigAt(std::string_view codexHome, std::string_view configPath,
                                  const platform::localTime& at) {
  const std::string dir = backupDirFor(codexHome);
  if (status made = platform::makeDirectories(dir); !made.ok()) return {"", made.error};
  // The system copies the file, so the apply reads it into memory once (to
  // merge it), and the backup holds the bytes the file has just before it is
  // overwritten. The copy removes a file it could not finish, so a failed backup
  // never leaves a truncated copy that would later pass for the newest backup.
  const std::string source(configPath);
  created backup = createStamped(dir, at, backupSuffix, {{}, &source});
  if (!backup.outcome.ok()) return {"", backup.outcome.error};
  return {backup.path, ""};
}

textResult backupExistingConfig(std::string_view codexHome, std::string_view configPath) {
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

backupList listBackups(std::string_view codexHome) {
  const std::string dir = backupDirFor(codexHome);
  platform::listResult listed = platform::listDirectory(dir);
  if (!listed.ok()) return {{}, std::string(noBackupError)};
  backupList backups;
  for (const platform::dirEntry& entry : listed.entries) {
    const std::string_view name = entry.name;
    if (entry.isDirectory || !name.starts_with(backupPrefix) || !name.ends_with(backupSuffix)) {
      continue;
    }
    backups.paths.push_back(joinPath(dir, name));
  }
  if (backups.paths.empty()) return {{}, std::string(noBackupError)};
  // std::string compares like memcmp: byte-wise, unsigned.
  std::sort(backups.paths.begin(), backups.paths.end());
  return backups;
}

textResult latestBackup(std::string_view codexHome) {
  backupList backups = listBackups(codexHome);
  if (!backups.ok()) return {"", backups.error};
  return {backups.paths.back(), ""};
}

textResult restoreLatestBackupAt(std::string_view codexHome, const platform::localTime& at) {
  textResult latest = latestBackup(codexHome);
  if (!latest.ok()) return latest;
  platform::readResult backup = platform::readFile(latest.value);
  if (!backup.ok()) return {"", backup.error};

  // The restore overwrites config.toml in place, and whatever Codex or the user
  // wrote since the backup would otherwise be gone for good. So the current
  // file is kept first, under a name that does not end in backupSuffix, so it
  // never becomes "the newest backup" and a second restore still finds the
  // same one. If it cannot be kept, nothing is written. A file that already
  // holds the backup's bytes loses nothing and is not copied again.
  const std::string configPath = joinPath(codexHome, configFileName);
  if (platform::exists(configPath)) {
    platform::readResult current = platform::readFile(configPath);
    if (!current.ok()) return {"", current.error};
    if (current.data != backup.data) {
      created kept =
          createStamped(backupDirFor(codexHome), at, preRestoreSuffix, {current.data, nullptr});
      if (!kept.outcome.ok()) return {"", kept.outcome.error};
    }
  }

  if (status made = platform::makeDirectories(cleanPath(codexHome)); !made.ok()) {
    return {"", made.error};
  }
  if (status written = platform::writeFileInPlace(configPath, backup.data); !written.ok()) {
    return {"", written.error};
  }
  return latest;
}

textResult restoreLatestBackup(std::string_view codexHome) {
  return restoreLatestBackupAt(codexHome, platform::now());
}

}  // namespace keywright
