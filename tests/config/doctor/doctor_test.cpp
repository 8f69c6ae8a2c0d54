#include "config/doctor/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue/messages.h"
#include "config/rules/merge.h"
#include "tests/config/catalogue/places.h"

namespace keywright {
namespace {

constexpr std::string_view configPath = "/home/u/.codex/config.toml";
constexpr std::string_view testKey = "sk-doctor0123456789abcdef";

std::string written(std::string_view userText, std::string_view id = "newapi",
                    std::string_view key = testKey) {
  return buildUpdatedConfig(userText, id, "NewAPI", "https://gw.example.com/v1", key);
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The number of the line (from 1) that holds `needle`; 0 for an empty needle.
std::size_t lineOf(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return 9999;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

struct expected {
  findingKind kind;
  findingLevel level;
  std::string_view onLine;  // text on the line the finding names; empty: no line
};

struct row {
  std::string_view name;
  std::string config;  // config.toml as read
  bool ok;             // will Codex load it and use the gateway
  std::vector<expected> findings;
  void (*adjust)(codexHomeState&) = nullptr;
};

codexHomeState stateFor(const row& r) {
  codexHomeState state;
  state.codexHome = "/home/u/.codex";
  state.configPath = std::string(configPath);
  state.configExists = true;
  state.configReadable = true;
  state.configText = r.config;
  if (r.adjust != nullptr) r.adjust(state);
  return state;
}

constexpr findingLevel error = findingLevel::error;
constexpr findingLevel note = findingLevel::note;

TEST(Doctor, VerdictsOnConfigurationFiles) {
  const std::string good = written("model = \"gpt-5\"\n");
  const std::string noModel = written("");
  const row rows[] = {
      {"written by Keywright, model set", good, true, {}},
      {"written by Keywright, no model set", noModel, true, {{findingKind::noModel, note, ""}}},
      {"byte-order mark in front", "\xEF\xBB\xBF" + good, true, {}},
      {"written for another provider id", written("model = \"m\"\n", "my-gw"), true, {}},
      {"file missing",
       "",
       false,
       {{findingKind::missingConfig, error, ""}},
       [](codexHomeState& s) { s.configExists = false; }},
      {"file unreadable",
       "",
       false,
       {{findingKind::unreadableConfig, error, ""}},
       [](codexHomeState& s) {
         s.configReadable = false;
         s.configError = "open /home/u/.codex/config.toml: Permission denied";
       }},
      {"Windows path with single backslashes in a basic string",
       written("model = \"m\"\n[projects.a]\npath = \"C:\\Users\\me\"\n"),
       false,
       {{findingKind::tomlError, error, "C:\\Users"}}},
      {"duplicate table",
       written("model = \"m\"\n[tui]\na = 1\n[tui]\nb = 2\n"),
       false,
       {{findingKind::duplicate, error, "[tui]\nb = 2"}}},
      {"duplicate key",
       written("model = \"m\"\nmodel = \"n\"\n"),
       false,
       {{findingKind::duplicate, error, "model = \"n\""}}},
      {"model_provider stated twice by a hand edit",
       replaced(good, "# <<< keywright:root <<<\n",
                "# <<< keywright:root <<<\nmodel_provider = \"openai\"\n"),
       false,
       {{findingKind::modelProviderTwice, error, "model_provider = \"openai\""}}},
      {"root model_provider line deleted from the block",
       replaced(good, "model_provider = \"newapi\"\n", ""),
       false,
       {{findingKind::noModelProvider, error, ""}}},
      {"root model_provider selects another provider",
       replaced(good, "model_provider = \"newapi\"", "model_provider = \"openai\""),
       false,
       {{findingKind::otherModelProvider, error, "model_provider = \"openai\""}}},
      {"model_provider selects a provider that is not defined",
       replaced(good, "model_provider = \"newapi\"", "model_provider = \"mine\""),
       false,
       {{findingKind::otherModelProvider, error, "model_provider = \"mine\""},
        {findingKind::providerMissing, error, "model_provider = \"mine\""}}},
      {"provider block deleted",
       good.substr(0, good.find("# >>> keywright:provider")),
       false,
       {{findingKind::providerMissing, error, "model_provider = \"newapi\""}}},
      {"no Keywright blocks yet",
       "model = \"gpt-5\"\n[tui]\nx = 1\n",
       false,
       {{findingKind::noBlocks, error, ""}}},
      {"set up by hand without blocks",
       "model = \"m\"\nmodel_provider = \"newapi\"\n[model_providers.newapi]\nname = \"N\"\n"
       "base_url = \"https://gw.example.com/v1\"\nexperimental_bearer_token = \"sk-abc\"\n",
       true,
       {{findingKind::noBlocks, note, ""}}},
      {"lone end marker left by a hand edit",
       replaced(good, "model = \"gpt-5\"", "# <<< keywright:provider <<<\nmodel = \"gpt-5\""),
       true,
       {{findingKind::unpairedMarker, note, "# <<< keywright:provider <<<\nmodel"}}},
      {"start marker whose block swallows the user's lines up to the provider block",
       replaced(good, "model = \"gpt-5\"", "# >>> keywright:provider >>>\nmodel = \"gpt-5\""),
       true,
       {}},
      {"model_providers as an array of tables",
       replaced(good, "[model_providers.newapi]",
                "[[model_providers]]\nname = \"x\"\n"
                "[model_providers.newapi]"),
       false,
       {{findingKind::providersNotTable, error, "[[model_providers]]"},
        {findingKind::providerMissing, error, "model_provider = \"newapi\""}}},
      {"a provider with wire_api = \"chat\"",
       written("model = \"m\"\n[model_providers.old]\nname = \"Old\"\nwire_api = \"chat\"\n"),
       false,
       {{findingKind::wireAPIChat, error, "wire_api = \"chat\""}}},
      {"a provider with an unknown wire_api",
       written("model = \"m\"\n[model_providers.old]\nname = \"Old\"\nwire_api = \"grpc\"\n"),
       false,
       {{findingKind::wireAPIUnknown, error, "wire_api = \"grpc\""}}},
      {"root profile line",
       written("model = \"m\"\nprofile = \"work\"\n"),
       false,
       {{findingKind::rootProfile, error, "profile = \"work\""}}},
      {"built-in provider id defined",
       written("model = \"m\"\n[model_providers.openai]\nname = \"Mine\"\n"),
       false,
       {{findingKind::reservedProvider, error, "[model_providers.openai]"}}},
      {"amazon-bedrock defined",
       written("model = \"m\"\n[model_providers.amazon-bedrock]\nname = \"B\"\n"),
       true,
       {{findingKind::reservedProvider, note, "[model_providers.amazon-bedrock]"}}},
      {"a provider with an empty name",
       written("model = \"m\"\n[model_providers.old]\nname = \" \"\n"),
       false,
       {{findingKind::emptyName, error, "name = \" \""}}},
      {"a provider without a name",
       written("model = \"m\"\n[model_providers.old]\nbase_url = \"https://x/v1\"\n"),
       false,
       {{findingKind::emptyName, error, "[model_providers.old]"}}},
      {"requires_openai_auth on the gateway's provider",
       replaced(good, "wire_api = \"responses\"",
                "wire_api = \"responses\"\nrequires_openai_auth = true"),
       true,
       {{findingKind::requiresOpenAIAuth, note, "requires_openai_auth"}}},
      {"requires_openai_auth = false is harmless",
       replaced(good, "wire_api = \"responses\"",
                "wire_api = \"responses\"\nrequires_openai_auth = false"),
       true,
       {}},
      {"bearer token emptied by hand",
       replaced(good, std::string(testKey), ""),
       false,
       {{findingKind::bearerTokenEmpty, error, "experimental_bearer_token"}}},
      {"bearer token line deleted",
       replaced(good, "experimental_bearer_token = \"" + std::string(testKey) + "\"\n", ""),
       false,
       {{findingKind::bearerTokenEmpty, error, "[model_providers.newapi]"}}},
      {"bearer token with a space inside",
       written("model = \"m\"\n", "newapi", "sk-abc def"),
       false,
       {{findingKind::bearerTokenOdd, error, "experimental_bearer_token"}}},
      {"bearer token with a full-width character",
       written("model = \"m\"\n", "newapi", "sk-abc\xEF\xBC\xA1"),
       false,
       {{findingKind::bearerTokenOdd, error, "experimental_bearer_token"}}},
      {"bearer token without the usual prefix",
       written("model = \"m\"\n", "newapi", "abc123"),
       true,
       {{findingKind::bearerTokenPrefix, note, "experimental_bearer_token"}}},
      {"gateway's base_url deleted",
       replaced(good, "base_url = \"https://gw.example.com/v1\"\n", ""),
       false,
       {{findingKind::noBaseURL, error, "[model_providers.newapi]"}}},
      {"CODEX_HOME relative",
       good,
       false,
       {{findingKind::codexHomeRelative, error, ""}},
       [](codexHomeState& s) { s.codexHomeVariable = "my-codex"; }},
      {"CODEX_HOME starting with ~",
       good,
       false,
       {{findingKind::codexHomeTilde, error, ""}},
       [](codexHomeState& s) { s.codexHomeVariable = "~/.codex"; }},
      {"CODEX_HOME names a missing folder",
       good,
       false,
       {{findingKind::codexHomeMissing, error, ""}},
       [](codexHomeState& s) { s.codexHomeVariable = "/nowhere/.codex"; }},
      {"CODEX_HOME names a folder, also with a Windows drive",
       good,
       true,
       {},
       [](codexHomeState& s) {
         s.codexHomeVariable = "C:\\Users\\me\\.codex";
         s.codexHomeVariableIsFolder = true;
       }},
      {"a profile file that sets its own model_provider",
       good,
       true,
       {{findingKind::profileProvider, note, "model_provider = \"openai\""}},
       [](codexHomeState& s) {
         s.profiles.push_back({"work", "/home/u/.codex/work.config.toml",
                               "model_provider = \"openai\"\nmodel = \"o3\"\n"});
       }},
      {"a profile file that uses the gateway",
       good,
       true,
       {},
       [](codexHomeState& s) {
         s.profiles.push_back(
             {"fast", "/home/u/.codex/fast.config.toml", "model_provider = \"newapi\"\n"});
       }},
      {"Codex running",
       good,
       true,
       {{findingKind::codexRunning, note, ""}},
       [](codexHomeState& s) { s.codexRunning = true; }},
      {"profile folder and USERPROFILE differ",
       good,
       true,
       {{findingKind::profileFolderDiffers, note, ""}},
       [](codexHomeState& s) {
         s.systemProfileHome = "C:\\Users\\me\\.codex";
         s.variableProfileHome = "D:\\elsewhere\\.codex";
       }},
      {"profile folder and USERPROFILE differ only in letter case",
       good,
       true,
       {},
       [](codexHomeState& s) {
         s.systemProfileHome = "C:\\users\\me\\.codex";
         s.variableProfileHome = "C:\\Users\\Me\\.codex";
       }},
      // An address Codex appends "/responses" to and misses, as the apply refuses it.
      {"base_url is the chat endpoint",
       replaced(good, "https://gw.example.com/v1", "https://gw.example.com/v1/chat/completions"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url is the responses endpoint",
       replaced(good, "https://gw.example.com/v1", "https://gw.example.com/v1/responses/"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url with a query",
       replaced(good, "https://gw.example.com/v1", "https://gw.example.com/v1?x=1"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url with a fragment",
       replaced(good, "https://gw.example.com/v1", "https://gw.example.com/v1#frag"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url with a scheme in capitals is Codex's to judge",
       replaced(good, "https://gw.example.com/v1", "HTTPS://gw.example.com/v1"),
       true,
       {}},
      {"base_url with another path is no endpoint",
       replaced(good, "https://gw.example.com/v1", "https://gw.example.com/api"),
       true,
       {}},
      {"--home names another folder than Codex reads",
       good,
       true,
       {{findingKind::homeDiffers, note, ""}},
       [](codexHomeState& s) { s.homeCodexReads = "/home/u/other-codex"; }},
      {"--home names the folder Codex reads",
       good,
       true,
       {},
       [](codexHomeState& s) { s.homeCodexReads = "/home/u//.codex/"; }},
      {"the Codex home cannot be listed, so neither can its file",
       "",
       false,
       {{findingKind::unreadableHome, error, ""}},
       [](codexHomeState& s) {
         s.homeError = "open /home/u/.codex: Permission denied";
         s.configReadable = false;
         s.configError = "open /home/u/.codex/config.toml: Permission denied";
       }},
      {"the backup folder cannot be listed: Codex is not affected",
       good,
       true,
       {{findingKind::unreadableBackups, note, ""}},
       [](codexHomeState& s) {
         s.backupsError = "open /home/u/.codex/backups/keywright: Permission denied";
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const codexHomeState state = stateFor(r);
    const diagnosis found = diagnose(state);
    EXPECT_EQ(found.ok(), r.ok);
    ASSERT_EQ(found.findings.size(), r.findings.size());
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
      const finding& f = found.findings[i];
      SCOPED_TRACE(f.text);
      EXPECT_EQ(f.kind, r.findings[i].kind);
      EXPECT_EQ(f.level, r.findings[i].level);
      // The line is counted in the file the finding names.
      std::string_view text = state.configText;
      for (const profileFile& profile : state.profiles) {
        if (f.file == profile.path) text = profile.text;
      }
      EXPECT_EQ(f.line, lineOf(text, r.findings[i].onLine));
      EXPECT_FALSE(f.text.empty());
      EXPECT_EQ(unfilledPlace(f.text), "");
      EXPECT_EQ(f.text.find(testKey), std::string::npos) << "the key is never shown";
      if (f.line != 0) {
        EXPECT_TRUE(f.file == configPath || text != state.configText) << f.file;
      }
    }
  }
}

// The newest Codex reads TOML 1.1 (0.79.0 and later; 0.77.0 and older refuse
// it): a form of it is a note that names the version, never an error, in
// config.toml and in a profile file; what Codex refuses is an error.
TEST(Doctor, TomlOneOneFormsAreANoteAndWhatCodexRefusesAnError) {
  const std::string nested81 = std::string(81, '[') + "1" + std::string(81, ']');
  const row rows[] = {
      {"an MCP server's env over lines, a comment and a trailing comma inside",
       written("model = \"m\"\n[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\", # c\n"
               "  B = \"2\",\n}\n"),
       true,
       {{findingKind::tomlNewerSyntax, note, "env = {"}}},
      {"\\e, \\x and a time without seconds: the first is named",
       written("model = \"m\"\n[x]\nt = 07:32\ne = \"\\e[0m\"\nh = \"\\x41\"\n"),
       true,
       {{findingKind::tomlNewerSyntax, note, "t = 07:32"}}},
      {"a date-time without seconds",
       written("model = \"m\"\nd = 1979-05-27 07:32Z\n"),
       true,
       {{findingKind::tomlNewerSyntax, note, "d = "}}},
      {"TOML 1.0 forms alike are no note",
       written("model = \"m\"\na = [\n  1, # c\n  2,\n]\nt = { a = \"\"\"\nx\"\"\" }\n"
               "s = '\\e'\nu = \"\\u0041\"\nd = 07:32:00\n"),
       true,
       {}},
      {"a hexadecimal float",
       written("model = \"m\"\nf = 0x1p3\n"),
       false,
       {{findingKind::tomlError, error, "f = 0x1p3"}}},
      {"a bare key beyond ASCII",
       written("model = \"m\"\n[t]\nключ = 1\n"),
       false,
       {{findingKind::tomlError, error, "ключ"}}},
      {"+ in a bare key",
       written("model = \"m\"\na+b = 1\n"),
       false,
       {{findingKind::tomlError, error, "a+b"}}},
      {"nested one past Codex's limit",
       written("model = \"m\"\nx = " + nested81 + "\n"),
       false,
       {{findingKind::tomlError, error, "x = "}}},
      {"a profile file in a TOML 1.1 form",
       written("model = \"m\"\n"),
       true,
       {{findingKind::tomlNewerSyntax, note, "env = "}},
       [](codexHomeState& s) {
         s.profiles.push_back(
             {"work", "/home/u/.codex/work.config.toml", "model = \"m\"\nenv = { A = \"1\", }\n"});
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const codexHomeState state = stateFor(r);
    const diagnosis found = diagnose(state);
    EXPECT_EQ(found.ok(), r.ok);
    ASSERT_EQ(found.findings.size(), r.findings.size());
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
      const finding& f = found.findings[i];
      SCOPED_TRACE(f.text);
      EXPECT_EQ(f.kind, r.findings[i].kind);
      EXPECT_EQ(f.level, r.findings[i].level);
      const bool inProfile = !state.profiles.empty();
      EXPECT_EQ(f.file, inProfile ? state.profiles.front().path : std::string(configPath));
      EXPECT_EQ(f.line, lineOf(inProfile ? state.profiles.front().text : state.configText,
                               r.findings[i].onLine));
      EXPECT_EQ(unfilledPlace(f.text), "");
      if (f.kind == findingKind::tomlNewerSyntax) {
        EXPECT_NE(f.text.find("Codex 0.79.0 以前的版本不认这种写法"), std::string::npos);
      }
    }
  }
}

// Codex's other layers, each row with the files an administrator (or Codex
// on Windows, for managed_config.toml) put there; the user's file is the
// good one. Lines are counted in the layer file the finding names.
TEST(Doctor, CodexsOtherLayers) {
  constexpr std::string_view systemPath = "/etc/codex/config.toml";
  constexpr std::string_view requirementsPath = "/etc/codex/requirements.toml";
  constexpr std::string_view managedPath = "/etc/codex/managed_config.toml";
  const std::string defined =
      "[model_providers.newapi]\nname = \"Managed\"\nbase_url = \"https://gw.example.com/v1\"\n";
  struct layerRow {
    std::string_view name;
    std::string_view system;  // each: empty for no file
    std::string requirements;
    std::string_view managed;
    bool unreadable;  // requirements.toml is there but cannot be read
    bool ok;
    std::optional<findingKind> kind;  // the one layer finding; none: no finding
    findingLevel level;
    std::string_view file;
    std::string_view onLine;
  };
  const layerRow rows[] = {
      {"no layers", "", "", "", false, true, std::nullopt, note, "", ""},
      {"system config selecting another provider: the user's file wins",
       "model_provider = \"openai\"\nmodel = \"o3\"\n", "", "", false, true, std::nullopt, note, "",
       ""},
      {"system config that is not TOML", "model = \n", "", "", false, false,
       findingKind::layerTomlError, error, systemPath, "model ="},
      {"system config with a wire_api = \"chat\" provider",
       "[model_providers.old]\nname = \"Old\"\nwire_api = \"chat\"\n", "", "", false, false,
       findingKind::wireAPIChat, error, systemPath, "wire_api"},
      {"system config with a root profile", "profile = \"work\"\n", "", "", false, false,
       findingKind::rootProfile, error, systemPath, "profile"},
      {"requirements about other settings only", "", "allowed_approval_policies = [\"never\"]\n",
       "", false, true, std::nullopt, note, "", ""},
      {"requirements that do not allow the provider", "",
       "allowed_model_providers = [\"openai\"]\n", "", false, false,
       findingKind::requirementsProviderNotAllowed, error, requirementsPath,
       "allowed_model_providers"},
      {"requirements that allow no provider at all", "", "allowed_model_providers = []\n", "",
       false, false, findingKind::requirementsProviderNotAllowed, error, requirementsPath,
       "allowed_model_providers"},
      {"requirements that allow it without defining it", "",
       "allowed_model_providers = [\"openai\", \"newapi\"]\n", "", false, false,
       findingKind::requirementsProviderUndefined, error, requirementsPath,
       "allowed_model_providers"},
      {"requirements that allow and define it: their definition is used", "",
       "allowed_model_providers = [\"newapi\"]\n" + defined, "", false, true,
       findingKind::requirementsProviderManaged, note, requirementsPath, ""},
      {"requirements with a list that is no list", "", "allowed_model_providers = \"openai\"\n", "",
       false, false, findingKind::requirementsInvalid, error, requirementsPath,
       "allowed_model_providers"},
      {"requirements selecting another provider", "",
       "model_provider = \"corp\"\n[model_providers.corp]\nname = \"Corp\"\n", "", false, false,
       findingKind::requirementsModelProvider, error, requirementsPath, "model_provider"},
      {"requirements that are not TOML", "", "allowed_model_providers = [\n", "", false, false,
       findingKind::layerTomlError, error, requirementsPath, ""},
      {"requirements that cannot be read", "", "x = 1\n", "", true, true,
       findingKind::layerUnreadable, note, requirementsPath, ""},
      {"managed config selecting another provider", "", "", "model_provider = \"openai\"\n", false,
       false, findingKind::managedModelProvider, error, managedPath, "model_provider"},
      {"managed config selecting the same provider", "", "", "model_provider = \"newapi\"\n", false,
       true, std::nullopt, note, "", ""},
      {"managed config changing the provider's address", "", "",
       "[model_providers.newapi]\nbase_url = \"https://elsewhere.example.com/v1\"\n", false, false,
       findingKind::managedProviderChanged, error, managedPath, "[model_providers.newapi]"},
      {"managed config about other settings only", "", "", "approval_policy = \"never\"\n", false,
       true, std::nullopt, note, "", ""},
      {"managed config that is not TOML", "", "", "[x\n", false, false, findingKind::layerTomlError,
       error, managedPath, "[x"},
      {"system config in a TOML 1.1 form: a note for older Codex",
       "[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\",\n}\n", "", "", false, true,
       findingKind::tomlNewerSyntax, note, systemPath, "env = {"},
      {"requirements in a TOML 1.1 form", "",
       "allowed_approval_policies = [\"never\"]\nt = 07:32\n", "", false, true,
       findingKind::tomlNewerSyntax, note, requirementsPath, "t = 07:32"},
      {"managed config in a TOML 1.1 form", "", "", "approval_policy = \"ne\\x76er\"\n", false,
       true, findingKind::tomlNewerSyntax, note, managedPath, "approval_policy"},
      {"system config with a hexadecimal float", "f = 0x1p3\n", "", "", false, false,
       findingKind::layerTomlError, error, systemPath, "f = "},
  };
  for (const layerRow& r : rows) {
    SCOPED_TRACE(r.name);
    codexHomeState state = stateFor({r.name, written("model = \"gpt-5\"\n"), true, {}});
    const auto put = [](layerFile& layer, std::string_view path, std::string_view text) {
      layer.path = std::string(path);
      layer.exists = layer.readable = !text.empty();
      layer.text = std::string(text);
    };
    put(state.systemConfig, systemPath, r.system);
    put(state.requirements, requirementsPath, r.requirements);
    put(state.managedConfig, managedPath, r.managed);
    if (r.unreadable) {
      state.requirements.readable = false;
      state.requirements.text.clear();
      state.requirements.error = "open /etc/codex/requirements.toml: Permission denied";
    }
    const diagnosis found = diagnose(state);
    EXPECT_EQ(found.ok(), r.ok);
    ASSERT_EQ(found.findings.size(), r.kind ? 1U : 0U);
    if (!r.kind) continue;
    const finding& f = found.findings.front();
    SCOPED_TRACE(f.text);
    EXPECT_EQ(f.kind, r.kind);
    EXPECT_EQ(f.level, r.level);
    EXPECT_EQ(f.file, r.file);
    const std::string_view text = f.file == systemPath    ? r.system
                                  : f.file == managedPath ? r.managed
                                                          : std::string_view(r.requirements);
    if (!r.onLine.empty()) {
      EXPECT_EQ(f.line, lineOf(text, r.onLine));
    }
    EXPECT_EQ(unfilledPlace(f.text), "");
    if (r.kind == findingKind::requirementsProviderNotAllowed &&
        r.requirements.find("openai") != std::string::npos) {
      EXPECT_NE(f.text.find("“openai”"), std::string::npos) << "names what is allowed";
    }
  }
}

// What the user wrote goes into a text as written, even where it looks like one
// of the text's own places; each place is filled once.
TEST(Doctor, NamesThatLookLikePlacesAreShownAsWritten) {
  const std::string good = written("model = \"gpt-5\"\n");
  const std::string hint(applyHintText);
  struct lookAlike {
    std::string_view name;
    std::string config;
    void (*adjust)(codexHomeState&);
    findingKind kind;
    std::vector<std::string> saying;  // pieces of the finding's text
  };
  const lookAlike rows[] = {
      {"CODEX_HOME",
       good,
       [](codexHomeState& s) { s.codexHomeVariable = "~/{value}"; },
       findingKind::codexHomeTilde,
       {"“~/{value}”"}},
      {"a provider selected by a hand edit",
       replaced(good, "model_provider = \"newapi\"", "model_provider = \"{apply}\""),
       nullptr,
       findingKind::providerMissing,
       {"“{apply}”，", "[model_providers.{apply}]", hint}},
      {"a TOML problem quoting the key",
       written("model = \"m\"\n\"{problem}\" = 1\n\"{problem}\" = 2\n"),
       nullptr,
       findingKind::duplicate,
       {"{problem}"}},
      {"a profile",
       good,
       [](codexHomeState& s) {
         s.profiles.push_back(
             {"{name}", "/home/u/.codex/{name}.config.toml", "model_provider = \"{profile}\"\n"});
       },
       findingKind::profileProvider,
       {"配置档 “{name}” ", "model_provider = “{profile}”", "codex -p {name} 启动时"}},
  };
  for (const lookAlike& r : rows) {
    SCOPED_TRACE(r.name);
    const codexHomeState state = stateFor({r.name, r.config, true, {}, r.adjust});
    const diagnosis found = diagnose(state);
    const auto f = std::find_if(found.findings.begin(), found.findings.end(),
                                [&](const finding& x) { return x.kind == r.kind; });
    ASSERT_NE(f, found.findings.end());
    SCOPED_TRACE(f->text);
    for (const std::string& piece : r.saying) {
      EXPECT_NE(f->text.find(piece), std::string::npos) << piece;
    }
    // The hint, where there is one, is there once: a value was not filled again.
    const std::size_t first = f->text.find(hint);
    EXPECT_TRUE(first == std::string::npos || f->text.find(hint, first + 1) == std::string::npos);
  }
}

// The user reads the key met twice as written in the file, quotes and all.
TEST(Doctor, ADuplicateQuotedKeyIsNamedAsWrittenInTheFinding) {
  struct named {
    std::string_view name;
    std::string config;
    findingKind kind;
    std::string_view text;
  };
  const named rows[] = {
      {"quoted key", written("model = \"m\"\n\"abc\" = 1\n\"abc\" = 2\n"), findingKind::duplicate,
       "重复定义（Error while parsing key-value pair: cannot redefine existing integer "
       "'\"abc\"'）：Codex 会拒绝加载整个文件。请删除或合并重复的那一处。"},
      {"dotted key with a quoted part",
       written("model = \"m\"\n[t]\na.\"b c\" = 1\na.\"b c\" = 2\n"), findingKind::duplicate,
       "重复定义（Error while parsing key-value pair: cannot redefine existing integer "
       "'a.\"b c\"'）：Codex 会拒绝加载整个文件。请删除或合并重复的那一处。"},
      {"quoted header", written("model = \"m\"\n[\"a b\"]\nx = 1\n[\"a b\"]\n"),
       findingKind::duplicate,
       "重复定义（Error while parsing table header: cannot redefine existing table "
       "'\"a b\"'）：Codex 会拒绝加载整个文件。请删除或合并重复的那一处。"},
      {"model_provider quoted before the block's own, named by the bare one",
       "\"model_provider\" = \"x\"\n" + written("model = \"m\"\n"), findingKind::modelProviderTwice,
       "model_provider 写了不止一次（Error while parsing key-value pair: cannot redefine existing "
       "string 'model_provider'）：Codex 会拒绝加载整个文件。请删除这一行，只留下 Keywright "
       "配置块里的那一行。"},
  };
  for (const named& r : rows) {
    SCOPED_TRACE(r.name);
    const diagnosis found = diagnose(stateFor({r.name, r.config, false, {}}));
    const auto f = std::find_if(found.findings.begin(), found.findings.end(),
                                [&](const finding& x) { return x.kind == r.kind; });
    ASSERT_NE(f, found.findings.end());
    EXPECT_EQ(f->text, r.text);
  }
}

TEST(Doctor, ReportsTheGatewayForTheOnlineCheck) {
  codexHomeState state;
  state.configPath = std::string(configPath);
  state.configExists = state.configReadable = true;
  state.configText = written("model = \"gpt-5\"\n");
  const diagnosis found = diagnose(state);
  EXPECT_TRUE(found.access.found);
  EXPECT_EQ(found.access.providerID, "newapi");
  EXPECT_EQ(found.access.baseURL, "https://gw.example.com/v1");
  EXPECT_EQ(found.access.apiKey, testKey);
  EXPECT_EQ(found.access.model, "gpt-5");

  state.configText = "model = \"m\"\n";
  EXPECT_FALSE(diagnose(state).access.found);
}

}  // namespace
}  // namespace keywright
