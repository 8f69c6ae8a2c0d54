#include "cli/doctor.h"

#include <cstdio>
#include <string_view>

#include "config/text.h"

namespace keywright {
namespace {

constexpr std::string_view errorLabel = "错误：";
constexpr std::string_view noteLabel = "提示：";
constexpr std::string_view homeLabel = "检查的 Codex 目录：";
constexpr std::string_view allClear = "没有发现问题。\n";
constexpr std::string_view verdictYes =
    "结论：Codex 会加载这份配置，并通过网关工作（修改后请重启 Codex）。\n";
constexpr std::string_view verdictNo =
    "结论：Codex 现在不会按 Keywright 的配置通过网关工作，请先处理上面标为“错误”的问题。\n";

// "<file> 第 N 行第 C 列：" with the parts that are known.
std::string place(const finding& f) {
  std::string out = f.file;
  if (f.line != 0) {
    out += " 第 " + std::to_string(f.line) + " 行";
    if (f.column != 0) out += "第 " + std::to_string(f.column) + " 列";
  }
  return out.empty() ? out : out + "：";
}

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 would make the document invalid, so each becomes U+FFFD.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const utf8Char decoded = decodeUtf8(text, i); decoded.valid) {
      out.append(text.substr(i, decoded.length));
      i += decoded.length - 1;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out + "\"";
}

}  // namespace

std::string doctorReport(const codexHomeState& state, const diagnosis& found) {
  std::string out = std::string(homeLabel) + state.codexHome + "\n\n";
  if (found.findings.empty()) out += allClear;
  for (const finding& f : found.findings) {
    out += f.level == findingLevel::error ? errorLabel : noteLabel;
    out += place(f) + f.text + "\n";
  }
  out += "\n";
  out += found.ok() ? verdictYes : verdictNo;
  return out;
}

std::string doctorJSON(const codexHomeState& state, const diagnosis& found) {
  std::string out = "{\"ok\":" + std::string(found.ok() ? "true" : "false");
  out += ",\"codexHome\":" + jsonString(state.codexHome);
  out += ",\"configPath\":" + jsonString(state.configPath);
  out += ",\"provider\":";
  if (found.access.found) {
    out += "{\"id\":" + jsonString(found.access.providerID) +
           ",\"baseURL\":" + jsonString(found.access.baseURL) +
           ",\"model\":" + jsonString(found.access.model) + "}";
  } else {
    out += "null";
  }
  out += ",\"findings\":[";
  for (std::size_t i = 0; i < found.findings.size(); ++i) {
    const finding& f = found.findings[i];
    if (i != 0) out += ",";
    out += "{\"severity\":";
    out += f.level == findingLevel::error ? "\"error\"" : "\"note\"";
    out += ",\"code\":" + jsonString(f.code);
    out += ",\"file\":" + jsonString(f.file);
    out += ",\"line\":" + std::to_string(f.line);
    out += ",\"column\":" + std::to_string(f.column);
    out += ",\"message\":" + jsonString(f.text) + "}";
  }
  out += "]}\n";
  return out;
}

}  // namespace keywright
