// Independent reference pieces shared by the fuzz targets: a forward UTF-8
// decoder written from the Unicode well-formedness table, the white-space set as
// the system defines it, and a decoder for the quoted form. They are kept apart
// from config/ on purpose, so a target compares two implementations instead of
// asking the code under test to check itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keywright::fuzz {

// Fails the run with a message; libFuzzer then saves the input as a crash.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property violated: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail (%zu bytes): ", detail.size());
    for (unsigned char b : detail.substr(0, 200)) std::fprintf(stderr, "%02x", b);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

inline void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

struct decoded {
  std::size_t offset = 0;
  std::size_t length = 1;
  char32_t codePoint = 0;
  bool valid = false;
};

// Unicode 15.0 table 3-7: the allowed ranges of each byte of a well-formed sequence.
inline decoded decodeAt(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  decoded bad{at, 1, b0, false};
  if (b0 < 0x80) return {at, 1, b0, true};
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2;
  else if (b0 == 0xE0) {
    len = 3;
    lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
    len = 3;
  else if (b0 == 0xED) {
    len = 3;
    hi = 0x9F;
  } else if (b0 == 0xF0) {
    len = 4;
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3)
    len = 4;
  else if (b0 == 0xF4) {
    len = 4;
    hi = 0x8F;
  } else
    return bad;
  if (s.size() - at < len) return bad;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return bad;
  char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return bad;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return {at, len, cp, true};
}

inline std::vector<decoded> decodeAll(std::string_view s) {
  std::vector<decoded> out;
  for (std::size_t at = 0; at < s.size();) {
    out.push_back(decodeAt(s, at));
    at += out.back().length;
  }
  return out;
}

// The trimming set, written out from its definition rather than from the tables.
inline bool isDefinedWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case digits are never written
}

// Decodes a complete quoted form ("..." with Go-style escapes) back to bytes.
// Returns nothing when the text is not in that form: a missing quote, an
// unknown escape, a raw quote or backslash inside, upper-case hex digits, or a
// \u/\U escape for something that is not a Unicode scalar value.
inline std::optional<std::string> decodeQuoted(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string out;
  const std::string_view body = q.substr(1, q.size() - 2);
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return std::nullopt;
    const char e = body[i + 1];
    i += 2;
    std::size_t digits = 0;
    switch (e) {
      case '"': out.push_back('"'); continue;
      case '\\': out.push_back('\\'); continue;
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    if (body.size() - i < digits) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const int h = hexValue(body[i + k]);
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(h);
    }
    i += digits;
    if (e == 'x') {
      out.push_back(static_cast<char>(value));
    } else {
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
      appendUtf8(out, value);
    }
  }
  return out;
}

// Splits `data` at the first occurrence of `separator`; without one, `rest` is empty.
struct split {
  std::string_view head;
  std::string_view rest;
  bool found = false;
};
inline split splitAt(std::string_view data, std::string_view separator) {
  const std::size_t at = data.find(separator);
  if (at == std::string_view::npos) return {data, {}, false};
  return {data.substr(0, at), data.substr(at + separator.size()), true};
}

}  // namespace keywright::fuzz
