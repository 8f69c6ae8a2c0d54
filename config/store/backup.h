// The backup store: time-stamped copies of config.toml in <home>/backups/keywright.
// Backups are never deleted, renamed or rotated by the program. A backup is an
// entry that is not a directory and whose name begins with backupPrefix and ends
// with backupSuffix. The newest is the one made last: the greatest modification
// time in whole seconds, the greatest name among equal times. The store sets
// that time when it makes a file: the moment of the copy, moved up when needed
// so that it orders after every file the store already holds. A time zone, a
// repeated hour or a clock set back therefore never reorders them, and files
// from before this rule keep the order they had. Files and folders the store
// creates belong to the Codex home's owner (platform::ownerFor).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue/messages.h"
#include "platform/platform.h"

namespace keywright {

inline constexpr std::string_view backupPrefix = "config.toml.";
inline constexpr std::string_view backupSuffix = ".bak";
inline constexpr std::string_view preRestoreSuffix = ".pre-restore";
// The lock file in the backup directory that applies and restores of
// different processes take turns on. Never removed; never a backup.
inline constexpr std::string_view lockFileName = "keywright.lock";
// How long an apply or restore waits for another process to finish.
inline constexpr int lockWaitMilliseconds = 5000;

std::string backupDirFor(std::string_view codexHome);
std::string lockPathFor(std::string_view codexHome);

// Creates the backup directory when needed and takes the Codex home's lock,
// waiting up to lockWaitMilliseconds for another process (the error then says
// so in Chinese). It is released when the result goes out of scope.
result<platform::heldLock> lockCodexHome(std::string_view codexHome);

// Copies `configPath` byte for byte to a new backup file and returns its path.
// When the newest backup already holds exactly these bytes, no second copy is
// made and that backup's path is returned.
result<std::string> backupExistingConfig(std::string_view codexHome, std::string_view configPath);

// The newest backup when it holds exactly the bytes `configPath` holds now
// (backupExistingConfig would return it); empty when there is none such.
std::string newestBackupHolding(std::string_view codexHome, std::string_view configPath);

// The path backupExistingConfig would create if called now (the first free name
// for the current second). Touches nothing.
std::string plannedBackupPath(std::string_view codexHome);

// The system's error for a folder that exists but cannot be listed ("open
// <path>: Permission denied", "...: Not a directory"); "" when it can be
// listed, and when it is not there at all.
std::string unreadableFolder(const std::string& folder);

// Removes what an apply or restore killed part-way left: the temporary files
// of backups, kept copies and config.toml. Only with the lock held, so that
// none of them can be another process's work in progress.
void removeLeftoverTemporaryFiles(std::string_view codexHome);

// Every backup (full paths), oldest first as the store orders them (above);
// the newest is last. Fails with noBackupError (errorKind::noBackup) when the
// directory is missing or holds none, and with backupFolderUnreadableError when it is there but
// cannot be listed.
result<std::vector<std::string>> listBackups(std::string_view codexHome);

result<std::string> latestBackup(std::string_view codexHome);

// The backups and the copies a restore kept aside ("config.toml.<stamp>.pre-
// restore"), in the order they were made (as the backups above). Leftover
// temporary files are neither. Fails like listBackups when there is none of either.
struct backupFile {
  std::string path;
  bool preRestore = false;
};
result<std::vector<backupFile>> listBackupFiles(std::string_view codexHome);

// What a restore did: the file it wrote over config.toml, and where it kept
// the config.toml it replaced (empty when there was none, or when it already
// held the restored bytes).
struct restoreResult {
  std::string backupPath;
  std::string keptPath;
};

// Writes the newest backup over config.toml. The config.toml it replaces is
// first kept as "config.toml.<stamp>.pre-restore" in the backup directory (not
// a backup, so the newest backup stays the same).
result<restoreResult> restoreLatestBackup(std::string_view codexHome);

// What a restore without a chosen file does now, decided from the disk alone,
// so that a restart of the program changes nothing. Pressed again and again,
// it walks back through the backups, newest first:
// - newest: config.toml differs from the newest backup, and no walk is under
//   way; the newest backup is restored, without a question.
// - earlier: a walk is under way. config.toml holds the bytes of a backup
//   (`heldPath`, the newest one holding them), and either that is the newest
//   backup or the store's last file is a copy a restore kept aside holding
//   the bytes of a newer backup (the last change was a step of the walk).
//   `backupPath` is the next older backup with bytes no newer backup holds:
//   restoring what config.toml already holds, or a state already passed,
//   would change nothing. The front ends ask first.
// - noEarlier: as earlier, but no such older backup is left.
// Fails like listBackups (no backup, the folder cannot be read).
enum class restoreStep { newest, earlier, noEarlier };
struct restorePlan {
  restoreStep step = restoreStep::newest;
  std::string backupPath;  // the file to restore; for noEarlier the one held
  std::string heldPath;    // earlier, noEarlier: the backup config.toml equals
};
result<restorePlan> planRestore(std::string_view codexHome);

// A file of the store as the user reads its time: "2025-03-01 09:05:03" from
// "config.toml.20250301-090503[_000001].bak" (local time, as named); the bare
// file name when its name carries no such stamp.
std::string backupTimeText(std::string_view path);

// The same with a file chosen from listBackupFiles, given by its full path as
// listed or by its bare name. Anything else fails with unknownBackupError
// before anything is touched; the error repeats the name after a full-width
// colon only when its last element begins with "config.toml".
result<restoreResult> restoreBackupFile(std::string_view codexHome, std::string_view chosen);

}  // namespace keywright
