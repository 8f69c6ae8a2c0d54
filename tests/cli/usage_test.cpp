#include <gtest/gtest.h>

#include <string>

#include "cli/commands.h"

namespace keywright {
namespace {

// The usage text is put together from the command and option tables; it must
// read exactly as it was written by hand: every command and option in its
// place, the columns aligned for a terminal (a CJK character takes two), and
// each option followed by the commands that really take it.
TEST(Usage, ListsEveryCommandAndOptionInAlignedColumns) {
  const std::string expected =
      "用法：keywright-cli <命令> [选项]\n"
      "\n"
      "把 Codex 的 config.toml 指向 NewAPI 网关，与 Keywright 窗口的“一键配置 Codex”做同样的事。\n"
      "\n"
      "命令：\n"
      "  apply      写入配置（已有的 config.toml 先备份）\n"
      "  preview    只显示 apply 会做的改动（diff，Key 已遮住），不写入任何文件\n"
      "  status     显示当前状态\n"
      "  restore    恢复最近的备份，再运行一次恢复更早的一个；restore <文件> 恢复 backups "
      "列出的某一个\n"
      "  backups    列出所有备份和恢复前另存的配置，从旧到新（最新的备份标 *，另存的标 +）\n"
      "  doctor     检查 Codex 会不会加载这份配置、会不会通过网关工作（不写入任何文件）\n"
      "  remove     取出 Keywright 的配置，让 Codex 回到它自己的默认提供方（先备份）\n"
      "\n"
      "选项：\n"
      "  --home DIR            Codex 目录（默认：CODEX_HOME，否则用户主目录下的 .codex）\n"
      "  --base-url URL        API 地址（默认：内置的网关地址）          apply、preview\n"
      "  --provider-id ID      provider id（默认：newapi）               apply、preview、remove\n"
      "  --provider-name NAME  显示名称（默认：NewAPI）                  apply、preview\n"
      "  -y, --yes             不询问，直接继续（没有终端时需要它）      "
      "apply、preview、restore、remove\n"
      "  --remove              预览 remove 会做的改动                    preview\n"
      "  --json                用 JSON 输出检查结果，给脚本使用          doctor\n"
      "  --online              再问一次网关：模型列表和 Responses 接口   doctor\n"
      "  --codex PATH          要试读配置的 Codex（默认：PATH 里的）     doctor\n"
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

  EXPECT_EQ(usageText(), expected);
}

}  // namespace
}  // namespace keywright
