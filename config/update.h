// The config update: validates the inputs, merges the managed blocks into
// config.toml, backs the old file up and writes the new text in place.
#pragma once

#include <string>
#include <string_view>

namespace keywright {

inline constexpr std::string_view configFileName = "config.toml";
inline constexpr std::string_view codexHomeName = ".codex";

struct applyResult {
  std::string configPath;  // the file that was written
  std::string backupPath;  // the backup made by this call; empty for a first write
};

struct [[nodiscard]] writeConfigResult {
  applyResult result;
  std::string error;  // on failure both paths are empty
  bool ok() const { return error.empty(); }
};

// Everything writeConfig decides before it touches the disk: the validated
// inputs, the current file and the new text. The preview of the command line
// shows this without writing anything.
struct [[nodiscard]] configPlan {
  std::string configPath;
  bool fileExists = false;  // a status query on configPath succeeded
  std::string current;      // the file's bytes as read (BOM included); empty if unreadable
  std::string readError;    // why an existing file could not be read; the apply fails with it
  std::string updated;      // the complete new text
  std::string error;        // validation error; nothing else is set then
  bool ok() const { return error.empty(); }
};
configPlan planConfig(std::string_view codexHome, std::string_view apiKey, std::string_view baseURL,
                      std::string_view providerID, std::string_view providerName);

writeConfigResult writeConfig(std::string_view codexHome, std::string_view apiKey,
                              std::string_view baseURL, std::string_view providerID,
                              std::string_view providerName);

// CODEX_HOME when set and non-empty, else the user's home + ".codex", else ".codex".
std::string defaultCodexHome();

}  // namespace keywright
