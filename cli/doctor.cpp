#include "cli/doctor.h"

#include <cstdio>
#include <string_view>

#include "config/catalogue/messages.h"
#include "config/rules/text.h"

namespace keywright {
namespace {

// The file, line and column of a finding, as much as is known; nothing when
// it is about no file and no line.
std::string place(const finding& f) {
  if (f.line == 0 && f.file.empty()) return "";
  return fillText(findingPlaceText, {{"place", placeText(f.file, f.line, f.column)}});
}

// A JSON string: quotes, backslashes and control characters (DEL too, which
// the output would otherwise show as a "\x7F" no JSON reader takes) escaped;
// bytes that are not UTF-8 would make the document invalid, so each becomes
// U+FFFD. The output's own escapes of C1 and bidirectional controls ("\u009B")
// happen to be JSON's.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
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
  std::string out = fillText(doctorHomeText, {{"home", state.codexHome}}) + "\n\n";
  if (found.findings.empty()) out += std::string(allClearText) + "\n";
  for (const finding& f : found.findings) {
    const std::string where = place(f);
    out += fillText(f.level == findingLevel::error ? errorLineText : noteLineText,
                    {{"place", where}, {"text", f.text}}) +
           "\n";
  }
  out += "\n";
  out += found.ok() ? verdictYesText : verdictNoText;
  return out + "\n";
}

std::string doctorJSON(const codexHomeState& state, const diagnosis& found,
                       const codexCheck& asked) {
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
  out += ",\"codex\":{\"program\":" + jsonString(asked.program) +
         ",\"version\":" + jsonString(asked.version) +
         ",\"result\":" + jsonString(outcomeName(asked.outcome)) +
         ",\"message\":" + jsonString(asked.words) + "}";
  out += ",\"findings\":[";
  for (std::size_t i = 0; i < found.findings.size(); ++i) {
    const finding& f = found.findings[i];
    if (i != 0) out += ",";
    out += "{\"severity\":";
    out += f.level == findingLevel::error ? "\"error\"" : "\"note\"";
    out += ",\"code\":" + jsonString(findingName(f.kind));
    out += ",\"file\":" + jsonString(f.file);
    out += ",\"line\":" + std::to_string(f.line);
    out += ",\"column\":" + std::to_string(f.column);
    out += ",\"message\":" + jsonString(f.text) + "}";
  }
  out += "]}\n";
  return out;
}

}  // namespace keywright
