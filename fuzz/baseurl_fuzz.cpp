// Base-address normalisation: a result begins with "http://" or "https://", has
// no trailing "/", no white space or control byte, is a fixed point, and is the
// trimmed input less its trailing slashes and the white space between them,
// its scheme in lower case, with "/v1" added exactly when no path is left. A
// failure carries no value and either one of the two known error texts, or an
// address rule's error of its kind, or, for an address with a query, a
// fragment or an endpoint at its end, an error naming an address that is
// accepted as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/rules/inputs.h"
#include "config/rules/text.h"
#include "fuzz/support.h"

using namespace keywright;
using namespace keywright::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const result<std::string> r = normalizeBaseURL(input);
  const std::string_view trimmed = trim(input);
  // Trailing slashes go, and so does white space that stood before them.
  std::string_view stripped = trimmed;
  for (std::size_t before = 0; before != stripped.size();) {
    before = stripped.size();
    while (stripped.ends_with('/')) stripped.remove_suffix(1);
    stripped = trim(stripped);
  }
  const std::string head = lowerAscii(trimmed.substr(0, 8));
  const std::size_t schemeLength = head.starts_with("https://")  ? 8
                                   : head.starts_with("http://") ? 7
                                                                 : 0;

  constexpr std::string_view suggestionLead = "请改用 ";
  const std::string lowered = lowerAscii(stripped);
  const bool extrasOrEndpoint =
      stripped.find_first_of("?#", schemeLength) != std::string_view::npos ||
      lowered.ends_with("/completions") || lowered.ends_with("/responses") ||
      lowered.ends_with("/models");
  if (!r.ok()) {
    require(r.value.empty(), "a failure carries no value", input);
    // The message echoes the address first, which may itself hold the lead's
    // words; the suggestion is the lead after it.
    constexpr std::string_view messageStart = "API 地址 ";
    if (const std::size_t lead =
            r.error.find(suggestionLead, messageStart.size() + stripped.size());
        r.error.starts_with(messageStart) && lead != std::string::npos) {
      const std::string suggested = r.error.substr(lead + suggestionLead.size());
      const result<std::string> again = normalizeBaseURL(suggested);
      require(again.ok() && again.value == suggested, "the suggested address is accepted as it is",
              input);
      require(extrasOrEndpoint,
              "only an address with extras or an endpoint is refused with a suggestion", input);
      return 0;
    }
    if (r.kind == errorKind::badAddress || r.kind == errorKind::secretInAddress) return 0;
    if (trimmed.empty()) {
      require(r.error == emptyBaseURLError, "empty address gives the empty-address error", input);
    } else {
      require(r.error == schemeError, "other failures give the scheme error", input);
    }
    if (schemeLength != 0 && stripped.size() > schemeLength) {
      // Only a scheme with nothing before its path or query may fail so.
      require(std::string_view("/?#").find(stripped[schemeLength]) != std::string_view::npos,
              "an address with a scheme and a host is not called incomplete", input);
    }
    return 0;
  }

  const std::string& url = r.value;
  require(url.starts_with("http://") || url.starts_with("https://"), "result keeps its scheme",
          input);
  require(!url.ends_with('/'), "result has no trailing slash", input);
  require(trim(url) == url, "result has no white space at its end", input);
  require(url.find_first_of("?#") == std::string::npos, "result has no query or fragment", input);
  for (const char c : url) {
    require(static_cast<unsigned char>(c) > 0x20 && c != 0x7f,
            "result has no blank or control byte", input);
  }

  const std::string_view remainder = stripped.substr(schemeLength);
  const bool hasPath = remainder.find('/') != std::string_view::npos;
  const std::string expected =
      lowerAscii(stripped.substr(0, schemeLength)) + std::string(remainder);
  require(
      url == (hasPath ? expected : expected + "/v1"),
      "result is the trimmed address less its trailing slashes and blanks, plus /v1 without a path",
      input);

  const result<std::string> again = normalizeBaseURL(url);
  require(again.ok() && again.value == url, "result is a fixed point", input);
  return 0;
}
