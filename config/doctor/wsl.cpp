// Codex inside WSL: the distributions the registry lists and the VS Code
// settings that send the Codex extension there, found without starting
// anything.
#include "config/doctor/wsl.h"

#include <algorithm>

#include "config/catalogue/messages.h"
#include "config/doctor/json_reader.h"
#include "config/rules/text.h"
#include "config/store/path.h"

namespace keywright {
namespace {

// VS Code's settings below %APPDATA%, then those of its Insiders build.
constexpr std::string_view settingsFolders[] = {"Code", "Code - Insiders"};
constexpr std::string_view settingsSubfolder = "User";
constexpr std::string_view settingsFileName = "settings.json";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
#ifdef _WIN32
constexpr const char* appDataVariable = "APPDATA";
// Where %APPDATA% is when the variable is unset, below the profile folder.
constexpr std::string_view roamingBelowProfile = "AppData\\Roaming";
#endif

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

// One line per kind of place; each name and path shown safely.
std::vector<std::string> placeLines(const wslPlaces& places) {
  std::vector<std::string> lines;
  if (!places.distributions.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : places.distributions) {
      names.push_back(fillText(quotedNameText, {{"name", visibleText(name)}}));
    }
    lines.push_back(fillText(wslDistributionsPlace, {{"names", joined(names, lineListSeparator)}}));
  }
  for (const std::string& path : places.settingsFiles) {
    lines.push_back(fillText(wslSettingsPlace, {{"path", visibleText(path)}}));
  }
  return lines;
}

}  // namespace

std::vector<std::string> distributionNames(const std::vector<platform::registryEntry>& entries) {
  std::vector<std::string> names;
  for (const platform::registryEntry& entry : entries) {
    if (!entry.hasValue || trim(entry.value).empty()) continue;
    if (std::find(names.begin(), names.end(), entry.value) != names.end()) continue;
    names.push_back(entry.value);
  }
  return names;
}

settingState topLevelSetting(std::string_view text, std::string_view key) {
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  jsonReader reader{text};
  reader.comments = true;
  settingState state = settingState::unset;
  const bool read = reader.object(0, [&](const std::string& name, jsonReader& r, int depth) {
    if (name != key) return r.value(depth);
    const std::size_t start = r.at;
    if (r.literal("true")) {
      // "true" must be the whole value, not the start of a longer word.
      state = settingState::on;
      r.blanks();
      if (r.at < r.text.size() && r.text[r.at] != ',' && r.text[r.at] != '}') return false;
      return true;
    }
    r.at = start;
    state = settingState::off;
    return r.value(depth);
  });
  reader.blanks();
  if (!read || reader.at != text.size()) return settingState::broken;
  return state;
}

std::vector<std::string> settingsRunningCodexInWSL(std::string_view appData) {
  std::vector<std::string> found;
  if (appData.empty()) return found;
  for (const std::string_view folder : settingsFolders) {
    const std::string path =
        joinPath(joinPath(appData, folder, settingsSubfolder), settingsFileName);
    // One byte past the bound tells a file that is longer.
    const result<std::string> read = platform::readFileStart(path, settingsReadLimit + 1);
    if (!read.ok() || read.value.size() > settingsReadLimit) continue;
    if (topLevelSetting(read.value, wslSettingKey) == settingState::on) found.push_back(path);
  }
  return found;
}

wslPlaces findWSLPlaces() {
  wslPlaces places;
#ifdef _WIN32
  places.distributions = distributionNames(
      platform::userRegistrySubkeys(wslRegistryKey, wslNameValue, wslMostDistributions));
  std::string appData = platform::environment(appDataVariable);
  if (appData.empty()) {
    if (const std::string profile = platform::profileFolder(); !profile.empty()) {
      appData = joinPath(profile, roamingBelowProfile);
    }
  }
  places.settingsFiles = settingsRunningCodexInWSL(appData);
#endif
  return places;
}

std::string wslPlacesText(const wslPlaces& places) {
  if (places.empty()) return "";
  return fillText(wslPlacesParagraph, {{"places", joined(placeLines(places), "\n")}});
}

std::vector<finding> wslFindings(const wslPlaces& places) {
  if (places.empty()) return {};
  return {makeFinding(findingKind::codexInWSL, "", 0,
                      {{"places", joined(placeLines(places), wslPlaceSeparator)}})};
}

}  // namespace keywright
