// The doctor's offline checks. Each check adds findings with the Chinese text
// the user reads; the rules follow what Codex's configuration loader refuses
// or silently does instead of using the gateway.
#include "config/doctor.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "config/gateway.h"
#include "config/inputs.h"
#include "config/merge.h"
#include "config/path.h"
#include "config/status.h"
#include "config/text.h"
#include "config/toml.h"
#include "config/update.h"
#include "platform/platform.h"

namespace keywright {
namespace {

// Callers cut this UTF-8 mark off before scanning and parsing. Left in place, it would hide a
// marker on the first line, because afterBlanks skips only spaces and tabs. It holds no line feed,
// so line numbers stay right without it.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view profileSuffix = ".config.toml";
constexpr std::string_view respondingWireAPI = "responses";
constexpr std::string_view chatWireAPI = "chat";
// The closing dot matters: a bare [model_providers] header has no id and must not match.
constexpr std::string_view providerHeaderPrefix = "[model_providers.";
constexpr std::string_view applyHint =
    "请在 Keywright 里点“一键配置 Codex”，或运行 keywright-cli apply。";

std::string quotedName(std::string_view name) {
  return "“" + std::string(name) + "”";
}

finding error(std::string code, std::string file, std::size_t line, std::string text) {
  return {findingLevel::error, std::move(code), std::move(file), line, 0, std::move(text)};
}

finding note(std::string code, std::string file, std::size_t line, std::string text) {
  return {findingLevel::note, std::move(code), std::move(file), line, 0, std::move(text)};
}

// The managed blocks as the merge sees them: closed blocks of each kind (root
// blocks first, then provider blocks among the lines left), the provider id in
// the header of a closed provider block, and every marker line outside them.
struct blockScan {
  bool rootBlock = false;
  bool providerBlock = false;
  // Stays empty when no closed provider block holds a matching header; diagnose then falls back to
  // the provider id in the state.
  std::string blockProviderID;
  // Counted from 1, like the line numbers in findings.
  std::vector<std::size_t> loneMarkerLines;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view afterBlanks(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  return line.substr(at);
}

// A start marker opens a block only when it fills its line: blanks may precede it, but a line
// ending must follow at once. A marker with a trailing space, or one on a last line without a line
// feed, opens nothing and ends up among the lone markers.
bool isStartLine(std::string_view piece, std::string_view marker) {
  const std::string_view rest = afterBlanks(piece);
  return rest.starts_with(marker) &&
         (rest.substr(marker.size()) == "\n" || rest.substr(marker.size()) == "\r\n");
}

// Looser than the start test: text may follow the marker and no line feed is needed, so a block
// can close on the very last line of the file.
bool isEndLine(std::string_view piece, std::string_view marker) {
  return afterBlanks(piece).starts_with(marker);
}

// Splits the text into lines that keep their endings, which isStartLine relies on. "a\nb" gives
// "a\n" and "b", and empty text gives nothing. The pieces are views, so the text must outlive
// them.
std::vector<std::string_view> piecesOf(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// Two passes over the same lines share inBlock. The root pass runs first and claims its lines,
// then the provider pass sees only what is left, and the last loop reports markers that neither
// pass claimed.
blockScan scanBlocks(std::string_view text) {
  blockScan scan;
  const std::vector<std::string_view> pieces = piecesOf(text);
  std::vector<bool> inBlock(pieces.size(), false);
  const auto closeBlocks = [&](std::string_view start, std::string_view end, bool& found) {
    // An index equal to pieces.size() means that no start marker is waiting for its end.
    std::size_t open = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (inBlock[i]) continue;
      if (open == pieces.size()) {
        if (isStartLine(pieces[i], start)) open = i;
      } else if (isEndLine(pieces[i], end)) {
        for (std::size_t j = open; j <= i; ++j) inBlock[j] = true;
        found = true;
        // The first closed provider block that has a header decides the id; later blocks do not
        // overwrite it.
        if (start == providerStartMarker && scan.blockProviderID.empty()) {
          for (std::size_t j = open; j <= i; ++j) {
            const std::string_view line = trim(pieces[j]);
            if (line.starts_with(providerHeaderPrefix) && line.ends_with(']')) {
              // The prefix is 17 characters long, so "[model_providers.gw]" with its 20 characters
              // leaves 20 - 17 - 1 = 2, which is "gw". The length cannot wrap below zero: the
              // prefix ends in a dot and the line in a bracket, so the line has at least 18
              // characters.
              scan.blockProviderID = std::string(line.substr(
                  providerHeaderPrefix.size(), line.size() - providerHeaderPrefix.size() - 1));
              break;
            }
          }
        }
        open = pieces.size();
      }
    }
  };
  // Root blocks must come first. Provider markers inside a closed root block belong to that block
  // and must not open one of their own.
  closeBlocks(rootStartMarker, rootEndMarker, scan.rootBlock);
  closeBlocks(providerStartMarker, providerEndMarker, scan.providerBlock);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (inBlock[i]) continue;
    const std::string_view line = trim(pieces[i]);
    for (const std::string_view marker :
         {rootStartMarker, rootEndMarker, providerStartMarker, providerEndMarker}) {
      // Only the beginning of the line is compared, so a start marker spoiled by trailing text is
      // reported too, although isStartLine turned it down.
      if (line.starts_with(marker)) {
        scan.loneMarkerLines.push_back(i + 1);
        // One entry per line is enough, even if several markers match it.
        break;
      }
    }
  }
  return scan;
}

// Accepts both separators on every platform, so a single leading slash or backslash is enough and
// "\\server\share" passes as well.
bool isAbsolute(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  // A drive letter with its separator ("C:\" or "C:/"); "C:x" is relative to
  // that drive's current folder.
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Windows paths differ only in letter case ("C:\\users" and "C:\\Users" are one folder).
bool sameWindowsPath(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Gives at most one finding. The tilde test has to come first, since "~/.codex" is not absolute
// either and would otherwise get the advice for relative paths.
void checkCodexHomeVariable(const codexHomeState& state, std::vector<finding>& out) {
  const std::string& value = state.codexHomeVariable;
  if (value.empty()) return;
  if (value.starts_with('~')) {
    out.push_back(error("codex-home-tilde", "", 0,
                        "环境变量 CODEX_HOME 是 " + quotedName(value) +
                            "：Codex 不会把 ~ 换成你的主目录，而是去找一个名叫 ~ 的文件夹，"
                            "读不到这份配置。请把 CODEX_HOME 改成完整路径。"));
  } else if (!isAbsolute(value)) {
    out.push_back(error("codex-home-relative", "", 0,
                        "环境变量 CODEX_HOME 是相对路径 " + quotedName(value) +
                            "：Codex 会相对于启动它时所在的文件夹去找，换一个文件夹启动就读不到"
                            "这份配置。请把 CODEX_HOME 改成完整路径。"));
  } else if (!state.codexHomeVariableIsFolder) {
    out.push_back(error("codex-home-missing", "", 0,
                        "环境变量 CODEX_HOME 指向的文件夹 " + quotedName(value) +
                            " 不存在：Codex 会拒绝启动。请创建这个文件夹，或改正 CODEX_HOME。"));
  }
}

// The parser stops at the first problem; a key or table defined twice gets
// its own words, and model_provider stated twice its own advice.
finding parseFinding(const std::string& file, const tomlDocument& document) {
  finding out;
  out.file = file;
  out.line = document.problemAt.line;
  out.column = document.problemAt.column;
  // The parser quotes the key it met twice, though not always cleanly.
  const bool namesModelProvider = document.problem.find("model_provider") != std::string::npos &&
                                  document.problem.find("model_providers") == std::string::npos;
  // The shorter name is contained in "model_providers", so finding it alone proves nothing; a
  // message that mentions the table gets the general duplicate advice instead.
  if (isRedefinition(document.problem) && namesModelProvider) {
    out.code = "model-provider-twice";
    out.text = "model_provider 写了不止一次（" + document.problem +
               "）：Codex 会拒绝加载整个文件。请删除这一行，只留下 Keywright 配置块里的那一行。";
  } else if (isRedefinition(document.problem)) {
    out.code = "duplicate";
    out.text = "重复定义（" + document.problem +
               "）：Codex 会拒绝加载整个文件。请删除或合并重复的那一处。";
  } else {
    out.code = "toml-error";
    out.text = "这里不是有效的 TOML（" + document.problem +
               "）：Codex 会拒绝加载整个文件。请改正这一行，或用“恢复最近备份”回到上一个版本。";
  }
  return out;
}

// Looks at every provider in the file and not just the selected one, because a single bad entry
// makes Codex refuse the whole file. It expects a document that parsed.
void checkProviders(const std::string& file, const tomlDocument& document,
                    std::vector<finding>& out) {
  if (document.hasProviders && !document.providersIsTable) {
    out.push_back(error("providers-not-table", file, document.providersWhere.line,
                        "model_providers 不是一张表（例如写成了 [[model_providers]]）：Codex "
                        "会拒绝加载整个文件。请把每个提供方写成 [model_providers.<名称>]。"));
  }
  for (const tomlProvider& provider : document.providers) {
    const std::string id = quotedName(provider.id);
    // Runs before the table test, so a reserved id is reported whatever its value is. The continue
    // below then skips the name and wire_api checks, as the advice is to rename the entry first.
    if (const reservedProvider* reserved = findReservedProvider(provider.id)) {
      if (reserved->refusedByCodex) {
        out.push_back(error("reserved-provider", file, provider.where.line,
                            "定义了 [model_providers." + provider.id + "]：" + id +
                                " 是 Codex 内置的提供方，不能重新定义，Codex 会拒绝加载整个文件。"
                                "请给它换一个名字（例如 " +
                                provider.id + "-custom），引用它的 model_provider 也一起改。"));
      } else {
        // Same code as the error above but a lower level, so code that filters by code has to look
        // at the level too; isLoadProblem does.
        out.push_back(note("reserved-provider", file, provider.where.line,
                           "定义了 [model_providers." + provider.id + "]：Codex 把 " + id +
                               " 留给内置的提供方，不按普通网关对待它。"
                               "如果这是别的网关，请给它换一个名字。"));
      }
      continue;
    }
    if (!provider.isTable) continue;
    // A missing name and a blank one are the same error. The finding points at the name's own line
    // if there is one, otherwise at the provider.
    if (!provider.name.present || (provider.name.isString && trim(provider.name.value).empty())) {
      out.push_back(error("empty-name", file,
                          provider.name.present ? provider.name.where.line : provider.where.line,
                          "提供方 " + id +
                              " 的 name 是空的：Codex 会拒绝加载整个文件。请给它一个名称，例如 "
                              "name = \"" +
                              provider.id + "\"。"));
    }
    // "chat" gets its own wording; any other value that is present, including one that is not a
    // string, falls to the next branch. A missing wire_api is accepted. The comparison is exact,
    // so "Responses" is reported as unknown.
    if (provider.wireAPI.isString && provider.wireAPI.value == chatWireAPI) {
      out.push_back(error("wire-api-chat", file, provider.wireAPI.where.line,
                          "提供方 " + id +
                              " 的 wire_api 是 \"chat\"：Codex 已不再支持这种协议，会拒绝加载整个"
                              "文件。请改成 wire_api = \"responses\"，或删除这个提供方。"));
    } else if (provider.wireAPI.present &&
               !(provider.wireAPI.isString && provider.wireAPI.value == respondingWireAPI)) {
      out.push_back(error("wire-api-unknown", file, provider.wireAPI.where.line,
                          "提供方 " + id +
                              " 的 wire_api 不是 \"responses\"：Codex 只认这一种，会拒绝加载整个"
                              "文件。请改成 wire_api = \"responses\"。"));
    }
  }
}

// A key as the gateway will see it: no white space or control characters,
// printable ASCII only.
bool isPlainToken(std::string_view key) {
  // Works whether char is signed or not: bytes from 0x80 up are negative and fail the first test,
  // or are large and fail the second. An empty key would pass, so the caller tests for that
  // beforehand.
  return std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

// Called by checkSelection only for the selected provider, and only when its id is the one
// Keywright uses. Other gateways are not held to these rules.
void checkGatewayProvider(const std::string& file, const tomlProvider& provider,
                          std::vector<finding>& out) {
  const std::string id = quotedName(provider.id);
  if (!provider.baseURL.isString || trim(provider.baseURL.value).empty()) {
    out.push_back(error("no-base-url", file, provider.where.line,
                        "Keywright 的提供方 " + id +
                            " 没有 base_url：Codex 会把请求发到 OpenAI，而不是网关。" +
                            std::string(applyHint)));
  }
  // Requests still carry the gateway's key (codex exec reaches the gateway);
  // only an interactive start first asks for a sign-in, so this is a note.
  if (provider.requiresOpenAIAuth) {
    out.push_back(note("requires-openai-auth", file, provider.requiresOpenAIAuthWhere.line,
                       "Keywright 的提供方 " + id +
                           " 设置了 requires_openai_auth = true：请求仍会带上网关的 Key，但交互"
                           "启动 Codex 时会先要求登录 OpenAI 账号。请删除这一行。"));
  }
  const tomlString& token = provider.bearerToken;
  // The three key findings exclude each other, from worst to mildest. The value is not trimmed
  // here, so a key made only of spaces is not empty and is reported as odd.
  if (!token.isString || token.value.empty()) {
    out.push_back(error("bearer-token-empty", file,
                        token.present ? token.where.line : provider.where.line,
                        "Keywright 的提供方 " + id +
                            " 没有 Key（experimental_bearer_token 缺失或为空）：网关会拒绝 Codex "
                            "的请求。" +
                            std::string(applyHint)));
  } else if (!isPlainToken(token.value)) {
    out.push_back(error("bearer-token-odd", file, token.where.line,
                        "Keywright 的提供方 " + id +
                            " 的 Key 里有空格、换行、不可见字符或非英文字符：网关不会认这个 "
                            "Key。请从 NewAPI 后台重新复制 Key，再写入一次。"));
  } else if (!token.value.starts_with(keyPrefix)) {
    // Only a note, because a key with another beginning may still be valid.
    out.push_back(note("bearer-token-prefix", file, token.where.line,
                       "Keywright 的提供方 " + id + " 的 Key 不是以 " + std::string(keyPrefix) +
                           " 开头：如果它确实是 NewAPI 生成的 Key，可以忽略这条提示。"));
  }
}

void checkSelection(const std::string& file, const tomlDocument& document, const blockScan& blocks,
                    std::string_view ourID, diagnosis& result) {
  std::vector<finding>& out = result.findings;
  const tomlString& selected = document.modelProvider;
  // Either kind of closed block counts as a sign that Keywright wrote to this file.
  const bool anyBlock = blocks.rootBlock || blocks.providerBlock;
  // Equals end() when model_provider is absent, is not a string, or names an id the file does not
  // define. Each later use of the iterator tests for that first.
  const auto provider = std::find_if(
      document.providers.begin(), document.providers.end(),
      [&](const tomlProvider& p) { return selected.isString && p.id == selected.value; });

  // This chain gives at most one finding. Without a block, ourID is the id from the state:
  // selecting it by hand earns a note, anything else an error. From the third branch on a block
  // exists, and the root model_provider must be a string equal to ourID.
  if (!anyBlock && !(selected.isString && selected.value == ourID)) {
    out.push_back(
        error("no-blocks", file, 0,
              "还没有 Keywright 写入的配置：Codex 不会经过网关。" + std::string(applyHint)));
  } else if (!anyBlock) {
    out.push_back(note("no-blocks", file, 0,
                       "没有 Keywright 的配置块，文件是手工选中 " + quotedName(ourID) +
                           " 的：用 Keywright 写入时，这些设置会换成它的配置块。"));
  } else if (!selected.present) {
    out.push_back(error("no-model-provider", file, 0,
                        "没有根级的 model_provider：Codex 会使用内置的 openai 提供方，不会经过"
                        "网关。" +
                            std::string(applyHint)));
  } else if (!selected.isString) {
    out.push_back(error("model-provider-not-text", file, selected.where.line,
                        "model_provider 的值不是字符串：Codex 会拒绝加载整个文件。"
                        "请删除这一行。"));
  } else if (selected.value != ourID) {
    out.push_back(error("other-model-provider", file, selected.where.line,
                        "根级 model_provider 是 " + quotedName(selected.value) +
                            "，不是 Keywright 写入的 " + quotedName(ourID) + "：Codex 会使用 " +
                            quotedName(selected.value) + "，不会经过网关。" +
                            std::string(applyHint)));
  }

  // Stands apart from the chain above, so both can report. If a block exists and model_provider
  // names an undefined "foo", the user sees other-model-provider and provider-missing. Reserved
  // ids are exempt, since they need no table in the file.
  if (selected.isString && provider == document.providers.end() &&
      !findReservedProvider(selected.value)) {
    out.push_back(error("provider-missing", file, selected.where.line,
                        "model_provider 选中了 " + quotedName(selected.value) +
                            "，但文件里没有 [model_providers." + selected.value +
                            "]：Codex 会报告找不到这个提供方，无法开始对话。" +
                            std::string(applyHint)));
  }
  if (provider != document.providers.end() && provider->isTable && provider->id == ourID) {
    checkGatewayProvider(file, *provider, out);
  }
  // Filled for whichever provider is selected, even one that is not Keywright's, as long as it is
  // a table with a string base_url. A missing key or model becomes an empty string.
  if (provider != document.providers.end() && provider->isTable && provider->baseURL.isString) {
    result.access = {true, provider->id, provider->baseURL.value,
                     provider->bearerToken.isString ? provider->bearerToken.value : "",
                     document.model.isString ? document.model.value : ""};
  }
}

// Profile findings are all notes: a profile matters only when Codex is started with it, so it must
// not turn diagnosis::ok false. A profile that sets no model_provider, or sets ourID, yields
// nothing.
void checkProfiles(const codexHomeState& state, std::string_view ourID, std::vector<finding>& out) {
  for (const profileFile& profile : state.profiles) {
    std::string_view text = profile.text;
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    const tomlDocument document = readToml(text);
    const std::string use = "用 codex -p " + profile.name + " 启动时";
    if (!document.parsed) {
      // Built by hand because note() would drop the parser's column.
      out.push_back({findingLevel::note, "profile-toml-error", profile.path,
                     document.problemAt.line, document.problemAt.column,
                     "配置档 " + quotedName(profile.name) + " 不是有效的 TOML（" +
                         document.problem + "）：" + use +
                         "，Codex 会拒绝启动；不用这个配置档时没有影响。"});
    } else if (document.modelProvider.isString && document.modelProvider.value != ourID) {
      out.push_back(note("profile-provider", profile.path, document.modelProvider.where.line,
                         "配置档 " + quotedName(profile.name) + " 设置了自己的 model_provider = " +
                             quotedName(document.modelProvider.value) + "：" + use +
                             "，Codex 会使用它而不是网关；不用这个配置档时没有影响。"));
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

// The code alone does not decide, because reserved-provider exists both as an error and as a note.
// Codes outside the list, such as bearer-token-empty, are dropped even though they are errors. A
// new check that should reach loadProblems needs its code added to the list.
bool isLoadProblem(const finding& f) {
  return f.level == findingLevel::error &&
         std::find(std::begin(loadProblemCodes), std::end(loadProblemCodes), f.code) !=
             std::end(loadProblemCodes);
}

}  // namespace

// Notes do not count, and a diagnosis without findings is ok.
bool diagnosis::ok() const {
  return std::none_of(findings.begin(), findings.end(),
                      [](const finding& f) { return f.level == findingLevel::error; });
}

// Works on the state that readCodexHome or loadProblems filled in. Findings keep the order in
// which the checks run. Block, provider and profile checks need a readable config file, while the
// CODEX_HOME and running checks happen in any case.
diagnosis diagnose(const codexHomeState& state) {
  diagnosis result;
  std::vector<finding>& out = result.findings;
  const std::string& file = state.configPath;
  checkCodexHomeVariable(state, out);
  if (!state.systemProfileHome.empty() && !state.variableProfileHome.empty() &&
      !sameWindowsPath(state.systemProfileHome, state.variableProfileHome) &&
      state.codexHomeVariable.empty()) {
    // Raised only while CODEX_HOME is empty, since a set variable decides the folder by itself.
    // The two homes are filled in only on Windows; elsewhere they stay empty and this is skipped.
    out.push_back(note("profile-folder-differs", "", 0,
                       "系统报告的用户文件夹和环境变量 USERPROFILE 不一样：Codex 读取的是 " +
                           quotedName(state.systemProfileHome) + "，不是 " +
                           quotedName(state.variableProfileHome) + "。"));
  }

  if (!state.configExists) {
    out.push_back(error(
        "missing-config", file, 0,
        "没有这个文件：Codex 会使用它默认的 OpenAI 设置，不会经过网关。" + std::string(applyHint)));
  } else if (!state.configReadable) {
    out.push_back(error("unreadable-config", file, 0,
                        "无法读取这个文件（" + state.configError +
                            "）：检查没有完成，Codex 很可能也读不了它。请检查它的权限后再试。"));
  } else {
    std::string_view text = state.configText;
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    // The scan reads raw lines and does not depend on the TOML parser, so the blocks are known
    // even for a file that fails to parse.
    const blockScan blocks = scanBlocks(text);
    // The id in the file's own block wins over the one in the state, so a file written under
    // another id is judged by that id.
    const std::string ourID =
        blocks.blockProviderID.empty() ? state.providerID : blocks.blockProviderID;
    const tomlDocument document = readToml(text);
    // The parser stops at its first problem, so the checks on values are skipped for a broken
    // file. Lone markers and profiles are still reported below.
    if (!document.parsed) {
      out.push_back(parseFinding(file, document));
    } else {
      // Does not end the checks; the provider and selection findings are still added after it.
      if (document.profile.present) {
        out.push_back(
            error("root-profile", file, document.profile.where.line,
                  "根级写了 profile：这个版本的 Codex 不再支持它，会拒绝加载整个文件。"
                  "请删除这一行；需要配置档时，改用 Codex 目录里的 <名称>.config.toml。"));
      }
      checkProviders(file, document, out);
      checkSelection(file, document, blocks, ourID, result);
      if (!document.model.present) {
        out.push_back(note("no-model", file, 0,
                           "没有设置 model：Codex 会向网关请求它自己的默认模型。"
                           "如果网关没有这个模型，请在文件里加一行 model = \"模型名\"。"));
      }
    }
    for (const std::size_t line : blocks.loneMarkerLines) {
      out.push_back(note("unpaired-marker", file, line,
                         "这一行是 Keywright 的标记，但没有配对：Codex 不受影响；下次写入配置时 "
                         "Keywright 会删除这一行。"));
    }
    checkProfiles(state, ourID, out);
  }
  if (state.codexRunning) {
    out.push_back(note("codex-running", "", 0,
                       "Codex 正在运行：它只在启动时读取配置。请完全关闭 Codex，再重新打开。"));
  }
  return result;
}

// Gathers what diagnose needs, so that the checks themselves can run on a state built by hand. A
// failed read is recorded in the state and does not stop the rest.
codexHomeState readCodexHome(std::string_view codexHome, std::string_view variableValue) {
  codexHomeState state;
  state.codexHome = std::string(codexHome);
  state.configPath = joinPath(codexHome, configFileName);
  state.configExists = platform::exists(state.configPath);
  if (state.configExists) {
    result<std::string> read = platform::readFile(state.configPath);
    state.configReadable = read.ok();
    state.configText = std::move(read.value);
    state.configError = std::move(read.error);
  }
  const result<std::vector<platform::dirEntry>> listed =
      platform::listDirectory(cleanPath(codexHome));
  for (const platform::dirEntry& entry : listed.value) {
    const std::string_view name = entry.name;
    // Skips folders and a file named just ".config.toml", which would give an empty profile name.
    // The main config.toml does not match, because the suffix begins with a dot.
    if (entry.isDirectory || !name.ends_with(profileSuffix) || name.size() == profileSuffix.size())
      continue;
    profileFile profile;
    // "work.config.toml" has 16 characters and the suffix 12, which leaves "work".
    profile.name = std::string(name.substr(0, name.size() - profileSuffix.size()));
    profile.path = joinPath(codexHome, name);
    result<std::string> read = platform::readFile(profile.path);
    // A profile that cannot be read stays in the list without its text.
    if (read.ok()) profile.text = std::move(read.value);
    state.profiles.push_back(std::move(profile));
  }
  // Sorting by name keeps the order of the profile findings independent of the order in which the
  // folder is listed.
  std::sort(state.profiles.begin(), state.profiles.end(),
            [](const profileFile& a, const profileFile& b) { return a.name < b.name; });
  state.codexHomeVariable = std::string(variableValue);
  if (!state.codexHomeVariable.empty()) {
    // A successful listing serves as the test for a folder. An empty variable is not probed, as
    // the check ignores it anyway.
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
  state.codexRunning = isCodexRunning();
#else
  // The npm package starts a native program named codex; the task-list
  // command of the status line exists only on Windows (or as a test's stand-in).
  state.codexRunning = isCodexRunning() || platform::processRunning("codex");
#endif
  return state;
}

// A narrower run than the full diagnosis: it reads only the config file and leaves the variable,
// profile and running fields at their defaults, so those checks add nothing. An empty result can
// also mean that the file could not be read or holds no closed Keywright block.
std::vector<finding> loadProblems(std::string_view codexHome) {
  codexHomeState state;
  state.codexHome = std::string(codexHome);
  state.configPath = joinPath(codexHome, configFileName);
  result<std::string> read = platform::readFile(state.configPath);
  if (!read.ok()) return {};
  std::string_view text = read.value;
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  const blockScan blocks = scanBlocks(text);
  // Without a closed block the file is not treated as Keywright's, so nothing is reported about
  // it, not even a TOML error.
  if (!blocks.rootBlock && !blocks.providerBlock) return {};
  state.configExists = true;
  state.configReadable = true;
  // The view named text points into read.value and must not be used after this move. The scan
  // result owns its strings, and diagnose strips the byte order mark and scans again by itself.
  state.configText = std::move(read.value);
  std::vector<finding> found = diagnose(state).findings;
  std::erase_if(found, [](const finding& f) { return !isLoadProblem(f); });
  return found;
}

}  // namespace keywright
