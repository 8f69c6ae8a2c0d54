// The quoted form: decodes back to exactly the original bytes, is itself
// well-formed UTF-8 without raw control characters, and matches a reference
// encoder built on the independent decoder (which settles what is ill-formed).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/rules/text.h"
#include "config/rules/unicode.h"
#include "fuzz/support.h"

using namespace keywright;
using namespace keywright::fuzz;

namespace {

void appendEscape(std::string& out, const char* format, unsigned long value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

std::string referenceQuoted(std::string_view input) {
  std::string out = "\"";
  for (const decoded& c : decodeAll(input)) {
    const char32_t cp = c.codePoint;
    if (!c.valid) {
      appendEscape(out, "\\x%02lx", cp);
    } else if (cp == U'"' || cp == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (unicode::isPrintable(cp)) {
      out.append(input.substr(c.offset, c.length));
    } else if (cp >= 0x08 && cp <= 0x0D && cp != 0x0B) {
      // Only the short escapes TOML knows; \a and \v are not among them.
      out.push_back('\\');
      out.push_back("btn?fr"[cp - 0x08]);
    } else if (cp <= 0xFFFF) {
      appendEscape(out, "\\u%04lx", cp);
    } else {
      appendEscape(out, "\\U%08lx", cp);
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string q = quoted(input);

  const auto back = decodeQuoted(q);
  require(back.has_value(), "quoted form is well formed", input);
  require(*back == input, "quoted form decodes to the original bytes", input);

  for (const decoded& c : decodeAll(q)) {
    require(c.valid, "quoted form is well-formed UTF-8", input);
    require(c.codePoint >= 0x20 && c.codePoint != 0x7F, "no raw control character", input);
  }
  require(q == referenceQuoted(input), "quoted form matches the reference encoder", input);

  // Printable means the general categories L, M, N, P, S and the space; spot
  // checks on characters the table must get right.
  require(unicode::isPrintable(U' ') && !unicode::isPrintable(0xA0) &&
              !unicode::isPrintable(0xAD) && !unicode::isPrintable(0xFEFF) &&
              unicode::isPrintable(0xFFFD) && !unicode::isPrintable(0x3000) &&
              unicode::isPrintable(0x4E2D),
          "printable table spot checks");
  return 0;
}
