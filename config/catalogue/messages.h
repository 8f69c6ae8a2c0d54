// Every text Keywright shows its user, in one place: the window and its boxes,
// the status line, keywright-cli, and the errors and findings of the core. The
// sections follow the user's path: the window, the questions before a write,
// the results, then the errors and findings by where they arise.
//
// A text that varies holds named places such as {path}; fillText puts the
// values in, so that each sentence is read here whole. Texts with parts that
// come and go are put together in messages.cpp, from the pieces here. Not
// here: what the system itself reports ("open <path>: <the system's message>"
// from the platform layer, the HTTP client's own error texts) and the TOML
// parser's description of a fault, which the texts here quote.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/catalogue/gateway.h"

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

// `value` in `base` (2 to 16, capital letters), zero-padded to at least `width`
// characters, as printf's "%0*d" pads: a minus sign comes first and counts. The
// numbers in texts and names go through this, not snprintf, which would bring
// the C runtime's whole printf into the static Windows programs.
std::string paddedNumber(long long value, std::size_t width, int base = 10);

// ---------------------------------------------------------------------------
// The window

inline constexpr std::string_view windowTitle = "Keywright";
// The caption of every box the window shows.
inline constexpr std::string_view dialogCaption = "Keywright";
inline constexpr std::string_view windowCreationFailed = "窗口创建失败。";

// The controls, top to bottom.
inline constexpr std::string_view headingText = "粘贴 API Key，然后一键配置 Codex";
inline constexpr std::string_view introText =
    "这是一个 Windows 配置小工具，不是 Codex 本体。它只把你的 API Key 写入本机 Codex "
    "配置，并会自动备份旧配置。";
inline constexpr std::string_view stepGetKeyText = "1. 从 " KEYWRIGHT_GATEWAY_NAME " 获取 API Key";
inline constexpr std::string_view stepGetKeyHint =
    "如果还没有 Key，先点击“获取 API Key”去后台创建。";
inline constexpr std::string_view getKeyButtonText = "获取 API Key";
inline constexpr std::string_view stepPasteText = "2. 把 API Key 粘贴到下面";
inline constexpr std::string_view keyFieldHint =
    "通常以 {prefix} 开头。这个 Key 只会保存到你当前 Windows 用户的 Codex 配置里。";
inline constexpr std::string_view stepApplyText = "3. 点击下面一键配置 Codex 按钮";
inline constexpr std::string_view applyButtonText = "一键配置 Codex";
inline constexpr std::string_view detectButtonText = "检测当前状态";
inline constexpr std::string_view restoreButtonText = "恢复最近备份";
inline constexpr std::string_view openFolderButtonText = "打开配置目录";
inline constexpr std::string_view statusHeadingText = "当前状态";

// Apply pressed with an empty key field.
inline constexpr std::string_view emptyKeyMessage = "请先把 API Key 粘贴到输入框里。";

// After keywright-cli apply's report: the first few problems Codex would have
// with the file. The window's boxes have forms of their own (below).
inline constexpr std::string_view problemsLead =
    "不过检查发现，Codex 现在还不能通过网关使用这份配置：";
inline constexpr std::string_view problemLineText = "{place}：{problem}";
inline constexpr std::string_view moreProblemsText =
    "另有 {count} 处问题，运行 keywright-cli doctor 可以看到全部。";
// The same count in the window, which sends nobody to the command line.
inline constexpr std::string_view moreProblemsWindowText =
    "另有 {count} 处问题没有列出：改好上面这些以后，再点“检测当前状态”查看。";

// The detect button's box, after the status line is refreshed. {host} is the
// gateway's host (and port) from the file, {tail} the key's last characters.
inline constexpr std::string_view detectReadyText =
    "检查完成：Codex 会通过网关 {host} 工作，使用末尾是 {tail} 的 API Key。\n\n"
    "Codex 只在启动时读取配置：如果它开着，请完全关闭，再重新打开。";
inline constexpr std::string_view detectNoKeyText =
    "Codex 会把请求发到网关 {host}，但配置里没有 API Key，网关会拒绝这些请求。\n\n"
    "请把 API Key 粘贴到输入框里，再点“一键配置 Codex”。";
inline constexpr std::string_view detectNotConfiguredText =
    "还没有 Keywright 写入的配置：Codex 不会经过网关。\n\n"
    "请把 API Key 粘贴到输入框里，再点“一键配置 Codex”。";
inline constexpr std::string_view detectProblemsText =
    "检查发现，Codex 现在还不能通过网关使用这份配置：\n{problems}\n\n"
    "改好以后，再点“检测当前状态”确认。";
// The detect box's form of codexRefusedText: Keywright's finding and Codex's
// own words each a paragraph, the words cut to a sentence or two ({more} is
// detectCodexWordsMoreText when they were longer, else empty).
inline constexpr std::string_view detectCodexRefusedText =
    "{codex}拒绝加载这份配置，启动就会停下。请按它说的改正 config.toml（或它点名的文件），"
    "再检查一次。\n\nCodex 的原话：“{words}”{more}";
inline constexpr std::string_view detectCodexWordsMoreText = "（完整原话见 keywright-cli doctor）";
// The status field while the detect button waits for the Codex it asks.
inline constexpr std::string_view detectAskingCodexText = "正在请 Codex 试读配置…";
// In front of the status line after the detect button found a problem (its
// box has the warning icon), until the next refresh.
inline constexpr std::string_view detectProblemMark = "【有问题】";
// How many of the key's last characters the box shows; shorter keys show none.
inline constexpr std::size_t keyTailLength = 4;
inline constexpr std::size_t keyTailShownFrom = 12;
inline constexpr std::string_view keyTooShortTail = "（太短，不显示）";

// A place in a file, as far as it is known: "config.toml 第 3 行第 7 列".
inline constexpr std::string_view lineOfFileText = "{file} 第 {line} 行";
inline constexpr std::string_view columnOfLineText = "第 {column} 列";
// `file`, then its line and column where they are not 0.
std::string placeText(std::string_view file, std::size_t line, std::size_t column = 0);

// ---------------------------------------------------------------------------
// Questions asked before a write, and their answers on the command line

// A key that does not begin with the key prefix. The window and a terminal ask;
// without a terminal keywright-cli refuses unless --yes was given; preview only
// says that apply will ask. Each form holds the one {doubt} sentence.
inline constexpr std::string_view keyPrefixDoubt = "这个 API Key 看起来不是以 {prefix} 开头";
inline constexpr std::string_view prefixQuestionText =
    "{doubt}。\n\n如果你确认它是 " KEYWRIGHT_GATEWAY_NAME
    " 生成的 Key，可以继续配置。\n\n要继续吗？";
inline constexpr std::string_view prefixRefusalText =
    "{doubt}。\n如果你确认它是 " KEYWRIGHT_GATEWAY_NAME " 生成的 Key，请加 --yes 再运行一次。\n";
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

// {mode}: the permission bits the file was given (modeText).
inline constexpr std::string_view ownerOnlyNote =
    "配置文件里保存着 API Key，已把它改为只有你自己能访问（权限 {mode}）。";
// Permission bits as the user reads them: four octal digits, "0600".
std::string modeText(int mode);

inline constexpr std::string_view appliedText =
    "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n{config}\n\n{backup}";
inline constexpr std::string_view backupMadeNote = "旧配置已备份到：\n{backup}";
inline constexpr std::string_view firstConfigNote = "这是首次创建配置文件。";
inline constexpr std::string_view unchangedText =
    "配置已经是最新的，没有写入任何文件，也没有新建备份。\n\n配置文件：\n{config}";
// The window's apply when Codex will still refuse the file or go around the
// gateway: a first line of its own, {problems} (the problem lines), the rest
// of the report as above.
inline constexpr std::string_view appliedButBlockedText =
    "已写入，但 Codex 还不能用：\n{problems}\n\n改好以后，请完全关闭 Codex，再重新打开。\n\n"
    "配置文件：\n{config}\n\n{backup}";
inline constexpr std::string_view unchangedButBlockedText =
    "配置已经是最新的，没有写入任何文件，但 Codex 还不能用：\n{problems}\n\n"
    "改好以后，请完全关闭 Codex，再重新打开。\n\n配置文件：\n{config}";
// A line an apply took out of Keywright's provider table because it made Codex
// authenticate otherwise than with the pasted key: {line} its line in the old
// file, {key} the key, {why} one of the texts below. After the report, and in
// the preview before the diff.
inline constexpr std::string_view droppedCredentialNote =
    "\n\n原文件第 {line} 行 {key}：{why}，已删除；备份里还有它。";
inline constexpr std::string_view droppedCredentialPreviewNote =
    "\n注意：原文件第 {line} 行 {key}：{why}，写入时会删除（备份里会留着它）。\n";
// {variable} the environment variable's name (never its value).
inline constexpr std::string_view envKeyVariableWhy =
    "这一行会让 Codex 改用环境变量 {variable} 里的 Key";
inline constexpr std::string_view envKeyWhy = "这一行会让 Codex 改用环境变量里的 Key";
inline constexpr std::string_view authCommandWhy =
    "这一行会让 Codex 改用一条命令给出的凭据，它和粘贴的 Key 放在一起时 Codex 会拒绝加载配置";
inline constexpr std::string_view awsWhy =
    "这一行会让 Codex 改用 AWS 凭据，Codex 只对它自己的 Amazon Bedrock 提供方接受这种写法，"
    "会拒绝加载配置";
inline constexpr std::string_view gatewayOAuthWhy =
    "这一行会让 Codex 改用网关的 OAuth 登录，它和粘贴的 Key 放在一起时 Codex 会拒绝加载配置";
inline constexpr std::string_view requiresOpenAIAuthWhy =
    "这一行会让 Codex 在启动时先要求登录 OpenAI 账号";

// Each warning of a successful apply, after the report.
inline constexpr std::string_view warningNote = "\n\n注意：{warning}";

// remove: Keywright's configuration taken out. {provider} says what Codex
// uses then: removedDefaultProvider, or removedChosenProvider when the file
// still selects a provider of its own ({id}). {config} the file; {backup}
// backupMadeNote; {lines} line numbers of the user's file, joined by
// lineListSeparator; {id} the provider id.
inline constexpr std::string_view removedText =
    "已取出 Keywright 的配置，{provider}\n\n"
    "接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n{config}\n\n{backup}";
inline constexpr std::string_view removedDefaultProvider = "Codex 会回到它自己的默认提供方。";
inline constexpr std::string_view removedChosenProvider =
    "Codex 会使用文件里仍然选中的提供方 {id}（根级的 model_provider）。";
inline constexpr std::string_view removedForeignNote =
    "\n\n提供方 {id} 里由 Codex 或你加入的内容也随它一起删掉了（原文件第 {lines} "
    "行），备份里仍然保留着。";
inline constexpr std::string_view lineListSeparator = "、";
inline constexpr std::string_view nothingToRemoveText =
    "config.toml 里没有 Keywright 的配置，没有写入任何文件。\n\n配置文件：\n{config}";
inline constexpr std::string_view removeFailedPrefix = "取出配置失败：\n";
// Restore with no backup, while the file holds Keywright's configuration (the
// first configuration on this computer made the file): the window asks to
// take it out, the command line names remove.
inline constexpr std::string_view restoreOfferRemoveQuestion =
    "没有找到可恢复的备份：这台电脑上原来没有 Codex 的配置文件，是 Keywright 配置时新建的。\n\n"
    "要取出 Keywright 的配置，让 Codex 回到它自己的默认提供方吗？现在的文件会先备份。";
inline constexpr std::string_view restoreNamesRemoveNote =
    "要取出 Keywright 的配置、让 Codex 回到它自己的默认提供方，请运行：keywright-cli remove";

// {provider}: removedDefaultProvider or removedChosenProvider.
inline constexpr std::string_view removeQuestionText =
    "将从 config.toml 中取出 Keywright 的配置（先备份旧文件），{provider}"
    "\n\n要继续吗？";
inline constexpr std::string_view removeRefusalText =
    "将从 config.toml 中取出 Keywright 的配置。没有终端可以询问；确认要继续，请加 --yes "
    "再运行一次。\n";
inline constexpr std::string_view restoredNewestText = "已恢复最近备份：\n{backup}";
inline constexpr std::string_view restoredChosenText = "已恢复备份：\n{backup}";
inline constexpr std::string_view keptBeforeRestoreNote = "\n\n恢复前的配置已另存为：\n{kept}";
inline constexpr std::string_view restartAfterRestore = "\n\n请重启 Codex。";
// A restore pressed again once config.toml holds a backup's bytes: the next
// one back. {stamp} and {backup} the backup offered, {held} the time of the
// backup config.toml equals (backupTimeText).
inline constexpr std::string_view restoreEarlierQuestion =
    "要恢复更早的备份 {stamp} 吗？\n\nconfig.toml 现在和 {held} 的备份内容相同，"
    "再恢复它不会有任何改变。选“是”恢复在它之前的备份：\n{backup}\n\n"
    "现在的文件会先另存一份，不会丢。";
inline constexpr std::string_view restoreEarlierRefusal =
    "config.toml 现在和 {held} 的备份内容相同；再运行 restore 会恢复更早的备份 {stamp}：\n"
    "{backup}\n没有终端可以询问；确认要恢复它，请加 --yes 再运行一次"
    "（keywright-cli backups 列出全部备份）。\n";
inline constexpr std::string_view restoreNoEarlierText =
    "config.toml 现在和 {held} 的备份内容相同，没有比它更早、内容不同的备份了，"
    "没有改动任何文件。\n\n备份：\n{backup}";

// ---------------------------------------------------------------------------
// Hints added to a file error when the system shows its cause

inline constexpr std::string_view directoryHint =
    "提示：这里有一个同名的文件夹，配置文件写不到它的位置上。请把这个文件夹移走或改名后再试。";
inline constexpr std::string_view readOnlyHint =
    "提示：这个文件是只读的。请在文件属性里去掉“只读”（或给自己写入权限）后再试。";
inline constexpr std::string_view inUseHint =
    "提示：另一个程序正占用这个文件。请关闭它（例如 Codex 或编辑器）后再试。";
inline constexpr std::string_view notRegularHint =
    "提示：这不是一个普通文件（而是管道、设备、套接字，或指向它们的链接），Keywright "
    "不能读写它。请把它移走或改名，换成一个普通文件后再试。";
inline constexpr std::string_view notPermittedHint =
    "提示：系统不允许改动这个文件或文件夹：它可能被设成了不可更改（Linux 上用 lsattr "
    "查看，chattr -i 去掉），或受安全策略保护。请解除后再试。";
inline constexpr std::string_view readOnlyFileSystemHint =
    "提示：这个文件所在的磁盘或文件系统是只读的（例如只读挂载、写保护的 U "
    "盘）。请把它改为可写后再试。";
inline constexpr std::string_view diskFullHint =
    "提示：磁盘已满（或用完了配额）。请清理出一些空间后再试。";

// ---------------------------------------------------------------------------
// The status line: three pieces, the configuration file, the newest backup and
// Codex, with pieceSeparator between them

inline constexpr std::string_view pieceSeparator = "    ";
inline constexpr std::string_view configFoundText = "已发现配置文件";
inline constexpr std::string_view configMissingText = "未发现配置文件";
inline constexpr std::string_view backupFoundText = "已有备份：{name}";
inline constexpr std::string_view backupMissingText = "暂无备份";
inline constexpr std::string_view codexRunningText = "Codex 正在运行，配置后建议重启";
inline constexpr std::string_view codexNotRunningText = "Codex 未运行";
// A piece whose folder could not be read, with the system's {error}: the
// line says so instead of "not found" or "none".
inline constexpr std::string_view homeUnreadableText = "无法读取 Codex 目录（{error}）";
inline constexpr std::string_view configUnreadableText = "无法查看配置文件（{error}）";
inline constexpr std::string_view backupsUnreadableText = "无法读取备份文件夹（{error}）";
// The configuration file piece where the apply could not use what is there,
// or where the Codex home itself is missing ({home}: its full path).
inline constexpr std::string_view configIsFolderText = "config.toml 是一个文件夹，不是配置文件";
inline constexpr std::string_view configNotRegularText =
    "config.toml 不是普通文件（是管道、设备或指向它们的链接），无法使用";
inline constexpr std::string_view homeMissingText = "未发现配置文件（Codex 目录不存在：{home}）";

// ---------------------------------------------------------------------------
// The inputs: key, address, provider id

inline constexpr std::string_view emptyKeyError = "API Key 不能为空";
// A key character that cannot stand in an HTTP bearer token. {what} is
// keyCodePointText or keyBadByteText; the key itself is never repeated.
inline constexpr std::string_view keyCharacterErrorText =
    "API Key 的第 {position} 个字符是 {what}，API Key 里不能有它。Key "
    "只由英文字母、数字和符号组成，"
    "请重新复制，不要带上空格、换行或其他字符。";
inline constexpr std::string_view keyCodePointText = "{codePoint}（{kind}）";
inline constexpr std::string_view keyBadByteText = "无效的 UTF-8 字节 {byte}";
// Keys that are visibly not a key: the bare prefix, or a masked copy as the
// gateway's key list (and Keywright's own preview) shows it.
inline constexpr std::string_view keyOnlyPrefixError =
    "API Key 只有开头的 {prefix}，后面是空的。请在 " KEYWRIGHT_GATEWAY_NAME
    " 后台点 Key 旁边的“复制”按钮，"
    "把完整的 Key 粘贴过来。";
inline constexpr std::string_view keyMaskedError =
    "API Key 里有 *：这是被遮住的 Key（后台的 Key 列表和预览里就是这样显示的），不是 Key 本身。"
    "请在 " KEYWRIGHT_GATEWAY_NAME " 后台点 Key 旁边的“复制”按钮复制完整的 Key，不要从列表里抄。";

// The kind of a character the key must not hold: by name where it has a
// common one, else by its class.
struct characterName {
  char32_t codePoint;
  std::string_view name;
};
inline constexpr characterName characterNames[] = {
    {0x09, "制表符"},           {0x0A, "换行符"},
    {0x0D, "回车符"},           {0x20, "空格"},
    {0xA0, "不换行空格"},       {0x200B, "零宽空格"},
    {0x200C, "零宽非连接符"},   {0x200D, "零宽连接符"},
    {0x2060, "零宽不换行空格"}, {0xFEFF, "零宽不换行空格（BOM）"},
    {0x3000, "全角空格"},
};
inline constexpr std::string_view controlCharacterKind = "控制字符";
inline constexpr std::string_view whiteSpaceKind = "空白字符";
inline constexpr std::string_view fullWidthKind = "全角字符";
inline constexpr std::string_view invisibleKind = "不可见字符";
inline constexpr std::string_view nonAsciiKind = "非 ASCII 字符";

inline constexpr std::string_view emptyBaseURLError = "API 地址不能为空";
inline constexpr std::string_view schemeError =
    "API 地址必须是完整网址，例如 https://api.example.com/v1";
// An address Codex would add "/responses" to and miss: an endpoint's own
// address, or one with a query or fragment. {url} is the address as given,
// {suggested} the one to use.
inline constexpr std::string_view baseURLEndpointError =
    "API 地址 {url} 是一个接口的地址（以 {endpoint} 结尾），不是网关的 API 地址：Codex "
    "会在 API 地址后面自己加上 /responses，请求会落空。请改用 {suggested}";
inline constexpr std::string_view baseURLExtrasError =
    "API 地址 {url} 带有 ? 后的参数或 # 后的片段：Codex 会在 API 地址后面加上 /responses，"
    "请求会发到别的地址。请改用 {suggested}";
// An address Codex cannot send a request to. {url} is the address as given
// (never for userinfo, which may hold a password), {port} and {host} the
// part at fault, {what} a keyCodePointText or keyBadByteText.
inline constexpr std::string_view baseURLCharacterError =
    "API 地址的第 {position} 个字符是 {what}：网址里不能有空格或控制字符，Codex "
    "会把请求发到别的地址或根本发不出去。请重新复制网关的地址。";
inline constexpr std::string_view baseURLNoHostError =
    "API 地址 {url} 里没有主机名：Codex 无法向它发请求。请写完整的地址，例如 "
    "https://api.example.com/v1";
inline constexpr std::string_view baseURLEmptyPortError =
    "API 地址 {url} 的冒号后面没有端口号：Codex 会改用默认端口，请求多半到不了网关。"
    "请在冒号后面写上网关的端口号，或者去掉这个冒号。";
inline constexpr std::string_view baseURLPortError =
    "API 地址 {url} 的端口“{port}”用不了：端口必须是 1 到 65535 之间的数字，Codex "
    "无法向这个地址发请求。请改正端口号。";
inline constexpr std::string_view baseURLHostError =
    "API 地址 {url} 的主机“{host}”不是有效的主机名或 IP 地址：Codex 无法向它发请求。"
    "请改正主机名。";
inline constexpr std::string_view baseURLUserInfoError =
    "API 地址里带有用户名或密码（@ 和它前面的部分）：它们会以明文写进 config.toml，"
    "而 Codex 只用 API Key 登录网关，用不到它们。请去掉这一部分，改用 {suggested}";

// A provider id Codex keeps for itself: one it refuses to see redefined, or
// Amazon Bedrock's, which never carries a bearer token.
inline constexpr std::string_view reservedByCodexError =
    "provider id “{id}” 是 Codex 内置提供方的名字：Codex 不允许在 config.toml 里重新定义它，"
    "会拒绝加载整个文件。请换一个 provider id，例如 {id}-custom。";
inline constexpr std::string_view reservedForBedrockError =
    "provider id “{id}” 留给 Codex 内置的 Amazon Bedrock：Codex 只用 AWS "
    "凭据访问它，不会带上网关的 "
    "Key。请换一个 provider id，例如 {id}-custom。";
// {name} the provider name given.
inline constexpr std::string_view bedrockNameError =
    "provider name “{name}” 是 Codex 内置的 Amazon Bedrock 提供方的名字：Codex 会改用 AWS "
    "凭据，不会带上网关的 Key。请换一个名字。";

// ---------------------------------------------------------------------------
// The Codex home: a CODEX_HOME Codex would not find. {variable} is the
// variable's name, {example} a full path of this system.

inline constexpr std::string_view homeWithTildeError =
    "环境变量 {variable} 的值以 ~ 开头（{value}）。~ 只有 shell 会换成主目录，Codex 不会，"
    "所以它找不到这个目录。请把 {variable} 改成完整路径，例如 {example}。";
inline constexpr std::string_view homeRelativeError =
    "环境变量 {variable} 是相对路径（{value}），它指向哪里要看当前目录，Codex 找不到这个目录。"
    "请把 {variable} 改成完整路径，例如 {example}。";
inline constexpr std::string_view windowsHomeExample = "C:\\Users\\你的用户名\\.codex";
inline constexpr std::string_view posixHomeExample = "/home/你的用户名/.codex";
// The same for --home: "--home=~/x" reaches the program with its "~", since
// the shell expands it only at the start of a word.
// A relative --home is taken from the current directory; these are the forms
// that cannot be: on Windows one that depends on a drive's current folder or
// on the current drive ("C:x", "\\x"), and any when the current directory is
// unknown.
inline constexpr std::string_view homeOptionPartialError =
    "--home 的值（{value}）没有写全：它指向哪里要看当前的驱动器或那个驱动器上的当前文件夹。"
    "请写完整路径，例如 --home {example}。";
inline constexpr std::string_view homeOptionNoCurrentDirectoryError =
    "--home 的值是相对路径（{value}），但找不到当前目录，无法确定它指向哪里。"
    "请写完整路径，例如 --home {example}。";
inline constexpr std::string_view homeOptionTildeError =
    "--home 的值以 ~ 开头（{value}）。写成 --home=~/... 时 shell 不会把 ~ 换成主目录，"
    "Keywright 会在当前目录里新建一个名叫 ~ 的文件夹，Codex 却读不到它。"
    "请写完整路径，例如 --home {example}。";

// ---------------------------------------------------------------------------
// The guard: a merge whose result Codex would refuse. {place} is a placeText
// of config.toml (a line of the user's file), {table} the provider's header
// "[model_providers.<id>]", {id} the provider id.

// Before each refusal below.
inline constexpr std::string_view guardRefusedLead =
    "写入后 Codex 将无法加载 config.toml，所以这次没有改动任何文件。\n";
inline constexpr std::string_view guardCutStringText =
    "{place}在一个多行字符串里（从第 {first} 行开始），看起来却像 Keywright "
    "要替换的内容（它的标记、"
    "根级 model_provider 或 [model_providers.<id>] "
    "表头），会被删掉，字符串就被切断了。请改写这一行，"
    "让它不以这些内容开头，然后再写入一次。";
inline constexpr std::string_view guardBrokenAfterRemovalText =
    "{place}：删掉旧的 Keywright 配置后，这里不再是有效的 "
    "TOML（{problem}）。请检查这一行附近是否有多行"
    "字符串或数组被切开，改正后再写入一次。";
inline constexpr std::string_view guardSecondModelProviderText =
    "{place}也设置了根级 model_provider，Keywright 认不出这种写法、删不掉它，会和 Keywright "
    "在文件开头写入的 model_provider 重复。请删除这一行，然后再写入一次。";
inline constexpr std::string_view guardProvidersNotTableText =
    "{place}把 model_providers 写成了一个值而不是表格，Keywright 无法在它下面加入 {table}。"
    "请删除或改正这一行，然后再写入一次。";
inline constexpr std::string_view guardProvidersInlineText =
    "{place}用一行写完了 model_providers = { ... }，TOML 不允许之后再往里加入 {table}。"
    "请把其中每个提供方改写成单独的 [model_providers.<名称>] 表格，然后再写入一次。";
inline constexpr std::string_view guardProviderDefinedText =
    "{place}已经定义了 model_providers.{id}（不是以 {table} 表头开头的写法，Keywright 认不出来），"
    "会和 Keywright 写入的 {table} 重复。请删除这个定义（或把它改写成 {table} "
    "表格），然后再写入一次。";
inline constexpr std::string_view guardClashText =
    "{place}和 Keywright 写入的配置块冲突（{problem}）。请改正这一处，然后再写入一次。";
// A new provider id: a dotted key elsewhere that defines part of the old
// provider cannot follow its table to the new id. {old} the old id.
inline constexpr std::string_view guardStrandedText =
    "{place}用带点的键定义了旧提供方 {old} 的一部分。换成新的 id {id} 时它不能随表格一起改名，"
    "留下来会让 {old} 成为没有 name 的提供方，Codex 将拒绝加载。请把这一项移到 "
    "[model_providers.{old}] 表格里或删掉它，然后再写入一次。";
// A value still open at the end of the file: what follows it cannot be read
// as Codex reads it, so nothing is written. {place} names its line.
inline constexpr std::string_view unclosedValueText =
    "{place}的值（多行字符串、数组或内联表）一直到文件末尾都没有结束：Codex "
    "现在就无法加载这个文件，"
    "Keywright 也读不清它后面的内容，所以这次没有改动任何文件。请先补上它的结尾（\"\"\"、'''、] "
    "或 }），然后再写入一次。";
// remove: taking the lines out would leave a file Codex refuses.

inline constexpr std::string_view removeBrokenText =
    "取出 Keywright 的配置后，{place}不再是有效的 TOML（{problem}），所以这次没有改动任何文件。"
    "请检查这一处。";
// A warning, not a refusal: the file was not TOML before the apply either.
inline constexpr std::string_view guardBrokenBeforeText =
    "原来的 {place}就不是有效的 TOML（{problem}），Codex "
    "现在就无法加载它。配置已照常写入，但改正这一处"
    "之前，Codex 仍会拒绝加载这个文件。";
// A note, not a refusal: the file uses a form of TOML 1.1, which the newest
// Codex reads and older versions do not (measured: 0.77.0 refuses it, 0.79.0
// reads it; npm has no 0.78.0). {older} is olderCodexText.
inline constexpr std::string_view olderCodexText = "Codex 0.79.0 以前的版本";
inline constexpr std::string_view guardNewerSyntaxText =
    "{place}用了 TOML 1.1 的写法：现在的 Codex 能读，{older}不认这种写法，会拒绝加载整个文件。";
// The values themselves cannot stand in a TOML file: no TOML string holds a
// byte that is not UTF-8, and Codex would refuse the whole file.
inline constexpr std::string_view unwritableValueError =
    "API Key、名称或地址里有不是 UTF-8 的字节，TOML 无法写入："
    "写入后 Codex 将无法加载 config.toml，所以这次没有改动任何文件。请重新复制 Key 再试。";

// ---------------------------------------------------------------------------
// Backups and the lock

inline constexpr std::string_view noBackupError = "没有找到可恢复的备份";
// The backup folder exists but cannot be listed; {error} is the system's message.
inline constexpr std::string_view backupFolderUnreadableError =
    "无法读取备份文件夹（{error}），看不到里面有哪些备份。请检查这个文件夹的权限后再试。";
// A file to restore that is not in the backup list; its name follows after a
// full-width colon when it looks like one of ours.
inline constexpr std::string_view unknownBackupError =
    "备份列表里没有这个文件（请用 keywright-cli backups 查看可恢复的文件）";
inline constexpr std::string_view lockBusyError =
    "另一个 Keywright 正在修改这个 Codex 目录，等了 {seconds} 秒仍未结束，这次没有改动任何文件。"
    "请稍后再试。\n锁文件：{path}";

// ---------------------------------------------------------------------------
// Findings of the doctor (keywright-cli doctor, and the window's warnings)

// A name the user wrote (a provider id, a profile, a path), set off in a text.
inline constexpr std::string_view quotedNameText = "“{name}”";
// What to do when Keywright's configuration is missing or incomplete; it ends
// several findings, in their {apply} place.
inline constexpr std::string_view applyHintText = "请在 Keywright 里点“一键配置 Codex”再写入一次。";

// CODEX_HOME, and the profile folder on Windows. {value}, {system} and
// {variable} are quoted names.
inline constexpr std::string_view codexHomeTildeText =
    "环境变量 CODEX_HOME 是 {value}：Codex 不会把 ~ 换成你的主目录，而是去找一个名叫 ~ 的文件夹，"
    "读不到这份配置。请把 CODEX_HOME 改成完整路径。";
inline constexpr std::string_view codexHomeRelativeText =
    "环境变量 CODEX_HOME 是相对路径 {value}：Codex 会相对于启动它时所在的文件夹去找，"
    "换一个文件夹启动就读不到这份配置。请把 CODEX_HOME 改成完整路径。";
inline constexpr std::string_view codexHomeMissingText =
    "环境变量 CODEX_HOME 指向的文件夹 {value} 不存在：Codex 会拒绝启动。"
    "请创建这个文件夹，或改正 CODEX_HOME。";
inline constexpr std::string_view profileFolderDiffersText =
    "系统报告的用户文件夹和环境变量 USERPROFILE 不一样：Codex 读取的是 {system}，不是 {variable}。";
// --home names another folder than the one Codex started here reads. {given}
// and {codex} are quoted names.
inline constexpr std::string_view homeDiffersText =
    "检查的是 --home 给出的 {given}，但在这个环境里启动的 Codex 读取的是 {codex}："
    "这里的结论只适用于用 CODEX_HOME={given} 启动的 Codex。";
// The Codex home or its backup folder cannot be listed; {error} is the system's message.
inline constexpr std::string_view homeUnreadableFindingText =
    "无法读取 Codex 目录（{error}）：检查没有完成，Codex 很可能也读不了它。请检查它的权限后再试。";
inline constexpr std::string_view backupsUnreadableFindingText =
    "无法读取备份文件夹（{error}）：Codex 不受影响，但恢复备份时找不到它们。请检查它的权限。";

// config.toml as a whole. {error} is the system's message, {problem} the TOML
// parser's.
inline constexpr std::string_view missingConfigText =
    "没有这个文件：Codex 会使用它默认的 OpenAI 设置，不会经过网关。{apply}";
inline constexpr std::string_view unreadableConfigText =
    "无法读取这个文件（{error}）：检查没有完成，Codex 很可能也读不了它。请检查它的权限后再试。";
// A file the Codex home's owner may not use. {homeOwner} and {owner} are user
// names, {mode} the permission bits in octal, {path} the folder or file.
inline constexpr std::string_view configOwnerUnreadableText =
    "Codex 目录属于 {homeOwner}，这个文件却属于 {owner}（权限 {mode}），{homeOwner} 读不了它："
    "以 {homeOwner} 身份运行的 Codex 无法加载配置。请把它交还给 {homeOwner}，"
    "例如运行 sudo chown {homeOwner} 加上这个文件的路径。";
inline constexpr std::string_view configOwnerUnwritableText =
    "Codex 目录属于 {homeOwner}，这个文件却属于 {owner}（权限 {mode}），{homeOwner} 不能修改它："
    "Codex 能读取配置，但 {homeOwner} 以后用 Keywright 写入配置、或 Codex 自己保存设置时会失败。"
    "请把它交还给 {homeOwner}，例如运行 sudo chown {homeOwner} 加上这个文件的路径。";
inline constexpr std::string_view backupsOwnerText =
    "Codex 目录属于 {homeOwner}，备份文件夹里的 {path} 却属于 {owner}（权限 {mode}），"
    "{homeOwner} 不能使用它：Codex 不受影响，但 {homeOwner} 以后用 Keywright 写入配置或恢复备份时"
    "会失败。请把备份文件夹交还给 {homeOwner}，例如运行 sudo chown -R {homeOwner} 加上 backups "
    "文件夹的路径。";
// The same three when the home's owner owns the file or folder and only its
// mode keeps them out: {rights} is ownerFolderRights or ownerFileRights.
inline constexpr std::string_view configModeUnreadableText =
    "这个文件属于 {homeOwner}，但权限是 {mode}，{homeOwner} 自己也读不了它："
    "以 {homeOwner} 身份运行的 Codex 无法加载配置。请以 {homeOwner} 身份运行 chmod {rights} "
    "加上这个文件的路径。";
inline constexpr std::string_view configModeUnwritableText =
    "这个文件属于 {homeOwner}，但权限是 {mode}，{homeOwner} 自己也不能修改它："
    "Codex 能读取配置，但以后用 Keywright 写入配置、或 Codex 自己保存设置时会失败。"
    "请以 {homeOwner} 身份运行 chmod {rights} 加上这个文件的路径。";
inline constexpr std::string_view backupsModeText =
    "备份文件夹里的 {path} 属于 {homeOwner}，但权限是 {mode}，{homeOwner} 自己也不能使用它："
    "Codex 不受影响，但以后用 Keywright 写入配置或恢复备份时会失败。"
    "请以 {homeOwner} 身份运行 chmod {rights} 加上它的路径。";
inline constexpr std::string_view ownerFolderRights = "u+rwx";
inline constexpr std::string_view ownerFileRights = "u+rw";
inline constexpr std::string_view modelProviderTwiceText =
    "model_provider 写了不止一次（{problem}）：Codex 会拒绝加载整个文件。"
    "请删除这一行，只留下 Keywright 配置块里的那一行。";
inline constexpr std::string_view duplicateText =
    "重复定义（{problem}）：Codex 会拒绝加载整个文件。请删除或合并重复的那一处。";
inline constexpr std::string_view tomlErrorText =
    "这里不是有效的 TOML（{problem}）：Codex 会拒绝加载整个文件。"
    "请改正这一行，或用“恢复最近备份”回到上一个版本。";
// {older} is olderCodexText.
inline constexpr std::string_view tomlNewerSyntaxText =
    "这里用了 TOML 1.1 的写法（跨行的内联表、内联表里的注释或末尾的逗号、\\e 或 \\x "
    "转义、省略秒的时间）：现在的 Codex 能读，{older}不认这种写法，会拒绝加载整个文件。"
    "只用新版 Codex 时不必改动。";
inline constexpr std::string_view rootProfileText =
    "根级写了 profile：这个版本的 Codex 不再支持它，会拒绝加载整个文件。"
    "请删除这一行；需要配置档时，改用 Codex 目录里的 <名称>.config.toml。";
inline constexpr std::string_view noModelText =
    "没有设置 model：Codex 会向网关请求它自己的默认模型。"
    "如果网关没有这个模型，请在文件里加一行 model = \"模型名\"。";
inline constexpr std::string_view unpairedMarkerText =
    "这一行是 Keywright 的标记，但没有配对：Codex 不受影响；下次写入配置时 Keywright "
    "会删除这一行。";

// The providers. {provider} is the id as written in the table's name, {id}
// the same id quoted.
inline constexpr std::string_view providersNotTableText =
    "model_providers 不是一张表（例如写成了 [[model_providers]]）：Codex 会拒绝加载整个文件。"
    "请把每个提供方写成 [model_providers.<名称>]。";
inline constexpr std::string_view reservedProviderRefusedText =
    "定义了 [model_providers.{provider}]：{id} 是 Codex 内置的提供方，不能重新定义，"
    "Codex 会拒绝加载整个文件。请给它换一个名字（例如 {provider}-custom），"
    "引用它的 model_provider 也一起改。";
inline constexpr std::string_view reservedProviderNoteText =
    "定义了 [model_providers.{provider}]：Codex 把 {id} 留给内置的提供方，不按普通网关对待它。"
    "如果这是别的网关，请给它换一个名字。";
inline constexpr std::string_view emptyNameText =
    "提供方 {id} 的 name 是空的：Codex 会拒绝加载整个文件。"
    "请给它一个名称，例如 name = \"{provider}\"。";
// wire_api is named with what it is; {first} is the line where the provider begins.
inline constexpr std::string_view wireAPIChatText =
    "提供方 {id}（从第 {first} 行开始）的 wire_api 是 \"chat\"。wire_api 是 Codex 和网关对话用的"
    "接口协议，Codex 已不再支持 chat，会拒绝加载整个文件。请把这一行改成 wire_api = \"responses\"；"
    "不再用这个提供方的话，也可以删掉它：从第 {first} 行起，到下一个以 [ 开头的行之前。";
inline constexpr std::string_view wireAPIUnknownText =
    "提供方 {id}（从第 {first} 行开始）的 wire_api 不是 \"responses\"。wire_api 是 Codex "
    "和网关对话用的接口协议，Codex 只认 responses，会拒绝加载整个文件。"
    "请把这一行改成 wire_api = \"responses\"。";

// Keywright's own provider, {id} quoted.
inline constexpr std::string_view noBaseURLText =
    "Keywright 的提供方 {id} 没有 base_url：Codex 会把请求发到 OpenAI，而不是网关。{apply}";
// {problem} is the address check's own error, which names the address to use.
inline constexpr std::string_view unusableBaseURLText =
    "Keywright 的提供方 {id} 的 base_url 用不了：{problem}。";
inline constexpr std::string_view requiresOpenAIAuthText =
    "提供方 {id} 设置了 requires_openai_auth = true：交互启动 Codex 时它会先要求登录 OpenAI "
    "账号，而不是直接用网关的 Key。请删除这一行，或{applyShort}（Keywright 会删掉它）。";
// The provider Codex uses takes its key from elsewhere, or signs in otherwise.
// {variable} the variable's name as written (never its value); {applyShort}
// the apply button's hint.
inline constexpr std::string_view envKeyText =
    "提供方 {id} 设置了 env_key = {variable}：Codex 会改用环境变量 {variable} 里的 Key，"
    "不发送文件里的 Key；这个变量没有设置时，Codex 在第一次请求时就停下"
    "（Missing environment variable）。请删除这一行，或{applyShort}（Keywright 会删掉它）。";
inline constexpr std::string_view envKeyUnnamedText =
    "提供方 {id} 设置了 env_key：Codex 会改用环境变量里的 Key，不发送文件里的 Key。"
    "请删除这一行，或{applyShort}（Keywright 会删掉它）。";
inline constexpr std::string_view providerAuthText =
    "提供方 {id} 设置了 auth（用一条命令取得凭据）：它和文件里的 Key 放在一起时 Codex 会拒绝加载"
    "整个文件（provider auth cannot be combined with experimental_bearer_token）。"
    "请删除它，或{applyShort}（Keywright 会删掉它）。";
inline constexpr std::string_view providerAWSText =
    "提供方 {id} 设置了 aws（AWS 凭据）：Codex 只对它自己的 Amazon Bedrock 提供方接受它，"
    "会拒绝加载整个文件。请删除它，或{applyShort}（Keywright 会删掉它）。";
inline constexpr std::string_view providerGatewayOAuthText =
    "提供方 {id} 设置了 gateway_oauth（网关的 OAuth 登录）：它和文件里的 Key 放在一起时 Codex "
    "会拒绝加载整个文件。请删除它，或{applyShort}（Keywright 会删掉它）。";
inline constexpr std::string_view bedrockNameText =
    "提供方 {id} 的 name 是“Amazon Bedrock”：Codex 会把它当成自己的 Amazon Bedrock 提供方，"
    "改用 AWS 凭据，不发送文件里的 Key。请{applyShort}（Keywright 会写回网关的名字）。";
inline constexpr std::string_view applyShortHint = "在 Keywright 里再点一次“一键配置 Codex”";
inline constexpr std::string_view bearerTokenEmptyText =
    "Keywright 的提供方 {id} 没有 Key（experimental_bearer_token 缺失或为空）：网关会拒绝 Codex "
    "的请求。{apply}";
inline constexpr std::string_view bearerTokenOddText =
    "Keywright 的提供方 {id} 的 Key 里有空格、换行、不可见字符或非英文字符：网关不会认这个 Key。"
    "请从 " KEYWRIGHT_GATEWAY_NAME " 后台重新复制 Key，再写入一次。";
inline constexpr std::string_view bearerTokenPrefixText =
    "Keywright 的提供方 {id} 的 Key 不是以 {prefix} 开头："
    "如果它确实是 " KEYWRIGHT_GATEWAY_NAME " 生成的 Key，可以忽略这条提示。";

// Which provider the file selects. {id} is Keywright's provider, {selected}
// the one model_provider names, both quoted; {provider} is the selected id as
// written in a table's name.
inline constexpr std::string_view noBlocksText =
    "还没有 Keywright 写入的配置：Codex 不会经过网关。{apply}";
inline constexpr std::string_view selectedByHandText =
    "没有 Keywright 的配置块，文件是手工选中 {id} 的：用 Keywright "
    "写入时，这些设置会换成它的配置块。";
inline constexpr std::string_view noModelProviderText =
    "没有根级的 model_provider：Codex 会使用内置的 openai 提供方，不会经过网关。{apply}";
inline constexpr std::string_view modelProviderNotTextText =
    "model_provider 的值不是字符串：Codex 会拒绝加载整个文件。请删除这一行。";
inline constexpr std::string_view otherModelProviderText =
    "根级 model_provider 是 {selected}，不是 Keywright 写入的 {id}：Codex 会使用 {selected}，"
    "不会经过网关。{apply}";
inline constexpr std::string_view providerMissingText =
    "model_provider 选中了 {selected}，但文件里没有 [model_providers.{provider}]："
    "Codex 会报告找不到这个提供方，无法开始对话。{apply}";

// Profile files beside config.toml. {profile} is the profile's name quoted,
// {name} the same name as typed after codex -p.
inline constexpr std::string_view profileTomlErrorText =
    "配置档 {profile} 不是有效的 TOML（{problem}）：用 codex -p {name} 启动时，Codex 会拒绝启动；"
    "不用这个配置档时没有影响。";
inline constexpr std::string_view profileProviderText =
    "配置档 {profile} 设置了自己的 model_provider = {selected}：用 codex -p {name} 启动时，"
    "Codex 会使用它而不是网关；不用这个配置档时没有影响。";

// Codex's other layers: the system's config.toml (read before the user's
// file), the administrator's requirements.toml, and the legacy
// managed_config.toml (read after the user's file, winning over it). The
// finding's place names the file. {id} is Keywright's provider quoted,
// {provider} the same id as written in a table's name, {selected} the
// provider a layer selects, quoted; {allowed} the providers a requirements
// file allows, quoted and joined by modelSeparator, or nothingAllowedText.
inline constexpr std::string_view layerUnreadableText =
    "无法读取这个文件（{error}）：检查没有看它。Codex 启动时会读取它，如果 Codex "
    "也读不了，会拒绝启动。请检查它的权限。";
inline constexpr std::string_view layerTomlErrorText =
    "这里不是有效的 TOML（{problem}）：Codex 启动时会读取这个文件，会因此拒绝启动。"
    "请改正这一行（这个文件通常由管理员维护）。";
inline constexpr std::string_view requirementsNotAllowedText =
    "管理员的 requirements.toml 只允许这些提供方：{allowed}，不包括 Keywright 的 {id}："
    "Codex 会拒绝启动（Model provider '{provider}' is not permitted by requirements.toml）。"
    "请联系管理员把 {provider} 加进 allowed_model_providers，"
    "并在这个文件里定义 [model_providers.{provider}]。";
inline constexpr std::string_view nothingAllowedText = "（没有任何提供方）";
inline constexpr std::string_view requirementsUndefinedText =
    "管理员的 requirements.toml 允许 {id}，但没有在这个文件里定义 [model_providers.{provider}]："
    "Codex 只接受这里定义的提供方，会拒绝启动（Model provider '{provider}' is allowed but "
    "missing a managed definition）。请联系管理员在这个文件里加上它的定义。";
inline constexpr std::string_view requirementsManagedText =
    "管理员的 requirements.toml 定义了 [model_providers.{provider}]：Codex 用这里的定义代替 "
    "Keywright 写入的 {id}，地址和 Key 都以这里为准，Keywright 写入的 Key 不会被发送。";
inline constexpr std::string_view requirementsModelProviderText =
    "管理员的 requirements.toml 要求 model_provider = {selected}：Codex 会使用 {selected}，"
    "不会使用 Keywright 写入的 {id}，也就不会经过网关。请联系管理员。";
inline constexpr std::string_view requirementsNotListText =
    "allowed_model_providers 不是一个字符串列表：Codex 读不了这个文件，会拒绝启动。"
    "请联系管理员改正这一行。";
inline constexpr std::string_view managedModelProviderText =
    "managed_config.toml 设置了 model_provider = {selected}：Codex 在 config.toml "
    "之后读取这个文件并以它为准，会使用 {selected} 而不是 Keywright 写入的 {id}，不会经过网关。"
    "请删除这一行（这个文件通常由管理员维护）。";
inline constexpr std::string_view managedProviderChangedText =
    "managed_config.toml 也定义了 [model_providers.{provider}]：Codex 在 config.toml "
    "之后读取这个文件，这里写的值会替换 Keywright 为 {id} 写入的值（例如地址和 Key）。"
    "请删除这个表（这个文件通常由管理员维护）。";

// The doctor's note that Codex runs (the questions before a write have their own).
inline constexpr std::string_view codexRunningDoctorText =
    "Codex 正在运行：它只在启动时读取配置。请完全关闭 Codex，再重新打开。";

// The report of keywright-cli doctor: the folder checked, one line per
// finding with its place, then the verdict. These report labels live here,
// beside the findings they frame.
inline constexpr std::string_view doctorHomeText = "检查的 Codex 目录：{home}";
inline constexpr std::string_view errorLineText = "错误：{place}{text}";
inline constexpr std::string_view noteLineText = "提示：{place}{text}";
// The place of a finding (a placeText, as much of it as is known) before its text.
inline constexpr std::string_view findingPlaceText = "{place}：";
inline constexpr std::string_view allClearText = "没有发现问题。";
inline constexpr std::string_view verdictYesText =
    "结论：Codex 会加载这份配置，并通过网关工作（修改后请重启 Codex）。";
inline constexpr std::string_view verdictNoText =
    "结论：Codex 现在不会按 Keywright 的配置通过网关工作，请先处理上面标为“错误”的问题。";

// Codex inside WSL reads the Linux user's ~/.codex/config.toml, which an apply
// does not change. The window's apply and detect boxes and the command line's
// apply add wslPlacesParagraph, one place a line; the doctor's note is
// codexInWSLText on one line, the places joined by wslPlaceSeparator. Names
// and paths come from outside ({names}: quotedNameText each, joined by
// lineListSeparator).
inline constexpr std::string_view wslDistributionsPlace = "WSL 发行版 {names}";
inline constexpr std::string_view wslSettingsPlace = "VS Code 设置让 Codex 在 WSL 里运行：{path}";
inline constexpr std::string_view wslPlaceSeparator = "；";
inline constexpr std::string_view wslPlacesParagraph =
    "另外，这台电脑上在 WSL 里运行的 Codex 读的是 Linux 用户的 ~/.codex/config.toml，"
    "Keywright 没有改它：\n{places}\n要让它也通过网关工作："
    "在 WSL 里运行 keywright-cli apply。";
inline constexpr std::string_view codexInWSLText =
    "在 WSL 里运行的 Codex 读的是 Linux 用户的 ~/.codex/config.toml，不是这个 Codex 目录，"
    "Keywright 不会改它：{places}。要让它也通过网关工作："
    "在 WSL 里运行 keywright-cli apply。";

// ---------------------------------------------------------------------------
// Codex asked: the Codex installed on this machine loads the configuration
// (`codex features list`, on a copy of config.toml). {codex} is codexNamedText
// or codexUnknownVersionText; {words} are Codex's own, shown with their
// control characters made visible like everything else.
inline constexpr std::string_view codexNamedText = "Codex {version}（{program}）";
inline constexpr std::string_view codexUnknownVersionText = "Codex（{program}，版本未知）";
inline constexpr std::string_view codexRefusedText =
    "{codex}拒绝加载这份配置，启动就会停下。Codex 的原话：“{words}”。"
    "请按它说的改正 config.toml（或它点名的文件），再检查一次。";
inline constexpr std::string_view codexLoadedText = "{codex}试读了这份配置，加载成功。";
// No layer sets model: the first model of the asked Codex's own catalogue,
// {model} quoted.
// The detect box's line when no layer sets model and the Codex asked named
// its default, {model} as it printed it.
inline constexpr std::string_view detectDefaultModelText =
    "\n\nCodex 默认会请求 {model}：没有设置 model 时，它的第一个请求就向网关要这个模型。"
    "网关没有这个模型时，在 Codex 里用 /model 选一个。";
inline constexpr std::string_view codexDefaultModelText =
    "Codex 默认会请求 {model}：这是{codex}模型目录里的第一个，没有设置 model 时，"
    "它的第一个请求就向网关要这个模型。";
// A rule of Keywright's that expected Codex not to take the file, where the
// Codex asked took it. {rule} is the rule's stable name (as --json prints it).
inline constexpr std::string_view codexLoadedAnywayText =
    "Keywright 的规则 {rule} 认为这里不合 Codex 的要求，但{codex}试读时照样加载了这份配置："
    "以 Codex 的结果为准，这一条只是提示。别的 Codex 版本不一定接受它，方便时可以改掉。";
inline constexpr std::string_view codexTimedOutText =
    "{codex}在 {seconds} 秒内没有读完这份配置，没能确认它会不会加载（配置越大读得越慢："
    "1 MB 约 2 秒，20 MB 约 1 分钟）。这次的结论只来自 Keywright 自己的规则。";
inline constexpr std::string_view codexNotFoundText =
    "这台电脑上没有找到 Codex（PATH 里没有 codex）：这次的结论只来自 Keywright 自己的规则。"
    "如果 Codex 装在别处，可以用 --codex 指定它的程序。";
inline constexpr std::string_view codexNotStartedText =
    "{program} 无法运行，没能让 Codex 试读配置：这次的结论只来自 Keywright 自己的规则。";
inline constexpr std::string_view codexGivenNotStartedText =
    "--codex 指定的 {program} 无法运行（文件不存在，或不是可以运行的程序），没能让 Codex "
    "试读配置：这次的结论只来自 Keywright 自己的规则。";
inline constexpr std::string_view codexUnknownProgramText =
    "{program} 没有答出 Codex 的版本号（codex --version），不像是 Codex，没有让它试读配置："
    "这次的结论只来自 Keywright 自己的规则。";
inline constexpr std::string_view codexNotAskedText =
    "{codex}没有试读配置：config.toml 读不出来，请先处理上面的问题。";
inline constexpr std::string_view codexHelpText = "要试读配置的 Codex（默认：PATH 里的）";
// Codex printed nothing when it refused.
inline constexpr std::string_view codexSaidNothingText = "（没有输出）";
// After Codex's words when they were longer than a finding shows.
inline constexpr std::string_view codexWordsCutMark = "…";

// ---------------------------------------------------------------------------
// The online check (keywright-cli doctor --online)

// Each verdict names the request it made, {url}. {reason} is the HTTP
// client's own message, {status} the HTTP status, {model} the configured model
// quoted.
inline constexpr std::string_view onlineSkippedText =
    "联网检查没有进行：文件选中的提供方没有 base_url，不知道该问哪个网关。请先处理上面的问题。";
// The online check sends what Codex sends. {variable} a variable's name;
// {key} the provider's key that takes the credential from elsewhere.
inline constexpr std::string_view onlineEnvKeyText =
    "联网检查用的是环境变量 {variable} 里的 Key：Codex 实际发送的就是它，不是文件里的 Key。";
inline constexpr std::string_view onlineEnvKeyUnsetText =
    "联网检查没有进行：提供方设置了 env_key = {variable}，而这个环境变量没有设置，"
    "Codex 在第一次请求时就会停下。请先处理上面关于 env_key 的问题。";
inline constexpr std::string_view onlineOtherCredentialText =
    "联网检查没有进行：提供方用 {key} 取得凭据，Codex 不会发送文件里的 Key，"
    "也无法替它取得那份凭据。请先处理上面关于 {key} 的问题。";
inline constexpr std::string_view onlineNotSentText =
    "联网检查 GET {url}：请求没有发出（{reason}）。请先处理上面关于地址和 Key 的问题。";
inline constexpr std::string_view onlineTLSText =
    "联网检查 GET {url}：TLS 握手失败（{reason}）：Codex 也无法安全地连接网关。"
    "请检查地址是否正确、网关的证书是否有效，以及系统时间。";
inline constexpr std::string_view onlineTimeoutText =
    "联网检查 GET {url}：网关在限定时间内没有回应（{reason}）：Codex 也会连不上。"
    "请检查网络、代理和地址。";
// The gateway's answer went on past the HTTP client's cap ({limit}).
inline constexpr std::string_view onlineTooLargeText =
    "联网检查 GET {url}：网关的回答太大（超过 {limit}，没有读完），不是模型列表："
    "这个地址可能不是 NewAPI 的 API 地址。请检查 base_url，通常它以 /v1 结尾。";
// {reason} of a POST whose answer went on past the cap.
inline constexpr std::string_view answerTooLargeText = "回答太大，超过 {limit}，没有读完";
inline constexpr std::string_view answerLimitText = "1 MB";
// The HTTP client could not be used on this system ({reason}: which library
// is missing and how to get it); nothing was sent.
inline constexpr std::string_view onlineNoClientText =
    "联网检查 GET {url}：请求没有发出（{reason}）。不联网的检查照常进行；"
    "装好以后再运行一次 doctor --online。";
inline constexpr std::string_view onlineUnreachableText =
    "联网检查 GET {url}：连接不上网关（{reason}）：Codex "
    "也会连不上。请检查网络、代理和地址是否正确。";
inline constexpr std::string_view onlineKeyRefusedText =
    "联网检查 GET {url}：网关拒绝了这个 Key（HTTP {status}）：Codex 的请求也会被拒绝。"
    "请确认 Key 没有被删除、禁用或过期，或从 " KEYWRIGHT_GATEWAY_NAME
    " 后台重新复制 Key 再写入一次。";
inline constexpr std::string_view onlineNotFoundText =
    "联网检查 GET {url}：网关上没有这个地址（HTTP 404）：base_url 的路径不对，Codex "
    "的请求也会落空。"
    "请检查 base_url，通常它以 /v1 结尾。";
inline constexpr std::string_view onlineHTMLText =
    "联网检查 GET {url}：返回的是一个网页，不是 API：base_url 多半填成了网关的网页（控制台）地址。"
    "请改成网关的 API 地址，通常以 /v1 结尾。";
inline constexpr std::string_view onlineStatusText =
    "联网检查 GET {url}：网关回答 HTTP {status}，不是 200：Codex 的请求很可能也会失败。"
    "请稍后再试，或联系网关的管理员。";
inline constexpr std::string_view onlineNotModelListText =
    "联网检查 GET {url}：回答不是模型列表：这个地址可能不是 NewAPI 的 API 地址。"
    "请检查 base_url，通常它以 /v1 结尾。";
// {models}: the first listed ids, joined by modelSeparator, with
// moreModelsNote when the list goes on.
inline constexpr std::string_view onlineModelMissingText =
    "联网检查 GET {url}：网关的模型列表里没有 model = {model}：Codex 的请求会被网关拒绝。"
    "请把 model 改成网关列出的一个（{models}），或在 " KEYWRIGHT_GATEWAY_NAME
    " 后台为这个 Key 开通它。";
inline constexpr std::string_view onlineNoModelsText =
    "联网检查 GET {url}：网关的模型列表里没有 model = {model}：Codex 的请求会被网关拒绝。"
    "网关没有给这个 Key 开通任何模型。请在 " KEYWRIGHT_GATEWAY_NAME " 后台为它开通模型。";
// No model is set and the installed Codex named its default, {model} quoted.
inline constexpr std::string_view onlineDefaultModelMissingText =
    "联网检查 GET {url}：没有设置 model，Codex 默认会请求 {model}，网关的模型列表里没有它："
    "Codex 的第一个请求就会被网关拒绝。请选一个网关列出的模型（{models}）："
    "在 Codex 里用 /model 选，或在 config.toml 里加一行 model = \"模型名\"。";
inline constexpr std::string_view onlineDefaultNoModelsText =
    "联网检查 GET {url}：没有设置 model，Codex 默认会请求 {model}，网关的模型列表里没有它："
    "Codex 的第一个请求就会被网关拒绝。网关没有给这个 Key "
    "开通任何模型。请在 " KEYWRIGHT_GATEWAY_NAME " 后台为它开通模型。";
// The Responses route, after the model list: one POST that a gateway with the
// route refuses before any model runs. {model} is the file's model, quoted.
inline constexpr std::string_view onlineResponsesMissingText =
    "联网检查 POST {url}：网关没有提供 Codex 需要的 Responses API（HTTP {status}）："
    "Codex 只用这个接口，每个请求都会失败。请联系网关的管理员为模型 {model} 开通 Responses API，"
    "或换一个渠道支持它的模型。";
inline constexpr std::string_view onlineResponsesMissingNoModelText =
    "联网检查 POST {url}：网关没有提供 Codex 需要的 Responses API（HTTP {status}）："
    "Codex 只用这个接口，每个请求都会失败。请联系网关的管理员开通 Responses API。";
inline constexpr std::string_view onlineResponsesKeyRefusedText =
    "联网检查 POST {url}：网关拒绝了这个 Key（HTTP {status}）：Codex 的请求也会被拒绝。"
    "请确认 Key 没有被删除、禁用或过期，并且可以使用要用的模型。";
inline constexpr std::string_view onlineResponsesFailedText =
    "联网检查 POST {url}：请求没有得到回答（{reason}）：Codex 的请求也会失败。"
    "请检查网络、代理和地址，或稍后再试。";
inline constexpr std::string_view onlineResponsesStatusText =
    "联网检查 POST {url}：网关回答 HTTP {status}：Codex 的请求很可能也会失败。"
    "请稍后再试，或联系网关的管理员。";
// No model is set: what the gateway lists, so the user can pick one.
inline constexpr std::string_view onlineModelsListedText =
    "网关为这个 Key 列出的模型：{models}。可以在 Codex 里用 /model 选一个，"
    "或在 config.toml 里加一行 model = \"模型名\"。";
inline constexpr std::string_view onlineNothingListedText =
    "网关没有为这个 Key 列出任何模型：请在 " KEYWRIGHT_GATEWAY_NAME " 后台为它开通模型。";
inline constexpr std::string_view modelSeparator = "、";
inline constexpr std::string_view moreModelsNote = " 等";

// The HTTP client's {reason} when it sends nothing: the key would not survive
// as a header, or the client itself could not start.
inline constexpr std::string_view keyNotSendableText = "Key 里有空格、换行或非英文字符";
inline constexpr std::string_view curlStartFailedText = "libcurl could not start";
// keywright-cli on Linux loads libcurl when it first goes online, so that one
// program runs on systems with and without it.
inline constexpr std::string_view curlMissingText =
    "没有找到 libcurl.so.4 / libcurl.so.4 not found，keywright-cli 要用它联网；"
    "Ubuntu、Debian 上用 sudo apt install libcurl4 安装";
inline constexpr std::string_view winhttpMissingText =
    "winhttp.dll could not be loaded from the system folder";

// ---------------------------------------------------------------------------
// keywright-cli

inline constexpr std::string_view keyPrompt = "请粘贴 API Key（输入的内容不会显示），然后按回车：";

// The usage text: the lead, one line per command and per option (put together
// from the command and option tables of keywright-cli, with the texts below),
// then the tail.
inline constexpr std::string_view usageLeadText =
    "用法：keywright-cli <命令> [选项]\n"
    "\n"
    "把 Codex 的 config.toml 指向 " KEYWRIGHT_GATEWAY_NAME
    " 网关，与 Keywright 窗口的“一键配置 Codex”做同样的事。\n"
    "\n"
    "命令：\n";
inline constexpr std::string_view applyHelpText = "写入配置（已有的 config.toml 先备份）";
inline constexpr std::string_view previewHelpText =
    "只显示 apply 会做的改动（diff，Key 已遮住），不写入任何文件";
inline constexpr std::string_view statusHelpText = "显示当前状态";
inline constexpr std::string_view restoreHelpText =
    "恢复最近的备份，再运行一次恢复更早的一个；restore <文件> 恢复 backups 列出的某一个";
inline constexpr std::string_view backupsHelpText =
    "列出所有备份和恢复前另存的配置，从旧到新（最新的备份标 *，另存的标 +）";
inline constexpr std::string_view doctorHelpText =
    "检查 Codex 会不会加载这份配置、会不会通过网关工作（不写入任何文件）";
inline constexpr std::string_view removeHelpText =
    "取出 Keywright 的配置，让 Codex 回到它自己的默认提供方（先备份）";
inline constexpr std::string_view usageOptionsLeadText = "\n选项：\n";
inline constexpr std::string_view homeHelpText =
    "Codex 目录（默认：CODEX_HOME，否则用户主目录下的 .codex）";
inline constexpr std::string_view baseURLHelpText = "API 地址（默认：内置的网关地址）";
inline constexpr std::string_view providerIDHelpText = "provider id（默认：newapi）";
// apply, preview and remove: the --provider-id given ({given}) is not the id
// used ({id}), which keeps only a-z, 0-9, "_" and "-" (see slugifyProviderID).
inline constexpr std::string_view providerIDChangedNote =
    "--provider-id 给的是“{given}”，provider id 只能含小写字母、数字、_ 和 -，"
    "所以用的是 {id}。";
inline constexpr std::string_view providerNameHelpText =
    "显示名称（默认：" KEYWRIGHT_GATEWAY_NAME "）";
inline constexpr std::string_view yesHelpText = "不询问，直接继续（没有终端时需要它）";
inline constexpr std::string_view removeOptionHelpText = "预览 remove 会做的改动";
inline constexpr std::string_view jsonHelpText = "用 JSON 输出检查结果，给脚本使用";
inline constexpr std::string_view onlineHelpText = "再问一次网关：模型列表和 Responses 接口";
// After an option's help: the commands that take it, usageCommandSeparator between.
inline constexpr std::string_view usageCommandSeparator = "、";
inline constexpr std::string_view usageTailText =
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
    "  keywright-cli doctor                      # 重启 Codex 之前先检查\n"
    "  keywright-cli remove                      # 回到 Codex 自己的默认提供方\n";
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
// Instead of previewBackupNote when the apply would write nothing, or would
// reuse the newest backup, which already holds the file's bytes.
inline constexpr std::string_view previewNothingToWriteNote =
    "配置已经是最新的：apply 不会写入任何文件，也不会新建备份。\n";
inline constexpr std::string_view previewBackupKeptNote =
    "旧配置和最新的备份完全相同，apply 不会再备份一次；需要时可以恢复它：\n{backup}\n";
// After a changed line whose old and new forms look the same once masked
// (two keys that end in the same characters).
inline constexpr std::string_view maskedChangeMark = "    ←（被遮住的部分已改变）";

// A report that could not be written whole (a full disk, a closed pipe).
inline constexpr std::string_view outputFailedText =
    "keywright-cli：输出没有写完（{error}），这次的结果不完整。\n";
// On standard error, before outputFailedText, when apply or restore had
// changed the files already: what was changed, so that a script neither runs it again blindly nor
// takes the failure for "nothing happened".
inline constexpr std::string_view changeMadeLead =
    "下面的结果没能写到标准输出，但这次的改动已经完成，不要再运行一次：\n";
inline constexpr std::string_view appliedUnreportedText = "配置文件已改写：{config}\n{backup}\n";
inline constexpr std::string_view appliedBackupNote = "旧配置的备份：{backup}";
inline constexpr std::string_view appliedFirstNote = "这是首次创建配置文件，没有旧配置需要备份。";
inline constexpr std::string_view restoredUnreportedText =
    "已用备份 {backup} 恢复了配置文件：{config}\n";
inline constexpr std::string_view restoredKeptNote = "恢复前的配置另存为：{kept}\n";

// backups: one path a line, after its two-character mark, on standard output;
// the legend on standard error.
inline constexpr std::string_view newestBackupMark = "* ";
inline constexpr std::string_view keptConfigMark = "+ ";
inline constexpr std::string_view olderBackupMark = "  ";
inline constexpr std::string_view backupsLegend =
    "标 * 的是最新的备份（restore 不带参数时先恢复它，再运行一次就往更早的备份退一步），"
    "标 + 的是恢复前另存的配置。"
    "恢复其中任意一个：keywright-cli restore <文件>\n";

}  // namespace keywright
