#include "config/doctor/online.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/config/catalogue/places.h"

namespace keywright {
namespace {

constexpr std::string_view testKey = "sk-online0123456789abcdef";
constexpr std::string_view listedModels =
    R"({"object":"list","data":[{"id":"gpt-5","object":"model"},{"id":"gpt-5-codex"}]})";

gatewayAccess access(std::string model) {
  return {true, "newapi", "https://gw.example.com/v1/", std::string(testKey), std::move(model)};
}

modelsReply answered(long status, std::string contentType, std::string body) {
  modelsReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.body = std::move(body);
  return reply;
}

modelsReply failedWith(transportFailure kind) {
  modelsReply reply;
  reply.failure = kind;
  reply.failureText = "the client's message";
  return reply;
}

// No finding where `code` is empty; otherwise exactly one error with that
// code, naming the request `names`, its places filled and the key not shown.
void expectAtMostOneError(const std::vector<finding>& found, std::string_view code,
                          std::string_view names) {
  if (code.empty()) {
    EXPECT_TRUE(found.empty()) << found.front().code;
    return;
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, code);
  EXPECT_EQ(found[0].level, findingLevel::error);
  EXPECT_NE(found[0].text.find(names), std::string::npos) << found[0].text;
  EXPECT_EQ(unfilledPlace(found[0].text), "");
  EXPECT_EQ(found[0].text.find(testKey), std::string::npos) << "the key is never shown";
}

TEST(OnlineCheck, ModelsURLDropsTrailingSlashes) {
  EXPECT_EQ(modelsURL("https://gw.example.com/v1"), "https://gw.example.com/v1/models");
  EXPECT_EQ(modelsURL(" https://gw.example.com/v1// "), "https://gw.example.com/v1/models");
  EXPECT_EQ(modelsURL("http://127.0.0.1:3000"), "http://127.0.0.1:3000/models");
}

TEST(OnlineCheck, EachAnswerGivesItsVerdict) {
  struct row {
    std::string_view name;
    std::string model;
    modelsReply reply;
    std::string_view code;  // empty: no finding
  };
  const std::vector<row> rows = {
      {"model listed", "gpt-5-codex", answered(200, "application/json", std::string(listedModels)),
       ""},
      {"no model set, any list will do", "", answered(200, "application/json", "{\"data\":[]}"),
       ""},
      {"model not listed", "gpt-4o", answered(200, "application/json", std::string(listedModels)),
       "online-model-missing"},
      {"empty list", "gpt-5", answered(200, "application/json", R"({"data": []})"),
       "online-model-missing"},
      {"key refused", "gpt-5", answered(401, "application/json", R"({"error":{}})"),
       "online-key-refused"},
      {"key forbidden", "gpt-5", answered(403, "application/json", "{}"), "online-key-refused"},
      {"wrong path", "gpt-5", answered(404, "text/plain", "404 page not found"),
       "online-not-found"},
      {"HTML by its type", "gpt-5", answered(200, "text/html; charset=utf-8", "<!doctype html>"),
       "online-html"},
      {"HTML by its body", "gpt-5", answered(200, "", "\n  <html><body>console</body></html>"),
       "online-html"},
      {"server error", "gpt-5", answered(502, "text/plain", "bad gateway"), "online-status"},
      {"redirect is not followed", "gpt-5", answered(302, "", ""), "online-status"},
      {"JSON but no list", "gpt-5", answered(200, "application/json", R"({"ok":true})"),
       "online-not-model-list"},
      {"cut-off JSON", "gpt-5", answered(200, "application/json", R"({"data":[{"id":"gpt-5")"),
       "online-not-model-list"},
      {"closed port", "gpt-5", failedWith(transportFailure::connection), "online-unreachable"},
      {"TLS", "gpt-5", failedWith(transportFailure::tls), "online-tls"},
      {"timeout", "gpt-5", failedWith(transportFailure::timeout), "online-timeout"},
      {"key not sendable", "gpt-5", failedWith(transportFailure::refusedInput), "online-not-sent"},
      {"an answer past the cap, a stream without end", "gpt-5",
       failedWith(transportFailure::tooLarge), "online-too-large"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    expectAtMostOneError(judgeModelsReply(access(r.model), r.reply), r.code,
                         "https://gw.example.com/v1/models");
  }
}

TEST(OnlineCheck, MissingModelNamesTheModelAndSomeListedOnes) {
  const std::vector<finding> found =
      judgeModelsReply(access("gpt-4o"), answered(200, "", std::string(listedModels)));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].text.find("“gpt-4o”"), std::string::npos) << found[0].text;
  EXPECT_NE(found[0].text.find("gpt-5、gpt-5-codex"), std::string::npos) << found[0].text;
}

// The advice names at most five listed models, in the gateway's order, and
// says when there are more; with none listed it says so instead.
TEST(OnlineCheck, MissingModelAdviceFollowsTheList) {
  struct row {
    std::string_view name;
    std::string body;
    std::string_view saying;  // a piece of the text
    std::string_view never;   // not in the text
  };
  const row rows[] = {
      {"one model", R"({"data":[{"id":"a"}]})", "（a）", "等"},
      {"five models", R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"}]})",
       "（a、b、c、d、e）", "等"},
      {"six models",
       R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"},{"id":"f"}]})",
       "（a、b、c、d、e 等）", "f"},
      {"none", R"({"data":[]})", "网关没有给这个 Key 开通任何模型", "（"},
      {"a listed id that looks like a place", R"({"data":[{"id":"{models}"}]})", "（{models}）",
       "等"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<finding> found =
        judgeModelsReply(access("gpt-4o"), answered(200, "application/json", r.body));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, "online-model-missing");
    EXPECT_NE(found[0].text.find("model = “gpt-4o”"), std::string::npos) << found[0].text;
    EXPECT_NE(found[0].text.find(r.saying), std::string::npos) << found[0].text;
    EXPECT_EQ(found[0].text.find(r.never), std::string::npos) << found[0].text;
  }
}

// The POST to <base_url>/responses after the list: whether the gateway has
// the route Codex sends every request to.
TEST(OnlineCheck, EachAnswerOfTheResponsesRouteGivesItsVerdict) {
  struct row {
    std::string_view name;
    std::string model;
    modelsReply reply;
    std::string_view code;  // empty: no finding
  };
  const std::string refused = R"({"error":{"message":"input is required","type":"new_api_error"}})";
  const std::vector<row> rows = {
      {"refused while checked: the route exists", "gpt-5",
       answered(400, "application/json", refused), ""},
      {"refused as unprocessable, JSON by its body", "gpt-5",
       answered(422, "text/plain", "{\"detail\":\"input\"}"), ""},
      {"rate limited, JSON", "gpt-5", answered(429, "application/json", "{}"), ""},
      {"answered", "gpt-5", answered(200, "text/event-stream", "event: response.created\n"), ""},
      {"no route", "gpt-5", answered(404, "text/plain", "404 page not found"),
       "online-responses-missing"},
      {"no route, JSON", "gpt-5", answered(404, "application/json", R"({"error":{}})"),
       "online-responses-missing"},
      {"no route, no model set", "", answered(404, "text/plain", ""), "online-responses-missing"},
      {"method not allowed", "gpt-5", answered(405, "", ""), "online-responses-missing"},
      {"a web page", "gpt-5", answered(200, "text/html", "<html></html>"),
       "online-responses-missing"},
      {"a web page with a client error", "gpt-5", answered(400, "", "<html>bad</html>"),
       "online-responses-missing"},
      {"key refused", "gpt-5", answered(401, "application/json", "{}"), "online-key-refused"},
      {"key forbidden", "gpt-5", answered(403, "application/json", "{}"), "online-key-refused"},
      {"client error that is no JSON", "gpt-5", answered(400, "text/plain", "bad request"),
       "online-responses-status"},
      {"server error", "gpt-5", answered(503, "application/json", R"({"error":{}})"),
       "online-responses-status"},
      {"redirect", "gpt-5", answered(301, "", ""), "online-responses-status"},
      {"closed port", "gpt-5", failedWith(transportFailure::connection), "online-unreachable"},
      {"TLS", "gpt-5", failedWith(transportFailure::tls), "online-tls"},
      {"timeout, a silent gateway", "gpt-5", failedWith(transportFailure::timeout),
       "online-timeout"},
      {"an answer past the cap, a stream without end", "gpt-5",
       failedWith(transportFailure::tooLarge), "online-too-large"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<finding> found = judgeResponsesReply(access(r.model), r.reply);
    expectAtMostOneError(found, r.code, "POST https://gw.example.com/v1/responses");
    if (r.code == "online-responses-missing" && !r.model.empty()) {
      EXPECT_NE(found[0].text.find("“" + r.model + "”"), std::string::npos) << found[0].text;
    }
  }
}

// The probe names a model the gateway knows and holds no input, so a gateway
// with the route refuses it before it picks a channel: nothing runs, nothing
// is billed.
TEST(OnlineCheck, TheResponsesProbeNamesTheModelAndNothingElse) {
  const modelList listed = parseModelList(listedModels);
  EXPECT_EQ(probeModel(access("gpt-5-codex"), listed), "gpt-5-codex");
  EXPECT_EQ(probeModel(access(""), listed), "gpt-5");
  EXPECT_EQ(probeModel(access(""), parseModelList(R"({"data":[]})")), "");
  EXPECT_EQ(responsesURL("https://gw.example.com/v1//"), "https://gw.example.com/v1/responses");
  EXPECT_EQ(responsesProbeBody("gpt-5"), R"({"model":"gpt-5"})");
  EXPECT_EQ(responsesProbeBody("a\"b\\c\n"), R"({"model":"a\"b\\c\u000a"})");
  EXPECT_EQ(responsesProbeBody(""), R"({"model":""})");

  EXPECT_TRUE(answeredWithModelList(answered(200, "application/json", std::string(listedModels))));
  EXPECT_FALSE(answeredWithModelList(answered(401, "application/json", "{}")));
  EXPECT_FALSE(answeredWithModelList(answered(200, "text/html", std::string(listedModels))));
  EXPECT_FALSE(answeredWithModelList(answered(200, "application/json", R"({"ok":1})")));
  EXPECT_FALSE(answeredWithModelList(failedWith(transportFailure::timeout)));
}

// With no model set, the models the gateway lists follow the note that none
// is set; the other online findings go to the end.
TEST(OnlineCheck, ListedModelsFollowTheNoModelNote) {
  diagnosis found;
  found.findings = {{findingLevel::note, "no-model", "c", 0, 0, "n"},
                    {findingLevel::note, "codex-running", "", 0, 0, "r"}};
  addOnlineFindings(found, {listedModelsNote(parseModelList(listedModels)),
                            {findingLevel::error, "online-responses-missing", "", 0, 0, "m"}});
  std::vector<std::string> codes;
  for (const finding& f : found.findings) codes.push_back(f.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"no-model", "online-models", "codex-running",
                                             "online-responses-missing"}));
  EXPECT_NE(found.findings[1].text.find("gpt-5、gpt-5-codex"), std::string::npos);
  EXPECT_NE(listedModelsNote(parseModelList(R"({"data":[]})")).text.find("没有"),
            std::string::npos);
}

TEST(OnlineCheck, ModelListParsing) {
  const std::string deepNesting(200, '[');
  struct row {
    std::string_view body;
    bool ok;
    std::vector<std::string> ids;
  };
  const std::vector<row> rows = {
      {listedModels, true, {"gpt-5", "gpt-5-codex"}},
      {R"( { "success" : true , "data" : [ ] } )", true, {}},
      {R"({"data":[{"id":"a\"b\u00e9\ud83d\ude00","meta":{"x":[1,2.5e3,null]}}]})",
       true,
       {"a\"b\xC3\xA9\xF0\x9F\x98\x80"}},
      {R"({"data":[{"object":"model"},{"id":7},"text"]})", true, {}},
      {R"({"data":{"id":"gpt-5"}})", false, {}},
      {R"({"models":[{"id":"gpt-5"}]})", false, {}},
      {R"([{"id":"gpt-5"}])", false, {}},
      {R"({"data":[{"id":"gpt-5"}]} trailing)", false, {}},
      {R"({"data":[{"id":"gpt-5"}],})", false, {}},
      {"{\"data\":[{\"id\":\"a\nb\"}]}", false, {}},
      {"", false, {}},
      {deepNesting, false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    const modelList list = parseModelList(r.body);
    EXPECT_EQ(list.ok, r.ok);
    EXPECT_EQ(list.ids, r.ids);
  }
}

}  // namespace
}  // namespace keywright
