/*
 * Converts text between UTF-8 and UTF-16 one character at a time, and builds on that the
 * terminated copies that are passed to the window system.
 */
#include "ui/text16.h"

#include <algorithm>
#include <cstdint>

#include "config/rules/text.h"

namespace keywright {

namespace {

constexpr char16_t replacementUnit = 0xFFFD;

bool isHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::u16string toUtf16(std::string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (std::size_t at = 0; at < value.size();) {
    // A surrogate encoded on its own stands for the single unit it encodes.
    const utf8Char decoded = decodeUtf8(value, at, utf8Form::withSurrogates);
    // Invalid input must also report a length of at least one, or the loop would never end.
    at += decoded.length;
    if (!decoded.valid) {
      out.push_back(replacementUnit);
      continue;
    }
    char32_t c = decoded.codePoint;
    // Above U+FFFF the 20 bits left after the subtraction are split in two: U+1F600 leaves 0xF600,
    // which gives 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string fromUtf16(const char16_t* units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t unit = units[i];
    // The bound is tested before the next unit is read, so a high surrogate in last place counts
    // as unpaired and nothing past count is touched.
    if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units[i + 1])) {
      const char32_t c =
          0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      appendUtf8(out, c);
      ++i;
    } else {
      appendUtf8(out, unit);  // an unpaired surrogate keeps its three-byte form
    }
  }
  return out;
}

utf16Buffer utf16Ptr(std::string_view value) {
  // A reader of the terminated copy would stop at an inner zero and see only part of the text.
  if (value.find('\0') != std::string_view::npos) return nullptr;
  const std::u16string units = toUtf16(value);
  utf16Buffer buffer(new char16_t[units.size() + 1]);
  std::copy(units.begin(), units.end(), buffer.get());
  buffer[units.size()] = 0;
  return buffer;
}

}  // namespace keywright
