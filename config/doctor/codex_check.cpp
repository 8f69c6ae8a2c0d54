// Codex asked about the configuration: found on the search path (or given),
// run twice within one time bound (its version, then `features list` on a copy
// of config.toml), a third time for its default model when none is set, its
// answers turned into findings.
#include "config/doctor/codex_check.h"

#include <algorithm>
#include <chrono>

#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/doctor/json_reader.h"
#include "config/rules/text.h"
#include "config/store/path.h"
#include "platform/platform.h"

namespace keywright {
namespace {

// The command that loads the whole configuration and exits: it sends nothing
// anywhere and, given a home of its own, writes nothing outside it.
constexpr std::string_view loadArguments[] = {"features", "list"};
constexpr std::string_view versionArguments[] = {"--version"};
// Its catalogue as JSON, the default first (0.125.0 on). `--bundled` skips the
// refresh from the network: the catalogue it ships is the one it starts with.
constexpr std::string_view modelArguments[] = {"debug", "models", "--bundled"};
// Where the catalogue names a model's id.
constexpr std::string_view catalogueList = "models";
constexpr std::string_view catalogueID = "slug";
// Enough for any error Codex gives; a flood beyond it is dropped unread.
constexpr std::size_t keptOutput = std::size_t{64} << 10;
// Codex's words in a finding: the start of what it said, cut at a character.
constexpr std::size_t shownWords = 1500;
// A version is a short run of these characters ("0.177.3", "0.1.0-alpha.2").
constexpr std::size_t longestVersion = 40;
// Codex's answer to --version: "codex-cli 0.177.3".
constexpr std::string_view versionLead = "codex";
// Longer than any model id a catalogue holds ("gpt-6.3-astra").
constexpr std::size_t longestModelID = 200;
// Codex's error report begins with this line; warnings may come before it.
constexpr std::string_view errorLead = "Error:";

#ifdef _WIN32
constexpr std::string_view programName = "codex.exe";
// What npm puts on the search path for a package's program.
constexpr std::string_view shimNames[] = {"codex.cmd", "codex.ps1", "codex"};
// Where, below the shim's folder, npm puts codex.exe: the per-system package
// nested in @openai/codex or beside it, or (older releases) inside it.
constexpr std::string_view packagedPrograms[] = {
    "node_modules\\@openai\\codex\\node_modules\\@openai\\codex-win32-x64\\vendor\\"
    "x86_64-pc-windows-msvc\\bin\\codex.exe",
    "node_modules\\@openai\\codex-win32-x64\\vendor\\x86_64-pc-windows-msvc\\bin\\codex.exe",
    "node_modules\\@openai\\codex\\vendor\\x86_64-pc-windows-msvc\\bin\\codex.exe",
    "node_modules\\@openai\\codex\\vendor\\x86_64-pc-windows-msvc\\codex\\codex.exe",
};

std::string folderOf(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/");
  return last == std::string_view::npos ? std::string(".") : std::string(path.substr(0, last));
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         lowerAscii(std::string(text.substr(text.size() - end.size()))) ==
             lowerAscii(std::string(end));
}

// The codex.exe an npm shim starts; "" when the package is not where npm puts it.
std::string programBehindShim(std::string_view shim) {
  const std::string folder = folderOf(shim);
  for (const std::string_view inside : packagedPrograms) {
    const std::string candidate = joinPath(folder, inside);
    if (platform::exists(candidate)) return candidate;
  }
  return {};
}
#else
constexpr std::string_view programName = "codex";
#endif

bool isBareName(std::string_view name) {
  return name.find_first_of("\\/") == std::string_view::npos;
}

// Milliseconds left of the bound that started at `start`.
int timeLeft(std::chrono::steady_clock::time_point start, int timeoutMilliseconds) {
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  return static_cast<int>(std::max<long long>(0, timeoutMilliseconds - spent));
}

// Below the scratch folder: Codex's home, and the temporary folder it is
// given, where some releases leave files of their own.
constexpr std::string_view scratchHome = "home";
constexpr std::string_view scratchTemporary = "temp";
constexpr const char* temporaryVariables[] = {"TMPDIR", "TMP", "TEMP"};

template <std::size_t count>
platform::boundedResult runCodex(std::string_view program, const std::string_view (&args)[count],
                                 const std::string& scratch, int timeoutMilliseconds) {
  platform::boundedRun run;
  run.program = std::string(program);
  run.args.assign(std::begin(args), std::end(args));
  // Its own home and temporary folder, and no colours; nothing else changes,
  // so Codex reads its other layers and variables as it would at its start.
  run.environment.emplace_back("CODEX_HOME", joinPath(scratch, scratchHome));
  for (const char* name : temporaryVariables) {
    run.environment.emplace_back(name, joinPath(scratch, scratchTemporary));
  }
  run.environment.emplace_back("NO_COLOR", "1");
  // Its words, without the stack of where it stopped.
  run.environment.emplace_back("RUST_BACKTRACE", "0");
  run.timeoutMilliseconds = timeoutMilliseconds;
  run.outputLimit = keptOutput;
  return platform::runBounded(run);
}

// A word that looks like a version ("0.177.3", "0.1.0-alpha.2").
bool isVersion(std::string_view word) {
  if (word.empty() || word.size() > longestVersion || word[0] < '0' || word[0] > '9') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '+';
  });
}

// "codex-cli 0.177.3" -> "0.177.3": the last word of the first line that
// names Codex and ends in a version (warnings may come before it). Another
// program called codex ("sleep (GNU coreutils) 9.1") gives none.
std::string versionIn(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = std::min(output.find('\n'), output.size());
    const std::string_view line = trim(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
    const std::size_t space = line.find_last_of(' ');
    if (space == std::string_view::npos || !line.starts_with(versionLead)) continue;
    if (const std::string_view word = line.substr(space + 1); isVersion(word)) {
      return std::string(word);
    }
  }
  return {};
}

// What Codex said, on one line: from its error report on when it gave one
// (warnings before it are left out), each line trimmed, empty ones dropped.
std::string wordsIn(std::string_view output) {
  std::size_t from = 0;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = std::min(output.find('\n', at), output.size());
    if (trim(output.substr(at, end - at)).starts_with(errorLead)) {
      from = at;
      break;
    }
    at = end + 1;
  }
  std::string words;
  std::string_view rest = output.substr(from);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = trim(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty()) continue;
    if (!words.empty()) words += ' ';
    words += line;
  }
  if (words.size() > shownWords) {
    std::size_t cut = shownWords;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
    words = words.substr(0, cut) + std::string(codexWordsCutMark);
  }
  return words.empty() ? std::string(codexSaidNothingText) : words;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = from.empty() ? std::string_view::npos : text.find(from, at);
    if (found == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
  return out;
}

}  // namespace

std::string codexName(const codexCheck& asked) {
  return asked.version.empty()
             ? fillText(codexUnknownVersionText, {{"program", asked.program}})
             : fillText(codexNamedText, {{"version", asked.version}, {"program", asked.program}});
}

std::string findCodex(std::string_view given) {
  std::string found;
  if (!given.empty()) {
    found = isBareName(given) ? platform::findInSearchPath(std::string(given)) : std::string(given);
    if (found.empty()) return std::string(given);  // named by hand: its failure to start is told
  } else {
    found = platform::findInSearchPath(std::string(programName));
#ifdef _WIN32
    for (const std::string_view shim : shimNames) {
      if (!found.empty()) break;
      found = platform::findInSearchPath(std::string(shim));
    }
#endif
  }
#ifdef _WIN32
  // A shim runs Node, which runs codex.exe: the program itself is asked.
  if (!found.empty() && !endsWithIgnoringCase(found, ".exe")) {
    if (std::string program = programBehindShim(found); !program.empty()) return program;
    return given.empty() ? std::string() : found;
  }
#endif
  return found;
}

codexCheck askCodex(std::string_view program, const codexHomeState& state, modelQuestion question,
                    int timeoutMilliseconds) {
  codexCheck asked;
  asked.program = std::string(program);
  asked.configPath = state.configPath;
  if (program.empty()) return asked;
  if (state.configExists && !state.configReadable) {
    asked.outcome = codexOutcome::notAsked;
    return asked;
  }
  const auto start = std::chrono::steady_clock::now();
  const result<std::string> scratch = platform::makeScratchFolder();
  // The bytes the doctor judged, as Codex's config.toml; no file there when
  // the home has none. What Codex makes in that folder goes with it.
  if (!scratch.ok() || !platform::makeDirectories(joinPath(scratch.value, scratchHome)).ok() ||
      !platform::makeDirectories(joinPath(scratch.value, scratchTemporary)).ok() ||
      (state.configExists &&
       !platform::writeNewFile(joinPath(scratch.value, scratchHome, configFileName),
                               state.configText)
            .ok())) {
    if (scratch.ok()) platform::removeTree(scratch.value);
    asked.outcome = codexOutcome::notAsked;
    return asked;
  }
  // Even `--version` gets that home: a Codex may set up its home at any start.
  const platform::boundedResult version =
      runCodex(program, versionArguments, scratch.value, timeLeft(start, timeoutMilliseconds));
  if (!version.started || version.timedOut) {
    platform::removeTree(scratch.value);
    asked.outcome = version.started ? codexOutcome::timedOut : codexOutcome::notStarted;
    return asked;
  }
  if (version.exitCode == 0) asked.version = versionIn(version.output);
  if (asked.version.empty()) {
    platform::removeTree(scratch.value);
    asked.outcome = codexOutcome::unknownProgram;
    return asked;
  }
  const platform::boundedResult loaded =
      runCodex(program, loadArguments, scratch.value, timeLeft(start, timeoutMilliseconds));
  // Only a configuration it loads has a model it will request. A run that
  // fails or runs out of time names none; the load's outcome stands.
  if (question == modelQuestion::ask && loaded.started && !loaded.timedOut &&
      loaded.exitCode == 0) {
    const platform::boundedResult models =
        runCodex(program, modelArguments, scratch.value, timeLeft(start, timeoutMilliseconds));
    if (models.started && !models.timedOut && models.exitCode == 0) {
      asked.defaultModel = firstCatalogueModel(models.output);
    }
  }
  platform::removeTree(scratch.value);
  if (!loaded.started) {
    asked.outcome = codexOutcome::notStarted;
  } else if (loaded.timedOut) {
    asked.outcome = codexOutcome::timedOut;
  } else if (loaded.exitCode == 0) {
    asked.outcome = codexOutcome::loaded;
  } else {
    asked.outcome = codexOutcome::refused;
    // Codex names the file it read: the user's, not the copy.
    asked.words = wordsIn(
        replaced(loaded.output, joinPath(scratch.value, scratchHome), cleanPath(state.codexHome)));
  }
  return asked;
}

codexCheck askCodexAbout(std::string_view program, std::string_view codexHome,
                         modelQuestion question, int timeoutMilliseconds) {
  codexHomeState state;
  state.codexHome = std::string(codexHome);
  state.configPath = joinPath(codexHome, configFileName);
  state.configExists = !platform::missing(state.configPath);
  if (state.configExists) {
    result<std::string> read = platform::readFile(state.configPath);
    state.configReadable = read.ok();
    state.configText = std::move(read.value);
  }
  return askCodex(program, state, question, timeoutMilliseconds);
}

std::string firstCatalogueModel(std::string_view output) {
  // Warnings come first, on lines of their own; the catalogue starts a line.
  std::size_t from = 0;
  while (from < output.size() && !trim(output.substr(from)).starts_with('{')) {
    const std::size_t end = output.find('\n', from);
    from = end == std::string_view::npos ? output.size() : end + 1;
  }
  jsonReader reader{output.substr(from)};
  std::string model;
  // Every callback stops the walk once the first entry is read: what follows
  // may be cut off.
  const auto entry = [&](const std::string& key, jsonReader& r, int depth) {
    r.blanks();
    if (key != catalogueID || r.at >= r.text.size() || r.text[r.at] != '"') return r.value(depth);
    std::string id;
    if (r.string(id)) model = std::move(id);
    return false;
  };
  (void)reader.object(0, [&](const std::string& key, jsonReader& r, int depth) {
    if (key != catalogueList) return r.value(depth);
    if (!r.take('[')) return false;
    (void)r.object(depth + 1, entry);
    return false;
  });
  // An id is one word; anything else is no model Codex could request.
  const bool plain = !model.empty() && model.size() <= longestModelID &&
                     std::none_of(model.begin(), model.end(), [](char c) {
                       return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
                     });
  return plain ? model : std::string();
}

bool setsNoModel(const diagnosis& found) {
  return std::any_of(found.findings.begin(), found.findings.end(),
                     [](const finding& f) { return f.kind == findingKind::noModel; });
}

std::vector<finding> codexFindings(const codexCheck& asked, bool givenByHand,
                                   int timeoutMilliseconds) {
  const std::string codex = codexName(asked);
  // A program named by hand that does not start is told so in its own words.
  const wording byHand = givenByHand ? wording::other : wording::usual;
  switch (asked.outcome) {
    case codexOutcome::notFound: return {makeFinding(findingKind::codexNotFound, "", 0, {})};
    case codexOutcome::notStarted:
      return {
          makeFinding(findingKind::codexNotStarted, "", 0, {{"program", asked.program}}, byHand)};
    case codexOutcome::unknownProgram:
      return {makeFinding(findingKind::codexUnknownProgram, "", 0, {{"program", asked.program}})};
    case codexOutcome::notAsked:
      return {makeFinding(findingKind::codexNotAsked, "", 0, {{"codex", codex}})};
    case codexOutcome::loaded: {
      std::vector<finding> out = {makeFinding(findingKind::codexLoaded, "", 0, {{"codex", codex}})};
      if (!asked.defaultModel.empty()) {
        const std::string model = fillText(quotedNameText, {{"name", asked.defaultModel}});
        out.push_back(makeFinding(findingKind::codexDefaultModel, "", 0,
                                  {{"codex", codex}, {"model", model}}));
      }
      return out;
    }
    case codexOutcome::refused:
      return {makeFinding(findingKind::codexRefused, asked.configPath, 0,
                          {{"codex", codex}, {"words", asked.words}})};
    case codexOutcome::timedOut:
      return {
          makeFinding(findingKind::codexTimedOut, "", 0,
                      {{"codex", codex}, {"seconds", std::to_string(timeoutMilliseconds / 1000)}})};
  }
  return {};
}

void settleWithCodex(std::vector<finding>& findings, const codexCheck& asked) {
  if (asked.outcome != codexOutcome::loaded) return;
  const std::string codex = codexName(asked);
  for (finding& f : findings) {
    if (f.level != findingLevel::error || !rowOf(f.kind).refusesLoad) continue;
    finding settled = makeFinding(findingKind::codexLoadedAnyway, f.file, f.line,
                                  {{"rule", findingName(f.kind)}, {"codex", codex}});
    settled.column = f.column;
    f = std::move(settled);
  }
}

std::string_view outcomeName(codexOutcome outcome) {
  switch (outcome) {
    case codexOutcome::notFound: return "not-found";
    case codexOutcome::notStarted: return "not-started";
    case codexOutcome::unknownProgram: return "unknown-program";
    case codexOutcome::notAsked: return "not-asked";
    case codexOutcome::loaded: return "loaded";
    case codexOutcome::refused: return "refused";
    case codexOutcome::timedOut: return "timed-out";
  }
  return "";
}

}  // namespace keywright
