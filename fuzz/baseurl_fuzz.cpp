// Base-address normalisation: a result begins with "http://" or "https://", has
// no trailing "/", is a fixed point, and is the trimmed input less its trailing
// slashes, with "/v1" added exactly when no path is left. A failure carries one
// of the two known error texts and no value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/inputs.h"
#include "config/text.h"
#include "fuzz/support.h"

using namespace keywright;
using namespace keywright::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const textResult r = normalizeBaseURL(input);
  const std::string_view trimmed = trim(input);

  if (!r.ok()) {
    require(r.value.empty(), "a failure carries no value", input);
    if (trimmed.empty()) {
      require(r.error == emptyBaseURLError, "empty address gives the empty-address error", input);
    } else {
      require(r.error == schemeError, "other failures give the scheme error", input);
    }
    const bool hasScheme = trimmed.starts_with("http://") || trimmed.starts_with("https://");
    if (hasScheme) {
      // Only a scheme with nothing but slashes after it may fail.
      const std::string_view after = trimmed.substr(trimmed.find("//") + 2);
      require(after.find_first_not_of('/') == std::string_view::npos,
              "an address with a scheme and a host is accepted", input);
    }
    return 0;
  }

  const std::string& url = r.value;
  require(url.starts_with("http://") || url.starts_with("https://"), "result keeps its scheme", input);
  require(!url.ends_with('/'), "result has no trailing slash", input);

  std::string_view stripped = trimmed;
  while (stripped.ends_with('/')) stripped.remove_suffix(1);
  std::string_view remainder = stripped;
  if (remainder.starts_with("https://")) remainder.remove_prefix(8);
  if (remainder.starts_with("http://")) remainder.remove_prefix(7);
  const bool hasPath = remainder.find('/') != std::string_view::npos;
  require(url == (hasPath ? std::string(stripped) : std::string(stripped) + "/v1"),
          "result is the trimmed address less its trailing slashes, plus /v1 without a path",
          input);

  const textResult again = normalizeBaseURL(url);
  require(again.ok() && again.value == url, "result is a fixed point", input);
  return 0;
}
