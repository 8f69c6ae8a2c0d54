// The online check of keywright-cli doctor: the request through the HTTP
// client, the judgement in config/doctor/online.cpp.
#include "cli/online.h"

#include "cli/http.h"
#include "config/catalogue/messages.h"
#include "config/doctor/doctor.h"
#include "config/doctor/online.h"
#include "config/rules/inputs.h"
#include "platform/platform.h"

namespace keywright {

namespace http {

bool sendableToken(std::string_view token) {
  return !token.empty() && firstNonTokenByte(token) == std::string_view::npos;
}

modelsReply get(const std::string& url, std::string_view bearerToken) {
  return request(url, bearerToken, nullptr);
}

modelsReply post(const std::string& url, std::string_view bearerToken, std::string_view jsonBody) {
  const std::string body(jsonBody);
  return request(url, bearerToken, &body);
}

}  // namespace http

std::vector<finding> checkOnline(const gatewayAccess& access) {
  if (!access.found) {
    return {makeFinding(findingKind::onlineSkipped, "", 0, {})};
  }
  // The check sends what Codex sends: with env_key, that variable's value.
  const probeCredential credential = credentialForProbe(
      access, access.envKey.empty() ? std::string() : platform::environment(access.envKey.c_str()));
  std::vector<finding> found = credential.findings;
  if (!credential.send) return found;
  const std::string& token = credential.token;
  const modelsReply models = http::get(modelsURL(access.baseURL), token);
  for (finding& f : judgeModelsReply(access, models)) found.push_back(std::move(f));
  // A gateway that did not answer with its list has its finding already; the
  // route is asked about only after the list, with a model the gateway knows.
  if (!answeredWithModelList(models)) return found;
  const modelList listed = parseModelList(models.body);
  // Without a model Codex is known to request, what the gateway has to offer.
  if (requestedModel(access).empty()) found.push_back(listedModelsNote(listed));
  const std::string model = probeModel(access, listed);
  const modelsReply routed =
      http::post(responsesURL(access.baseURL), token, responsesProbeBody(model));
  for (finding& f : judgeResponsesReply(access, routed)) found.push_back(std::move(f));
  return found;
}

}  // namespace keywright
