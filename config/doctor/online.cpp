// Judging the gateway's answer to GET /models. The texts, in config/catalogue/messages.h,
// say what Codex will meet when it sends its first request, and what to change.
#include "config/doctor/online.h"

#include <algorithm>
#include <optional>

#include "config/catalogue/messages.h"
#include "config/doctor/json_reader.h"
#include "config/rules/text.h"

namespace keywright {
namespace {

// How many listed models an error names, so one line stays readable.
constexpr std::size_t modelsNamed = 5;
// The content type decides first, in any letter case; failing that, a body whose first character
// after trimming is '<' counts, so a page sent under another type or none is still recognised. An
// empty body is not HTML.
bool looksLikeHTML(const modelsReply& reply) {
  if (lowerAscii(reply.contentType).find("text/html") != std::string::npos) return true;
  const std::string_view body = trim(reply.body);
  return body.starts_with('<');
}

// Only a hint, with nothing parsed: "application/problem+json" matches by its type, and a body
// opening with '{' matches whatever its type. A body opening with '[' needs the content type to
// count.
bool looksLikeJSON(const modelsReply& reply) {
  if (lowerAscii(reply.contentType).find("json") != std::string::npos) return true;
  return trim(reply.body).starts_with('{');
}

// The finding of a request that got no HTTP answer; none when it got one.
std::optional<findingKind> failureKind(transportFailure failure) {
  switch (failure) {
    case transportFailure::none: return std::nullopt;
    case transportFailure::refusedInput: return findingKind::onlineNotSent;
    case transportFailure::tls: return findingKind::onlineTLS;
    case transportFailure::timeout: return findingKind::onlineTimeout;
    case transportFailure::connection: return findingKind::onlineUnreachable;
    case transportFailure::tooLarge: return findingKind::onlineTooLarge;
    case transportFailure::noClient: return findingKind::onlineNoClient;
  }
  // The switch names each enumerator, so only a value outside the enum arrives here, and it is
  // treated as no failure.
  return std::nullopt;
}

std::string withoutTrailingSlashes(std::string_view baseURL) {
  std::string_view base = trim(baseURL);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

// The first `modelsNamed` ids, joined, with a note when the list goes on.
std::string namedModels(const std::vector<std::string>& ids) {
  std::string named;
  for (std::size_t i = 0; i < ids.size() && i < modelsNamed; ++i) {
    if (i != 0) named += modelSeparator;
    named += ids[i];
  }
  // Exactly five ids are listed without the note; with seven, the first five are followed by it.
  if (ids.size() > modelsNamed) named += moreModelsNote;
  return named;
}

}  // namespace

std::string modelsURL(std::string_view baseURL) {
  return withoutTrailingSlashes(baseURL) + "/models";
}

std::string responsesURL(std::string_view baseURL) {
  return withoutTrailingSlashes(baseURL) + "/responses";
}

// All or nothing: ids are gathered while the reader walks the document, and count only if the walk
// reaches the end of the body. {"data": []} is a valid list with no ids, which callers must tell
// apart from `ok` being false.
modelList parseModelList(std::string_view body) {
  modelList list;
  jsonReader reader{body};
  bool sawData = false;
  const auto modelEntry = [&](jsonReader& r, int depth) {
    r.blanks();
    // An element that is not an object is skipped without failing the list; it merely adds no id.
    if (r.at >= r.text.size() || r.text[r.at] != '{') return r.value(depth);
    return r.object(depth, [&](const std::string& key, jsonReader& inner, int d) {
      if (key != "id") return inner.value(d);
      inner.blanks();
      std::string id;
      // The reader has no way to ask for a value's type, so the next character is inspected after
      // the blanks. An id that is a number or null is skipped like another member.
      if (inner.at < inner.text.size() && inner.text[inner.at] == '"') {
        if (!inner.string(id)) return false;
        list.ids.push_back(std::move(id));
        return true;
      }
      return inner.value(d);
    });
  };
  const bool parsed = reader.object(0, [&](const std::string& key, jsonReader& r, int depth) {
    if (key != "data") return r.value(depth);
    r.blanks();
    // Returning false stops the whole walk, so a "data" that is not an array makes the document no
    // model list.
    if (r.at >= r.text.size() || r.text[r.at] != '[') return false;
    sawData = true;
    return r.array(depth, modelEntry);
  });
  reader.blanks();
  // `sawData` rejects an object without "data", and the position check rejects text left over
  // after the closing brace.
  list.ok = parsed && sawData && reader.at == body.size();
  if (!list.ok) list.ids.clear();
  return list;
}

std::vector<finding> judgeModelsReply(const gatewayAccess& access, const modelsReply& reply) {
  const std::string url = modelsURL(access.baseURL);
  const std::string status = std::to_string(reply.status);
  const auto verdict = [&](findingKind kind) {
    return std::vector<finding>{makeFinding(kind, "", 0,
                                            {{"url", url},
                                             {"reason", reply.failureText},
                                             {"status", status},
                                             {"limit", answerLimitText}})};
  };
  // A failed transport comes first, because without an answer the status is still 0 and says
  // nothing.
  if (const auto failed = failureKind(reply.failure)) return verdict(*failed);
  if (reply.status == 401 || reply.status == 403) return verdict(findingKind::onlineKeyRefused);
  if (reply.status == 404) return verdict(findingKind::onlineNotFound);
  // Tested before the general status check, so a 502 with a web page is reported as HTML, and a
  // 200 page is not handed to the JSON reader. 401, 403 and 404 have already been given their own
  // kinds, page or not.
  if (looksLikeHTML(reply)) return verdict(findingKind::onlineHTML);
  if (reply.status != 200) return verdict(findingKind::onlineStatus);
  const modelList list = parseModelList(reply.body);
  if (!list.ok) return verdict(findingKind::onlineNotModelList);
  const std::string requested = requestedModel(access);
  // The id must match exactly, letter case included.
  if (requested.empty() ||
      std::find(list.ids.begin(), list.ids.end(), requested) != list.ids.end()) {
    return {};
  }
  const std::string named = namedModels(list.ids);
  const std::string model = fillText(quotedNameText, {{"name", requested}});
  // A model set by hand is changed where it is set; Codex's default is picked
  // over in Codex or with a first model line.
  const findingKind kind = access.model.empty() ? findingKind::onlineDefaultModelMissing
                                                : findingKind::onlineModelMissing;
  // An empty list leaves no names to show, hence the other wording.
  return {makeFinding(kind, "", 0, {{"url", url}, {"model", model}, {"models", named}},
                      list.ids.empty() ? wording::other : wording::usual)};
}

bool answeredWithModelList(const modelsReply& reply) {
  return reply.failure == transportFailure::none && reply.status == 200 && !looksLikeHTML(reply) &&
         parseModelList(reply.body).ok;
}

std::string requestedModel(const gatewayAccess& access) {
  return access.model.empty() ? access.defaultModel : access.model;
}

std::string probeModel(const gatewayAccess& access, const modelList& listed) {
  if (std::string requested = requestedModel(access); !requested.empty()) return requested;
  return listed.ids.empty() ? std::string() : listed.ids.front();
}

std::string responsesProbeBody(std::string_view model) {
  std::string out = "{\"model\":\"";
  for (const char c : model) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the `< 0x20` test
    // and index outside `hex`.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      constexpr std::string_view hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"}";
}

std::vector<finding> judgeResponsesReply(const gatewayAccess& access, const modelsReply& reply) {
  const std::string url = responsesURL(access.baseURL);
  const std::string status = std::to_string(reply.status);
  const std::string requested = requestedModel(access);
  const std::string quoted = fillText(quotedNameText, {{"name", requested}});
  // The kinds shared with GET /models take their other wording here.
  const auto verdict = [&](findingKind kind, wording form) {
    return std::vector<finding>{makeFinding(
        kind, "", 0,
        {{"url", url}, {"reason", reply.failureText}, {"status", status}, {"model", quoted}},
        form)};
  };
  if (const auto failed = failureKind(reply.failure)) return verdict(*failed, wording::other);
  if (reply.status == 401 || reply.status == 403) {
    return verdict(findingKind::onlineKeyRefused, wording::other);
  }
  // Must precede the 2xx test: a web page sent with status 200 still means the route is missing.
  // It also precedes the 4xx test, so a 404 or 405 with a JSON body is not taken for a refusal by
  // the route.
  if (reply.status == 404 || reply.status == 405 || looksLikeHTML(reply)) {
    return verdict(findingKind::onlineResponsesMissing,
                   requested.empty() ? wording::other : wording::usual);
  }
  if (reply.status >= 200 && reply.status < 300) return {};
  // A 400 with {"error": ...} ends here without a finding; a 400 in plain text falls through to
  // the status error, as do 3xx and 5xx answers.
  if (reply.status >= 400 && reply.status < 500 && looksLikeJSON(reply)) return {};
  return verdict(findingKind::onlineResponsesStatus, wording::usual);
}

probeCredential credentialForProbe(const gatewayAccess& access, std::string_view variableValue) {
  probeCredential out;
  // Checked before env_key, so when both are set this finding wins and nothing is sent.
  if (!access.otherCredential.empty()) {
    out.findings.push_back(
        makeFinding(findingKind::onlineOtherCredential, "", 0, {{"key", access.otherCredential}}));
    return out;
  }
  if (!access.envKeyPresent) {
    out.send = true;
    out.token = access.apiKey;
    return out;
  }
  const std::string variable = fillText(quotedNameText, {{"name", access.envKey}});
  // Codex takes a variable set to blanks for a missing one.
  if (access.envKey.empty() || trim(variableValue).empty()) {
    out.findings.push_back(
        makeFinding(findingKind::onlineEnvKeyUnset, "", 0, {{"variable", variable}}));
    return out;
  }
  out.send = true;
  out.token = std::string(trim(variableValue));
  // This note accompanies a token that is sent, so callers must go by `send`, not by whether
  // `findings` is empty.
  out.findings.push_back(makeFinding(findingKind::onlineEnvKey, "", 0, {{"variable", variable}}));
  return out;
}

finding listedModelsNote(const modelList& listed) {
  return makeFinding(findingKind::onlineModels, "", 0, {{"models", namedModels(listed.ids)}},
                     listed.ids.empty() ? wording::other : wording::usual);
}

void addOnlineFindings(diagnosis& found, std::vector<finding> online) {
  std::vector<finding>& all = found.findings;
  for (finding& f : online) {
    // Searched again for each finding, since an insert or push_back can invalidate iterators into
    // the vector.
    const auto noModel = std::find_if(
        all.begin(), all.end(), [](const finding& g) { return g.kind == findingKind::noModel; });
    if (f.kind == findingKind::onlineModels && noModel != all.end()) {
      all.insert(noModel + 1, std::move(f));
    } else {
      all.push_back(std::move(f));
    }
  }
}

}  // namespace keywright
