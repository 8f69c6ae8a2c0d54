// The doctor's online check, judged: what one GET <base_url>/models with the
// bearer token says about the gateway, and then one POST <base_url>/responses
// that a gateway with Codex's route rejects before any model runs. Pure: the
// requests themselves are made by the command line's HTTP client
// (cli/http.h); the window never makes one.
//
//   const modelsReply reply = http::get(modelsURL(access.baseURL), access.apiKey);
//   for (const finding& f : judgeModelsReply(access, reply)) ...
//   if (!answeredWithModelList(reply)) return;
//   const std::string model = probeModel(access, parseModelList(reply.body));
//   const modelsReply routed = http::post(responsesURL(access.baseURL), access.apiKey,
//                                         responsesProbeBody(model));
//   for (const finding& f : judgeResponsesReply(access, routed)) ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/doctor/doctor.h"

namespace keywright {

// Why no HTTP answer came back. `tooLarge`: the answer went on past the
// client's cap, and the rest was not read. `noClient`: this system lacks the
// HTTP library the client uses (libcurl on Linux), so nothing was sent.
enum class transportFailure { none, connection, tls, timeout, refusedInput, tooLarge, noClient };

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

// The model Codex will request: the one its layers set, else the default the
// installed Codex named; empty when neither is known.
std::string requestedModel(const gatewayAccess& access);

// No finding when the gateway answers 200 with a model list that holds the
// requested model (or any list when that is unknown); otherwise one error
// naming what went wrong and what to do (a missing model with up to five the
// gateway lists). The key never appears in a text.
std::vector<finding> judgeModelsReply(const gatewayAccess& access, const modelsReply& reply);

// Whether the gateway answered GET /models with a model list (it may lack the
// model): only then is the Responses route asked about.
bool answeredWithModelList(const modelsReply& reply);

// <baseURL> less its trailing slashes, then "/responses": where Codex sends
// every request.
std::string responsesURL(std::string_view baseURL);

// The model the probe names: the requested one, else the first one listed
// (empty when there is none).
std::string probeModel(const gatewayAccess& access, const modelList& listed);

// {"model": <model>} and nothing else. Without an input a gateway that has
// the route rejects the request while checking it (NewAPI: 400 "input is
// required"), before it picks a channel or bills anything; a gateway without
// the route answers 404, 405 or a web page.
std::string responsesProbeBody(std::string_view model);

// The route is missing (404, 405, a web page): an error. 401/403: the key
// finding. Another 4xx with a JSON body (the request was refused, so the
// route exists) and any 2xx: nothing. A failed request: as for /models.
// Anything else: an error with the status.
std::vector<finding> judgeResponsesReply(const gatewayAccess& access, const modelsReply& reply);

// The bearer token the check sends: the one Codex would send. With env_key,
// the value of that variable (`variableValue`, read by the caller; empty when
// unset), with a note saying so; with a key after which Codex sends no bearer
// token, or an unset variable, nothing is sent (`send` false) and the finding
// says why. Neither the token nor the variable's value appears in a text.
struct probeCredential {
  bool send = false;
  std::string token;
  std::vector<finding> findings;
};
probeCredential credentialForProbe(const gatewayAccess& access, std::string_view variableValue);

// With no model known, the note naming the models the gateway lists.
finding listedModelsNote(const modelList& listed);

// Adds the online findings to the doctor's: the note of listed models right
// after the note that no model is set, the rest at the end.
void addOnlineFindings(diagnosis& found, std::vector<finding> online);

}  // namespace keywright
