// The doctor's online check, judged: what one GET <base_url>/models with the
// bearer token says about the gateway. Pure: the request itself is made by the
// command line's HTTP client (cli/http.h); the window never makes one.
//
//   const modelsReply reply = http::get(modelsURL(access.baseURL), access.apiKey);
//   for (const finding& f : judgeModelsReply(access, reply)) ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/doctor.h"

namespace keywright {

// Why no HTTP answer came back.
enum class transportFailure { none, connection, tls, timeout, refusedInput };

struct modelsReply {
  transportFailure failure = transportFailure::none;
  std::string failureText;  // the client's own message, when it failed
  long status = 0;          // the HTTP status, when an answer came
  std::string contentType;
  std::string body;  // at most the client's cap
};

// <baseURL> less its trailing slashes, then "/models".
std::string modelsURL(std::string_view baseURL);

// The model ids of an OpenAI-style list {"data": [{"id": ...}, ...]}. `ok` is
// false when the body is not such a document.
struct modelList {
  bool ok = false;
  std::vector<std::string> ids;
};
modelList parseModelList(std::string_view body);

// No finding when the gateway answers 200 with a model list that holds the
// configured model (or any list when no model is set); otherwise one error
// naming what went wrong and what to do. The key never appears in a text.
std::vector<finding> judgeModelsReply(const gatewayAccess& access, const modelsReply& reply);

}  // namespace keywright
