// The backup store: time-stamped copies of config.toml in <home>/backups/keywright.
// Backups are never deleted, renamed or rotated by the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace keywright {

inline constexpr std::string_view backupPrefix = "config.toml.";
inline constexpr std::string_view backupSuffix = ".bak";
inline constexpr std::string_view noBackupError = "没有找到可恢复的备份";

std::string backupDirFor(std::string_view codexHome);

// Copies `configPath` byte for byte to a new backup file and returns its path.
textResult backupExistingConfig(std::string_view codexHome, std::string_view configPath);

// The path backupExistingConfig would create if called now (the first free name
// for the current second). Touches nothing.
std::string plannedBackupPath(std::string_view codexHome);

// Every backup (full paths), in byte-wise ascending order; the newest is last.
// Fails with noBackupError when the directory cannot be listed or holds none.
struct [[nodiscard]] backupList {
  std::vector<std::string> paths;
  std::string error;
  bool ok() const { return error.empty(); }
};
backupList listBackups(std::string_view codexHome);

textResult latestBackup(std::string_view codexHome);

// Writes the newest backup over config.toml and returns the backup's path.
textResult restoreLatestBackup(std::string_view codexHome);

}  // namespace keywright
