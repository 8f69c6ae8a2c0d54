#include "cli/commands.h"

#include <array>
#include <string_view>

#include "cli/diff.h"
#include "cli/doctor.h"
#include "cli/mask.h"
#include "cli/online.h"
#include "cli/terminal.h"
#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/doctor/codex_check.h"
#include "config/doctor/online.h"
#include "config/doctor/wsl.h"
#include "config/rules/inputs.h"
#include "config/rules/text.h"
#include "config/store/backup.h"
#include "config/store/home.h"
#include "config/store/path.h"
#include "config/store/questions.h"
#include "config/store/reports.h"
#include "config/store/status.h"
#include "config/store/update.h"
#include "platform/platform.h"

#ifndef KEYWRIGHT_VERSION
#define KEYWRIGHT_VERSION "0.0.0"
#endif

namespace keywright {
namespace {

// Everything printed passes here: text from outside (file contents, names,
// the gateway's answers, the system's messages) reaches the terminal with its
// control characters made visible, so none of it can move the cursor, retitle
// the window or hide what stands before it. The JSON report has none left.
void writeOut(std::string_view text) {
  terminal::writeOut(visibleText(text));
}
void writeErr(std::string_view text) {
  terminal::writeErr(visibleText(text));
}

#ifdef _WIN32
constexpr std::string_view absoluteHomeExample = windowsHomeExample;
#else
constexpr std::string_view absoluteHomeExample = posixHomeExample;
#endif

// Names someone might try for passing the key itself.
constexpr std::array<std::string_view, 4> keyOptionNames = {"--key", "--api-key", "--apikey", "-k"};

// A Codex home given without its option ("apply ~/.codex", the shell having
// expanded the tilde) is told apart from a key pasted in the wrong place by
// its shape. A key may hold a slash, so only these forms count, and never a
// text that begins with the key prefix.
bool looksLikePath(std::string_view arg) {
  if (arg.starts_with(keyPrefix)) return false;
  return isAbsolutePathFor(arg, '\\') || arg.starts_with('/') || arg.starts_with('\\') ||
         arg.starts_with('~') || arg == "." || arg == ".." || arg.starts_with("./") ||
         arg.starts_with("../") || arg.starts_with(".\\") || arg.starts_with("..\\") ||
         arg.ends_with(codexHomeName);
}

// A usage error repeats a stray argument only when it looks like a mistyped
// word ("aplly", "--colour"). Anything else may be a key pasted in the wrong
// place, and stderr often ends up in logs: it is then left out of the message.
constexpr std::size_t longestShownArgument = 24;
std::string shownArgument(std::string_view arg) {
  if (arg.empty() || arg.size() > longestShownArgument) return "";
  for (const char c : arg) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return "";
  }
  return fillText(shownArgumentText, {{"argument", arg}});
}

// --home, else the home Codex uses. A "~" in --home is refused like one in
// CODEX_HOME: the shell leaves it alone after "=", and a folder named "~"
// would be created here that Codex never reads. A relative --home means the
// folder below the current directory, as for any other program, and is made
// absolute here, so that every message names the folder really used.
result<std::string> codexHomeFor(const cliOptions& options) {
  if (options.home.empty()) return defaultCodexHome();
  const std::string_view home = options.home;
  const auto refused = [&](std::string_view text) {
    return fail(fillText(text, {{"value", home}, {"example", absoluteHomeExample}}));
  };
  if (home.starts_with('~')) return refused(homeOptionTildeError);
  if (isAbsolutePath(home)) return cleanPath(home);
#ifdef _WIN32
  // "\x" and "C:x" hang on the current drive, or on a drive's own current
  // folder, which a message could not name plainly.
  if (home.starts_with('\\') || home.starts_with('/') || (home.size() >= 2 && home[1] == ':')) {
    return refused(homeOptionPartialError);
  }
#endif
  const std::string current = platform::currentDirectory();
  if (current.empty() || !isAbsolutePath(current)) {
    return refused(homeOptionNoCurrentDirectoryError);
  }
  return joinPath(current, home);
}

// After apply or restore changed the files: when their report did not reach
// standard output, standard error says what was changed (runCli adds why the
// output failed), and the caller exits with exitChangedButUnreported.
bool changeUnreported(std::string_view change) {
  if (terminal::outputError().empty()) return false;
  writeErr(std::string(changeMadeLead) + std::string(change));
  return true;
}

std::string appliedUnreported(const applyResult& applied) {
  const std::string backup = applied.backupPath.empty()
                                 ? std::string(appliedFirstNote)
                                 : fillText(appliedBackupNote, {{"backup", applied.backupPath}});
  return fillText(appliedUnreportedText, {{"config", applied.configPath}, {"backup", backup}});
}

std::string restoredUnreported(const std::string& home, const restoreResult& restored) {
  std::string text = fillText(restoredUnreportedText, {{"backup", restored.backupPath},
                                                       {"config", joinPath(home, configFileName)}});
  if (!restored.keptPath.empty()) text += fillText(restoredKeptNote, {{"kept", restored.keptPath}});
  return text;
}

int failWith(std::string_view prefix, std::string_view error) {
  writeErr(std::string(prefix) + std::string(error) + "\n");
  return exitFailure;
}

// The trimmed key. `cancelled`: the prompt's input ended (Ctrl+D) after part of
// a key, which is a change of mind, not a short key.
struct keyInput {
  std::string key;
  bool cancelled = false;
};
keyInput readKey(bool interactive) {
  if (!interactive) return {std::string(trim(terminal::readAllInput())), false};
  const terminal::typedLine line = terminal::readLine(keyPrompt, true);
  const std::string key(trim(line.text));
  return {key, line.endOfInput && !key.empty()};
}

// The window asks with a Yes/No box. Here the terminal asks; without one there
// is nobody to ask, and only --yes lets the command go on.
int confirm(const cliOptions& options, bool interactive, std::string_view question,
            std::string_view refusal) {
  if (options.yes) return exitSuccess;
  if (!interactive) {
    writeErr(refusal);
    return exitFailure;
  }
  std::string answer(trim(
      terminal::readLine(std::string(question) + "\n" + std::string(answerPrompt), false).text));
  answer = lowerAscii(answer);
  if (answer == "y" || answer == "yes") return exitSuccess;
  writeErr(declinedText);
  return exitFailure;
}

// What apply and preview start with: the Codex home, then the key (typed at
// the prompt or read from standard input), checked once with the options'
// values. A failure is the whole text for standard error: the error after
// applyFailedPrefix, or declinedText when the prompt was left with Ctrl+D.
struct keyedInputs {
  std::string home;
  checkedInputs inputs;
};
result<keyedInputs> readInputs(const cliOptions& options, bool interactive) {
  result<std::string> home = codexHomeFor(options);
  if (!home.ok()) return fail(std::string(applyFailedPrefix) + home.error + "\n");
  const keyInput input = readKey(interactive);
  if (input.cancelled) return fail(std::string(declinedText));
  result<checkedInputs> inputs =
      checkInputs(input.key, options.baseURL, options.providerID, options.providerName);
  if (!inputs.ok()) return fail(std::string(applyFailedPrefix) + inputs.error + "\n");
  return keyedInputs{std::move(home.value), std::move(inputs.value)};
}

// The --provider-id as given, when the id used differs from it (upper case
// made lower, other characters made "_", nothing left made the built-in id):
// `note` (warningNote or previewWarningNote) holding what it became.
std::string providerIDNote(const cliOptions& options, std::string_view used,
                           std::string_view note) {
  if (options.providerID == used) return "";
  return fillText(note, {{"warning", fillText(providerIDChangedNote,
                                              {{"given", options.providerID}, {"id", used}})}});
}

int runApply(const cliOptions& options) {
  const bool interactive = terminal::inputIsTerminal();
  const result<keyedInputs> read = readInputs(options, interactive);
  if (!read.ok()) {
    writeErr(read.error);
    return exitFailure;
  }
  const checkedInputs& inputs = read.value.inputs;

  for (const writeQuestion& asked : writeQuestions) {
    if (!asked.applies(inputs, read.value.home)) continue;
    if (int code = confirm(options, interactive, asked.question(), asked.refusal());
        code != exitSuccess) {
      return code;
    }
    if (options.yes && asked.goneAheadNote != nullptr) writeErr(asked.goneAheadNote());
  }

  const result<applyResult> written = writeConfig(read.value.home, inputs);
  if (!written.ok()) return failWith(applyFailedPrefix, written.error);

  // Codex inside WSL still reads its own file: the report says where, and what to do.
  const wslPlaces places = findWSLPlaces();
  const std::string elsewhere = places.empty() ? "" : "\n\n" + wslPlacesText(places);
  writeOut(applySuccessText(written.value) + elsewhere +
           providerIDNote(options, inputs.providerID, warningNote) + "\n");
  const bool unreported =
      !written.value.unchanged && changeUnreported(appliedUnreported(written.value));
  // The window's warning paragraph, for the same findings; a script tells
  // "written, but Codex will not use it" apart by the exit status.
  const std::vector<finding> problems = loadProblems(read.value.home, written.value.written);
  if (problems.empty()) return unreported ? exitChangedButUnreported : exitSuccess;
  writeErr(std::string(problemsLead) + "\n" + problemLines(read.value.home, problems, "\n") + "\n");
  return exitWrittenButBlocked;
}

// What the update will do, as writeConfig will carry it out: the note under
// the preview's head, or the refusal that fails the preview as it would fail
// the update.
result<std::string> previewPlanNote(const configPlan& plan) {
  switch (plan.step) {
    case planStep::refuse: return fail(plan.refusal);
    case planStep::nothingToDo:
      if (!plan.found) return fillText(nothingToRemoveText, {{"config", plan.configPath}});
      return std::string(previewNothingToWriteNote);
    case planStep::firstWrite: return std::string(previewFirstConfigNote);
    case planStep::backUpThenWrite:
      return fillText(previewBackupNote, {{"backup", plan.backupPath}});
    case planStep::newestBackupHoldsIt:
      return fillText(previewBackupKeptNote, {{"backup", plan.backupPath}});
  }
  return std::string();
}

int runPreviewRemoval(const cliOptions& options);

int runPreview(const cliOptions& options) {
  if (options.remove) return runPreviewRemoval(options);
  const result<keyedInputs> read = readInputs(options, terminal::inputIsTerminal());
  if (!read.ok()) {
    writeErr(read.error);
    return exitFailure;
  }
  const std::string& apiKey = read.value.inputs.apiKey;
  const configPlan plan = planConfig(read.value.home, read.value.inputs);
  // An unreadable file fails the preview as it fails the apply: a diff from
  // an empty file would promise a change that cannot happen.
  const result<std::string> note = previewPlanNote(plan);
  if (!note.ok()) return failWith(applyFailedPrefix, note.error);

  std::string out = fillText(previewHeadText, {{"config", plan.configPath}});
  out += note.value;
  if (!hasKeyPrefix(apiKey)) out += prefixPreviewNote();
  out += droppedCredentialNotes(plan.droppedCredentials, droppedCredentialPreviewNote);
  for (const std::string& warning : plan.warnings) {
    out += fillText(previewWarningNote, {{"warning", warning}});
  }
  out += providerIDNote(options, read.value.inputs.providerID, previewWarningNote);
  out += "\n";
  const std::string diff = unifiedDiff(plan.current, plan.updated, configFileName);
  out +=
      diff.empty() ? std::string(previewUnchangedText) : maskDiff(diff, apiKey, maskedChangeMark);
  writeOut(out);
  return exitSuccess;
}

// The provider remove takes out: the option's, as the apply makes it a slug.
std::string removedProviderID(const cliOptions& options) {
  return slugifyProviderID(options.providerID);
}

// What remove will do, without writing: the same plan, shown as a diff.
int runPreviewRemoval(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) return failWith(removeFailedPrefix, home.error);
  const std::string providerID = removedProviderID(options);
  const configPlan plan = planRemoval(home.value, providerID);
  const result<std::string> note = previewPlanNote(plan);
  if (!note.ok()) return failWith(removeFailedPrefix, note.error);
  std::string out = fillText(previewHeadText, {{"config", plan.configPath}});
  out += note.value;
  if (!plan.found) {
    writeOut(out + providerIDNote(options, providerID, warningNote) + "\n");
    return exitSuccess;
  }
  out += providerIDNote(options, providerID, previewWarningNote);
  out += "\n";
  // Keywright's own key is gone from the new text; every secret in the old one is masked.
  out += maskDiff(unifiedDiff(plan.current, plan.updated, configFileName), "", maskedChangeMark);
  writeOut(out);
  return exitSuccess;
}

int runRemove(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) return failWith(removeFailedPrefix, home.error);
  const std::string providerID = removedProviderID(options);
  // Asked only when there is something to take out.
  if (const configPlan plan = planRemoval(home.value, providerID); plan.found) {
    const std::string question =
        fillText(removeQuestionText, {{"provider", providerAfterRemoval(plan.parsed)}});
    if (int code = confirm(options, terminal::inputIsTerminal(), question, removeRefusalText);
        code != exitSuccess) {
      return code;
    }
  }
  const result<applyResult> removed = removeConfig(home.value, providerID);
  if (!removed.ok()) return failWith(removeFailedPrefix, removed.error);
  writeOut(removeSuccessText(removed.value, providerID) +
           providerIDNote(options, providerID, warningNote) + "\n");
  // The file was rewritten (after a backup) like an apply's.
  if (!removed.value.unchanged && changeUnreported(appliedUnreported(removed.value))) {
    return exitChangedButUnreported;
  }
  return exitSuccess;
}

// Exit 0 when Codex will load the file and use the gateway, 1 when not or
// when a check could not run (that is an error finding too). A Codex that
// could not be asked changes neither; one that loaded the file overrules the
// rules that expected it to refuse.
int runDoctor(const cliOptions& options) {
  // A CODEX_HOME the apply refuses (relative, or with "~") is read as Codex
  // would take it, so that the report names it among its findings.
  const std::string variable = platform::environment(codexHomeVariable);
  const result<std::string> home = codexHomeFor(options);
  // A --home that cannot be meant as written is refused; the environment's
  // home is judged whatever it holds.
  if (!home.ok() && !options.home.empty()) return failWith("", home.error);
  codexHomeState state = readCodexHome(home.ok() ? home.value : variable, variable);
  if (!options.home.empty()) {
    if (const result<std::string> used = defaultCodexHome(); used.ok()) {
      state.homeCodexReads = used.value;
    }
  }
  diagnosis found = diagnose(state);
  // Codex itself, on a copy of the same bytes; before the online check, which
  // is told only the default model it names.
  const bool givenByHand = !options.codex.empty();
  // With no model set it is also asked which one it will request, so that
  // the online check compares that one with the gateway's list.
  const codexCheck asked = askCodex(findCodex(options.codex), state,
                                    setsNoModel(found) ? modelQuestion::ask : modelQuestion::skip);
  for (finding& f : codexFindings(asked, givenByHand)) found.findings.push_back(std::move(f));
  settleWithCodex(found.findings, asked);
  found.access.defaultModel = asked.defaultModel;
  if (options.online) addOnlineFindings(found, checkOnline(found.access));
  writeOut(options.json ? doctorJSON(state, found, asked) : doctorReport(state, found));
  return found.ok() ? exitSuccess : exitFailure;
}

int runStatus(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) {
    writeErr(home.error + "\n");
    return exitFailure;
  }
  const statusSummary summary = summarize(home.value);
  writeOut(summary.line + "\n");
  return summary.complete ? exitSuccess : exitFailure;
}

// Without a file, run again and again, restore walks back through the
// backups as the window's button does: a step back is asked first (or
// answered by --yes), and a walk at its oldest backup changes nothing.
int runRestore(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) return failWith(restoreFailedPrefix, home.error);
  result<restoreResult> restored;
  bool newest = false;
  if (options.restoreFileGiven) {
    restored = restoreBackupFile(home.value, options.restoreFile);
  } else {
    const result<restorePlan> plan = planRestore(home.value);
    if (!plan.ok()) {
      // After a first configuration there is no backup; the way back is remove.
      if (plan.kind == errorKind::noBackup && planRemoval(home.value, builtinProviderID).found) {
        return failWith(restoreFailedPrefix,
                        plan.error + "\n" + std::string(restoreNamesRemoveNote));
      }
      return failWith(restoreFailedPrefix, plan.error);
    }
    switch (plan.value.step) {
      case restoreStep::noEarlier:
        writeOut(restoreNoEarlierReport(plan.value) + "\n");
        return exitSuccess;
      case restoreStep::earlier:
        if (int code = confirm(options, terminal::inputIsTerminal(),
                               restoreEarlierQuestionText(plan.value),
                               restoreEarlierRefusalText(plan.value));
            code != exitSuccess) {
          return code;
        }
        restored = restoreBackupFile(home.value, plan.value.backupPath);
        break;
      case restoreStep::newest:
        newest = true;
        restored = restoreLatestBackup(home.value);
        break;
    }
  }
  if (!restored.ok()) return failWith(restoreFailedPrefix, restored.error);
  writeOut(restoreSuccessText(restored.value, newest) + "\n");

  if (changeUnreported(restoredUnreported(home.value, restored.value))) {
    return exitChangedButUnreported;
  }
  return exitSuccess;
}

// Paths on standard output, oldest first, each after a two-character mark, so
// scripts can read them; what the marks mean goes to standard error. Having
// none is no failure, and the note about it goes to standard error.
int runBackups(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) {
    writeErr(home.error + "\n");
    return exitFailure;
  }
  const result<std::vector<backupFile>> listed = listBackupFiles(home.value);
  if (!listed.ok() && listed.kind != errorKind::noBackup) {
    writeErr(listed.error + "\n");
    return exitFailure;
  }
  if (!listed.ok() || listed.value.empty()) {
    writeErr(std::string(backupMissingText) + "\n");
    return exitSuccess;
  }
  const std::vector<backupFile>& files = listed.value;
  std::size_t newest = files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].preRestore) newest = i;
  }
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += files[i].preRestore ? keptConfigMark : i == newest ? newestBackupMark : olderBackupMark;
    out += files[i].path + "\n";
  }
  writeOut(out);
  writeErr(backupsLegend);
  return exitSuccess;
}

// What a command does with its inputs. An option names the traits of the
// commands it is for, so that its list of commands cannot drift from this table.
enum commandTrait : unsigned {
  readsKey = 1u << 0,   // the key comes from standard input; an argument may be a key
  takesFile = 1u << 1,  // one argument: a file from the backups list
  diagnoses = 1u << 2,  // reads the configuration as Codex would, writes nothing
  removes = 1u << 3,    // takes Keywright's configuration out
  previews = 1u << 4,   // writes nothing, shows what a change would do
  walksBack = 1u << 5,  // may step back to an older backup, after a question
};

struct commandRule {
  std::string_view name;
  int (*run)(const cliOptions&);
  unsigned traits;
  std::string_view help;  // its line in the usage text
};
constexpr std::array<commandRule, 7> commandRules = {{
    {"apply", runApply, readsKey, applyHelpText},
    {"preview", runPreview, readsKey | previews, previewHelpText},
    {"status", runStatus, 0, statusHelpText},
    {"restore", runRestore, takesFile | walksBack, restoreHelpText},
    {"backups", runBackups, 0, backupsHelpText},
    {"doctor", runDoctor, diagnoses, doctorHelpText},
    {"remove", runRemove, removes, removeHelpText},
}};

const commandRule* findCommand(std::string_view name) {
  for (const commandRule& rule : commandRules) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

bool hasTrait(std::string_view command, unsigned trait) {
  const commandRule* rule = findCommand(command);
  return rule != nullptr && (rule->traits & trait) != 0;
}

// The options and where their value goes.
struct optionRule {
  std::string_view name;
  std::string_view shortName;
  std::string cliOptions::*value;  // null for a switch
  bool cliOptions::*flag;          // what a switch sets
  unsigned forTraits;              // the commands that take it, by trait; 0: every command
  std::string_view shownAs;        // in the usage text, with its value's name
  std::string_view help;
};
constexpr std::array<optionRule, 9> optionRules = {{
    {"--home", "", &cliOptions::home, nullptr, 0, "--home DIR", homeHelpText},
    {"--base-url", "", &cliOptions::baseURL, nullptr, readsKey, "--base-url URL", baseURLHelpText},
    {"--provider-id", "", &cliOptions::providerID, nullptr, readsKey | removes, "--provider-id ID",
     providerIDHelpText},
    {"--provider-name", "", &cliOptions::providerName, nullptr, readsKey, "--provider-name NAME",
     providerNameHelpText},
    {"--yes", "-y", nullptr, &cliOptions::yes, readsKey | removes | walksBack, "-y, --yes",
     yesHelpText},
    {"--remove", "", nullptr, &cliOptions::remove, previews, "--remove", removeOptionHelpText},
    {"--json", "", nullptr, &cliOptions::json, diagnoses, "--json", jsonHelpText},
    {"--online", "", nullptr, &cliOptions::online, diagnoses, "--online", onlineHelpText},
    {"--codex", "", &cliOptions::codex, nullptr, diagnoses, "--codex PATH", codexHelpText},
}};

const optionRule* findOption(std::string_view name) {
  for (const optionRule& rule : optionRules) {
    if (name == rule.name || (!rule.shortName.empty() && name == rule.shortName)) return &rule;
  }
  return nullptr;
}

bool optionFits(const optionRule& option, std::string_view command) {
  return option.forTraits == 0 || hasTrait(command, option.forTraits);
}

// The names of the commands that take `option`, `separator` between them and
// `lastSeparator` before the last one.
std::string commandsTaking(const optionRule& option, std::string_view separator,
                           std::string_view lastSeparator) {
  std::vector<std::string_view> names;
  for (const commandRule& rule : commandRules) {
    if ((rule.traits & option.forTraits) != 0) names.push_back(rule.name);
  }
  std::string commands;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) commands += i + 1 == names.size() ? lastSeparator : separator;
    commands += names[i];
  }
  return commands;
}
std::string commandsTaking(const optionRule& option, std::string_view separator) {
  return commandsTaking(option, separator, separator);
}

// An option given to a command it does not fit: the error names the commands
// of the table that take it.
std::string optionNotForCommand(const optionRule& option) {
  return fillText(optionNotForCommandError,
                  {{"option", option.name},
                   {"commands", commandsTaking(option, usageCommandSeparator, commandSeparator)}});
}

// Columns on a terminal: the usage texts hold ASCII and wide (CJK) characters only.
std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const utf8Char c = decodeUtf8(text, at);
    at += c.length;
    width += c.valid && c.codePoint < 0x80 ? 1 : 2;
  }
  return width;
}

// `text` and spaces up to `width` columns, or one space after a longer text.
std::string padded(std::string_view text, std::size_t width) {
  const std::size_t used = displayWidth(text);
  return std::string(text) + std::string(used < width ? width - used : 1, ' ');
}

constexpr std::string_view usageIndent = "  ";
constexpr std::size_t commandColumn = 11;
constexpr std::size_t optionColumn = 22;
constexpr std::size_t optionHelpColumn = 42;

}  // namespace

std::string usageText() {
  std::string out(usageLeadText);
  for (const commandRule& rule : commandRules) {
    out += std::string(usageIndent) + padded(rule.name, commandColumn) + std::string(rule.help);
    out += "\n";
  }
  out += usageOptionsLeadText;
  for (const optionRule& rule : optionRules) {
    out += std::string(usageIndent) + padded(rule.shownAs, optionColumn);
    out += rule.forTraits == 0
               ? std::string(rule.help)
               : padded(rule.help, optionHelpColumn) + commandsTaking(rule, usageCommandSeparator);
    out += "\n";
  }
  return out + std::string(usageTailText);
}

cliOptions parseArguments(const std::vector<std::string>& args) {
  cliOptions options;
  options.baseURL = gatewayBaseURL;
  options.providerID = builtinProviderID;
  options.providerName = builtinProviderName;
  std::vector<const optionRule*> given;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size() && options.usageError.empty(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (hasTrait(options.command, takesFile) && !options.restoreFileGiven) {
        // The file to restore: a path or a bare name from the backups list.
        options.restoreFile = arg;
        options.restoreFileGiven = true;
      } else if (looksLikePath(arg)) {
        // "Did you mean --home?", with the command the user gave (or apply).
        options.usageError = fillText(
            pathArgumentError, {{"command", options.command.empty() ? "apply" : options.command}});
      } else if (options.command.empty()) {
        options.command = arg;
      } else if (hasTrait(options.command, readsKey)) {
        options.usageError = keyOnCommandLineError;
      } else {
        options.usageError = fillText(extraArgumentError, {{"shown", shownArgument(arg)}});
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }

    // "--name=value" or "--name value"
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    for (std::string_view keyOption : keyOptionNames) {
      if (name == keyOption) options.usageError = keyOnCommandLineError;
    }
    if (!options.usageError.empty()) break;
    const optionRule* rule = findOption(name);
    if (rule == nullptr) {
      options.usageError = fillText(unknownOptionError, {{"shown", shownArgument(name)}});
      break;
    }
    given.push_back(rule);
    if (rule->value == nullptr) {
      if (equals != std::string::npos)
        options.usageError = fillText(switchWithValueError, {{"option", name}});
      options.*(rule->flag) = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      options.usageError = fillText(missingValueError, {{"option", name}});
      break;
    }
    options.*(rule->value) = value;
    if ((rule->value == &cliOptions::home || rule->value == &cliOptions::codex) && value.empty())
      options.usageError = fillText(emptyValueError, {{"option", rule->name}});
  }
  if (!options.usageError.empty() || options.help || options.version) return options;

  if (options.command.empty()) {
    options.usageError = missingCommandError;
    return options;
  }
  if (findCommand(options.command) == nullptr) {
    options.usageError = fillText(unknownCommandError, {{"shown", shownArgument(options.command)}});
    return options;
  }
  for (const optionRule* rule : given) {
    if (!optionFits(*rule, options.command)) {
      options.usageError = optionNotForCommand(*rule);
      break;
    }
  }
  return options;
}

namespace {

int runParsed(const cliOptions& options) {
  if (!options.usageError.empty()) {
    writeErr(fillText(usageErrorText, {{"error", options.usageError}, {"usage", usageText()}}));
    return exitUsage;
  }
  if (options.help) {
    writeOut(usageText());
    return exitSuccess;
  }
  if (options.version) {
    writeOut(fillText(versionText, {{"version", KEYWRIGHT_VERSION}, {"gateway", gatewayBaseURL}}));
    return exitSuccess;
  }
  // parseArguments has found the command in the table.
  return findCommand(options.command)->run(options);
}

}  // namespace

int runCli(const std::vector<std::string>& args) {
  int code = runParsed(parseArguments(args));
  // A report that did not reach its reader is no success (a full disk, a
  // closed pipe): the reason goes to standard error, if that still works.
  if (const std::string error = terminal::outputError(); !error.empty()) {
    writeErr(fillText(outputFailedText, {{"error", error}}));
    if (code == exitSuccess) code = exitFailure;
  }
  return code;
}

}  // namespace keywright
