// Judging the gateway's answer to GET /models. The texts, in config/catalogue/messages.h,
// say what Codex will meet when it sends its first request, and what to change.
#include "config/doctor/online.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "config/catalogue/messages.h"
#include "config/rules/text.h"

namespace keywright {
namespace {

// How many listed models an error names, so one line stays readable.
constexpr std::size_t modelsNamed = 5;
// Nesting deeper than this is no model list; it also bounds the recursion.
constexpr int maxDepth = 64;

// A small strict reader of JSON, enough to walk to data[*].id.
struct jsonReader {
  std::string_view text;
  std::size_t at = 0;

  void blanks() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  bool take(char c) {
    blanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::uint32_t& value) {
    if (text.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(text[at++]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at >= text.size()) return false;
      const char e = text[at++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && text.substr(at, 2) == "\\u") {
            at += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool literal(std::string_view word) {
    blanks();
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool number() {
    blanks();
    const std::size_t start = at;
    while (at < text.size() &&
           (text[at] == '-' || text[at] == '+' || text[at] == '.' || text[at] == 'e' ||
            text[at] == 'E' || (text[at] >= '0' && text[at] <= '9')))
      ++at;
    return at > start;
  }
  // Skips any value.
  bool value(int depth) {
    if (depth > maxDepth) return false;
    blanks();
    if (at >= text.size()) return false;
    std::string ignored;
    switch (text[at]) {
      case '"': return string(ignored);
      case '{':
        return object(depth, [](const std::string&, jsonReader& r, int d) { return r.value(d); });
      case '[': return array(depth, [](jsonReader& r, int d) { return r.value(d); });
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }
  template <typename Member>
  bool object(int depth, Member member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string key;
      if (!string(key) || !take(':') || !member(key, *this, depth + 1)) return false;
    } while (take(','));
    return take('}');
  }
  template <typename Element>
  bool array(int depth, Element element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!element(*this, depth + 1)) return false;
    } while (take(','));
    return take(']');
  }
};

bool looksLikeHTML(const modelsReply& reply) {
  if (lowerAscii(reply.contentType).find("text/html") != std::string::npos) return true;
  const std::string_view body = trim(reply.body);
  return body.starts_with('<');
}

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
  }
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

modelList parseModelList(std::string_view body) {
  modelList list;
  jsonReader reader{body};
  bool sawData = false;
  const auto modelEntry = [&](jsonReader& r, int depth) {
    r.blanks();
    if (r.at >= r.text.size() || r.text[r.at] != '{') return r.value(depth);
    return r.object(depth, [&](const std::string& key, jsonReader& inner, int d) {
      if (key != "id") return inner.value(d);
      inner.blanks();
      std::string id;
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
    if (r.at >= r.text.size() || r.text[r.at] != '[') return false;
    sawData = true;
    return r.array(depth, modelEntry);
  });
  reader.blanks();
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
  if (const auto failed = failureKind(reply.failure)) return verdict(*failed);
  if (reply.status == 401 || reply.status == 403) return verdict(findingKind::onlineKeyRefused);
  if (reply.status == 404) return verdict(findingKind::onlineNotFound);
  if (looksLikeHTML(reply)) return verdict(findingKind::onlineHTML);
  if (reply.status != 200) return verdict(findingKind::onlineStatus);
  const modelList list = parseModelList(reply.body);
  if (!list.ok) return verdict(findingKind::onlineNotModelList);
  if (access.model.empty() ||
      std::find(list.ids.begin(), list.ids.end(), access.model) != list.ids.end()) {
    return {};
  }
  const std::string named = namedModels(list.ids);
  const std::string model = fillText(quotedNameText, {{"name", access.model}});
  return {makeFinding(findingKind::onlineModelMissing, "", 0,
                      {{"url", url}, {"model", model}, {"models", named}},
                      list.ids.empty() ? wording::other : wording::usual)};
}

bool answeredWithModelList(const modelsReply& reply) {
  return reply.failure == transportFailure::none && reply.status == 200 && !looksLikeHTML(reply) &&
         parseModelList(reply.body).ok;
}

std::string probeModel(const gatewayAccess& access, const modelList& listed) {
  if (!access.model.empty()) return access.model;
  return listed.ids.empty() ? std::string() : listed.ids.front();
}

std::string responsesProbeBody(std::string_view model) {
  std::string out = "{\"model\":\"";
  for (const char c : model) {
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
  const std::string quoted = fillText(quotedNameText, {{"name", access.model}});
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
  if (reply.status == 404 || reply.status == 405 || looksLikeHTML(reply)) {
    return verdict(findingKind::onlineResponsesMissing,
                   access.model.empty() ? wording::other : wording::usual);
  }
  if (reply.status >= 200 && reply.status < 300) return {};
  if (reply.status >= 400 && reply.status < 500 && looksLikeJSON(reply)) return {};
  return verdict(findingKind::onlineResponsesStatus, wording::usual);
}

probeCredential credentialForProbe(const gatewayAccess& access, std::string_view variableValue) {
  probeCredential out;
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
