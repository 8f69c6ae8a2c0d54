// Validation and normalisation of the values written into config.toml.
#pragma once

#include <string>
#include <string_view>

#include "config/result.h"

namespace keywright {

inline constexpr std::string_view defaultProviderID = "newapi";
inline constexpr std::string_view defaultProviderName = "NewAPI";
inline constexpr std::string_view emptyKeyError = "API Key 不能为空";
inline constexpr std::string_view emptyBaseURLError = "API 地址不能为空";
inline constexpr std::string_view schemeError =
    "API 地址必须是完整网址，例如 https://api.example.com/v1";

// Trims, checks the scheme ("http://" or "https://", lower case) and appends
// "/v1" when the address has no path. Trailing slashes are removed. A scheme
// with no host after it fails like a missing scheme.
textResult normalizeBaseURL(std::string_view raw);

// Lower-cases (Unicode simple mapping) and reduces to a-z, 0-9, "_" and "-".
// Never empty: falls back to "newapi".
std::string slugifyProviderID(std::string_view value);

}  // namespace keywright
