// The window layer's text conversions against references written from their
// rules. UTF-8 -> UTF-16: well-formed sequences convert, a three-byte encoded
// surrogate becomes that unit, every other byte one U+FFFD. UTF-16 -> UTF-8:
// pairs join, an unpaired surrogate takes the three-byte form. Units -> UTF-8 ->
// units is exact; text -> units -> text differs only where invalid bytes became
// U+FFFD or an encoded high surrogate was directly followed by an encoded low one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "ui/text16.h"

using namespace keywright;
using namespace keywright::fuzz;

namespace {

bool isHigh(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

std::u16string referenceToUtf16(std::string_view s) {
  std::u16string out;
  for (std::size_t at = 0; at < s.size();) {
    const decoded c = decodeAt(s, at);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (c.valid) {
      if (c.codePoint >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c.codePoint - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c.codePoint - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c.codePoint));
      }
      at += c.length;
    } else if (byte(at) == 0xED && s.size() - at >= 3 && byte(at + 1) >= 0xA0 &&
               byte(at + 1) <= 0xBF && byte(at + 2) >= 0x80 && byte(at + 2) <= 0xBF) {
      out.push_back(
          static_cast<char16_t>(0xD000 | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F)));
      at += 3;
    } else {
      out.push_back(u'\uFFFD');
      ++at;
    }
  }
  return out;
}

std::string referenceFromUtf16(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, u);  // an unpaired surrogate too: its generalised three-byte form
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::u16string units = toUtf16(text);
  require(units == referenceToUtf16(text), "UTF-8 to UTF-16 follows the byte rules", text);
  const std::string back = fromUtf16(units.data(), units.size());
  require(back == referenceFromUtf16(units), "UTF-16 to UTF-8 follows the unit rules", text);
  require(toUtf16(back) == units, "text -> units -> text -> units is stable", text);

  const utf16Buffer buffer = utf16Ptr(text);
  if (text.find('\0') != std::string_view::npos) {
    require(buffer == nullptr, "a text with a zero byte gives a null pointer", text);
  } else {
    require(buffer != nullptr, "a text without a zero byte gives a buffer", text);
    require(std::u16string_view(buffer.get(), units.size()) == units && buffer[units.size()] == 0,
            "the buffer holds the units and one terminating zero", text);
  }

  // The same bytes read as UTF-16 units (little-endian pairs) must survive the
  // round trip through UTF-8 exactly, unpaired surrogates included.
  std::u16string raw(size / 2, u'\0');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    raw[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string wtf8 = fromUtf16(raw.data(), raw.size());
  require(wtf8 == referenceFromUtf16(raw), "units to UTF-8 follows the unit rules", text);
  require(toUtf16(wtf8) == raw, "units -> UTF-8 -> units is exact", text);
  return 0;
}
