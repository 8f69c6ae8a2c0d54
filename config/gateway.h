// The built-in settings: the gateway this tool is made for, and the provider
// identity written next to it. Shared by the window and the command line.
#pragma once

#include <string_view>

namespace keywright {

inline constexpr std::string_view gatewayBaseURL = "https://newapi.example.com/v1";
inline constexpr std::string_view gatewayConsoleURL = "https://newapi.example.com/console/user";
inline constexpr std::string_view builtinProviderID = "newapi";
inline constexpr std::string_view builtinProviderName = "NewAPI";
inline constexpr std::string_view keyPrefix = "sk-";

}  // namespace keywright
