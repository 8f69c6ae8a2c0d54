#include "cli/commands.h"

#include <array>
#include <string_view>

#include "cli/diff.h"
#include "cli/doctor.h"
#include "cli/mask.h"
#include "cli/terminal.h"
#include "config/backup.h"
#include "config/gateway.h"
#include "config/inputs.h"
#include "config/messages.h"
#include "config/status.h"
#include "config/text.h"
#include "config/update.h"
#include "platform/platform.h"

#ifndef KEYWRIGHT_VERSION
#define KEYWRIGHT_VERSION "0.0.0"
#endif

namespace keywright {
namespace {

using terminal::writeErr;
using terminal::writeOut;

constexpr std::string_view programName = "keywright-cli";
constexpr std::string_view keyPrompt = "请粘贴 API Key（输入的内容不会显示），然后按回车：";
constexpr std::string_view answerPrompt = "[y/N] ";
constexpr std::string_view declinedText = "已取消，没有写入任何文件。\n";
constexpr std::string_view runningRefusal =
    "检测到 Codex 可能正在运行。\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n"
    "没有终端可以询问；确认要继续，请加 --yes 再运行一次。\n";
constexpr std::string_view runningNote =
    "注意：检测到 Codex 可能正在运行，配置后请完全关闭 Codex，再重新打开。\n";
constexpr std::string_view noBackupsText = "暂无备份\n";
constexpr std::string_view newestMark = "* ";
constexpr std::string_view keptMark = "+ ";
constexpr std::string_view olderMark = "  ";
constexpr std::string_view backupsLegend =
    "标 * 的是最新的备份（restore 不带参数时恢复它），标 + 的是恢复前另存的配置。"
    "恢复其中任意一个：keywright-cli restore <文件>\n";

constexpr std::string_view usageText =
    "用法：keywright-cli <命令> [选项]\n"
    "\n"
    "把 Codex 的 config.toml 指向 NewAPI 网关，与 Keywright 窗口的“一键配置 Codex”做同样的事。\n"
    "\n"
    "命令：\n"
    "  apply      写入配置（已有的 config.toml 先备份）\n"
    "  preview    只显示 apply 会做的改动（diff，Key 已遮住），不写入任何文件\n"
    "  status     显示当前状态\n"
    "  restore    恢复最近的备份；restore <文件> 恢复 backups 列出的某一个\n"
    "  backups    列出所有备份和恢复前另存的配置，从旧到新（最新的备份标 *，另存的标 +）\n"
    "  doctor     检查 Codex 会不会加载这份配置、会不会通过网关工作（不写入任何文件）\n"
    "\n"
    "选项：\n"
    "  --home DIR            Codex 目录（默认：CODEX_HOME，否则用户主目录下的 .codex）\n"
    "  --base-url URL        API 地址（默认：内置的网关地址）          apply、preview\n"
    "  --provider-id ID      provider id（默认：newapi）               apply、preview\n"
    "  --provider-name NAME  显示名称（默认：NewAPI）                  apply、preview\n"
    "  -y, --yes             不询问，直接继续（没有终端时需要它）      apply、preview\n"
    "  --json                用 JSON 输出检查结果，给脚本使用          doctor\n"
    "  --online              再向网关请求一次模型列表（最多等 10 秒）  doctor\n"
    "  -h, --help            显示这段说明\n"
    "  --version             显示版本和内置的网关地址\n"
    "\n"
    "API Key 从标准输入读取；在终端里运行时会提示输入，输入的内容不会显示。\n"
    "Key 不能写在命令行参数里：参数对本机所有用户可见，还会留在 shell 历史中。\n"
    "\n"
    "例：\n"
    "  keywright-cli apply                       # 按提示粘贴 Key\n"
    "  keywright-cli apply --yes < key.txt       # 脚本里使用\n"
    "  keywright-cli preview < key.txt\n"
    "  keywright-cli doctor                      # 重启 Codex 之前先检查\n";

// The options, which commands take them, and where their value goes.
struct optionRule {
  std::string_view name;
  std::string_view shortName;
  std::string cliOptions::*value;  // null for a switch
  bool cliOptions::*flag;          // what a switch sets
  std::string_view commands;       // the commands that take it, " 和 " between; empty: all
};
constexpr std::string_view keyCommands = "apply 和 preview";
constexpr std::array<optionRule, 7> optionRules = {{
    {"--home", "", &cliOptions::home, nullptr, ""},
    {"--base-url", "", &cliOptions::baseURL, nullptr, keyCommands},
    {"--provider-id", "", &cliOptions::providerID, nullptr, keyCommands},
    {"--provider-name", "", &cliOptions::providerName, nullptr, keyCommands},
    {"--yes", "-y", nullptr, &cliOptions::yes, keyCommands},
    {"--json", "", nullptr, &cliOptions::json, "doctor"},
    {"--online", "", nullptr, &cliOptions::online, "doctor"},
}};

constexpr std::array<std::string_view, 6> commandNames = {"apply",   "preview", "status",
                                                          "restore", "backups", "doctor"};

// Names someone might try for passing the key itself.
constexpr std::array<std::string_view, 4> keyOptionNames = {"--key", "--api-key", "--apikey", "-k"};
constexpr std::string_view keyOnCommandLineError =
    "API Key 不能写在命令行参数里（参数对本机所有用户可见，还会留在 shell 历史中）。"
    "请通过标准输入传入，或在终端里按提示输入。";

// A Codex home given without its option ("apply ~/.codex", the shell having
// expanded the tilde) is told apart from a key pasted in the wrong place by
// its shape. A key may hold a slash, so only these forms count, and never a
// text that begins with the key prefix.
bool looksLikePath(std::string_view arg) {
  if (arg.starts_with(keyPrefix)) return false;
  const bool drive = arg.size() >= 3 &&
                     ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z')) &&
                     arg[1] == ':' && (arg[2] == '\\' || arg[2] == '/');
  return drive || arg.starts_with('/') || arg.starts_with('\\') || arg.starts_with('~') ||
         arg == "." || arg == ".." || arg.starts_with("./") || arg.starts_with("../") ||
         arg.starts_with(".\\") || arg.starts_with("..\\") || arg.ends_with(codexHomeName);
}

// "Did you mean --home?", with the command the user gave (or apply).
std::string pathArgumentError(std::string_view command) {
  return "这个参数像是一个目录。是要用 --home 指定 Codex 目录吗？例如：" +
         std::string(programName) + " " + std::string(command.empty() ? "apply" : command) +
         " --home ~/.codex";
}

bool takesKey(std::string_view command) {
  return command == "apply" || command == "preview";
}

// Whether `command` is one of `commands` ("apply 和 preview").
bool takes(std::string_view commands, std::string_view command) {
  for (std::size_t at = 0; at <= commands.size();) {
    std::size_t end = commands.find(' ', at);
    if (end == std::string_view::npos) end = commands.size();
    if (commands.substr(at, end - at) == command) return true;
    at = end + 1;
  }
  return false;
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
  return "：" + std::string(arg);
}

result<std::string> codexHomeFor(const cliOptions& options) {
  if (options.home.empty()) return defaultCodexHome();
  return options.home;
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
  for (char& c : answer) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (answer == "y" || answer == "yes") return exitSuccess;
  writeErr(declinedText);
  return exitFailure;
}

std::string prefixRefusal() {
  return "这个 API Key 看起来不是以 " + std::string(keyPrefix) +
         " 开头。\n如果你确认它是 NewAPI 生成的 Key，请加 --yes 再运行一次。\n";
}

int runApply(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) return failWith(applyFailedPrefix, home.error);
  const bool interactive = terminal::inputIsTerminal();
  const keyInput input = readKey(interactive);
  if (input.cancelled) {
    writeErr(declinedText);
    return exitFailure;
  }
  const result<checkedInputs> inputs =
      checkInputs(input.key, options.baseURL, options.providerID, options.providerName);
  if (!inputs.ok()) return failWith(applyFailedPrefix, inputs.error);

  if (!hasKeyPrefix(inputs.value.apiKey)) {
    if (int code = confirm(options, interactive, prefixQuestion(), prefixRefusal());
        code != exitSuccess) {
      return code;
    }
  }
  if (isCodexRunning()) {
    if (int code = confirm(options, interactive, codexRunningQuestion, runningRefusal);
        code != exitSuccess) {
      return code;
    }
    if (options.yes) writeErr(runningNote);
  }

  const result<applyResult> written = writeConfig(home.value, inputs.value);
  if (!written.ok()) return failWith(applyFailedPrefix, written.error);

  writeOut(applySuccessText(written.value) + "\n");
  return exitSuccess;
}

int runPreview(const cliOptions& options) {
  const result<std::string> found = codexHomeFor(options);
  if (!found.ok()) return failWith(applyFailedPrefix, found.error);
  const std::string& home = found.value;
  const keyInput input = readKey(terminal::inputIsTerminal());
  if (input.cancelled) {
    writeErr(declinedText);
    return exitFailure;
  }
  const result<checkedInputs> inputs =
      checkInputs(input.key, options.baseURL, options.providerID, options.providerName);
  if (!inputs.ok()) return failWith(applyFailedPrefix, inputs.error);
  const std::string& apiKey = inputs.value.apiKey;
  const configPlan plan = planConfig(home, inputs.value);
  // The apply's backup step reads the file again and fails the same way; a diff
  // from an empty file would promise a change that cannot happen.
  if (!plan.readError.empty()) return failWith(applyFailedPrefix, plan.readError);
  if (!plan.refusal.empty()) return failWith(applyFailedPrefix, plan.refusal);

  std::string out = "预览：没有写入任何文件。\n\n配置文件：\n" + plan.configPath + "\n\n";
  out += plan.fileExists ? "旧配置将备份到：\n" + plannedBackupPath(home) + "\n"
                         : std::string("这将是首次创建配置文件。\n");
  if (!hasKeyPrefix(apiKey)) {
    out += "\n注意：这个 API Key 看起来不是以 " + std::string(keyPrefix) +
           " 开头，apply 会先请你确认。\n";
  }
  for (const std::string& warning : plan.warnings) out += "\n注意：" + warning + "\n";
  out += "\n";
  const std::string diff = unifiedDiff(plan.current, plan.updated, configFileName);
  out += diff.empty() ? std::string("配置文件的内容不会改变。\n") : maskSecrets(diff, apiKey);
  writeOut(out);
  return exitSuccess;
}

// Exit 0 when Codex will load the file and use the gateway, 1 when not or
// when a check could not run (that is an error finding too).
int runDoctor(const cliOptions& options) {
  // A CODEX_HOME the apply refuses (relative, or with "~") is read as Codex
  // would take it, so that the report names it among its findings.
  const std::string variable = platform::environment(codexHomeVariable);
  const result<std::string> home = codexHomeFor(options);
  const codexHomeState state = readCodexHome(home.ok() ? home.value : variable, variable);
  diagnosis found = diagnose(state);
  if (options.online) {
    for (finding& f : checkOnline(found.access)) found.findings.push_back(std::move(f));
  }
  writeOut(options.json ? doctorJSON(state, found) : doctorReport(state, found));
  return found.ok() ? exitSuccess : exitFailure;
}

int runStatus(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) {
    writeErr(home.error + "\n");
    return exitFailure;
  }
  writeOut(summaryFor(home.value) + "\n");
  return exitSuccess;
}

int runRestore(const cliOptions& options) {
  const result<std::string> home = codexHomeFor(options);
  if (!home.ok()) return failWith(restoreFailedPrefix, home.error);
  const result<restoreResult> restored = options.restoreFileGiven
                                             ? restoreBackupFile(home.value, options.restoreFile)
                                             : restoreLatestBackup(home.value);
  if (!restored.ok()) return failWith(restoreFailedPrefix, restored.error);
  writeOut(restoreSuccessText(restored.value, !options.restoreFileGiven) + "\n");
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
  if (!listed.ok() || listed.value.empty()) {
    writeErr(noBackupsText);
    return exitSuccess;
  }
  const std::vector<backupFile>& files = listed.value;
  std::size_t newest = files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].preRestore) newest = i;
  }
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += files[i].preRestore ? keptMark : i == newest ? newestMark : olderMark;
    out += files[i].path + "\n";
  }
  writeOut(out);
  writeErr(backupsLegend);
  return exitSuccess;
}

const optionRule* findOption(std::string_view name) {
  for (const optionRule& rule : optionRules) {
    if (name == rule.name || (!rule.shortName.empty() && name == rule.shortName)) return &rule;
  }
  return nullptr;
}

}  // namespace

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
      if (options.command == "restore" && !options.restoreFileGiven) {
        // The file to restore: a path or a bare name from the backups list.
        options.restoreFile = arg;
        options.restoreFileGiven = true;
      } else if (looksLikePath(arg)) {
        options.usageError = pathArgumentError(options.command);
      } else if (options.command.empty()) {
        options.command = arg;
      } else if (takesKey(options.command)) {
        options.usageError = keyOnCommandLineError;
      } else {
        options.usageError = "多余的参数" + shownArgument(arg);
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
      options.usageError = "未知选项" + shownArgument(name);
      break;
    }
    given.push_back(rule);
    if (rule->value == nullptr) {
      if (equals != std::string::npos) options.usageError = "选项 " + name + " 不带值";
      options.*(rule->flag) = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      options.usageError = "选项 " + name + " 需要一个值";
      break;
    }
    options.*(rule->value) = value;
    if (rule->value == &cliOptions::home && value.empty())
      options.usageError = "选项 --home 的值不能为空";
  }
  if (!options.usageError.empty() || options.help || options.version) return options;

  if (options.command.empty()) {
    options.usageError = "缺少命令";
    return options;
  }
  bool known = false;
  for (std::string_view command : commandNames) known = known || options.command == command;
  if (!known) {
    options.usageError = "未知命令" + shownArgument(options.command);
    return options;
  }
  for (const optionRule* rule : given) {
    if (!rule->commands.empty() && !takes(rule->commands, options.command)) {
      options.usageError =
          "选项 " + std::string(rule->name) + " 只用于 " + std::string(rule->commands);
      break;
    }
  }
  return options;
}

int runCli(const std::vector<std::string>& args) {
  const cliOptions options = parseArguments(args);
  if (!options.usageError.empty()) {
    writeErr(std::string(programName) + "：" + options.usageError + "\n\n" +
             std::string(usageText));
    return exitUsage;
  }
  if (options.help) {
    writeOut(usageText);
    return exitSuccess;
  }
  if (options.version) {
    writeOut(std::string(programName) + " " + KEYWRIGHT_VERSION + "，网关：" +
             std::string(gatewayBaseURL) + "\n");
    return exitSuccess;
  }
  if (options.command == "apply") return runApply(options);
  if (options.command == "preview") return runPreview(options);
  if (options.command == "status") return runStatus(options);
  if (options.command == "restore") return runRestore(options);
  if (options.command == "doctor") return runDoctor(options);
  return runBackups(options);
}

}  // namespace keywright
