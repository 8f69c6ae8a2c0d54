// The online check of keywright-cli doctor: the request through the HTTP
// client, the judgement in config/online.cpp.
#include "config/online.h"

#include "cli/http.h"
#include "config/doctor.h"
#include "config/messages.h"

namespace keywright {

namespace http {

bool sendableToken(std::string_view token) {
  if (token.empty()) return false;
  for (const char c : token) {
    if (c <= ' ' || c >= '\x7f') return false;  // char is signed: bytes above 0x7f are negative
  }
  return true;
}

}  // namespace http

std::vector<finding> checkOnline(const gatewayAccess& access) {
  if (!access.found) {
    return {{findingLevel::error, "online-skipped", "", 0, 0, std::string(onlineSkippedText)}};
  }
  return judgeModelsReply(access, http::get(modelsURL(access.baseURL), access.apiKey));
}

}  // namespace keywright
