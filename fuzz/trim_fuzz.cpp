// Trimming: the result is the input less its longest white-space prefix and
// suffix, judged character by character by an independent decoder. An ill-formed
// byte or U+FEFF ends the white space on its side.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/rules/text.h"
#include "config/rules/unicode.h"
#include "fuzz/support.h"

using namespace keywright;
using namespace keywright::fuzz;

// Checks trim on arbitrary bytes against an expected view built from the decoded characters. The
// result must first lie inside the input; then the library's white-space table must agree with the
// reference set, and last the two views must match.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view got = trim(input);

  require(got.empty() || (got.data() >= input.data() &&
                          got.data() + got.size() <= input.data() + input.size()),
          "trim returns a view into its input", input);

  const auto chars = decodeAll(input);
  const auto isSpace = [](const decoded& c) { return c.valid && isDefinedWhiteSpace(c.codePoint); };
  for (const decoded& c : chars) {
    if (c.valid) {
      require(unicode::isWhiteSpace(c.codePoint) == isDefinedWhiteSpace(c.codePoint),
              "white-space table agrees with the defined set", input.substr(c.offset, c.length));
    }
  }
  std::size_t first = 0;
  while (first < chars.size() && isSpace(chars[first])) ++first;
  // Stopping at first keeps all-white input from being stripped twice: for two spaces first and
  // last are both 2, so begin and end are 2 and the expected view is empty.
  std::size_t last = chars.size();
  while (last > first && isSpace(chars[last - 1])) --last;
  const std::size_t begin = first < chars.size() ? chars[first].offset : input.size();
  const std::size_t end = last > first ? chars[last - 1].offset + chars[last - 1].length : begin;
  const std::string_view expected = input.substr(begin, end - begin);

  // Size alone would accept a view shifted by a byte, so the start must match too; an empty result
  // may point anywhere.
  require(got.size() == expected.size() && (got.empty() || got.data() == expected.data()),
          "trim removes exactly the white space at both ends", input);
  require(trim(got) == got, "trim is idempotent", input);
  return 0;
}
