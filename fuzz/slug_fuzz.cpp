// The provider id: never empty, only a-z, 0-9, "_" and "-", no "_" at its ends,
// a fixed point, and it keeps every letter, digit and hyphen of the (lowered)
// input in order; only underscores are added or dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/rules/inputs.h"
#include "config/rules/text.h"
#include "fuzz/support.h"

using namespace keywright;
using namespace keywright::fuzz;

namespace {

bool isKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The characters of `input` that must survive: ASCII letters lowered, digits,
// hyphens, and the two non-ASCII capitals whose lower-case form is ASCII.
std::string survivors(std::string_view input) {
  std::string out;
  for (const decoded& c : decodeAll(trim(input))) {
    if (!c.valid) continue;
    char32_t lower = c.codePoint;
    if (lower >= U'A' && lower <= U'Z') lower += U'a' - U'A';
    if (lower == 0x130) lower = U'i';   // capital I with dot above
    if (lower == 0x212A) lower = U'k';  // Kelvin sign
    if (lower < 0x80 && isKept(static_cast<char>(lower))) out.push_back(static_cast<char>(lower));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string slug = slugifyProviderID(input);

  require(!slug.empty(), "slug is never empty", input);
  for (char c : slug) require(isKept(c) || c == '_', "slug holds only a-z, 0-9, _ and -", input);
  require(slug.front() != '_' && slug.back() != '_', "no underscore at either end", input);
  require(slugifyProviderID(slug) == slug, "slug is a fixed point", input);

  std::string kept;
  for (char c : slug)
    if (c != '_') kept.push_back(c);
  const std::string expected = survivors(input);
  if (expected.empty()) {
    require(slug == "newapi", "an input with nothing to keep gives the default id", input);
  } else {
    require(kept == expected, "letters, digits and hyphens survive in order", input);
  }
  return 0;
}
