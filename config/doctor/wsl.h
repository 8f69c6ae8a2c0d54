// The places on this Windows machine where a Codex reads another
// configuration than the one Keywright writes: inside WSL, Codex reads the
// Linux user's ~/.codex/config.toml. Found without starting WSL: the
// distributions the registry lists for this user, and the settings of VS Code
// (and its Insiders build) that run the Codex extension inside WSL. Nothing
// is found on other systems.
//
//   const wslPlaces places = findWSLPlaces();
//   if (!places.empty()) report += "\n\n" + wslPlacesText(places);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/doctor/findings.h"
#include "platform/platform.h"

namespace keywright {

// Where WSL keeps its distributions for the current user: one subkey each,
// whose DistributionName is the name `wsl -d` takes.
inline constexpr std::string_view wslRegistryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";
inline constexpr std::string_view wslNameValue = "DistributionName";
// More than anyone registers; a registry that lists more is not read further.
inline constexpr std::size_t wslMostDistributions = 64;
// The VS Code setting that makes the Codex extension run Codex inside WSL.
inline constexpr std::string_view wslSettingKey = "chatgpt.runCodexInWindowsSubsystemForLinux";
// A settings file is a few kilobytes; one longer than this is not read.
inline constexpr std::size_t settingsReadLimit = std::size_t{4} << 20;

struct wslPlaces {
  std::vector<std::string> distributions;  // names as registered
  std::vector<std::string> settingsFiles;  // settings.json files that run Codex inside WSL
  bool empty() const { return distributions.empty() && settingsFiles.empty(); }
};

// The names of the registry's entries, in its order: an entry without a
// name, or with an empty one, is no distribution (WSL keeps other subkeys
// there too); a name listed twice is named once.
std::vector<std::string> distributionNames(const std::vector<platform::registryEntry>& entries);

// A top-level setting of a VS Code settings text (JSON with comments and
// trailing commas, a byte-order mark allowed): unset, set to true, set to
// anything else, or a text that is no such document (then nothing is known).
// Where a key is written twice, the last one counts, as in VS Code.
enum class settingState { unset, on, off, broken };
settingState topLevelSetting(std::string_view text, std::string_view key);

// The settings files below `appData` (VS Code's and VS Code Insiders'
// Code\User\settings.json) that set wslSettingKey to true. A file that is
// missing, unreadable, broken or longer than settingsReadLimit counts as not
// setting it.
std::vector<std::string> settingsRunningCodexInWSL(std::string_view appData);

// This machine's places: on Windows the registry and the settings under
// %APPDATA%; elsewhere none.
wslPlaces findWSLPlaces();

// The paragraph for a box or the apply's report: the places, one a line, and
// the one thing to do. Names from the registry and paths are shown with their
// control characters escaped. Empty when there are none.
std::string wslPlacesText(const wslPlaces& places);

// The doctor's note naming them on one line; none when there are none.
std::vector<finding> wslFindings(const wslPlaces& places);

}  // namespace keywright
