// The doctor's offline checks. Each check adds findings with the text the user
// reads, filled from config/catalogue/messages.h; the rules follow what Codex's
// configuration loader refuses or silently does instead of using the gateway.
#include "config/doctor/doctor.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/rules/blocks.h"
#include "config/rules/inputs.h"
#include "config/rules/text.h"
#include "config/rules/toml.h"
#include "config/store/backup.h"
#include "config/store/home.h"
#include "config/store/path.h"
#include "config/store/status.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view profileSuffix = ".config.toml";
constexpr std::string_view respondingWireAPI = "responses";
constexpr std::string_view chatWireAPI = "chat";
#ifdef _WIN32
// Codex's system folder, under the program-data folder; and where Codex looks
// when the system does not report that folder.
constexpr std::string_view windowsSystemFolder = "OpenAI\\Codex";
constexpr std::string_view defaultProgramData = "C:\\ProgramData";
#else
// Codex's system folder on Linux and macOS.
constexpr std::string_view posixSystemFolder = "/etc/codex";
#endif
constexpr std::string_view requirementsFileName = "requirements.toml";
constexpr std::string_view managedConfigFileName = "managed_config.toml";
// The window and apply name only the first few problems; the doctor lists them all.
constexpr std::size_t shownProblems = 3;
std::string quotedName(std::string_view name) {
  return fillText(quotedNameText, {{"name", name}});
}

finding error(std::string code, std::string file, std::size_t line, std::string text) {
  return {findingLevel::error, std::move(code), std::move(file), line, 0, std::move(text)};
}

finding note(std::string code, std::string file, std::size_t line, std::string text) {
  return {findingLevel::note, std::move(code), std::move(file), line, 0, std::move(text)};
}

// Judged by its shape alone, on any system: a leading separator, or a drive
// letter with its separator ("C:\" or "C:/"; "C:x" is relative to that
// drive's current folder).
bool isAbsolute(std::string_view path) {
  return path.starts_with('/') || path.starts_with('\\') || isAbsolutePathFor(path, '\\');
}

// Windows paths differ only in letter case ("C:\\users" and "C:\\Users" are one folder).
bool sameWindowsPath(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

// Two names of one folder, as far as their text tells (Windows ignores letter case).
bool sameFolder(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return sameWindowsPath(cleanPath(a), cleanPath(b));
#else
  return cleanPath(a) == cleanPath(b);
#endif
}

void checkCodexHomeVariable(const codexHomeState& state, std::vector<finding>& out) {
  const std::string& value = state.codexHomeVariable;
  if (value.empty()) return;
  if (value.starts_with('~')) {
    out.push_back(error("codex-home-tilde", "", 0,
                        fillText(codexHomeTildeText, {{"value", quotedName(value)}})));
  } else if (!isAbsolute(value)) {
    out.push_back(error("codex-home-relative", "", 0,
                        fillText(codexHomeRelativeText, {{"value", quotedName(value)}})));
  } else if (!state.codexHomeVariableIsFolder) {
    out.push_back(error("codex-home-missing", "", 0,
                        fillText(codexHomeMissingText, {{"value", quotedName(value)}})));
  }
}

// The parser stops at the first problem; a key or table defined twice gets
// its own words, and model_provider stated twice its own advice.
finding parseFinding(const std::string& file, const tomlDocument& document) {
  finding out;
  out.file = file;
  out.line = document.problemAt.line;
  out.column = document.problemAt.column;
  // The problem quotes the key met twice as the user wrote it.
  const bool namesModelProvider = document.problem.find("model_provider") != std::string::npos &&
                                  document.problem.find("model_providers") == std::string::npos;
  if (isRedefinition(document.problem) && namesModelProvider) {
    out.code = "model-provider-twice";
    out.text = fillText(modelProviderTwiceText, {{"problem", document.problem}});
  } else if (isRedefinition(document.problem)) {
    out.code = "duplicate";
    out.text = fillText(duplicateText, {{"problem", document.problem}});
  } else {
    out.code = "toml-error";
    out.text = fillText(tomlErrorText, {{"problem", document.problem}});
  }
  return out;
}

void checkProviders(const std::string& file, const tomlDocument& document,
                    std::vector<finding>& out) {
  if (document.hasProviders && !document.providersIsTable) {
    out.push_back(error("providers-not-table", file, document.providersWhere.line,
                        std::string(providersNotTableText)));
  }
  for (const tomlProvider& provider : document.providers) {
    const std::string id = quotedName(provider.id);
    const auto text = [&](std::string_view sentence) {
      return fillText(
          sentence,
          {{"id", id}, {"provider", provider.id}, {"first", std::to_string(provider.where.line)}});
    };
    if (const reservedProvider* reserved = findReservedProvider(provider.id)) {
      if (reserved->refusedByCodex) {
        out.push_back(error("reserved-provider", file, provider.where.line,
                            text(reservedProviderRefusedText)));
      } else {
        out.push_back(
            note("reserved-provider", file, provider.where.line, text(reservedProviderNoteText)));
      }
      continue;
    }
    if (!provider.isTable) continue;
    if (!provider.name.present || (provider.name.isString && trim(provider.name.value).empty())) {
      out.push_back(error("empty-name", file,
                          provider.name.present ? provider.name.where.line : provider.where.line,
                          text(emptyNameText)));
    }
    if (provider.wireAPI.isString && provider.wireAPI.value == chatWireAPI) {
      out.push_back(
          error("wire-api-chat", file, provider.wireAPI.where.line, text(wireAPIChatText)));
    } else if (provider.wireAPI.present &&
               !(provider.wireAPI.isString && provider.wireAPI.value == respondingWireAPI)) {
      out.push_back(
          error("wire-api-unknown", file, provider.wireAPI.where.line, text(wireAPIUnknownText)));
    }
  }
}

void checkGatewayProvider(const std::string& file, const tomlProvider& provider,
                          std::vector<finding>& out) {
  const std::string id = quotedName(provider.id);
  const auto text = [&](std::string_view sentence) {
    return fillText(sentence, {{"id", id}, {"prefix", keyPrefix}, {"apply", applyHintText}});
  };
  if (!provider.baseURL.isString || trim(provider.baseURL.value).empty()) {
    out.push_back(error("no-base-url", file, provider.where.line, text(noBaseURLText)));
  } else if (const result<std::string> address = normalizeBaseURL(provider.baseURL.value);
             !address.ok() && address.kind != errorKind::badScheme) {
    // The rule of the input check: an endpoint's address, a query or a
    // fragment, which Codex would append "/responses" to and miss. The
    // scheme rule is Keywright's own ("HTTPS://" is fine for Codex).
    out.push_back(error("unusable-base-url", file, provider.baseURL.where.line,
                        fillText(unusableBaseURLText, {{"id", id}, {"problem", address.error}})));
  }
  // Requests still carry the gateway's key (codex exec reaches the gateway);
  // only an interactive start first asks for a sign-in, so this is a note.
  if (provider.requiresOpenAIAuth) {
    out.push_back(note("requires-openai-auth", file, provider.requiresOpenAIAuthWhere.line,
                       text(requiresOpenAIAuthText)));
  }
  const tomlString& token = provider.bearerToken;
  if (!token.isString || token.value.empty()) {
    out.push_back(error("bearer-token-empty", file,
                        token.present ? token.where.line : provider.where.line,
                        text(bearerTokenEmptyText)));
  } else if (firstNonTokenByte(token.value) != std::string_view::npos) {
    out.push_back(error("bearer-token-odd", file, token.where.line, text(bearerTokenOddText)));
  } else if (!token.value.starts_with(keyPrefix)) {
    out.push_back(note("bearer-token-prefix", file, token.where.line, text(bearerTokenPrefixText)));
  }
}

void checkSelection(const std::string& file, const tomlDocument& document, const blockMap& blocks,
                    std::string_view ourID, diagnosis& result) {
  std::vector<finding>& out = result.findings;
  const tomlString& selected = document.modelProvider;
  const bool anyBlock = !blocks.rootBlocks.empty() || !blocks.providerBlocks.empty();
  const auto provider = std::find_if(
      document.providers.begin(), document.providers.end(),
      [&](const tomlProvider& p) { return selected.isString && p.id == selected.value; });

  const std::string ours = quotedName(ourID);
  const std::string chosen = quotedName(selected.value);
  const auto text = [&](std::string_view sentence) {
    return fillText(sentence, {{"id", ours},
                               {"selected", chosen},
                               {"provider", selected.value},
                               {"apply", applyHintText}});
  };
  if (!anyBlock && !(selected.isString && selected.value == ourID)) {
    out.push_back(error("no-blocks", file, 0, text(noBlocksText)));
  } else if (!anyBlock) {
    out.push_back(note("no-blocks", file, 0, text(selectedByHandText)));
  } else if (!selected.present) {
    out.push_back(error("no-model-provider", file, 0, text(noModelProviderText)));
  } else if (!selected.isString) {
    out.push_back(error("model-provider-not-text", file, selected.where.line,
                        std::string(modelProviderNotTextText)));
  } else if (selected.value != ourID) {
    out.push_back(
        error("other-model-provider", file, selected.where.line, text(otherModelProviderText)));
  }

  if (selected.isString && provider == document.providers.end() &&
      !findReservedProvider(selected.value)) {
    out.push_back(error("provider-missing", file, selected.where.line, text(providerMissingText)));
  }
  if (provider != document.providers.end() && provider->isTable && provider->id == ourID) {
    checkGatewayProvider(file, *provider, out);
  }
  if (provider != document.providers.end() && provider->isTable && provider->baseURL.isString) {
    result.access = {true, provider->id, provider->baseURL.value,
                     provider->bearerToken.isString ? provider->bearerToken.value : "",
                     document.model.isString ? document.model.value : ""};
  }
}

void checkProfiles(const codexHomeState& state, std::string_view ourID, std::vector<finding>& out) {
  for (const profileFile& profile : state.profiles) {
    std::string_view text = profile.text;
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    const tomlDocument document = readToml(text);
    const std::string quoted = quotedName(profile.name);
    if (!document.parsed) {
      out.push_back(
          {findingLevel::note, "profile-toml-error", profile.path, document.problemAt.line,
           document.problemAt.column,
           fillText(profileTomlErrorText,
                    {{"profile", quoted}, {"name", profile.name}, {"problem", document.problem}})});
    } else if (document.modelProvider.isString && document.modelProvider.value != ourID) {
      const std::string selected = quotedName(document.modelProvider.value);
      out.push_back(
          note("profile-provider", profile.path, document.modelProvider.where.line,
               fillText(profileProviderText,
                        {{"profile", quoted}, {"name", profile.name}, {"selected", selected}})));
    }
  }
}

// Codex's other layers. A file that is there but cannot be read is left
// unjudged; one that is not TOML stops Codex whichever layer it is.
std::string_view withoutMark(std::string_view text) {
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  return text;
}

bool layerReadable(const layerFile& layer, std::vector<finding>& out) {
  if (!layer.exists) return false;
  if (!layer.readable) {
    out.push_back(note("layer-unreadable", layer.path, 0,
                       fillText(layerUnreadableText, {{"error", layer.error}})));
    return false;
  }
  return true;
}

bool layerParsed(const layerFile& layer, const tomlDocument& document, std::vector<finding>& out) {
  if (document.parsed) return true;
  out.push_back({findingLevel::error, "layer-toml-error", layer.path, document.problemAt.line,
                 document.problemAt.column,
                 fillText(layerTomlErrorText, {{"problem", document.problem}})});
  return false;
}

// What stops Codex in any configuration layer: the merged configuration is
// checked as a whole, so a root profile or a provider Codex refuses stops it
// wherever it is written. A provider the user's file defines too is merged
// with it key by key, and judged with the user's file.
void checkLayerContent(const layerFile& layer, tomlDocument document,
                       const std::vector<std::string>& userProviders, std::vector<finding>& out) {
  if (document.profile.present) {
    out.push_back(error("root-profile", layer.path, document.profile.where.line,
                        std::string(rootProfileText)));
  }
  std::erase_if(document.providers, [&](const tomlProvider& p) {
    return std::find(userProviders.begin(), userProviders.end(), p.id) != userProviders.end();
  });
  checkProviders(layer.path, document, out);
}

// Read before the user's file: whatever it selects, the user's file wins.
void checkSystemConfig(const layerFile& layer, const std::vector<std::string>& userProviders,
                       std::vector<finding>& out) {
  if (!layerReadable(layer, out)) return;
  const tomlDocument document = readToml(withoutMark(layer.text));
  if (layerParsed(layer, document, out)) checkLayerContent(layer, document, userProviders, out);
}

// Read after the user's file, winning over it key by key.
void checkManagedConfig(const layerFile& layer, std::string_view ourID,
                        const std::vector<std::string>& userProviders, std::vector<finding>& out) {
  if (!layerReadable(layer, out)) return;
  const tomlDocument document = readToml(withoutMark(layer.text));
  if (!layerParsed(layer, document, out)) return;
  checkLayerContent(layer, document, userProviders, out);
  const std::string id = quotedName(ourID);
  const tomlString& selected = document.modelProvider;
  if (selected.present && !selected.isString) {
    out.push_back(error("model-provider-not-text", layer.path, selected.where.line,
                        std::string(modelProviderNotTextText)));
  } else if (selected.isString && selected.value != ourID) {
    out.push_back(error("managed-model-provider", layer.path, selected.where.line,
                        fillText(managedModelProviderText,
                                 {{"selected", quotedName(selected.value)}, {"id", id}})));
  }
  for (const tomlProvider& provider : document.providers) {
    if (provider.id != ourID) continue;
    out.push_back(
        error("managed-provider-changed", layer.path, provider.where.line,
              fillText(managedProviderChangedText, {{"id", id}, {"provider", provider.id}})));
  }
}

// The administrator's rules. With allowed_model_providers, Codex starts only
// with a provider that is listed there and defined in this file itself; a
// provider defined here replaces the user's definition of it.
void checkRequirements(const layerFile& layer, std::string_view ourID, std::vector<finding>& out) {
  if (!layerReadable(layer, out)) return;
  const tomlDocument document = readToml(withoutMark(layer.text));
  if (!layerParsed(layer, document, out)) return;
  const std::string id = quotedName(ourID);
  const tomlString& selected = document.modelProvider;
  if (selected.isString && selected.value != ourID) {
    out.push_back(error("requirements-model-provider", layer.path, selected.where.line,
                        fillText(requirementsModelProviderText,
                                 {{"selected", quotedName(selected.value)}, {"id", id}})));
  }
  const bool defined = std::any_of(document.providers.begin(), document.providers.end(),
                                   [&](const tomlProvider& p) { return p.id == ourID; });
  const tomlStringList& allowed = document.allowedModelProviders;
  const auto text = [&](std::string_view sentence, std::string_view listed) {
    return fillText(sentence, {{"id", id}, {"provider", ourID}, {"allowed", listed}});
  };
  if (allowed.present && !allowed.isList) {
    out.push_back(error("requirements-invalid", layer.path, allowed.where.line,
                        std::string(requirementsNotListText)));
    return;
  }
  if (allowed.isList &&
      std::find(allowed.values.begin(), allowed.values.end(), ourID) == allowed.values.end()) {
    std::string listed;
    for (const std::string& name : allowed.values) {
      if (!listed.empty()) listed += modelSeparator;
      listed += quotedName(name);
    }
    if (listed.empty()) listed = nothingAllowedText;
    out.push_back(error("requirements-provider-not-allowed", layer.path, allowed.where.line,
                        text(requirementsNotAllowedText, listed)));
  } else if (allowed.isList && !defined) {
    out.push_back(error("requirements-provider-undefined", layer.path, allowed.where.line,
                        text(requirementsUndefinedText, "")));
  } else if (defined) {
    out.push_back(
        note("requirements-provider-managed", layer.path, 0, text(requirementsManagedText, "")));
  }
}

void checkLayers(const codexHomeState& state, std::string_view ourID,
                 const std::vector<std::string>& userProviders, std::vector<finding>& out) {
  checkSystemConfig(state.systemConfig, userProviders, out);
  checkRequirements(state.requirements, ourID, out);
  checkManagedConfig(state.managedConfig, ourID, userProviders, out);
}

layerFile readLayer(const std::string& path) {
  layerFile layer;
  layer.path = path;
  if (path.empty()) return layer;
  layer.exists = platform::exists(path);
  if (!layer.exists) return layer;
  result<std::string> read = platform::readFile(path);
  layer.readable = read.ok();
  layer.text = std::move(read.value);
  layer.error = std::move(read.error);
  return layer;
}

// config.toml or the backup folder, left to another user than the home's
// owner. A config.toml this process could not read has its own finding.
void checkOwnerAccess(const codexHomeState& state, std::vector<finding>& out) {
  for (const ownerBlockedPath& blocked : state.ownerBlocked) {
    const std::string mode = modeText(blocked.mode);
    const std::initializer_list<textValue> fill = {{"homeOwner", blocked.homeOwner},
                                                   {"owner", blocked.fileOwner},
                                                   {"mode", mode},
                                                   {"path", blocked.path}};
    if (!blocked.isConfig) {
      out.push_back(note("backups-owner", blocked.path, 0, fillText(backupsOwnerText, fill)));
    } else if (!state.configReadable) {
      continue;
    } else if (!blocked.canRead) {
      out.push_back(error("config-owner-unreadable", blocked.path, 0,
                          fillText(configOwnerUnreadableText, fill)));
    } else {
      out.push_back(note("config-owner-unwritable", blocked.path, 0,
                         fillText(configOwnerUnwritableText, fill)));
    }
  }
}

// Findings after which Codex refuses config.toml or loads it and sends its
// requests somewhere other than the gateway; the window names only these.
constexpr std::string_view loadProblemCodes[] = {
    "toml-error",           "duplicate",
    "model-provider-twice", "providers-not-table",
    "reserved-provider",    "empty-name",
    "wire-api-chat",        "wire-api-unknown",
    "root-profile",         "model-provider-not-text",
    "no-model-provider",    "other-model-provider",
    "provider-missing",     "no-base-url",
};
// The same from Codex's other layers: a file that stops Codex, or one that
// takes the provider over.
constexpr std::string_view layerProblemCodes[] = {
    "layer-toml-error",
    "requirements-invalid",
    "requirements-provider-not-allowed",
    "requirements-provider-undefined",
    "requirements-model-provider",
    "managed-model-provider",
    "managed-provider-changed",
};

bool isLoadProblem(const finding& f) {
  return f.level == findingLevel::error &&
         (std::find(std::begin(loadProblemCodes), std::end(loadProblemCodes), f.code) !=
              std::end(loadProblemCodes) ||
          std::find(std::begin(layerProblemCodes), std::end(layerProblemCodes), f.code) !=
              std::end(layerProblemCodes));
}

}  // namespace

namespace {

// What the home's owner may not use: config.toml, then the first of the
// backup folders and the files in Keywright's one.
void readOwnerAccess(codexHomeState& state) {
  const std::string home = cleanPath(state.codexHome);
  const auto blocked = [&](const std::string& path, bool isConfig) {
    const platform::ownerAccess access = platform::accessOfHomeOwner(home, path);
    if (!access.known || (access.canRead && access.canWrite)) return false;
    state.ownerBlocked.push_back(
        {path, isConfig, access.canRead, access.homeOwner, access.fileOwner, access.mode});
    return true;
  };
  if (state.configExists) blocked(state.configPath, true);
  const std::string backupDir = backupDirFor(state.codexHome);
  // The backup folder's parent ("backups") first: without it nothing below counts.
  const std::string backupsDir =
      backupDir.substr(0, backupDir.size() - baseName(backupDir).size() - 1);
  if (blocked(backupsDir, false) || blocked(backupDir, false)) return;
  const result<std::vector<platform::dirEntry>> listed = platform::listDirectory(backupDir);
  for (const platform::dirEntry& entry : listed.value) {
    if (blocked(joinPath(backupDir, entry.name), false)) return;
  }
}

}  // namespace

bool diagnosis::ok() const {
  return std::none_of(findings.begin(), findings.end(),
                      [](const finding& f) { return f.level == findingLevel::error; });
}

diagnosis diagnose(const codexHomeState& state) {
  diagnosis result;
  std::vector<finding>& out = result.findings;
  const std::string& file = state.configPath;
  checkCodexHomeVariable(state, out);
  if (!state.systemProfileHome.empty() && !state.variableProfileHome.empty() &&
      !sameWindowsPath(state.systemProfileHome, state.variableProfileHome) &&
      state.codexHomeVariable.empty()) {
    const std::string system = quotedName(state.systemProfileHome);
    const std::string variable = quotedName(state.variableProfileHome);
    out.push_back(
        note("profile-folder-differs", "", 0,
             fillText(profileFolderDiffersText, {{"system", system}, {"variable", variable}})));
  }

  if (!state.homeCodexReads.empty() && !sameFolder(state.homeCodexReads, state.codexHome)) {
    out.push_back(note("home-differs", "", 0,
                       fillText(homeDiffersText, {{"given", quotedName(state.codexHome)},
                                                  {"codex", quotedName(state.homeCodexReads)}})));
  }
  if (!state.homeError.empty()) {
    out.push_back(error("unreadable-home", "", 0,
                        fillText(homeUnreadableFindingText, {{"error", state.homeError}})));
  }
  if (!state.backupsError.empty()) {
    out.push_back(note("unreadable-backups", "", 0,
                       fillText(backupsUnreadableFindingText, {{"error", state.backupsError}})));
  }

  std::string ourID = state.providerID;
  std::vector<std::string> userProviders;
  if (!state.homeError.empty() && !state.configReadable) {
    // The folder's finding says it all: nothing in it could be looked at.
  } else if (!state.configExists) {
    out.push_back(
        error("missing-config", file, 0, fillText(missingConfigText, {{"apply", applyHintText}})));
  } else if (!state.configReadable) {
    out.push_back(error("unreadable-config", file, 0,
                        fillText(unreadableConfigText, {{"error", state.configError}})));
  } else {
    std::string_view text = state.configText;
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    const blockMap blocks = mapBlocks(text);
    if (!blocks.providerID.empty()) ourID = blocks.providerID;
    const tomlDocument document = readToml(text);
    for (const tomlProvider& provider : document.providers) userProviders.push_back(provider.id);
    if (!document.parsed) {
      out.push_back(parseFinding(file, document));
    } else {
      if (document.profile.present) {
        out.push_back(
            error("root-profile", file, document.profile.where.line, std::string(rootProfileText)));
      }
      checkProviders(file, document, out);
      checkSelection(file, document, blocks, ourID, result);
      if (!document.model.present) {
        out.push_back(note("no-model", file, 0, std::string(noModelText)));
      }
    }
    for (const std::size_t line : blocks.loneMarkerLines) {
      out.push_back(note("unpaired-marker", file, line, std::string(unpairedMarkerText)));
    }
    checkProfiles(state, ourID, out);
  }
  checkLayers(state, ourID, userProviders, out);
  checkOwnerAccess(state, out);
  if (state.codexRunning) {
    out.push_back(note("codex-running", "", 0, std::string(codexRunningDoctorText)));
  }
  return result;
}

codexSystemPlaces systemPlacesIn(std::string_view folder) {
  return {joinPath(folder, configFileName), joinPath(folder, requirementsFileName),
          joinPath(folder, managedConfigFileName)};
}

codexSystemPlaces codexSystemPlacesHere() {
#ifdef _WIN32
  // Codex asks for the program-data folder and falls back to the usual one.
  // It read a legacy managed_config.toml from the Codex home there, but now
  // ignores that file (with a warning): there is no such layer to judge.
  std::string programData = platform::programDataFolder();
  if (programData.empty()) programData = std::string(defaultProgramData);
  codexSystemPlaces places = systemPlacesIn(joinPath(programData, windowsSystemFolder));
  places.managedConfig.clear();
  return places;
#else
  return systemPlacesIn(posixSystemFolder);
#endif
}

codexHomeState readCodexHome(std::string_view codexHome, std::string_view variableValue) {
  return readCodexHome(codexHome, variableValue, codexSystemPlacesHere());
}

codexHomeState readCodexHome(std::string_view codexHome, std::string_view variableValue,
                             const codexSystemPlaces& places) {
  codexHomeState state;
  state.codexHome = std::string(codexHome);
  state.configPath = joinPath(codexHome, configFileName);
  // A file the system cannot even look up (the folder may not be searched)
  // is there for all the doctor knows: its read then says why.
  state.configExists = platform::exists(state.configPath) || !platform::missing(state.configPath);
  if (state.configExists) {
    result<std::string> read = platform::readFile(state.configPath);
    state.configReadable = read.ok();
    state.configText = std::move(read.value);
    state.configError = std::move(read.error);
  }
  const result<std::vector<platform::dirEntry>> listed =
      platform::listDirectory(cleanPath(codexHome));
  if (!listed.ok() && !platform::missing(cleanPath(codexHome))) state.homeError = listed.error;
  // Below a home that cannot be read, its backup folder has nothing to add.
  if (state.homeError.empty()) state.backupsError = unreadableFolder(backupDirFor(codexHome));
  for (const platform::dirEntry& entry : listed.value) {
    const std::string_view name = entry.name;
    if (entry.isDirectory || !name.ends_with(profileSuffix) || name.size() == profileSuffix.size())
      continue;
    profileFile profile;
    profile.name = std::string(name.substr(0, name.size() - profileSuffix.size()));
    profile.path = joinPath(codexHome, name);
    result<std::string> read = platform::readFile(profile.path);
    if (read.ok()) profile.text = std::move(read.value);
    state.profiles.push_back(std::move(profile));
  }
  std::sort(state.profiles.begin(), state.profiles.end(),
            [](const profileFile& a, const profileFile& b) { return a.name < b.name; });
  state.systemConfig = readLayer(places.systemConfig);
  state.requirements = readLayer(places.requirements);
  state.managedConfig = readLayer(places.managedConfig);
  readOwnerAccess(state);
  state.codexHomeVariable = std::string(variableValue);
  if (!state.codexHomeVariable.empty()) {
    state.codexHomeVariableIsFolder = platform::listDirectory(state.codexHomeVariable).ok();
  }
#ifdef _WIN32
  // Codex reads the home under the profile folder the system reports; a
  // changed USERPROFILE points elsewhere, and the doctor says so.
  if (const std::string profile = platform::profileFolder(); !profile.empty()) {
    state.systemProfileHome = joinPath(profile, codexHomeName);
  }
  if (const std::string variable = platform::environment("USERPROFILE"); !variable.empty()) {
    state.variableProfileHome = joinPath(variable, codexHomeName);
  }
#endif
  // The status line's own test, so that the two never disagree.
  state.codexRunning = isCodexRunning(codexHome);
  return state;
}

std::vector<finding> loadProblems(std::string_view codexHome) {
  return loadProblems(codexHome, codexSystemPlacesHere());
}

namespace {

// config.toml of `codexHome` and Codex's other layers, as the window judges
// them; false when the file cannot be read or holds no Keywright block.
bool readForWindow(std::string_view codexHome, const codexSystemPlaces& places,
                   codexHomeState& state) {
  state.codexHome = std::string(codexHome);
  state.configPath = joinPath(codexHome, configFileName);
  result<std::string> read = platform::readFile(state.configPath);
  if (!read.ok()) return false;
  std::string_view text = read.value;
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  const blockMap blocks = mapBlocks(text);
  if (blocks.rootBlocks.empty() && blocks.providerBlocks.empty()) return false;
  state.configExists = true;
  state.configReadable = true;
  state.configText = std::move(read.value);
  state.systemConfig = readLayer(places.systemConfig);
  state.requirements = readLayer(places.requirements);
  state.managedConfig = readLayer(places.managedConfig);
  return true;
}

}  // namespace

std::vector<finding> loadProblems(std::string_view codexHome, const codexSystemPlaces& places) {
  codexHomeState state;
  if (!readForWindow(codexHome, places, state)) return {};
  std::vector<finding> found = diagnose(state).findings;
  std::erase_if(found, [](const finding& f) { return !isLoadProblem(f); });
  return found;
}

gatewayAccess loadAccess(std::string_view codexHome) {
  return loadAccess(codexHome, codexSystemPlacesHere());
}

gatewayAccess loadAccess(std::string_view codexHome, const codexSystemPlaces& places) {
  codexHomeState state;
  if (!readForWindow(codexHome, places, state)) return {};
  return diagnose(state).access;
}

std::string problemLines(std::string_view codexHome, const std::vector<finding>& problems,
                         std::string_view lineBreak, std::string_view moreText) {
  const std::string userConfig = joinPath(codexHome, configFileName);
  std::string out;
  for (std::size_t i = 0; i < problems.size() && i < shownProblems; ++i) {
    const finding& f = problems[i];
    if (i != 0) out += lineBreak;
    const std::string_view file = f.file == userConfig ? configFileName : std::string_view(f.file);
    out += fillText(problemLineText, {{"place", placeText(file, f.line)}, {"problem", f.text}});
  }
  if (problems.size() > shownProblems) {
    out += std::string(lineBreak) +
           fillText(moreText, {{"count", std::to_string(problems.size() - shownProblems)}});
  }
  return out;
}

}  // namespace keywright
