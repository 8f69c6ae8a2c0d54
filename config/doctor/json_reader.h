// A small strict reader of JSON, enough to walk to the few values the doctor
// reads: a gateway's model ids, the first model of Codex's catalogue and (with
// `comments`, as VS Code writes its settings) one setting of an editor. Each
// member function consumes one piece and returns false where the text stops
// being what it expects; a member callback that returns false stops the walk,
// so a reader can take what it wants from the start of a cut-off document.
//
//   jsonReader reader{body};
//   reader.object(0, [&](const std::string& key, jsonReader& r, int depth) {
//     return key == "data" ? r.array(depth, element) : r.value(depth);
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/rules/text.h"

namespace keywright {

// Nesting deeper than this is no document the doctor reads; it also bounds
// the recursion.
inline constexpr int jsonMaxDepth = 64;

struct jsonReader {
  std::string_view text;
  std::size_t at = 0;
  // JSON with comments: "//" to the end of the line and "/* ... */" count as
  // blanks, and a comma may follow the last member or element. A comment left
  // open takes the rest of the text, so whatever was expected after it is missing.
  bool comments = false;

  void blanks() {
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++at;
      } else if (comments && text.substr(at, 2) == "//") {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end;
      } else if (comments && text.substr(at, 2) == "/*") {
        const std::size_t end = text.find("*/", at + 2);
        at = end == std::string_view::npos ? text.size() : end + 2;
      } else {
        return;
      }
    }
  }
  bool take(char c) {
    blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::uint32_t& value) {
    if (text.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(text[at++]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at >= text.size()) return false;
      const char e = text[at++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && text.substr(at, 2) == "\\u") {
            at += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool literal(std::string_view word) {
    blanks();
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool number() {
    blanks();
    const std::size_t start = at;
    while (at < text.size() &&
           (text[at] == '-' || text[at] == '+' || text[at] == '.' || text[at] == 'e' ||
            text[at] == 'E' || (text[at] >= '0' && text[at] <= '9')))
      ++at;
    return at > start;
  }
  // Skips any value.
  bool value(int depth) {
    if (depth > jsonMaxDepth) return false;
    blanks();
    if (at >= text.size()) return false;
    std::string ignored;
    switch (text[at]) {
      case '"': return string(ignored);
      case '{':
        return object(depth, [](const std::string&, jsonReader& r, int d) { return r.value(d); });
      case '[': return array(depth, [](jsonReader& r, int d) { return r.value(d); });
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }
  template <typename Member>
  bool object(int depth, Member member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      if (comments && take('}')) return true;  // after a trailing comma
      std::string key;
      if (!string(key) || !take(':') || !member(key, *this, depth + 1)) return false;
    } while (take(','));
    return take('}');
  }
  template <typename Element>
  bool array(int depth, Element element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (comments && take(']')) return true;  // after a trailing comma
      if (!element(*this, depth + 1)) return false;
    } while (take(','));
    return take(']');
  }
};

}  // namespace keywright
