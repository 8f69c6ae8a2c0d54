// The built-in settings: the gateway this tool is made for, and the provider
// identity written next to it, and the file they go into. Shared by the window
// and the command line.
#pragma once

#include <string_view>

// The gateway is chosen when the tool is built for a deployment, by its host
// (https is assumed) or its full address with the scheme:
//   cmake --preset windows -DKEYWRIGHT_GATEWAY_HOST=api.your-gateway.com
//   cmake --preset windows -DKEYWRIGHT_GATEWAY_HOST=http://192.168.1.5:3000
// and, when the key console page lies elsewhere, -DKEYWRIGHT_CONSOLE_PATH=/path;
// a gateway shipped under its own name gives it with -DKEYWRIGHT_GATEWAY_NAME=Name.
// CMake checks them and turns the host into the address below. Without those
// settings the values below are used; this is the only place they are written
// (config/CMakeLists.txt and tests/wine/window_test.py read them from here).
//
// The console path is NewAPI's token page (令牌管理), where every signed-in user
// creates and copies keys; /console/user is the administrators' user list.
#ifndef KEYWRIGHT_GATEWAY_ADDRESS
#define KEYWRIGHT_GATEWAY_ADDRESS "https://newapi.example.com"
#endif
#ifndef KEYWRIGHT_CONSOLE_PATH
#define KEYWRIGHT_CONSOLE_PATH "/console/token"
#endif
// The gateway's name as users know it: in the window's texts, the guide and the
// provider's `name` in config.toml. The provider id stays "newapi".
#ifndef KEYWRIGHT_GATEWAY_NAME
#define KEYWRIGHT_GATEWAY_NAME "NewAPI"
#endif

namespace keywright {

// Scheme, host and port, no path and no trailing "/".
inline constexpr std::string_view gatewayAddress = KEYWRIGHT_GATEWAY_ADDRESS;
inline constexpr std::string_view gatewayBaseURL = KEYWRIGHT_GATEWAY_ADDRESS "/v1";
inline constexpr std::string_view gatewayConsoleURL =
    KEYWRIGHT_GATEWAY_ADDRESS KEYWRIGHT_CONSOLE_PATH;
inline constexpr std::string_view builtinProviderID = "newapi";
inline constexpr std::string_view builtinProviderName = KEYWRIGHT_GATEWAY_NAME;
inline constexpr std::string_view keyPrefix = "sk-";
// The file in the Codex home that Codex reads and Keywright writes.
inline constexpr std::string_view configFileName = "config.toml";

}  // namespace keywright
