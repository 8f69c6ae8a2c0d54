// Every text Keywright shows its user, in one place: the window and its boxes,
// the status line, keywright-cli, and the errors and findings of the core. The
// sections follow the user's path: the window, the questions before a write,
// the results, then the errors and findings by where they arise.
//
// A text that varies holds named places such as {path}; fillText puts the
// values in, so that each sentence is read here whole. Texts with parts that
// come and go are put together in messages.cpp, from the pieces here. The system's own file
// errors ("open <path>: <the system's message>") come from the platform layer
// and are not repeated here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace keywright {

// One named place of a text and the value that goes there.
struct textValue {
  std::string_view name;
  std::string_view value;
};

// `text` with each "{name}" of `values` replaced by its value, in one pass: an
// inserted value is never searched again. Braces that name no given value stay
// as they are (TOML's "{ ... }" appears in some texts).
std::string fillText(std::string_view text, std::initializer_list<textValue> values);

// ---------------------------------------------------------------------------
// The window

// ---------------------------------------------------------------------------
// Questions asked before a write, and their answers on the command line

// A key that does not begin with the key prefix. The window and a terminal ask;
// without a terminal keywright-cli refuses unless --yes was given; preview only
// says that apply will ask. Each form holds the one {doubt} sentence.
inline constexpr std::string_view keyPrefixDoubt = "这个 API Key 看起来不是以 {prefix} 开头";
inline constexpr std::string_view prefixQuestionText =
    "{doubt}。\n\n如果你确认它是 NewAPI 生成的 Key，可以继续配置。\n\n要继续吗？";
inline constexpr std::string_view prefixRefusalText =
    "{doubt}。\n如果你确认它是 NewAPI 生成的 Key，请加 --yes 再运行一次。\n";
inline constexpr std::string_view prefixPreviewNoteText = "\n注意：{doubt}，apply 会先请你确认。\n";
// The form given, with the doubt and the key prefix in their places.
std::string prefixQuestion();
std::string prefixRefusal();
std::string prefixPreviewNote();

// Codex seems to be running, so it may overwrite the file when it exits. The
// window and a terminal ask; without a terminal keywright-cli refuses unless
// --yes was given, and with --yes it goes on and says so. Each form holds the
// one {running} finding.
inline constexpr std::string_view codexRunningFinding = "检测到 Codex 可能正在运行";
inline constexpr std::string_view closeCodexAdvice =
    "建议先关闭 Codex 再写入配置，避免配置被覆盖。";
inline constexpr std::string_view codexRunningQuestionText =
    "{running}。\n\n{advice}\n\n要继续吗？";
inline constexpr std::string_view codexRunningRefusalText =
    "{running}。\n{advice}\n没有终端可以询问；确认要继续，请加 --yes 再运行一次。\n";
inline constexpr std::string_view codexRunningNoteText =
    "注意：{running}，配置后请完全关闭 Codex，再重新打开。\n";
// The form given, with the finding and the advice in their places.
std::string codexRunningQuestion();
std::string codexRunningRefusal();
std::string codexRunningNote();

// keywright-cli asks on the terminal and reads the answer after this; only "y"
// or "yes", in any case, goes on.
inline constexpr std::string_view answerPrompt = "[y/N] ";
// A question answered no, or the key prompt left with Ctrl+D.
inline constexpr std::string_view declinedText = "已取消，没有写入任何文件。\n";

// ---------------------------------------------------------------------------
// The results of apply and restore

inline constexpr std::string_view applyFailedPrefix = "配置失败：\n";
inline constexpr std::string_view restoreFailedPrefix = "恢复失败：\n";

inline constexpr std::string_view ownerOnlyNote =
    "配置文件里保存着 API Key，已把它改为只有你自己能读写（权限 0600）。";

inline constexpr std::string_view appliedText =
    "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n{config}\n\n{backup}";
inline constexpr std::string_view backupMadeNote = "旧配置已备份到：\n{backup}";
inline constexpr std::string_view firstConfigNote = "这是首次创建配置文件。";
inline constexpr std::string_view unchangedText =
    "配置已经是最新的，没有写入任何文件，也没有新建备份。\n\n配置文件：\n{config}";
// Each warning of a successful apply, after the report.
inline constexpr std::string_view warningNote = "\n\n注意：{warning}";

inline constexpr std::string_view restoredNewestText = "已恢复最近备份：\n{backup}";
inline constexpr std::string_view restoredChosenText = "已恢复备份：\n{backup}";
inline constexpr std::string_view keptBeforeRestoreNote = "\n\n恢复前的配置已另存为：\n{kept}";
inline constexpr std::string_view restartAfterRestore = "\n\n请重启 Codex。";

struct applyResult;
struct restoreResult;

// The success report of an apply: the written file and the backup note, or
// that nothing needed writing.
std::string applySuccessText(const applyResult& result);

// The success report of a restore: the restored file and where the replaced
// config.toml was kept. `newest` when it was the newest backup, not a chosen file.
std::string restoreSuccessText(const restoreResult& result, bool newest = true);

// ---------------------------------------------------------------------------
// Hints added to a file error when the system shows its cause

inline constexpr std::string_view directoryHint =
    "提示：这里有一个同名的文件夹，配置文件写不到它的位置上。请把这个文件夹移走或改名后再试。";
inline constexpr std::string_view readOnlyHint =
    "提示：这个文件是只读的。请在文件属性里去掉“只读”（或给自己写入权限）后再试。";
inline constexpr std::string_view inUseHint =
    "提示：另一个程序正占用这个文件。请关闭它（例如 Codex 或编辑器）后再试。";

// ---------------------------------------------------------------------------
// The status line

// ---------------------------------------------------------------------------
// The inputs: key, address, provider id

// ---------------------------------------------------------------------------
// The Codex home

// ---------------------------------------------------------------------------
// The guard: a merge whose result Codex would refuse

// ---------------------------------------------------------------------------
// Backups and the lock

// ---------------------------------------------------------------------------
// Findings of the doctor (keywright-cli doctor, and the window's warnings)

// ---------------------------------------------------------------------------
// The online check (keywright-cli doctor --online)

// ---------------------------------------------------------------------------
// keywright-cli

inline constexpr std::string_view keyPrompt = "请粘贴 API Key（输入的内容不会显示），然后按回车：";

inline constexpr std::string_view usageText =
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
inline constexpr std::string_view versionText = "keywright-cli {version}，网关：{gateway}\n";

// Arguments that cannot be understood: the error, then the usage text.
inline constexpr std::string_view usageErrorText = "keywright-cli：{error}\n\n{usage}";
inline constexpr std::string_view missingCommandError = "缺少命令";
// {shown} is shownArgumentText, or empty where the argument may be a key.
inline constexpr std::string_view unknownCommandError = "未知命令{shown}";
inline constexpr std::string_view unknownOptionError = "未知选项{shown}";
inline constexpr std::string_view extraArgumentError = "多余的参数{shown}";
inline constexpr std::string_view shownArgumentText = "：{argument}";
inline constexpr std::string_view switchWithValueError = "选项 {option} 不带值";
inline constexpr std::string_view missingValueError = "选项 {option} 需要一个值";
inline constexpr std::string_view emptyValueError = "选项 {option} 的值不能为空";
// {commands}: the commands that take the option, commandSeparator between them.
inline constexpr std::string_view optionNotForCommandError = "选项 {option} 只用于 {commands}";
inline constexpr std::string_view commandSeparator = " 和 ";
inline constexpr std::string_view keyOnCommandLineError =
    "API Key 不能写在命令行参数里（参数对本机所有用户可见，还会留在 shell 历史中）。"
    "请通过标准输入传入，或在终端里按提示输入。";
// A Codex home given without --home; {command} is the command given, or apply.
inline constexpr std::string_view pathArgumentError =
    "这个参数像是一个目录。是要用 --home 指定 Codex 目录吗？例如：keywright-cli {command} "
    "--home ~/.codex";

// preview: where apply would write, then the changes with the key masked.
inline constexpr std::string_view previewHeadText =
    "预览：没有写入任何文件。\n\n配置文件：\n{config}\n\n";
inline constexpr std::string_view previewBackupNote = "旧配置将备份到：\n{backup}\n";
inline constexpr std::string_view previewFirstConfigNote = "这将是首次创建配置文件。\n";
inline constexpr std::string_view previewWarningNote = "\n注意：{warning}\n";
inline constexpr std::string_view previewUnchangedText = "配置文件的内容不会改变。\n";

// backups: one path a line, after its two-character mark, on standard output;
// the legend on standard error.
inline constexpr std::string_view newestBackupMark = "* ";
inline constexpr std::string_view keptConfigMark = "+ ";
inline constexpr std::string_view olderBackupMark = "  ";
inline constexpr std::string_view backupsLegend =
    "标 * 的是最新的备份（restore 不带参数时恢复它），标 + 的是恢复前另存的配置。"
    "恢复其中任意一个：keywright-cli restore <文件>\n";
inline constexpr std::string_view noBackupsText = "暂无备份\n";

}  // namespace keywright
