// The built-in settings: the gateway this tool is made for, and the provider
// identity written next to it, and the file they go into. Shared by the window
// and the command line.
#pragma once

#include <string_view>

// The gateway is chosen when the tool is built for a deployment, by its host
// (https is assumed) or its full address with the scheme:
//   cmake --preset windows -DKEYWRIGHT_GATEWAY_HOST=api.your-gateway.com
//   cmake --preset windows -DKEYWRIGHT_GATEWAY_HOST=http://192.168.1.5:3000
// and, when the key console page lies elsewhere, -DKEYWRIGHT_CONSOLE_PATH=/path.
// CMake checks both and turns the host into the address below. Without those
// settings the values below are used; this is the only place they are written
// (config/CMakeLists.txt and tests/wine/window_test.py read them from here).
#ifndef KEYWRIGHT_GATEWAY_ADDRESS
#define KEYWRIGHT_GATEWAY_ADDRESS "https://newapi.example.com"
#endif
#ifndef KEYWRIGHT_CONSOLE_PATH
#define KEYWRIGHT_CONSOLE_PATH "/console/user"
#endif

namespace keywright {

// Scheme, host and port, no path and no trailing "/".
inline constexpr std::string_view gatewayAddress = KEYWRIGHT_GATEWAY_ADDRESS;
inline constexpr std::string_view gatewayBaseURL = KEYWRIGHT_GATEWAY_ADDRESS "/v1";
inline constexpr std::string_view gatewayConsoleURL =
    KEYWRIGHT_GATEWAY_ADDRESS KEYWRIGHT_CONSOLE_PATH;
inline constexpr std::string_view builtinProviderID = "newapi";
inline constexpr std::string_view builtinProviderName = "NewAPI";
inline constexpr std::string_view keyPrefix = "sk-";
// The file in the Codex home that Codex reads and Keywright writes.
inline constexpr std::string_view configFileName = "config.toml";

}  // namespace keywright
