// Judging the gateway's answer to GET /models. The texts say what Codex will
// meet when it sends its first request, and what to change.
#include "config/online.h"

#include <algorithm>
#include <cstdint>

#include "config/text.h"

namespace keywright {
namespace {

// How many listed models an error names, so one line stays readable.
constexpr std::size_t modelsNamed = 5;
// Nesting deeper than this is no model list; it also bounds the recursion.
constexpr int maxDepth = 64;

std::string quotedName(std::string_view name) {
  return "“" + std::string(name) + "”";
}

// A small strict reader of JSON, enough to walk to data[*].id.
struct jsonReader {
  std::string_view text;
  // Moves forward only and stays at or below text.size(), which hex4's subtraction and the substr
  // calls rely on. Nothing rewinds it after a failed read, so a false from string, object, array
  // or value ends the whole parse.
  std::size_t at = 0;

  void blanks() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  // Usable as a probe: on a mismatch only blanks have been consumed, so the caller can go on to
  // try another character at the same place.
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
  // Picks the sequence length from the size of cp, then puts six bits in each trailing byte.
  // U+4E2D takes the three-byte branch and becomes E4 B8 AD.
  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool hex4(std::uint32_t& value) {
    // Checked up front so that the loop can index without a bounds test.
    if (text.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(text[at++]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }
  // Appends the decoded text to `out` and leaves `at` just past the closing quote. After a failure
  // `out` may hold a partial text, so callers use it only on true.
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '"') return true;
      // JSON wants control characters escaped. The cast matters where char is signed: bytes of
      // multi-byte UTF-8 would be negative there and be refused as well.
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
          appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  // Compares a prefix only. In `truex` the leftover x is caught by the caller, which then finds
  // neither a comma nor a closing bracket.
  bool literal(std::string_view word) {
    blanks();
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  // Finds the extent of a number without checking its grammar, since the value is dropped. An
  // empty run fails, and that is how value() refuses a character that starts no JSON value.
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
    // Containers hand depth + 1 to their contents, so with the outer object at 0, a value at depth
    // 65 is refused, even a plain scalar.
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
  // Calls `member` with `at` just past the colon. The callback must consume exactly one value and
  // return true; false stops the parse. Callbacks get the reader itself, so they can descend with
  // the same position.
  template <typename Member>
  bool object(int depth, Member member) {
    if (!take('{')) return false;
    // The empty object needs its own exit, because the loop demands a key on every round. That
    // same demand refuses a trailing comma.
    if (take('}')) return true;
    do {
      std::string key;
      if (!string(key) || !take(':') || !member(key, *this, depth + 1)) return false;
    } while (take(','));
    return take('}');
  }
  // Same contract as object(): `element` consumes one value, starting at any blanks before it.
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

finding onlineError(std::string code, std::string text) {
  return {findingLevel::error, std::move(code), "", 0, 0, std::move(text)};
}

// Folds only A to Z, whatever the locale, and leaves the bytes of UTF-8 text untouched.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The type is searched, not compared, since parameters such as a charset may follow it. The body
// test covers pages sent with another type or none; no JSON text starts with '<'.
bool looksLikeHTML(const modelsReply& reply) {
  if (lowerAscii(reply.contentType).find("text/html") != std::string::npos) return true;
  const std::string_view body = trim(reply.body);
  return body.starts_with('<');
}

}  // namespace

std::string modelsURL(std::string_view baseURL) {
  std::string_view base = trim(baseURL);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/models";
}

// Walks the top-level object with nested callbacks: the outer one looks for `data`, modelEntry
// takes each element, and the innermost collects `id`. Everything else is skipped but must still
// parse. An empty `data` array is a valid list with no ids.
modelList parseModelList(std::string_view body) {
  modelList list;
  jsonReader reader{body};
  bool sawData = false;
  const auto modelEntry = [&](jsonReader& r, int depth) {
    r.blanks();
    // An element that is no object is skipped and adds no id; it does not spoil the list.
    if (r.at >= r.text.size() || r.text[r.at] != '{') return r.value(depth);
    return r.object(depth, [&](const std::string& key, jsonReader& inner, int d) {
      if (key != "id") return inner.value(d);
      inner.blanks();
      std::string id;
      // Looks at the quote first, because string() would fail on a number or null and so reject
      // the whole body. Such an id is passed over instead.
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
    // Unlike an odd element, a `data` that is no array makes the whole document fail.
    if (r.at >= r.text.size() || r.text[r.at] != '[') return false;
    sawData = true;
    return r.array(depth, modelEntry);
  });
  reader.blanks();
  // Reaching the end of the body matters too: a complete object followed by other text is not
  // accepted.
  list.ok = parsed && sawData && reader.at == body.size();
  // Ids are collected while parsing, so a syntax error late in the body would otherwise leave the
  // earlier ones behind.
  if (!list.ok) list.ids.clear();
  return list;
}

// The tests run from the most specific cause to the most general and the first match returns, so
// there is at most one finding. Changing their order changes which advice the user reads.
std::vector<finding> judgeModelsReply(const gatewayAccess& access, const modelsReply& reply) {
  const std::string url = modelsURL(access.baseURL);
  const std::string asked = "联网检查 GET " + url + "：";
  // Comes first because the status has no meaning without an answer. Every case but `none`
  // returns; a new enumerator without a case would fall through to the status tests.
  switch (reply.failure) {
    case transportFailure::none: break;
    case transportFailure::refusedInput:
      return {onlineError("online-not-sent", asked + "请求没有发出（" + reply.failureText +
                                                 "）。请先处理上面关于地址和 Key 的问题。")};
    case transportFailure::tls:
      return {onlineError("online-tls", asked + "TLS 握手失败（" + reply.failureText +
                                            "）：Codex 也无法安全地连接网关。请检查地址是否"
                                            "正确、网关的证书是否有效，以及系统时间。")};
    case transportFailure::timeout:
      return {onlineError("online-timeout", asked + "网关在限定时间内没有回应（" +
                                                reply.failureText +
                                                "）：Codex 也会连不上。请检查网络、代理和地址。")};
    case transportFailure::connection:
      return {onlineError("online-unreachable", asked + "连接不上网关（" + reply.failureText +
                                                    "）：Codex 也会连不上。请检查网络、代理和"
                                                    "地址是否正确。")};
  }
  if (reply.status == 401 || reply.status == 403) {
    return {onlineError("online-key-refused",
                        asked + "网关拒绝了这个 Key（HTTP " + std::to_string(reply.status) +
                            "）：Codex 的请求也会被拒绝。请确认 Key 没有被删除、禁用或过期，"
                            "或从 NewAPI 后台重新复制 Key 再写入一次。")};
  }
  if (reply.status == 404) {
    return {onlineError("online-not-found",
                        asked + "网关上没有这个地址（HTTP 404）：base_url 的路径不对，Codex "
                                "的请求也会落空。请检查 base_url，通常它以 /v1 结尾。")};
  }
  // Stands before the general status test, so an HTML page sent with status 500 yields this text,
  // while 401, 403 and 404 have already been handled by their codes.
  if (looksLikeHTML(reply)) {
    return {onlineError("online-html",
                        asked + "返回的是一个网页，不是 API：base_url 多半填成了网关的网页"
                                "（控制台）地址。请改成网关的 API 地址，通常以 /v1 结尾。")};
  }
  if (reply.status != 200) {
    return {onlineError("online-status",
                        asked + "网关回答 HTTP " + std::to_string(reply.status) +
                            "，不是 200：Codex 的请求很可能也会失败。请稍后再试，或联系网关的"
                            "管理员。")};
  }
  const modelList list = parseModelList(reply.body);
  if (!list.ok) {
    return {onlineError("online-not-model-list",
                        asked + "回答不是模型列表：这个地址可能不是 NewAPI 的 API 地址。请检查 "
                                "base_url，通常它以 /v1 结尾。")};
  }
  // The comparison is exact, including case.
  if (access.model.empty() ||
      std::find(list.ids.begin(), list.ids.end(), access.model) != list.ids.end()) {
    return {};
  }
  std::string named;
  // With seven ids the text names the first five and adds 等; with exactly five it adds nothing.
  for (std::size_t i = 0; i < list.ids.size() && i < modelsNamed; ++i) {
    named += (i == 0 ? "" : "、") + list.ids[i];
  }
  if (list.ids.size() > modelsNamed) named += " 等";
  // An empty list gets its own advice, as there is no listed model to switch to.
  std::string advice =
      list.ids.empty()
          ? "网关没有给这个 Key 开通任何模型。请在 NewAPI 后台为它开通模型。"
          : "请把 model 改成网关列出的一个（" + named + "），或在 NewAPI 后台为这个 Key 开通它。";
  return {onlineError("online-model-missing",
                      asked + "网关的模型列表里没有 model = " + quotedName(access.model) +
                          "：Codex 的请求会被网关拒绝。" + advice)};
}

}  // namespace keywright
