// The doctor's offline checks. Each check adds findings with the text the user
// reads, filled from config/catalogue/messages.h; the rules follow what Codex's
// configuration loader refuses or silently does instead of using the gateway.
#include "config/doctor/doctor.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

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
  const std::string quoted = quotedName(value);
  if (value.starts_with('~')) {
    out.push_back(makeFinding(findingKind::codexHomeTilde, "", 0, {{"value", quoted}}));
  } else if (!isAbsolute(value)) {
    out.push_back(makeFinding(findingKind::codexHomeRelative, "", 0, {{"value", quoted}}));
  } else if (!state.codexHomeVariableIsFolder) {
    out.push_back(makeFinding(findingKind::codexHomeMissing, "", 0, {{"value", quoted}}));
  }
}

// The parser stops at the first problem; a key or table defined twice gets
// its own words, and model_provider stated twice its own advice.
finding parseFinding(const std::string& file, const tomlDocument& document) {
  // The problem quotes the key met twice as the user wrote it.
  const bool namesModelProvider = document.problem.find("model_provider") != std::string::npos &&
                                  document.problem.find("model_providers") == std::string::npos;
  findingKind kind = findingKind::tomlError;
  if (isRedefinition(document.problem)) {
    kind = namesModelProvider ? findingKind::modelProviderTwice : findingKind::duplicate;
  }
  finding out = makeFinding(kind, file, document.problemAt.line, {{"problem", document.problem}});
  out.column = document.problemAt.column;
  return out;
}

// A form of TOML 1.1 in a file Codex loads: only older versions refuse it.
void checkNewerSyntax(const std::string& file, const tomlDocument& document,
                      std::vector<finding>& out) {
  if (!document.parsed || document.newerSyntaxAt.line == 0) return;
  finding f = makeFinding(findingKind::tomlNewerSyntax, file, document.newerSyntaxAt.line,
                          {{"older", olderCodexText}});
  f.column = document.newerSyntaxAt.column;
  out.push_back(std::move(f));
}

void checkProviders(const std::string& file, const tomlDocument& document,
                    std::vector<finding>& out) {
  if (document.hasProviders && !document.providersIsTable) {
    out.push_back(
        makeFinding(findingKind::providersNotTable, file, document.providersWhere.line, {}));
  }
  for (const tomlProvider& provider : document.providers) {
    const std::string id = quotedName(provider.id);
    const std::string first = std::to_string(provider.where.line);
    const auto made = [&](findingKind kind, std::size_t line, wording form = wording::usual) {
      return makeFinding(kind, file, line,
                         {{"id", id}, {"provider", provider.id}, {"first", first}}, form);
    };
    if (const reservedProvider* reserved = findReservedProvider(provider.id)) {
      out.push_back(made(findingKind::reservedProvider, provider.where.line,
                         reserved->refusedByCodex ? wording::usual : wording::other));
      continue;
    }
    if (!provider.isTable) continue;
    if (!provider.name.present || (provider.name.isString && trim(provider.name.value).empty())) {
      out.push_back(made(findingKind::emptyName,
                         provider.name.present ? provider.name.where.line : provider.where.line));
    }
    if (provider.wireAPI.isString && provider.wireAPI.value == chatWireAPI) {
      out.push_back(made(findingKind::wireAPIChat, provider.wireAPI.where.line));
    } else if (provider.wireAPI.present &&
               !(provider.wireAPI.isString && provider.wireAPI.value == respondingWireAPI)) {
      out.push_back(made(findingKind::wireAPIUnknown, provider.wireAPI.where.line));
    }
  }
}

// What makes Codex authenticate otherwise than with the bearer token in the
// provider it uses, in config.toml or in a layer merged into it: each key says
// what Codex will do instead (a variable by its name, never its value).
void checkCredentials(const std::string& file, const tomlProvider& provider,
                      std::vector<finding>& out) {
  const std::string id = quotedName(provider.id);
  const std::string variable = provider.envKey.isString ? quotedName(provider.envKey.value) : "";
  const auto made = [&](findingKind kind, std::size_t line, wording form = wording::usual) {
    return makeFinding(kind, file, line,
                       {{"id", id}, {"variable", variable}, {"applyShort", applyShortHint}}, form);
  };
  if (provider.envKey.present) {
    out.push_back(made(findingKind::envKey, provider.envKey.where.line,
                       provider.envKey.isString ? wording::usual : wording::other));
  }
  if (provider.auth.present) {
    out.push_back(made(findingKind::providerAuth, provider.auth.where.line));
  }
  if (provider.aws.present) out.push_back(made(findingKind::providerAWS, provider.aws.where.line));
  if (provider.gatewayOAuth.present) {
    out.push_back(made(findingKind::providerGatewayOAuth, provider.gatewayOAuth.where.line));
  }
  if (provider.requiresOpenAIAuth) {
    out.push_back(made(findingKind::requiresOpenAIAuth, provider.requiresOpenAIAuthWhere.line));
  }
  if (provider.name.isString && provider.name.value == bedrockProviderName) {
    out.push_back(made(findingKind::bedrockName, provider.name.where.line));
  }
}

void checkGatewayProvider(const std::string& file, const tomlProvider& provider,
                          std::vector<finding>& out) {
  const std::string id = quotedName(provider.id);
  const auto made = [&](findingKind kind, std::size_t line) {
    return makeFinding(kind, file, line,
                       {{"id", id}, {"prefix", keyPrefix}, {"apply", applyHintText}});
  };
  if (!provider.baseURL.isString || trim(provider.baseURL.value).empty()) {
    out.push_back(made(findingKind::noBaseURL, provider.where.line));
  } else if (const result<std::string> address = normalizeBaseURL(provider.baseURL.value);
             !address.ok() && address.kind != errorKind::badScheme &&
             address.kind != errorKind::secretInAddress) {
    // The rule of the input check: an endpoint's address, a query or a
    // fragment, which Codex would append "/responses" to and miss; a port,
    // host or character its URL parser cannot send to. Not a missing scheme
    // (Codex's parser reads "https:/host" too), and not a user name in the
    // address: Codex sends its key and reaches the gateway all the same.
    out.push_back(makeFinding(findingKind::unusableBaseURL, file, provider.baseURL.where.line,
                              {{"id", id}, {"problem", address.error}}));
  }
  checkCredentials(file, provider, out);
  const tomlString& token = provider.bearerToken;
  if (!token.isString || token.value.empty()) {
    out.push_back(made(findingKind::bearerTokenEmpty,
                       token.present ? token.where.line : provider.where.line));
  } else if (firstNonTokenByte(token.value) != std::string_view::npos) {
    out.push_back(made(findingKind::bearerTokenOdd, token.where.line));
  } else if (!token.value.starts_with(keyPrefix)) {
    out.push_back(made(findingKind::bearerTokenPrefix, token.where.line));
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
  const auto made = [&](findingKind kind, std::size_t line, wording form = wording::usual) {
    return makeFinding(kind, file, line,
                       {{"id", ours},
                        {"selected", chosen},
                        {"provider", selected.value},
                        {"apply", applyHintText}},
                       form);
  };
  if (!anyBlock && !(selected.isString && selected.value == ourID)) {
    out.push_back(made(findingKind::noBlocks, 0));
  } else if (!anyBlock) {
    out.push_back(made(findingKind::noBlocks, 0, wording::other));
  } else if (!selected.present) {
    out.push_back(made(findingKind::noModelProvider, 0));
  } else if (!selected.isString) {
    out.push_back(makeFinding(findingKind::modelProviderNotText, file, selected.where.line, {}));
  } else if (selected.value != ourID) {
    out.push_back(made(findingKind::otherModelProvider, selected.where.line));
  }

  if (selected.isString && provider == document.providers.end() &&
      !findReservedProvider(selected.value)) {
    out.push_back(made(findingKind::providerMissing, selected.where.line));
  }
  if (provider != document.providers.end() && provider->isTable && provider->id == ourID) {
    checkGatewayProvider(file, *provider, out);
  }
  if (provider != document.providers.end() && provider->isTable && provider->baseURL.isString) {
    gatewayAccess& access = result.access;
    access = {};
    access.found = true;
    access.providerID = provider->id;
    access.baseURL = provider->baseURL.value;
    if (provider->bearerToken.isString) access.apiKey = provider->bearerToken.value;
    if (document.model.isString) access.model = document.model.value;
    access.envKeyPresent = provider->envKey.present;
    if (provider->envKey.isString) access.envKey = provider->envKey.value;
    // The first key after which Codex sends no bearer token at all.
    const std::pair<const tomlString*, credentialKey> others[] = {
        {&provider->auth, credentialKey::auth},
        {&provider->aws, credentialKey::aws},
        {&provider->gatewayOAuth, credentialKey::gatewayOAuth}};
    for (const auto& [key, kind] : others) {
      if (key->present) {
        access.otherCredential = credentialKeyName(kind);
        break;
      }
    }
  }
}

void checkProfiles(const codexHomeState& state, std::string_view ourID, std::vector<finding>& out) {
  for (const profileFile& profile : state.profiles) {
    std::string_view text = profile.text;
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    const tomlDocument document = readToml(text);
    const std::string quoted = quotedName(profile.name);
    if (!document.parsed) {
      finding f =
          makeFinding(findingKind::profileTomlError, profile.path, document.problemAt.line,
                      {{"profile", quoted}, {"name", profile.name}, {"problem", document.problem}});
      f.column = document.problemAt.column;
      out.push_back(std::move(f));
      continue;
    }
    checkNewerSyntax(profile.path, document, out);
    if (document.modelProvider.isString && document.modelProvider.value != ourID) {
      const std::string selected = quotedName(document.modelProvider.value);
      out.push_back(
          makeFinding(findingKind::profileProvider, profile.path, document.modelProvider.where.line,
                      {{"profile", quoted}, {"name", profile.name}, {"selected", selected}}));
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
    out.push_back(
        makeFinding(findingKind::layerUnreadable, layer.path, 0, {{"error", layer.error}}));
    return false;
  }
  return true;
}

bool layerParsed(const layerFile& layer, const tomlDocument& document, std::vector<finding>& out) {
  if (document.parsed) {
    checkNewerSyntax(layer.path, document, out);
    return true;
  }
  finding f = makeFinding(findingKind::layerTomlError, layer.path, document.problemAt.line,
                          {{"problem", document.problem}});
  f.column = document.problemAt.column;
  out.push_back(std::move(f));
  return false;
}

// What stops Codex in any configuration layer: the merged configuration is
// checked as a whole, so a root profile or a provider Codex refuses stops it
// wherever it is written. A provider the user's file defines too is merged
// with it key by key, and judged with the user's file.
void checkLayerContent(const layerFile& layer, tomlDocument document, std::string_view ourID,
                       const std::vector<std::string>& userProviders, std::vector<finding>& out) {
  if (document.profile.present) {
    out.push_back(
        makeFinding(findingKind::rootProfile, layer.path, document.profile.where.line, {}));
  }
  // Merged into Keywright's provider key by key (or, from requirements.toml,
  // taking its place): a credential key here is one Codex uses.
  for (const tomlProvider& provider : document.providers) {
    if (provider.id == ourID && provider.isTable) checkCredentials(layer.path, provider, out);
  }
  std::erase_if(document.providers, [&](const tomlProvider& p) {
    return std::find(userProviders.begin(), userProviders.end(), p.id) != userProviders.end();
  });
  checkProviders(layer.path, document, out);
}

// Read before the user's file: whatever it selects, the user's file wins.
void checkSystemConfig(const layerFile& layer, const tomlDocument& document, std::string_view ourID,
                       const std::vector<std::string>& userProviders, std::vector<finding>& out) {
  if (!layerReadable(layer, out)) return;
  if (layerParsed(layer, document, out)) {
    checkLayerContent(layer, document, ourID, userProviders, out);
  }
}

// Read after the user's file, winning over it key by key.
void checkManagedConfig(const layerFile& layer, const tomlDocument& document,
                        std::string_view ourID, const std::vector<std::string>& userProviders,
                        std::vector<finding>& out) {
  if (!layerReadable(layer, out)) return;
  if (!layerParsed(layer, document, out)) return;
  checkLayerContent(layer, document, ourID, userProviders, out);
  const std::string id = quotedName(ourID);
  const tomlString& selected = document.modelProvider;
  if (selected.present && !selected.isString) {
    out.push_back(
        makeFinding(findingKind::modelProviderNotText, layer.path, selected.where.line, {}));
  } else if (selected.isString && selected.value != ourID) {
    out.push_back(makeFinding(findingKind::managedModelProvider, layer.path, selected.where.line,
                              {{"selected", quotedName(selected.value)}, {"id", id}}));
  }
  for (const tomlProvider& provider : document.providers) {
    if (provider.id != ourID) continue;
    out.push_back(makeFinding(findingKind::managedProviderChanged, layer.path, provider.where.line,
                              {{"id", id}, {"provider", provider.id}}));
  }
}

// The administrator's rules. With allowed_model_providers, Codex starts only
// with a provider that is listed there and defined in this file itself; a
// provider defined here replaces the user's definition of it.
void checkRequirements(const layerFile& layer, const tomlDocument& document, std::string_view ourID,
                       std::vector<finding>& out) {
  if (!layerReadable(layer, out)) return;
  if (!layerParsed(layer, document, out)) return;
  const std::string id = quotedName(ourID);
  const tomlString& selected = document.modelProvider;
  if (selected.isString && selected.value != ourID) {
    out.push_back(makeFinding(findingKind::requirementsModelProvider, layer.path,
                              selected.where.line,
                              {{"selected", quotedName(selected.value)}, {"id", id}}));
  }
  const bool defined = std::any_of(document.providers.begin(), document.providers.end(),
                                   [&](const tomlProvider& p) { return p.id == ourID; });
  const tomlStringList& allowed = document.allowedModelProviders;
  const auto made = [&](findingKind kind, std::size_t line, std::string_view listed) {
    return makeFinding(kind, layer.path, line,
                       {{"id", id}, {"provider", ourID}, {"allowed", listed}});
  };
  if (allowed.present && !allowed.isList) {
    out.push_back(
        makeFinding(findingKind::requirementsInvalid, layer.path, allowed.where.line, {}));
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
    out.push_back(made(findingKind::requirementsProviderNotAllowed, allowed.where.line, listed));
  } else if (allowed.isList && !defined) {
    out.push_back(made(findingKind::requirementsProviderUndefined, allowed.where.line, ""));
  } else if (defined) {
    out.push_back(made(findingKind::requirementsProviderManaged, 0, ""));
  }
  // Its definition takes the place of the user's: its credentials are Codex's.
  for (const tomlProvider& provider : document.providers) {
    if (provider.id == ourID && provider.isTable) checkCredentials(layer.path, provider, out);
  }
}

// Codex's other layers, each parsed once: an empty document for a file that
// is not there or cannot be read (its own finding says so).
struct parsedLayers {
  tomlDocument systemConfig;
  tomlDocument requirements;
  tomlDocument managedConfig;
};

tomlDocument parsedLayer(const layerFile& layer) {
  if (!layer.exists || !layer.readable) return {};
  return readToml(withoutMark(layer.text));
}

parsedLayers parseLayers(const codexHomeState& state) {
  return {parsedLayer(state.systemConfig), parsedLayer(state.requirements),
          parsedLayer(state.managedConfig)};
}

// The model a layer sets, when it could be read.
tomlString layerModel(const tomlDocument& document) {
  return document.parsed ? document.model : tomlString{};
}

void checkLayers(const codexHomeState& state, const parsedLayers& layers, std::string_view ourID,
                 const std::vector<std::string>& userProviders, std::vector<finding>& out) {
  checkSystemConfig(state.systemConfig, layers.systemConfig, ourID, userProviders, out);
  checkRequirements(state.requirements, layers.requirements, ourID, out);
  checkManagedConfig(state.managedConfig, layers.managedConfig, ourID, userProviders, out);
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
    const std::initializer_list<textValue> fill = {
        {"homeOwner", blocked.homeOwner},
        {"owner", blocked.fileOwner},
        {"mode", mode},
        {"path", blocked.path},
        {"rights", blocked.isFolder ? ownerFolderRights : ownerFileRights}};
    // Given away, it goes back with chown; the owner's own, with chmod.
    const wording form = blocked.ownedByHomeOwner ? wording::other : wording::usual;
    if (!blocked.isConfig) {
      out.push_back(makeFinding(findingKind::backupsOwner, blocked.path, 0, fill, form));
    } else if (!state.configReadable) {
      continue;
    } else if (!blocked.canRead) {
      out.push_back(makeFinding(findingKind::configOwnerUnreadable, blocked.path, 0, fill, form));
    } else {
      out.push_back(makeFinding(findingKind::configOwnerUnwritable, blocked.path, 0, fill, form));
    }
  }
}

// The window names only the findings after which Codex refuses config.toml,
// or loads it and sends its requests somewhere other than the gateway.
bool isLoadProblem(const finding& f) {
  return f.level == findingLevel::error && rowOf(f.kind).shownByWindow;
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
    state.ownerBlocked.push_back({path, isConfig, access.canRead, access.homeOwner,
                                  access.fileOwner, access.ownedByHomeOwner, access.isFolder,
                                  access.mode});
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

namespace {

// The doctor's judgement, with config.toml's blocks and parse when the caller
// has them already (the update's, for the text it wrote); null: found here
// from state.configText.
diagnosis judge(const codexHomeState& state, const blockMap* knownBlocks,
                const tomlDocument* knownDocument) {
  diagnosis result;
  std::vector<finding>& out = result.findings;
  const std::string& file = state.configPath;
  checkCodexHomeVariable(state, out);
  if (!state.systemProfileHome.empty() && !state.variableProfileHome.empty() &&
      !sameWindowsPath(state.systemProfileHome, state.variableProfileHome) &&
      state.codexHomeVariable.empty()) {
    const std::string system = quotedName(state.systemProfileHome);
    const std::string variable = quotedName(state.variableProfileHome);
    out.push_back(makeFinding(findingKind::profileFolderDiffers, "", 0,
                              {{"system", system}, {"variable", variable}}));
  }

  if (!state.homeCodexReads.empty() && !sameFolder(state.homeCodexReads, state.codexHome)) {
    out.push_back(makeFinding(
        findingKind::homeDiffers, "", 0,
        {{"given", quotedName(state.codexHome)}, {"codex", quotedName(state.homeCodexReads)}}));
  }
  if (!state.homeError.empty()) {
    out.push_back(makeFinding(findingKind::unreadableHome, "", 0, {{"error", state.homeError}}));
  }
  if (!state.backupsError.empty()) {
    out.push_back(
        makeFinding(findingKind::unreadableBackups, "", 0, {{"error", state.backupsError}}));
  }

  std::string ourID = state.providerID;
  std::vector<std::string> userProviders;
  const parsedLayers layers = parseLayers(state);
  const tomlString systemModel = layerModel(layers.systemConfig);
  const tomlString managedModel = layerModel(layers.managedConfig);
  if (!state.homeError.empty() && !state.configReadable) {
    // The folder's finding says it all: nothing in it could be looked at.
  } else if (!state.configExists) {
    out.push_back(makeFinding(findingKind::missingConfig, file, 0, {{"apply", applyHintText}}));
  } else if (!state.configReadable) {
    out.push_back(
        makeFinding(findingKind::unreadableConfig, file, 0, {{"error", state.configError}}));
  } else {
    const std::string_view text = withoutMark(state.configText);
    blockMap ownBlocks;
    if (knownBlocks == nullptr) ownBlocks = mapBlocks(text);
    const blockMap& blocks = knownBlocks != nullptr ? *knownBlocks : ownBlocks;
    if (!blocks.providerID.empty()) ourID = blocks.providerID;
    tomlDocument ownDocument;
    if (knownDocument == nullptr) ownDocument = readToml(text);
    const tomlDocument& document = knownDocument != nullptr ? *knownDocument : ownDocument;
    for (const tomlProvider& provider : document.providers) userProviders.push_back(provider.id);
    if (!document.parsed) {
      out.push_back(parseFinding(file, document));
    } else {
      checkNewerSyntax(file, document, out);
      if (document.profile.present) {
        out.push_back(makeFinding(findingKind::rootProfile, file, document.profile.where.line, {}));
      }
      checkProviders(file, document, out);
      checkSelection(file, document, blocks, ourID, result);
      // A root profile line (read by Codex before 0.140) may bring a model of
      // its profile's: no model is then known to be missing.
      if (!document.model.present && !document.profile.present && !systemModel.present &&
          !managedModel.present) {
        out.push_back(makeFinding(findingKind::noModel, file, 0, {}));
        result.access.modelUnset = true;
      }
    }
    for (const std::size_t line : blocks.loneMarkerLines) {
      out.push_back(makeFinding(findingKind::unpairedMarker, file, line, {}));
    }
    checkProfiles(state, ourID, out);
  }
  checkLayers(state, layers, ourID, userProviders, out);
  // Codex takes the model key by key through its layers, as it does the rest.
  if (result.access.found) {
    if (managedModel.isString) {
      result.access.model = managedModel.value;
    } else if (result.access.model.empty() && systemModel.isString) {
      result.access.model = systemModel.value;
    }
  }
  checkOwnerAccess(state, out);
  if (state.codexRunning) {
    out.push_back(makeFinding(findingKind::codexRunning, "", 0, {}));
  }
  for (finding& f : wslFindings(state.wsl)) out.push_back(std::move(f));
  return result;
}

}  // namespace

diagnosis diagnose(const codexHomeState& state) {
  return judge(state, nullptr, nullptr);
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
  state.wsl = findWSLPlaces();
  return state;
}

std::vector<finding> loadProblems(std::string_view codexHome) {
  return loadProblems(codexHome, codexSystemPlacesHere());
}

namespace {

bool holdsBlocks(const blockMap& blocks) {
  return !blocks.rootBlocks.empty() || !blocks.providerBlocks.empty();
}

// The state the window judges: config.toml of `codexHome`, readable, and
// Codex's other layers.
codexHomeState windowState(std::string_view codexHome, const codexSystemPlaces& places) {
  codexHomeState state;
  state.codexHome = std::string(codexHome);
  state.configPath = joinPath(codexHome, configFileName);
  state.configExists = true;
  state.configReadable = true;
  state.systemConfig = readLayer(places.systemConfig);
  state.requirements = readLayer(places.requirements);
  state.managedConfig = readLayer(places.managedConfig);
  return state;
}

// config.toml of `codexHome` and Codex's other layers, as the window judges
// them; false when the file cannot be read or holds no Keywright block.
bool readForWindow(std::string_view codexHome, const codexSystemPlaces& places,
                   codexHomeState& state, blockMap& blocks) {
  result<std::string> read = platform::readFile(joinPath(codexHome, configFileName));
  if (!read.ok()) return false;
  blocks = mapBlocks(withoutMark(read.value));
  if (!holdsBlocks(blocks)) return false;
  state = windowState(codexHome, places);
  state.configText = std::move(read.value);
  return true;
}

std::vector<finding> onlyLoadProblems(diagnosis judged) {
  std::erase_if(judged.findings, [](const finding& f) { return !isLoadProblem(f); });
  return std::move(judged.findings);
}

}  // namespace

std::vector<finding> loadProblems(std::string_view codexHome, const codexSystemPlaces& places) {
  codexHomeState state;
  blockMap blocks;
  if (!readForWindow(codexHome, places, state, blocks)) return {};
  return onlyLoadProblems(judge(state, &blocks, nullptr));
}

std::vector<finding> loadProblems(std::string_view codexHome, const writtenConfig& written) {
  return loadProblems(codexHome, written, codexSystemPlacesHere());
}

std::vector<finding> loadProblems(std::string_view codexHome, const writtenConfig& written,
                                  const codexSystemPlaces& places) {
  if (!written.known) return loadProblems(codexHome, places);
  // The update writes no byte-order mark: the text is what the guard parsed.
  const blockMap blocks = mapBlocks(written.text);
  if (!holdsBlocks(blocks)) return {};
  const codexHomeState state = windowState(codexHome, places);
  return onlyLoadProblems(judge(state, &blocks, &written.parsed));
}

gatewayAccess loadAccess(std::string_view codexHome) {
  return loadAccess(codexHome, codexSystemPlacesHere());
}

gatewayAccess loadAccess(std::string_view codexHome, const codexSystemPlaces& places) {
  codexHomeState state;
  blockMap blocks;
  if (!readForWindow(codexHome, places, state, blocks)) return {};
  return judge(state, &blocks, nullptr).access;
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
