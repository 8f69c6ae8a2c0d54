#include "config/rules/inputs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace keywright {
namespace {

TEST(NormalizeBaseURL, CompletesAndChecksTheAddress) {
  struct row {
    std::string_view in;
    std::string_view out;    // empty when an error is expected
    std::string_view error;  // empty on success
  };
  const row rows[] = {
      {"https://api.example.com", "https://api.example.com/v1", ""},
      {"https://api.example.com/", "https://api.example.com/v1", ""},
      {"https://api.example.com///", "https://api.example.com/v1", ""},
      {"http://api.example.com", "http://api.example.com/v1", ""},
      {"https://api.example.com/v1", "https://api.example.com/v1", ""},
      {"https://api.example.com/v1/", "https://api.example.com/v1", ""},
      {"https://api.example.com/api", "https://api.example.com/api", ""},
      {"https://api.example.com/api//", "https://api.example.com/api", ""},
      {"https://host:8443", "https://host:8443/v1", ""},
      {"http://127.0.0.1:3000/", "http://127.0.0.1:3000/v1", ""},
      {"  https://api.example.com \t", "https://api.example.com/v1", ""},
      {"\u3000https://api.example.com\u3000", "https://api.example.com/v1", ""},

      {"", "", emptyBaseURLError},
      {" \t\u3000 ", "", emptyBaseURLError},
      {"api.example.com", "", schemeError},
      // Codex reads the scheme in any letter case; it is written in lower case.
      {"HTTPS://api.example.com", "https://api.example.com/v1", ""},
      {"Https://Host.Example/v1", "https://Host.Example/v1", ""},
      {" hTtP://127.0.0.1:3000/ ", "http://127.0.0.1:3000/v1", ""},
      {"HTTP://", "", schemeError},
      {"ftp://api.example.com", "", schemeError},
      {"https:/api.example.com", "", schemeError},
      {"\uFEFFhttps://api.example.com", "", schemeError},
      // A scheme with no host is incomplete rather than "https:/v1".
      {"https://", "", schemeError},
      {"http://", "", schemeError},
      {"https:///", "", schemeError},
      {" https://// ", "", schemeError},
      {"https:// /", "", schemeError},
      // Blanks that stood before trailing slashes do not end the address.
      {"http://h/ /", "http://h/v1", ""},
      {"https://h/v1\t//", "https://h/v1", ""},
      {"https://h/api \u3000/", "https://h/api", ""},
      // Hosts and paths that only look like endpoints are addresses.
      {"https://responses.example.com", "https://responses.example.com/v1", ""},
      {"https://h/v1/responses-api", "https://h/v1/responses-api", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    const result<std::string> result = normalizeBaseURL(r.in);
    EXPECT_EQ(result.value, r.out);
    EXPECT_EQ(result.error, r.error);
    // The doctor leaves the scheme rule to Codex by this kind: exactly the
    // scheme errors carry it.
    EXPECT_EQ(result.kind == errorKind::badScheme, r.error == schemeError);
  }
}

// Addresses Codex's URL parser cannot send a request to (a port out of range
// or not a number, no host, a host that is no name or address) are refused
// before anything is written, each with its own words; so are blanks and
// control characters, which parsers drop or encode, and a user name or
// password, which Codex never sends and which would only sit in the file.
TEST(NormalizeBaseURL, AddressesCodexCannotSendToAreRefusedByTheirRule) {
  using namespace std::string_literals;
  const auto port = [](std::string_view url, std::string_view p) {
    return fillText(baseURLPortError, {{"url", url}, {"port", p}});
  };
  const auto host = [](std::string_view url, std::string_view h) {
    return fillText(baseURLHostError, {{"url", url}, {"host", h}});
  };
  const auto noHost = [](std::string_view url) {
    return fillText(baseURLNoHostError, {{"url", url}});
  };
  const auto emptyPort = [](std::string_view url) {
    return fillText(baseURLEmptyPortError, {{"url", url}});
  };
  const auto character = [](std::string_view position, std::string_view what) {
    return fillText(baseURLCharacterError, {{"position", position}, {"what", what}});
  };
  const auto userInfo = [](std::string_view suggested) {
    return fillText(baseURLUserInfoError, {{"suggested", suggested}});
  };
  struct row {
    std::string in;
    std::string_view out;  // empty when refused
    std::string error;
    errorKind kind = errorKind::plain;
  };
  const errorKind bad = errorKind::badAddress;
  const row rows[] = {
      // Ports: decimal, 1 to 65535; leading zeros read as Codex reads them.
      {"http://127.0.0.1:1", "http://127.0.0.1:1/v1", ""},
      {"http://127.0.0.1:65535/", "http://127.0.0.1:65535/v1", ""},
      {"http://127.0.0.1:03000", "http://127.0.0.1:03000/v1", ""},
      {"http://127.0.0.1:99999", "", port("http://127.0.0.1:99999", "99999"), bad},
      {"http://127.0.0.1:65536/v1", "", port("http://127.0.0.1:65536/v1", "65536"), bad},
      {"http://127.0.0.1:0", "", port("http://127.0.0.1:0", "0"), bad},
      {"http://127.0.0.1:00000", "", port("http://127.0.0.1:00000", "00000"), bad},
      {"http://127.0.0.1:0000000000080", "http://127.0.0.1:0000000000080/v1", ""},
      {"http://127.0.0.1:1000000000000000000000065536", "",
       port("http://127.0.0.1:1000000000000000000000065536", "1000000000000000000000065536"), bad},
      {"http://127.0.0.1:abc", "", port("http://127.0.0.1:abc", "abc"), bad},
      {"http://127.0.0.1:-1", "", port("http://127.0.0.1:-1", "-1"), bad},
      {"http://h:80:80", "", port("http://h:80:80", "80:80"), bad},
      {"http://127.0.0.1:", "", emptyPort("http://127.0.0.1:"), bad},
      {"http://127.0.0.1:/v1", "", emptyPort("http://127.0.0.1:/v1"), bad},
      {"https://http://host", "", emptyPort("https://http://host"), bad},
      // Hosts.
      {"http://:18080", "", noHost("http://:18080"), bad},
      {"http://:18080/v1", "", noHost("http://:18080/v1"), bad},
      {"https://:", "", noHost("https://:"), bad},
      {"http://127.1:3000", "http://127.1:3000/v1", ""},
      {"http://0x7f.0.0.1", "http://0x7f.0.0.1/v1", ""},
      {"http://10.0.0.1.", "http://10.0.0.1./v1", ""},
      {"http://256.0.0.1", "", host("http://256.0.0.1", "256.0.0.1"), bad},
      {"http://1.2.3.4.5", "", host("http://1.2.3.4.5", "1.2.3.4.5"), bad},
      {"http://1.2.3.09", "", host("http://1.2.3.09", "1.2.3.09"), bad},
      {"http://example.0x", "", host("http://example.0x", "example.0x"), bad},
      {"http://example.123", "", host("http://example.123", "example.123"), bad},
      {"http://v1.2host", "http://v1.2host/v1", ""},
      {"https://gw<x>.example.com", "", host("https://gw<x>.example.com", "gw<x>.example.com"),
       bad},
      {"https://gw%20x.com", "", host("https://gw%20x.com", "gw%20x.com"), bad},
      {"https://h\\v1", "", host("https://h\\v1", "h\\v1"), bad},
      {"https://网关.example.com", "https://网关.example.com/v1", ""},
      // IPv6 literals, as Codex sends to them.
      {"http://[::1]:3000", "http://[::1]:3000/v1", ""},
      {"http://[::1]", "http://[::1]/v1", ""},
      {"http://[2001:db8::8a2e:370:7334]/v1", "http://[2001:db8::8a2e:370:7334]/v1", ""},
      {"http://[1:2:3:4:5:6:7:8]", "http://[1:2:3:4:5:6:7:8]/v1", ""},
      {"http://[::ffff:192.0.2.1]:8080", "http://[::ffff:192.0.2.1]:8080/v1", ""},
      {"http://[::]", "http://[::]/v1", ""},
      {"http://[fe80::1%25eth0]", "", host("http://[fe80::1%25eth0]", "[fe80::1%25eth0]"), bad},
      {"http://[::1", "", host("http://[::1", "[::1"), bad},
      {"http://[::1]x", "", host("http://[::1]x", "[::1]x"), bad},
      {"http://[1:2:3:4:5:6:7:8:9]", "", host("http://[1:2:3:4:5:6:7:8:9]", "[1:2:3:4:5:6:7:8:9]"),
       bad},
      {"http://[1::2::3]", "", host("http://[1::2::3]", "[1::2::3]"), bad},
      {"http://[12345::]", "", host("http://[12345::]", "[12345::]"), bad},
      {"http://[::1:]", "", host("http://[::1:]", "[::1:]"), bad},
      {"http://[::256.0.0.1]", "", host("http://[::256.0.0.1]", "[::256.0.0.1]"), bad},
      {"http://[zz]", "", host("http://[zz]", "[zz]"), bad},
      {"http://[]", "", host("http://[]", "[]"), bad},
      {"http://[::1]:99999", "", port("http://[::1]:99999", "99999"), bad},
      {"http://[::1]:", "", emptyPort("http://[::1]:"), bad},
      // Blanks and control characters, wherever they stand inside.
      {"http://a b:3000", "", character("9", "U+0020（空格）"), bad},
      {"https://a b.com/x y", "", character("10", "U+0020（空格）"), bad},
      {"https://h/a\tb", "", character("12", "U+0009（制表符）"), bad},
      {"https://h/v1\nx", "", character("13", "U+000A（换行符）"), bad},
      {"https://h/\x1b[31m", "", character("11", "U+001B（控制字符）"), bad},
      {"https://h/\x7f", "", character("11", "U+007F（控制字符）"), bad},
      {"https://h\u3000x", "", character("10", "U+3000（全角空格）"), bad},
      {"https://h/\u200bv1", "", character("11", "U+200B（零宽空格）"), bad},
      {"https://h/\xff", "", character("11", "无效的 UTF-8 字节 0xFF"), bad},
      {"https://h/\0"s, "", character("11", "U+0000（控制字符）"), bad},
      // A user name or password: the error names the address without it and
      // never repeats the password.
      {"http://user:s3cret@127.0.0.1:3000", "", userInfo("http://127.0.0.1:3000/v1"),
       errorKind::secretInAddress},
      {"HTTPS://me@gw.example.com/api/", "", userInfo("https://gw.example.com/api"),
       errorKind::secretInAddress},
      {"http://a@b@h", "", userInfo("http://h/v1"), errorKind::secretInAddress},
      // The address without it refused for its own reason: that error, of the
      // secret's kind; nothing after it is no host.
      {"http://user:s3cret@:3000", "", noHost("http://:3000"), errorKind::secretInAddress},
      {"http://user:s3cret@", "", noHost("http://"), bad},
      // The host is judged before an endpoint or a query is.
      {"http://h:0/v1/responses", "", port("http://h:0/v1/responses", "0"), bad},
      // A suggestion that is refused itself: its own error, password-free.
      {"http://user:s3cret@h/v1?x=1", "",
       fillText(baseURLExtrasError, {{"url", "http://h/v1?x=1"}, {"suggested", "http://h/v1"}}),
       errorKind::secretInAddress},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    const result<std::string> got = normalizeBaseURL(r.in);
    EXPECT_EQ(got.value, r.out);
    EXPECT_EQ(got.error, r.error);
    EXPECT_EQ(got.kind, r.kind);
    EXPECT_EQ(got.error.find("s3cret"), std::string::npos) << "the password is never repeated";
    if (got.ok()) {
      const result<std::string> again = normalizeBaseURL(got.value);
      EXPECT_EQ(again.value, got.value) << "an accepted address is a fixed point";
    }
  }
}

// Codex appends "/responses" to the address as text: an endpoint's address,
// a query or a fragment sends it astray. The error names the address to use.
TEST(NormalizeBaseURL, EndpointsQueriesAndFragmentsAreRefusedWithTheAddressToUse) {
  struct row {
    std::string_view in;
    std::string_view shown;      // the address as the error repeats it
    std::string_view endpoint;   // empty: a query or fragment
    std::string_view suggested;  // the address to use
  };
  const row rows[] = {
      {"https://gw.example.com/v1/chat/completions", "https://gw.example.com/v1/chat/completions",
       "/chat/completions", "https://gw.example.com/v1"},
      {"https://gw.example.com/v1/responses/", "https://gw.example.com/v1/responses", "/responses",
       "https://gw.example.com/v1"},
      {"https://gw.example.com/V1/Responses", "https://gw.example.com/V1/Responses", "/Responses",
       "https://gw.example.com/V1"},
      {"https://gw.example.com/v1/completions", "https://gw.example.com/v1/completions",
       "/completions", "https://gw.example.com/v1"},
      {"https://gw.example.com/v1/models", "https://gw.example.com/v1/models", "/models",
       "https://gw.example.com/v1"},
      {"https://gw.example.com/responses", "https://gw.example.com/responses", "/responses",
       "https://gw.example.com/v1"},
      {"https://gw.example.com/v1/responses/responses",
       "https://gw.example.com/v1/responses/responses", "/responses", "https://gw.example.com/v1"},
      {" https://gw.example.com/v1?x=1 ", "https://gw.example.com/v1?x=1", "",
       "https://gw.example.com/v1"},
      {"https://gw.example.com/v1#frag", "https://gw.example.com/v1#frag", "",
       "https://gw.example.com/v1"},
      {"https://gw.example.com?x=1", "https://gw.example.com?x=1", "", "https://gw.example.com/v1"},
      {"http://127.0.0.1:3000/v1/chat/completions?stream=true",
       "http://127.0.0.1:3000/v1/chat/completions?stream=true", "", "http://127.0.0.1:3000/v1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    const result<std::string> got = normalizeBaseURL(r.in);
    EXPECT_FALSE(got.ok());
    EXPECT_EQ(got.error,
              fillText(r.endpoint.empty() ? baseURLExtrasError : baseURLEndpointError,
                       {{"url", r.shown}, {"endpoint", r.endpoint}, {"suggested", r.suggested}}));
    const result<std::string> suggested = normalizeBaseURL(r.suggested);
    EXPECT_TRUE(suggested.ok() && suggested.value == r.suggested) << "the suggestion is accepted";
  }
  EXPECT_EQ(normalizeBaseURL("https://gw.example.com/v1/responses").error,
            "API 地址 https://gw.example.com/v1/responses 是一个接口的地址（以 /responses 结尾），"
            "不是网关的 API 地址：Codex 会在 API 地址后面自己加上 /responses，请求会落空。请改用 "
            "https://gw.example.com/v1");
  // Nothing usable before the extras: the address is incomplete.
  EXPECT_EQ(normalizeBaseURL("https://?x=1").error, schemeError);
  EXPECT_EQ(normalizeBaseURL("https:///responses").error, schemeError);
  // The one input check refuses them too.
  EXPECT_EQ(
      checkInputs("sk-1", "https://h/v1#x", "newapi", "NewAPI").error,
      fillText(baseURLExtrasError, {{"url", "https://h/v1#x"}, {"suggested", "https://h/v1"}}));
}

TEST(NormalizeBaseURL, SchemeErrorNamesAnExampleAddress) {
  EXPECT_EQ(schemeError, "API 地址必须是完整网址，例如 https://api.example.com/v1");
  EXPECT_EQ(normalizeBaseURL("example.com").error, schemeError);
}

// The one check both front ends run before any question: the key first, then
// the address; the provider id and name only normalise.
TEST(CheckInputs, ChecksTheKeyThenTheAddressAndNormalisesTheRest) {
  const std::string onlyPrefix =
      "API Key 只有开头的 sk-，后面是空的。请在 NewAPI 后台点 Key 旁边的“复制”按钮，"
      "把完整的 Key 粘贴过来。";
  const std::string bedrockName = fillText(bedrockNameError, {{"name", "Amazon Bedrock"}});
  struct row {
    const char* name;
    std::string_view key, url, id, displayName;
    checkedInputs expected;  // all empty when an error is expected
    std::string_view error;
  };
  const row rows[] = {
      {"all plain",
       "sk-1",
       "https://h",
       "newapi",
       "NewAPI",
       {"sk-1", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"key trimmed",
       " \t sk-a\u3000\r\n",
       "https://h/api/",
       "newapi",
       "NewAPI",
       {"sk-a", "https://h/api", "newapi", "NewAPI"},
       ""},
      {"every visible ASCII character but the mask passes",
       "sk-!\"#$%&'()+,-./09:;<=>?@AZ[\\]^_`az{|}~",
       "https://h",
       "newapi",
       "NewAPI",
       {"sk-!\"#$%&'()+,-./09:;<=>?@AZ[\\]^_`az{|}~", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"id slugged",
       "sk-1",
       "https://h",
       "_My Provider!_",
       "NewAPI",
       {"sk-1", "https://h/v1", "my_provider", "NewAPI"},
       ""},
      {"empty id",
       "sk-1",
       "https://h",
       "",
       "NewAPI",
       {"sk-1", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"name trimmed",
       "sk-1",
       "https://h",
       "newapi",
       "  我的网关 ",
       {"sk-1", "https://h/v1", "newapi", "我的网关"},
       ""},
      {"blank name",
       "sk-1",
       "https://h",
       "newapi",
       " \u3000 ",
       {"sk-1", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"key without the prefix passes",
       "abc",
       "https://h",
       "newapi",
       "NewAPI",
       {"abc", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"blank key", "\u3000 \t", "https://h", "newapi", "NewAPI", {}, emptyKeyError},
      // Visibly no key: the prefix alone, or a masked copy from a key list.
      {"the prefix alone", " sk-\n", "https://h", "newapi", "NewAPI", {}, onlyPrefix},
      {"a masked copy", "sk-****abcd", "https://h", "newapi", "NewAPI", {}, keyMaskedError},
      {"a mask anywhere", "sk-abc*", "https://h", "newapi", "NewAPI", {}, keyMaskedError},
      {"a masked key without the prefix",
       "abc****wxyz",
       "https://h",
       "newapi",
       "NewAPI",
       {},
       keyMaskedError},
      {"the prefix twice is a key",
       "sk-sk-",
       "https://h",
       "newapi",
       "NewAPI",
       {"sk-sk-", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"key refused before the address", "sk-", "ftp://h", "newapi", "NewAPI", {}, onlyPrefix},
      {"key error before address error", "", "ftp://h", "newapi", "NewAPI", {}, emptyKeyError},
      {"empty address", "sk-1", " ", "newapi", "NewAPI", {}, emptyBaseURLError},
      {"address without scheme", "sk-1", "h/v1", "newapi", "NewAPI", {}, schemeError},
      // Codex signs a provider of this exact name with AWS credentials.
      {"Codex's own Amazon Bedrock name",
       "sk-1",
       "https://h",
       "newapi",
       " Amazon Bedrock ",
       {},
       bedrockName},
      {"that name in other letters is a name like any",
       "sk-1",
       "https://h",
       "newapi",
       "amazon bedrock",
       {"sk-1", "https://h/v1", "newapi", "amazon bedrock"},
       ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const result<checkedInputs> got = checkInputs(r.key, r.url, r.id, r.displayName);
    EXPECT_EQ(got.error, r.error);
    EXPECT_EQ(got.ok(), r.error.empty());
    // The window's own hint goes by this kind: exactly an empty key carries it.
    EXPECT_EQ(got.kind == errorKind::emptyKey, r.error == emptyKeyError);
    EXPECT_EQ(got.kind == errorKind::badScheme, r.error == schemeError);
    EXPECT_EQ(got.value.apiKey, r.expected.apiKey);
    EXPECT_EQ(got.value.baseURL, r.expected.baseURL);
    EXPECT_EQ(got.value.providerID, r.expected.providerID);
    EXPECT_EQ(got.value.providerName, r.expected.providerName);
  }
}

// A bearer token stands in an HTTP header: only visible ASCII once trimmed.
// The error names the first character that is not, its place in characters
// (from 1) and never the key itself.
TEST(CheckInputs, KeyWithCharactersOutsideVisibleAsciiIsRefused) {
  const std::string keyAdvice =
      "，API Key 里不能有它。Key 只由英文字母、数字和符号组成，请重新复制，"
      "不要带上空格、换行或其他字符。";
  using namespace std::string_literals;
  struct row {
    const char* name;
    std::string key;
    std::string found;  // what the error says stands there
  };
  const row rows[] = {
      {"inner space", "sk-ab cd", "第 6 个字符是 U+0020（空格）"},
      {"inner tab", "sk-ab\tcd", "第 6 个字符是 U+0009（制表符）"},
      {"inner line break", "sk-ab\ncd", "第 6 个字符是 U+000A（换行符）"},
      {"carriage return", "sk-ab\rcd", "第 6 个字符是 U+000D（回车符）"},
      {"zero byte", "sk-ab\0cd"s, "第 6 个字符是 U+0000（控制字符）"},
      {"escape", "sk-\x1b[0m", "第 4 个字符是 U+001B（控制字符）"},
      {"delete", "sk-\x7f", "第 4 个字符是 U+007F（控制字符）"},
      {"zero-width space", "sk-ab\u200bcd", "第 6 个字符是 U+200B（零宽空格）"},
      {"zero-width joiner", "\u200dsk-ab", "第 1 个字符是 U+200D（零宽连接符）"},
      {"byte-order mark at the start", "\ufeffsk-ab",
       "第 1 个字符是 U+FEFF（零宽不换行空格（BOM））"},
      {"full-width letter", "sk-ａbc", "第 4 个字符是 U+FF41（全角字符）"},
      {"full-width hyphen", "sk－abc", "第 3 个字符是 U+FF0D（全角字符）"},
      {"ideographic space inside", "sk-a\u3000b", "第 5 个字符是 U+3000（全角空格）"},
      {"no-break space inside", "sk-a\u00a0b", "第 5 个字符是 U+00A0（不换行空格）"},
      {"Chinese after Chinese: counted in characters", "密钥sk-你好",
       "第 1 个字符是 U+5BC6（非 ASCII 字符）"},
      {"position counts characters, not bytes", "sk-é-ö", "第 4 个字符是 U+00E9（非 ASCII 字符）"},
      {"ill-formed byte", "sk-\xff\xfe", "第 4 个字符是 无效的 UTF-8 字节 0xFF"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const result<checkedInputs> got = checkInputs(r.key, "https://h", "newapi", "NewAPI");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error, "API Key 的" + r.found + keyAdvice);
    EXPECT_TRUE(got.value.apiKey.empty());
    // The key is never repeated: not even its first few characters beyond "sk-".
    EXPECT_EQ(got.error.find("ab"), std::string::npos);
  }
  // The key check comes before the address check.
  EXPECT_TRUE(checkInputs("sk-a b", "ftp://h", "newapi", "NewAPI")
                  .error.starts_with("API Key 的第 5 个字符是 U+0020"));
}

// The one rule for what a bearer token may hold, over all 256 bytes: visible
// ASCII only; a space, a control byte, DEL and every byte of a multi-byte
// character are refused.
TEST(TokenRule, OnlyVisibleAsciiBytesMayStandInAToken) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(isTokenByte(c), b >= 0x21 && b <= 0x7E);
  }
}

TEST(TokenRule, FirstNonTokenByteNamesTheOffsetOfTheFirstOffender) {
  using namespace std::string_literals;
  constexpr std::size_t none = std::string_view::npos;
  struct row {
    std::string token;
    std::size_t offset;
  };
  const row rows[] = {
      {"", none},
      {"sk-0123456789abcdef", none},
      {"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", none},
      {" sk-a", 0},
      {"sk-a ", 4},
      {"sk-a\tb", 4},
      {"sk-a\r\n", 4},
      {"sk-\0b"s, 3},
      {"sk-\x7f", 3},
      {"sk-\xc3\xa9", 3},
      {"\xef\xbb\xbfsk-a", 0},
      {"sk-\xff", 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.token);
    EXPECT_EQ(firstNonTokenByte(r.token), r.offset);
  }
}

TEST(CheckInputs, KeyPrefixIsExactAndCaseSensitive) {
  EXPECT_TRUE(hasKeyPrefix("sk-abc"));
  EXPECT_TRUE(hasKeyPrefix("sk-"));
  EXPECT_FALSE(hasKeyPrefix("SK-abc"));
  EXPECT_FALSE(hasKeyPrefix("sk_abc"));
  EXPECT_FALSE(hasKeyPrefix(" sk-abc"));
  EXPECT_FALSE(hasKeyPrefix(""));
}

TEST(SlugifyProviderID, ReducesToLowerCaseLettersDigitsUnderscoreAndHyphen) {
  struct row {
    std::string_view in;
    std::string_view out;
  };
  const row rows[] = {
      {"My Provider!", "my_provider"},
      {"New-API", "new-api"},
      {"x!!", "x"},
      {"a__b", "a__b"},
      {"a _b", "a__b"},
      {"--x--", "--x--"},
      {"中文", "newapi"},
      {"!!!", "newapi"},
      {"", "newapi"},
      {" \t\u3000", "newapi"},
      {"___", "newapi"},
      {"-", "-"},
      {"newapi", "newapi"},
      {"  NewAPI  ", "newapi"},
      {"_a_", "a"},
      {"__a-b__", "a-b"},
      {"a\nb\r\nc", "a_b_c"},
      {"Gateway 2", "gateway_2"},
      {"\u0130stanbul", "istanbul"},  // capital I with dot above lowers to i
      {"\u212Aelvin", "kelvin"},      // Kelvin sign lowers to k
      {"\u00C9cole", "cole"},         // é is no ASCII letter
      {"a中文b", "a_b"},
      {"a\u00A0b", "a_b"},  // no-break space inside is a plain character
      {"a\xFF\xFE"
       "b",
       "a_b"},  // ill-formed bytes join the run
      {"a\xE4\xB8"
       "b",
       "a_b"},  // truncated sequence, byte by byte
      {"\xFFx", "x"},
      {"A_B-C", "a_b-c"},
      {"x.y", "x_y"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(slugifyProviderID(r.in), r.out);
  }
}

}  // namespace
}  // namespace keywright
