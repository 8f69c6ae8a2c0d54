// The texts put together from pieces of messages.h, and the one way places are filled.
#include "config/catalogue/messages.h"

#include <charconv>

#include "config/catalogue/gateway.h"

namespace keywright {

std::string paddedNumber(long long value, std::size_t width, int base) {
  char digits[72];  // a sign and 64 binary digits at most
  char* const end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  std::string text(digits, end);
  for (char& c : text) {
    // std::to_chars writes the digits above 9 as lower-case letters, so bases over 10 need this
    // step.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The sign counts towards the width and the zeros go in after it: -5 with width 4 gives "-005".
  // Longer numbers are never cut.
  if (text.size() < width) text.insert(value < 0 ? 1 : 0, width - text.size(), '0');
  return text;
}

std::string fillText(std::string_view text, std::initializer_list<textValue> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    out.append(text, at, open - at);
    const std::size_t close = text.find('}', open + 1);
    const textValue* named = nullptr;
    if (close != std::string_view::npos) {
      const std::string_view name = text.substr(open + 1, close - open - 1);
      for (const textValue& value : values) {
        // No break here, so if a name is given twice the last value wins.
        if (value.name == name) named = &value;
      }
    }
    if (named == nullptr) {
      // Only the brace is copied and the scan resumes right behind it, so a place inside literal
      // braces is still found: in "{ {id} }" the first try reads the name " {id", fails, and the
      // next finds {id}.
      out += '{';
      at = open + 1;
      continue;
    }
    out += named->value;
    at = close + 1;
  }
  out.append(text, at);
  return out;
}

std::string placeText(std::string_view file, std::size_t line, std::size_t column) {
  if (line == 0) return std::string(file);
  // The std::to_string temporaries live until the end of this statement, long enough for the views
  // that point into them.
  std::string text = fillText(lineOfFileText, {{"file", file}, {"line", std::to_string(line)}});
  if (column != 0) text += fillText(columnOfLineText, {{"column", std::to_string(column)}});
  return text;
}

namespace {

std::string withDoubt(std::string_view form) {
  // The prefix must be filled in first, because the outer fillText does not look for places inside
  // the doubt it inserts.
  return fillText(form, {{"doubt", fillText(keyPrefixDoubt, {{"prefix", keyPrefix}})}});
}

std::string withRunning(std::string_view form) {
  // A form may leave a value unused: codexRunningNoteText has no {advice}.
  return fillText(form, {{"running", codexRunningFinding}, {"advice", closeCodexAdvice}});
}

}  // namespace

std::string prefixQuestion() {
  return withDoubt(prefixQuestionText);
}
std::string prefixRefusal() {
  return withDoubt(prefixRefusalText);
}
std::string prefixPreviewNote() {
  return withDoubt(prefixPreviewNoteText);
}

std::string codexRunningQuestion() {
  return withRunning(codexRunningQuestionText);
}
std::string codexRunningRefusal() {
  return withRunning(codexRunningRefusalText);
}
std::string codexRunningNote() {
  return withRunning(codexRunningNoteText);
}

std::string modeText(int mode) {
  constexpr int permissionBits = 07777;
  constexpr int octal = 8;
  // The mask drops file type bits, so 0100600 gives "0600", and keeps the result non-negative and
  // within four digits.
  return paddedNumber(mode & permissionBits, 4, octal);
}

}  // namespace keywright
