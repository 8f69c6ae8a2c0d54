#include "ui/text16.h"

#include <algorithm>
#include <cstdint>

namespace keywright {

namespace {

constexpr char16_t replacementUnit = 0xFFFD;

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length and value of the sequence starting at `at`, or 0 when the byte there
// starts no well-formed sequence. Three-byte surrogate forms count as well-formed
// here: they stand for the single unit they encode.
std::size_t decodeAt(std::string_view text, std::size_t at, char32_t& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || !isContinuation(byte(1))) return 0;
    value = (char32_t(lead & 0x1F) << 6) | char32_t(byte(1) & 0x3F);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char second = byte(1);
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    if (second < low || second > 0xBF || !isContinuation(byte(2))) return 0;
    value =
        (char32_t(lead & 0x0F) << 12) | (char32_t(second & 0x3F) << 6) | char32_t(byte(2) & 0x3F);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char second = byte(1);
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high || !isContinuation(byte(2)) || !isContinuation(byte(3))) {
      return 0;
    }
    value = (char32_t(lead & 0x07) << 18) | (char32_t(second & 0x3F) << 12) |
            (char32_t(byte(2) & 0x3F) << 6) | char32_t(byte(3) & 0x3F);
    return 4;
  }
  return 0;
}

void appendUtf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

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
    char32_t c = 0;
    const std::size_t length = decodeAt(value, at, c);
    if (length == 0) {
      out.push_back(replacementUnit);
      ++at;
      continue;
    }
    at += length;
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
  if (value.find('\0') != std::string_view::npos) return nullptr;
  const std::u16string units = toUtf16(value);
  utf16Buffer buffer(new char16_t[units.size() + 1]);
  std::copy(units.begin(), units.end(), buffer.get());
  buffer[units.size()] = 0;
  return buffer;
}

}  // namespace keywright
