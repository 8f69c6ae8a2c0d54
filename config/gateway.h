// The built-in settings: the gateway this tool is made for, and the provider
// identity written next to it. Shared by the window and the command line.
#pragma once

#include <string_view>

// The gateway host is chosen when the tool is built for a deployment:
//   cmake --preset windows -DKEYWRIGHT_GATEWAY_HOST=api.your-gateway.com
// CMake checks that it is a bare host name (optionally with a port).
#ifndef KEYWRIGHT_GATEWAY_HOST
#define KEYWRIGHT_GATEWAY_HOST "newapi.example.com"
#endif

namespace keywright {

inline constexpr std::string_view gatewayHost = KEYWRIGHT_GATEWAY_HOST;
inline constexpr std::string_view gatewayBaseURL = "https://" KEYWRIGHT_GATEWAY_HOST "/v1";
inline constexpr std::string_view gatewayConsoleURL =
    "https://" KEYWRIGHT_GATEWAY_HOST "/console/user";
inline constexpr std::string_view builtinProviderID = "newapi";
inline constexpr std::string_view builtinProviderName = "NewAPI";
inline constexpr std::string_view keyPrefix = "sk-";

}  // namespace keywright
