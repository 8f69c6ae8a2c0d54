/*
 * Checks the diagnosis of a Codex configuration against tables of cases, with the state of the
 * Codex home filled in by hand. Most cases start from `written`, which runs the real merge on some
 * user text, and break the result with `replaced`; `stateFor` wraps the text in a state, and
 * `diagnose` turns that into findings. The tests compare kind, level, file and line, finding the
 * expected line by its text through `lineOf`. Later tests add Codex's other layers, its model
 * catalogue and its own answer on loading, which `settleWithCodex` weighs against the findings
 * from the file.
 */
#include "config/doctor/doctor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/catalogue/messages.h"
#include "config/doctor/codex_check.h"
#include "config/rules/merge.h"
#include "tests/config/catalogue/places.h"

namespace keywright {
namespace {

constexpr std::string_view configPath = "/home/u/.codex/config.toml";
// Has the usual `sk-` prefix and no odd characters, so it draws no finding itself. The first table
// also searches each finding's text for it, since a report must not show the key.
constexpr std::string_view testKey = "sk-doctor0123456789abcdef";

// Gives config.toml as the merge leaves it: the user's text together with Keywright's marked
// blocks. Cases built on it follow the merge, so a change in what it writes reaches these tables
// as well.
std::string written(std::string_view userText, std::string_view id = "newapi",
                    std::string_view key = testKey) {
  return buildUpdatedConfig(userText, id, "NewAPI", "https://gw.example.com/v1", key);
}

// Changes the first occurrence alone. When `from` is not in the text, the text comes back as it
// was, so a case whose `from` no longer matches what the merge writes runs on the unedited file.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The number of the line (from 1) that holds `needle`; 0 for an empty needle.
std::size_t lineOf(std::string_view text, std::string_view needle) {
  // Zero is also the line of a finding that names none, so an empty `onLine` in a row demands a
  // finding without a line.
  if (needle.empty()) return 0;
  const std::size_t at = text.find(needle);
  // A needle that is not there must not pass as "no line". No file in these tables comes near 9999
  // lines, so the comparison fails and shows the number.
  if (at == std::string_view::npos) return 9999;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

// One finding a row demands. The line is given by its text, so a row stays right when the merge
// writes more or fewer lines above it.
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
  // Changes the state after the defaults are set; null leaves them alone. It is a plain function
  // pointer, so a lambda given here cannot capture anything and has to spell out its own values.
  void (*adjust)(codexHomeState&) = nullptr;
};

// Reads just `config` and `adjust` of the row. Other tests use it with placeholder values for `ok`
// and `findings` merely to get a state. By default the file exists and can be read.
codexHomeState stateFor(const row& r) {
  codexHomeState state;
  state.codexHome = "/home/u/.codex";
  state.configPath = std::string(configPath);
  state.configExists = true;
  state.configReadable = true;
  state.configText = r.config;
  // Runs last so that it can overrule the defaults above, as the rows for a missing or unreadable
  // file do.
  if (r.adjust != nullptr) r.adjust(state);
  return state;
}

constexpr findingLevel error = findingLevel::error;
constexpr findingLevel note = findingLevel::note;

// The row's verdict and each finding's kind and level in order, every place
// of its text filled; `each(state, finding, expected)` checks what a table
// adds for each finding.
template <typename check>
void expectVerdict(const row& r, check each) {
  SCOPED_TRACE(r.name);
  // Kept for the whole check, because `each` receives it and counts lines in its texts.
  const codexHomeState state = stateFor(r);
  const diagnosis found = diagnose(state);
  EXPECT_EQ(found.ok(), r.ok);
  // Guards the indexing below. A failed ASSERT returns from this helper and not from the calling
  // test, so the table's remaining rows still run.
  ASSERT_EQ(found.findings.size(), r.findings.size());
  // Findings are compared by position, so their order is part of what a row demands. The row
  // selecting the undefined provider "mine" expects otherModelProvider first and providerMissing
  // second, both on the same line.
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    const finding& f = found.findings[i];
    SCOPED_TRACE(f.text);
    EXPECT_EQ(f.kind, r.findings[i].kind);
    EXPECT_EQ(f.level, r.findings[i].level);
    EXPECT_EQ(unfilledPlace(f.text), "");
    each(state, f, r.findings[i]);
  }
}

// Covers the user's own files: config.toml, CODEX_HOME, profile files and the folders around them.
// Many rows come in pairs that mark where a rule stops, such as `requires_openai_auth` true and
// false, `env_key` on the provider in use and on another, or "Amazon Bedrock" in its exact letters
// and in lower case.
TEST(Doctor, VerdictsOnConfigurationFiles) {
  // The base of most rows. It sets a model, so a row made from it does not also get the noModel
  // note.
  const std::string good = written("model = \"gpt-5\"\n");
  const std::string noModel = written("");
  // A note leaves `ok` true and an error makes it false. An empty list of findings is a demand
  // too: the diagnosis must then say nothing at all.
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
         // `configExists` stays true; that is what sets this row apart from the missing file,
         // which is reported as missingConfig.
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
      // What makes Codex authenticate otherwise than with the file's key,
      // written into the table after the apply.
      {"requires_openai_auth on the gateway's provider",
       replaced(good, "wire_api = \"responses\"",
                "wire_api = \"responses\"\nrequires_openai_auth = true"),
       false,
       {{findingKind::requiresOpenAIAuth, error, "requires_openai_auth"}}},
      {"env_key from a gateway guide",
       replaced(good, "wire_api = \"responses\"",
                "wire_api = \"responses\"\nenv_key = \"OPENAI_API_KEY\""),
       false,
       {{findingKind::envKey, error, "env_key"}}},
      {"env_key that is no string",
       replaced(good, "wire_api = \"responses\"", "wire_api = \"responses\"\nenv_key = 1"),
       false,
       {{findingKind::envKey, error, "env_key"}}},
      {"auth command, aws and gateway_oauth",
       replaced(good, "wire_api = \"responses\"",
                "wire_api = \"responses\"\naws = { region = \"r\" }\n"
                "gateway_oauth = true\n\n[model_providers.newapi.auth]\ncommand = \"t\""),
       false,
       {{findingKind::providerAuth, error, "[model_providers.newapi.auth]"},
        {findingKind::providerAWS, error, "aws ="},
        {findingKind::providerGatewayOAuth, error, "gateway_oauth"}}},
      {"the name of Codex's own Amazon Bedrock provider",
       replaced(good, "name = \"NewAPI\"", "name = \"Amazon Bedrock\""),
       false,
       {{findingKind::bedrockName, error, "name ="}}},
      {"that name in other letters",
       replaced(good, "name = \"NewAPI\"", "name = \"amazon bedrock\""),
       true,
       {}},
      {"env_key of a provider Codex does not use",
       good + "\n[model_providers.other]\nname = \"o\"\nenv_key = \"OTHER\"\n",
       true,
       {}},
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
         // A value with a drive letter has to count as absolute on whatever system the tests run;
         // taken as relative it would give codexHomeRelative, like "my-codex" above.
         s.codexHomeVariable = "C:\\Users\\me\\.codex";
         // Without this flag an absolute folder is reported as codexHomeMissing, as in the row
         // before.
         s.codexHomeVariableIsFolder = true;
       }},
      {"a profile file that sets its own model_provider",
       good,
       true,
       {{findingKind::profileProvider, note, "model_provider = \"openai\""}},
       [](codexHomeState& s) {
         // The profile's provider differs from the "newapi" of config.toml, which is worth a note
         // but leaves the verdict alone. The expected line, 1, is counted in this text and not in
         // config.toml.
         s.profiles.push_back({"work", "/home/u/.codex/work.config.toml",
                               "model_provider = \"openai\"\nmodel = \"o3\"\n"});
       }},
      {"a profile file that uses the gateway",
       good,
       true,
       {},
       [](codexHomeState& s) {
         // The counterpart of the row above: a profile that names the same provider as config.toml
         // gives no finding.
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
         // Two different folders give a note. The next row differs in letter case alone and gives
         // none.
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
      // An address Codex's URL parser cannot send to ("builder error" on every request).
      {"base_url with a port out of range",
       replaced(good, "https://gw.example.com/v1", "http://127.0.0.1:99999/v1"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url with a port that is no number",
       replaced(good, "https://gw.example.com/v1", "http://127.0.0.1:abc/v1"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url without a host",
       replaced(good, "https://gw.example.com/v1", "http://:18080/v1"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url with a blank in the host",
       replaced(good, "https://gw.example.com/v1", "https://gw example.com/v1"),
       false,
       {{findingKind::unusableBaseURL, error, "base_url"}}},
      {"base_url with an IPv6 literal",
       replaced(good, "https://gw.example.com/v1", "http://[::1]:3000/v1"),
       true,
       {}},
      // Codex sends the key, not the user name: the apply refuses to write it,
      // but the file still reaches the gateway.
      {"base_url with a user name and password still reaches the gateway",
       replaced(good, "https://gw.example.com/v1", "https://me:pw@gw.example.com/v1"),
       true,
       {}},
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
         // Three fields report trouble, yet one finding is expected: a home that cannot be listed
         // already explains why its file cannot be read, so unreadableConfig must not come on top.
         s.homeError = "open /home/u/.codex: Permission denied";
         s.configReadable = false;
         s.configError = "open /home/u/.codex/config.toml: Permission denied";
       }},
      {"the backup folder cannot be listed: Codex is not affected",
       good,
       true,
       {{findingKind::unreadableBackups, note, ""}},
       [](codexHomeState& s) {
         // This folder matters to Keywright's backups and not to Codex's loading, so the finding
         // is a note and the verdict stays good.
         s.backupsError = "open /home/u/.codex/backups/keywright: Permission denied";
       }},
  };
  for (const row& r : rows) {
    expectVerdict(r, [](const codexHomeState& state, const finding& f, const expected& want) {
      // The line is counted in the file the finding names.
      std::string_view text = state.configText;
      // Falls back to config.toml unless the finding names a profile file, whose lines are counted
      // in its own text.
      for (const profileFile& profile : state.profiles) {
        if (f.file == profile.path) text = profile.text;
      }
      EXPECT_EQ(f.line, lineOf(text, want.onLine));
      EXPECT_FALSE(f.text.empty());
      // Checked for each finding in the table, since texts that quote the user's file could carry
      // the key along.
      EXPECT_EQ(f.text.find(testKey), std::string::npos) << "the key is never shown";
      if (f.line != 0) {
        // A finding with a line must name the file the line belongs to. The second half lets
        // profile findings through: there `text` was switched to the profile's own.
        EXPECT_TRUE(f.file == configPath || text != state.configText) << f.file;
      }
    });
  }
}

// The newest Codex reads TOML 1.1 (0.79.0 and later; 0.77.0 and older refuse
// it): a form of it is a note that names the version, never an error, in
// config.toml and in a profile file; what Codex refuses is an error.
TEST(Doctor, TomlOneOneFormsAreANoteAndWhatCodexRefusesAnError) {
  // A value inside 81 arrays, one level more than the 80 that Codex's parser accepts.
  const std::string nested81 = std::string(81, '[') + "1" + std::string(81, ']');
  // The forms beyond TOML 1.0 expect a note and a good verdict. Where a file holds several of
  // them, one note for the first is expected, here the time without seconds and not the escapes
  // after it. The 1.0 look-alikes must stay quiet: a comma after the last array element is old
  // syntax, and in the literal string '\e' the backslash is an ordinary character.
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
    expectVerdict(r, [](const codexHomeState& state, const finding& f, const expected& want) {
      // A row in this table has at most one profile, and where it has one, config.toml has no
      // fault; the finding must then come from the profile.
      const bool inProfile = !state.profiles.empty();
      EXPECT_EQ(f.file, inProfile ? state.profiles.front().path : std::string(configPath));
      EXPECT_EQ(f.line,
                lineOf(inProfile ? state.profiles.front().text : state.configText, want.onLine));
      if (f.kind == findingKind::tomlNewerSyntax) {
        // The note must name the version from which the form is understood, since a reader with an
        // older Codex cannot load the file.
        EXPECT_NE(f.text.find("Codex 0.79.0 以前的版本不认这种写法"), std::string::npos);
      }
    });
  }
}

// Codex's other layers, each row with the files an administrator (or Codex
// on Windows, for managed_config.toml) put there; the user's file is the
// good one. Lines are counted in the layer file the finding names.
TEST(Doctor, CodexsOtherLayers) {
  // The paths are put into the state and come back in a finding's `file`, which decides below
  // which text the line is counted in.
  constexpr std::string_view systemPath = "/etc/codex/config.toml";
  constexpr std::string_view requirementsPath = "/etc/codex/requirements.toml";
  constexpr std::string_view managedPath = "/etc/codex/managed_config.toml";
  // The provider as an administrator would define it, under the same id as the user's. A row that
  // adds root keys puts them in front, because in TOML a key after a table header belongs to that
  // table.
  const std::string defined =
      "[model_providers.newapi]\nname = \"Managed\"\nbase_url = \"https://gw.example.com/v1\"\n";
  // A row fills one of the three layers or none, and expects at most one finding from it.
  struct layerRow {
    std::string_view name;
    std::string_view system;  // each: empty for no file
    std::string requirements;
    std::string_view managed;
    bool unreadable;  // requirements.toml is there but cannot be read
    bool ok;
    // Without a kind, the level, file and line after it are placeholders that the loop does not
    // look at.
    std::optional<findingKind> kind;  // the one layer finding; none: no finding
    findingLevel level;
    std::string_view file;
    // Left empty, the line is not checked at all, which differs from the first table, where empty
    // means that no line may be given.
    std::string_view onLine;
  };
  // The rows follow the order of the layers. A selection in the system's file loses to the user's,
  // so it gives no finding, while the same line in managed_config.toml wins and is an error.
  // Tables of the same name are merged: an `env_key` under [model_providers.newapi] in the
  // system's file reaches the provider in use, and one under "corp" does not.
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
      {"system config giving the provider an env_key: merged into the user's table",
       "[model_providers.newapi]\nenv_key = \"CORP_KEY\"\n", "", "", false, false,
       findingKind::envKey, error, systemPath, "env_key"},
      {"system config giving another provider an env_key",
       "[model_providers.corp]\nname = \"Corp\"\nenv_key = \"CORP_KEY\"\n", "", "", false, true,
       std::nullopt, note, "", ""},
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
    // The user's file sets a model and has nothing wrong with it, so whatever is found comes from
    // the layer.
    codexHomeState state = stateFor({r.name, written("model = \"gpt-5\"\n"), true, {}});
    // Empty text means that the file does not exist, so these tables cannot express a file that is
    // there but empty. The path is set either way.
    const auto put = [](layerFile& layer, std::string_view path, std::string_view text) {
      layer.path = std::string(path);
      layer.exists = layer.readable = !text.empty();
      layer.text = std::string(text);
    };
    put(state.systemConfig, systemPath, r.system);
    put(state.requirements, requirementsPath, r.requirements);
    put(state.managedConfig, managedPath, r.managed);
    // The row's text "x = 1" serves to make `put` mark the file as existing. Here it becomes a
    // file that is there without its contents, which gives a note and leaves the verdict good.
    if (r.unreadable) {
      state.requirements.readable = false;
      state.requirements.text.clear();
      state.requirements.error = "open /etc/codex/requirements.toml: Permission denied";
    }
    const diagnosis found = diagnose(state);
    EXPECT_EQ(found.ok(), r.ok);
    // Protects front() below. This ASSERT stands in the test itself, so a wrong count ends the
    // test, and later rows are not run.
    ASSERT_EQ(found.findings.size(), r.kind ? 1U : 0U);
    if (!r.kind) continue;
    const finding& f = found.findings.front();
    SCOPED_TRACE(f.text);
    EXPECT_EQ(f.kind, r.kind);
    EXPECT_EQ(f.level, r.level);
    EXPECT_EQ(f.file, r.file);
    // The finding's own file selects the text, with requirements.toml as the remaining case. The
    // file was compared just above, so a wrong one shows there first.
    const std::string_view text = f.file == systemPath    ? r.system
                                  : f.file == managedPath ? r.managed
                                                          : std::string_view(r.requirements);
    if (!r.onLine.empty()) {
      EXPECT_EQ(f.line, lineOf(text, r.onLine));
    }
    EXPECT_EQ(unfilledPlace(f.text), "");
    // The list may also be empty, as in one row, and then there is no name to show; the condition
    // leaves that row out.
    if (r.kind == findingKind::requirementsProviderNotAllowed &&
        r.requirements.find("openai") != std::string::npos) {
      EXPECT_NE(f.text.find("“openai”"), std::string::npos) << "names what is allowed";
    }
  }

  // The administrator's definitions of the provider carry their credentials
  // into the one Codex uses: each is named at its layer's line.
  struct credentialRow {
    // Like the rows above, but for credentials that arrive with a definition from a higher layer.
    // The system's file plays no part here and keeps its defaults.
    std::string_view name;
    std::string requirements;
    std::string managed;
    findingKind kind;
    std::string_view file;
    std::string_view onLine;
  };
  const credentialRow credentialRows[] = {
      {"requirements define it with an auth command",
       defined + "[model_providers.newapi.auth]\n"
                 "command = \"corp-token\"\n",
       "", findingKind::providerAuth, requirementsPath, "[model_providers.newapi.auth]"},
      {"managed config asks for an OpenAI sign-in", "",
       "[model_providers.newapi]\nrequires_openai_auth = true\n", findingKind::requiresOpenAIAuth,
       managedPath, "requires_openai_auth"},
      {"managed config names a variable", "", "[model_providers.newapi]\nenv_key = \"K\"\n",
       findingKind::envKey, managedPath, "env_key"},
  };
  for (const credentialRow& r : credentialRows) {
    SCOPED_TRACE(r.name);
    codexHomeState state = stateFor({r.name, written("model = \"gpt-5\"\n"), true, {}});
    // The tuples hold pointers because the loop variable is a copy: writing through `layer`
    // changes `state`, where a copied layer would be lost.
    for (auto [layer, path, text] :
         {std::tuple{&state.requirements, requirementsPath, &r.requirements},
          std::tuple{&state.managedConfig, managedPath, &r.managed}}) {
      layer->path = std::string(path);
      layer->exists = layer->readable = !text->empty();
      layer->text = *text;
    }
    const diagnosis found = diagnose(state);
    EXPECT_FALSE(found.ok());
    // Looks for the kind instead of demanding a single finding, because an administrator's
    // definition may draw further findings of its own. The ASSERT below must come before `f` is
    // used.
    const auto f = std::find_if(found.findings.begin(), found.findings.end(),
                                [&](const finding& x) { return x.kind == r.kind; });
    ASSERT_NE(f, found.findings.end());
    EXPECT_EQ(f->level, error);
    EXPECT_EQ(f->file, r.file);
    // No row here fills both layers, so the text that was not chosen is empty.
    const std::string& text = r.file == managedPath ? r.managed : r.requirements;
    EXPECT_EQ(f->line, lineOf(text, r.onLine));
    EXPECT_EQ(unfilledPlace(f->text), "");
  }
}

// The model Codex will request comes through its layers as the rest does:
// managed_config.toml over config.toml over the system's config.toml. The
// note that none is set (and, after it, the question to Codex of its default)
// only when no layer sets one.
TEST(Doctor, TheModelIsTakenThroughCodexsLayers) {
  // Each row states the same line at different layers and says which one wins, in `model`, and
  // whether the absence of one is noted.
  struct modelRow {
    std::string_view name;
    std::string_view user;  // config.toml's line above Keywright's blocks
    std::string system;
    std::string managed;
    bool noModelNote;
    std::string_view model;  // gatewayAccess::model
  };
  // Two rows end with an empty model for different reasons. A system file that does not parse
  // contributes nothing, so the note appears; a root profile may bring a model of its own, so
  // nothing is claimed and the note stays away.
  const modelRow rows[] = {
      {"none anywhere", "", "", "", true, ""},
      {"config.toml's", "model = \"gpt-5\"\n", "", "", false, "gpt-5"},
      {"the system's alone", "", "model = \"o3\"\n", "", false, "o3"},
      {"config.toml's over the system's", "model = \"gpt-5\"\n", "model = \"o3\"\n", "", false,
       "gpt-5"},
      {"the managed one over config.toml's", "model = \"gpt-5\"\n", "", "model = \"corp\"\n", false,
       "corp"},
      {"a system file that is no TOML sets nothing", "", "model = \n", "", true, ""},
      {"a root profile line: its profile may set one", "profile = \"w\"\n", "", "", false, ""},
  };
  for (const modelRow& r : rows) {
    SCOPED_TRACE(r.name);
    // An empty `user` still gives a file with Keywright's blocks, so the gateway is found in each
    // row, whatever happens to the model.
    codexHomeState state = stateFor({r.name, written(r.user), true, {}});
    for (auto [layer, path, text] :
         {std::tuple{&state.systemConfig, "/etc/codex/config.toml", &r.system},
          std::tuple{&state.managedConfig, "/etc/codex/managed_config.toml", &r.managed}}) {
      layer->path = path;
      layer->exists = layer->readable = !text->empty();
      layer->text = *text;
    }
    const diagnosis found = diagnose(state);
    const bool noted = std::any_of(found.findings.begin(), found.findings.end(),
                                   [](const finding& f) { return f.kind == findingKind::noModel; });
    // Other findings are ignored here, for example the error that a root profile line causes.
    EXPECT_EQ(noted, r.noModelNote);
    // `setsNoModel` must agree with the note, in both directions; otherwise the report and the
    // code that asks this function would tell different stories.
    EXPECT_EQ(setsNoModel(found), r.noModelNote);
    // The gateway has to be found even in the rows with an error in another layer or a root
    // profile.
    EXPECT_TRUE(found.access.found);
    EXPECT_EQ(found.access.model, r.model);
  }
}

// Codex's catalogue as `debug models` prints it: the first entry's id, after
// the warnings Codex writes first, from an output cut short after it; nothing
// from what is no catalogue (a Codex without the command says so in words).
TEST(Doctor, TheFirstModelOfCodexsCatalogue) {
  // `output` is what the command printed, as it came; an empty `model` means that no id may be
  // taken from it.
  struct catalogueRow {
    std::string_view name;
    std::string output;
    std::string_view model;
  };
  // The cut-off row ends in the middle of a string, so a parser that needs a complete document
  // would give nothing, yet "gpt-5.5" must come out. Text before the catalogue is passed over, and
  // so are other keys with brackets of their own. When the first entry has no usable id (missing,
  // a number, or with a blank inside), the answer is empty and not a guess.
  const catalogueRow rows[] = {
      {"whole", R"({"models":[{"slug":"gpt-6.3-astra","display_name":"A"},{"slug":"b"}]})",
       "gpt-6.3-astra"},
      {"after a warning line",
       "WARNING: proceeding, even though we could not create PATH aliases\n"
       R"({"models":[{"slug":"gpt-5.5"}]})"
       "\n",
       "gpt-5.5"},
      {"cut off after the first id", R"({"models":[{"slug":"gpt-5.5","description":"Fron)",
       "gpt-5.5"},
      {"the id after other keys",
       R"({"other":{"x":[1,2]},"models":[{"display_name":"A","slug":"m"}]})", "m"},
      {"no catalogue: the older Codex's usage error",
       "error: unrecognized subcommand 'models'\n\nUsage: codex sandbox [OPTIONS] <COMMAND>\n", ""},
      {"an empty catalogue", R"({"models":[]})", ""},
      {"an entry without an id", R"({"models":[{"display_name":"A"}]})", ""},
      {"an id that is no string", R"({"models":[{"slug":7}]})", ""},
      {"an id with a blank", R"({"models":[{"slug":"a b"}]})", ""},
      {"nothing", "", ""},
  };
  for (const catalogueRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(firstCatalogueModel(r.output), r.model);
  }
}

// The default model Codex named is a note beside its load, never an error.
TEST(Doctor, TheDefaultModelCodexNamedIsANote) {
  codexCheck asked;
  asked.outcome = codexOutcome::loaded;
  asked.program = "/usr/bin/codex";
  asked.version = "0.177.3";
  // With no default named there is just the finding about the load. The same check is asked again
  // below with a single field added, so the second finding can come from nowhere else.
  EXPECT_EQ(codexFindings(asked, false).size(), 1u) << "no default named, no note";
  asked.defaultModel = "gpt-6.3-astra";
  const std::vector<finding> found = codexFindings(asked, false);
  // Must hold before found[1] is read.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].kind, findingKind::codexDefaultModel);
  EXPECT_EQ(found[1].level, findingLevel::note);
  EXPECT_NE(found[1].text.find("Codex 默认会请求 “gpt-6.3-astra”"), std::string::npos)
      << found[1].text;
  // The default depends on the Codex that was asked, so the note has to name its version beside
  // the model.
  EXPECT_NE(found[1].text.find("0.177.3"), std::string::npos) << found[1].text;
}

// What the user wrote goes into a text as written, even where it looks like one
// of the text's own places; each place is filled once.
TEST(Doctor, NamesThatLookLikePlacesAreShownAsWritten) {
  const std::string good = written("model = \"gpt-5\"\n");
  // The text that fills the place {apply} in messages. It serves as a tracer: a value of "{apply}"
  // that was filled a second time would bring this hint into the text where the value belongs.
  const std::string hint(applyHintText);
  // A value from the user that has the form of a place, and the pieces of text in which it must
  // survive unchanged.
  struct lookAlike {
    std::string_view name;
    std::string config;
    void (*adjust)(codexHomeState&);
    findingKind kind;
    std::vector<std::string> saying;  // pieces of the finding's text
  };
  // Each value imitates a place that its own message could hold, since a name foreign to the
  // message would stay as it is even if values were searched again.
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
         // The profile's name, its path and its provider all look like places, so this row tries
         // three values in a single message.
         s.profiles.push_back(
             {"{name}", "/home/u/.codex/{name}.config.toml", "model_provider = \"{profile}\"\n"});
       },
       findingKind::profileProvider,
       {"配置档 “{name}” ", "model_provider = “{profile}”", "codex -p {name} 启动时"}},
  };
  for (const lookAlike& r : rows) {
    SCOPED_TRACE(r.name);
    // `true` and the empty list are placeholders; `stateFor` reads the config and `adjust`, which
    // may be null here.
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
    // Passes when the hint is absent or there once. In the "{apply}" row `saying` demands it as
    // well, so together they mean exactly once.
    EXPECT_TRUE(first == std::string::npos || f->text.find(hint, first + 1) == std::string::npos);
  }
}

// The user reads the key met twice as written in the file, quotes and all.
TEST(Doctor, ADuplicateQuotedKeyIsNamedAsWrittenInTheFinding) {
  // `text` is the whole message and is compared as such, including the parser's English words in
  // the brackets.
  struct named {
    std::string_view name;
    std::string config;
    findingKind kind;
    std::string_view text;
  };
  // The name is quoted from the place where the key is met again. In the last row the quoted
  // "model_provider" comes first and the bare one in Keywright's block is the repetition, so the
  // message shows it without quotes. Both spellings are the same key in TOML, which is why that
  // row expects modelProviderTwice.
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
    // Compared in full, because a search for pieces would not notice quotes lost or added around
    // the key.
    EXPECT_EQ(f->text, r.text);
  }
}

// Checks what a diagnosis hands on besides its findings: address, key, model and the way Codex
// signs in. One state is used throughout and only its text is replaced between the steps.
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

  // With the file's own key in use, no other way of signing in may be reported.
  EXPECT_FALSE(found.access.envKeyPresent);
  EXPECT_EQ(found.access.otherCredential, "");

  // How Codex authenticates instead, for the online check to follow.
  state.configText = replaced(written("model = \"gpt-5\"\n"), "wire_api = \"responses\"",
                              "wire_api = \"responses\"\nenv_key = \"GW_KEY\"");
  const diagnosis withVariable = diagnose(state);
  // Presence and name are separate fields: the first table also has an `env_key` that is no
  // string, which is present without giving a usable name.
  EXPECT_TRUE(withVariable.access.envKeyPresent);
  EXPECT_EQ(withVariable.access.envKey, "GW_KEY");
  state.configText = replaced(written("model = \"gpt-5\"\n"), "wire_api = \"responses\"",
                              "wire_api = \"responses\"\naws = { region = \"r\" }");
  EXPECT_EQ(diagnose(state).access.otherCredential, "aws");

  // No provider is selected or defined here, so there is no gateway to ask and `found` has to be
  // false.
  state.configText = "model = \"m\"\n";
  EXPECT_FALSE(diagnose(state).access.found);
}

}  // namespace
}  // namespace keywright

namespace keywright {
namespace {

// Codex's answer on loading decides over the rules' prediction of it: with
// a stand-in for the Codex asked, the same file's findings after the Codex
// findings are added and settled, as the doctor and the window's detect do.
TEST(Doctor, CodexsAnswerOnLoadingDecides) {
  const std::string good = written("model = \"gpt-5\"\n");
  // An error about loading, which Codex's own answer can overrule.
  const std::string chat = replaced(good, "wire_api = \"responses\"", "wire_api = \"chat\"");
  // The two tables differ in their value, so the needle "[tui]\nanimations = true" finds the
  // second one, where the duplicate is reported.
  const std::string twice = good + "\n[tui]\nanimations = false\n\n[tui]\nanimations = true\n";
  // An error about where requests go and not about loading. It has to survive even when Codex
  // loads the file.
  const std::string noSelection = replaced(good, "model_provider = \"newapi\"", "");
  struct codexRow {
    std::string_view name;
    std::string config;
    codexOutcome outcome;
    // Whether the program was named with --codex or found on the path. Either way a program that
    // could not be asked leaves a note and no error.
    bool byHand;
    bool ok;                         // the verdict after settling
    std::vector<expected> findings;  // all of them, in order
  };
  // A successful load turns an error that foretold a refusal into a codexLoadedAnyway note at the
  // same place in the list, with its line kept. A refusal adds an error of its own even on a file
  // without other findings. After a timeout or with an unknown program, the verdict from the file
  // stands.
  const codexRow rows[] = {
      {"loaded: the wire_api rule becomes a note at its line",
       chat,
       codexOutcome::loaded,
       false,
       true,
       {{findingKind::codexLoadedAnyway, note, "wire_api"}, {findingKind::codexLoaded, note, ""}}},
      {"loaded: a duplicate table becomes a note too",
       twice,
       codexOutcome::loaded,
       false,
       true,
       {{findingKind::codexLoadedAnyway, note, "[tui]\nanimations = true"},
        {findingKind::codexLoaded, note, ""}}},
      {"loaded: a file that goes around the gateway still does",
       noSelection,
       codexOutcome::loaded,
       false,
       false,
       {{findingKind::noModelProvider, error, ""}, {findingKind::codexLoaded, note, ""}}},
      {"refused: both refusals stand",
       chat,
       codexOutcome::refused,
       false,
       false,
       {{findingKind::wireAPIChat, error, "wire_api"}, {findingKind::codexRefused, error, ""}}},
      {"refused where the rules found nothing: Codex's refusal is the error",
       good,
       codexOutcome::refused,
       false,
       false,
       {{findingKind::codexRefused, error, ""}}},
      {"timed out: the rules decide",
       chat,
       codexOutcome::timedOut,
       false,
       false,
       {{findingKind::wireAPIChat, error, "wire_api"}, {findingKind::codexTimedOut, note, ""}}},
      // A program that could not be asked is its own note and leaves the
      // verdict to the file, whether it was found or named by hand.
      {"--codex that does not start, on a good file",
       good,
       codexOutcome::notStarted,
       true,
       true,
       {{findingKind::codexNotStarted, note, ""}}},
      {"--codex that is no Codex, on a good file",
       good,
       codexOutcome::unknownProgram,
       true,
       true,
       {{findingKind::codexUnknownProgram, note, ""}}},
      {"--codex that is no Codex, on a file Codex refuses",
       chat,
       codexOutcome::unknownProgram,
       true,
       false,
       {{findingKind::wireAPIChat, error, "wire_api"},
        {findingKind::codexUnknownProgram, note, ""}}},
      {"no Codex on the path, on a good file",
       good,
       codexOutcome::notStarted,
       false,
       true,
       {{findingKind::codexNotStarted, note, ""}}},
  };
  for (const codexRow& r : rows) {
    SCOPED_TRACE(r.name);
    const codexHomeState state = stateFor({r.name, r.config, r.ok, {}});
    diagnosis found = diagnose(state);
    codexCheck asked;
    asked.outcome = r.outcome;
    asked.program = "/opt/codex/bin/codex";
    // A program that is not recognised as Codex has no version to report.
    asked.version = r.outcome == codexOutcome::unknownProgram ? "" : "0.177.3";
    asked.words = "Error: unknown variant `chat`";
    asked.configPath = state.configPath;
    // Codex's findings are appended, which is why they come last in each row. The returned vector
    // lives until the loop ends, so its elements can be moved out.
    for (finding& f : codexFindings(asked, r.byHand)) found.findings.push_back(std::move(f));
    // Works on the finished list, so it comes after the appending, and ok() is read after it: for
    // `chat` with a successful load the verdict changes from false to true here.
    settleWithCodex(found.findings, asked);
    EXPECT_EQ(found.ok(), r.ok);
    ASSERT_EQ(found.findings.size(), r.findings.size());
    // Collected over the whole list, as the contradiction checked after the loop lies between two
    // findings and not within one.
    bool loaded = false;
    bool refusalForetold = false;
    for (std::size_t i = 0; i < r.findings.size(); ++i) {
      const finding& f = found.findings[i];
      SCOPED_TRACE(f.text);
      EXPECT_EQ(f.kind, r.findings[i].kind);
      EXPECT_EQ(f.level, r.findings[i].level);
      // Holds for the rewritten notes too: the line of the original error must not be lost in
      // settling.
      EXPECT_EQ(f.line, lineOf(r.config, r.findings[i].onLine));
      loaded = loaded || f.kind == findingKind::codexLoaded;
      // Looks for the words that say Codex refuses to load the file, which the texts of the
      // overruled errors contain.
      refusalForetold = refusalForetold || f.text.find("拒绝加载") != std::string::npos;
      if (f.kind == findingKind::codexLoadedAnyway) {
        EXPECT_EQ(f.file, state.configPath);
        // Two of the files lead to this note, so a text other than `chat` must be the one with the
        // duplicate table.
        EXPECT_NE(f.text.find(r.config == chat ? "wire-api-chat" : "duplicate"), std::string::npos)
            << "the note names the rule";
        EXPECT_NE(f.text.find("Codex 0.177.3（/opt/codex/bin/codex）试读时照样加载了"),
                  std::string::npos);
      }
    }
    // An error left with its old text beside "loaded" would contradict it, even if its level had
    // been lowered to a note.
    EXPECT_FALSE(loaded && refusalForetold) << "one report never says both";
  }
}

}  // namespace
}  // namespace keywright
