// The backup store: time-stamped copies of config.toml in <home>/backups/keywright.
// Backups are never deleted, renamed or rotated by the program. A backup is an
// entry that is not a directory and whose name begins with backupPrefix and ends
// with backupSuffix; the newest is the one with the greatest name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace keywright {

inline constexpr std::string_view backupPrefix = "config.toml.";
inline constexpr std::string_view backupSuffix = ".bak";
inline constexpr std::string_view preRestoreSuffix = ".pre-restore";
inline constexpr std::string_view noBackupError = "没有找到可恢复的备份";

std::string backupDirFor(std::string_view codexHome);

// Copies `configPath` byte for byte to a new backup file and returns its path.
result<std::string> backupExistingConfig(std::string_view codexHome, std::string_view configPath);

// The path backupExistingConfig would create if called now (the first free name
// for the current second). Touches nothing.
std::string plannedBackupPath(std::string_view codexHome);

// Every backup (full paths), in byte-wise ascending order; the newest is last.
// Fails with noBackupError when the directory cannot be listed or holds none.
result<std::vector<std::string>> listBackups(std::string_view codexHome);

result<std::string> latestBackup(std::string_view codexHome);

// Writes the newest backup over config.toml and returns the backup's path.
// The config.toml it replaces is first kept as "config.toml.<stamp>.pre-restore"
// in the backup directory (not a backup, so the newest backup stays the same).
result<std::string> restoreLatestBackup(std::string_view codexHome);

// The same operations at a given local time, so that names can be checked
// against a fixed clock.
//
// The file name for the `attempt`-th try within one second: attempt 0 is
// "config.toml.<stamp><suffix>", later ones insert "_NNNNNN" before the suffix.
// Names of one stamp sort byte-wise in attempt order, and all of them before
// the plain name of any later second.
std::string timeStamp(const platform::localTime& at);
std::string stampedName(const platform::localTime& at, int attempt, std::string_view suffix);
result<std::string> backupExistingConfigAt(std::string_view codexHome, std::string_view configPath,
                                           const platform::localTime& at);
std::string plannedBackupPathAt(std::string_view codexHome, const platform::localTime& at);
result<std::string> restoreLatestBackupAt(std::string_view codexHome,
                                          const platform::localTime& at);

}  // namespace keywright
