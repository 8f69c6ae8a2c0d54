/*
 * Runs the gateway check's judging functions on hand-built data, so no request is sent. The path
 * under test starts with the credential to send, goes on to the verdict on the model list reply,
 * the model picked for the probe and the verdict on the POST reply, and ends with the findings
 * being merged into a diagnosis. Small builders make the access data and the replies, and tables
 * pair each reply with the finding kind it must give. The tests share constants but no changing
 * state, so their order does not matter. Many checks search the Chinese messages for exact pieces,
 * so rewording a message can fail a test here.
 */
#include "config/doctor/online.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/rules/text.h"
#include "tests/config/catalogue/places.h"

namespace keywright {
namespace {

// The file key that access() puts in every gatewayAccess. The checks search finding texts for this
// exact string, so it must stay distinctive enough never to occur in a message by chance.
constexpr std::string_view testKey = "sk-online0123456789abcdef";
// The second entry has no "object" member, so an id alone must be enough to count as a model. The
// order matters too: probeModel falls back to the first id, and the advice must print both ids in
// this order.
constexpr std::string_view listedModels =
    R"({"object":"list","data":[{"id":"gpt-5","object":"model"},{"id":"gpt-5-codex"}]})";

// The base URL ends in a slash on purpose: the expected request addresses hold "v1/models" and
// "v1/responses" with one slash, so the judges must trim before they join. The default model and
// the env_key fields stay as constructed; tests that need them set them on the returned value.
gatewayAccess access(std::string model) {
  gatewayAccess out;
  out.found = true;
  out.providerID = "newapi";
  out.baseURL = "https://gw.example.com/v1/";
  out.apiKey = std::string(testKey);
  out.model = std::move(model);
  return out;
}

// A completed exchange: the failure field keeps its default, so the verdict rests on status,
// content type and body.
modelsReply answered(long status, std::string contentType, std::string body) {
  modelsReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.body = std::move(body);
  return reply;
}

// An exchange that gave no answer. Status, type and body stay at their defaults, so the verdict
// has to come from the failure kind before any of them is looked at.
modelsReply failedWith(transportFailure kind) {
  modelsReply reply;
  reply.failure = kind;
  reply.failureText = "the client's message";
  return reply;
}

// No finding without `kind`; otherwise exactly one error of that kind, naming the request `names`,
// its places filled and the key not shown.
void expectAtMostOneError(const std::vector<finding>& found, std::optional<findingKind> kind,
                          std::string_view names) {
  // GoogleTest evaluates the streamed message only when the check fails, so front() is not called
  // on an empty vector.
  if (!kind) {
    EXPECT_TRUE(found.empty()) << findingName(found.front().kind);
    return;
  }
  // An ASSERT rather than an EXPECT, because the lines below read found[0].
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, *kind);
  EXPECT_EQ(found[0].level, findingLevel::error);
  // The full request is searched for, so a finding that names just the host, or the untrimmed base
  // URL, does not pass.
  EXPECT_NE(found[0].text.find(names), std::string::npos) << found[0].text;
  // An empty result means no placeholder of the message template was left in the text.
  EXPECT_EQ(unfilledPlace(found[0].text), "");
  EXPECT_EQ(found[0].text.find(testKey), std::string::npos) << "the key is never shown";
}

// The second case ends in a blank, so the blanks must go before the slashes do: "v1// " becomes
// "v1//", then "v1", then "v1/models". The third shows that no "v1" is added to a base URL that
// has no path.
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
    std::optional<findingKind> kind;  // none: no finding
  };
  // The same kind of body can give different verdicts. An empty list passes with no model set,
  // since there is nothing to compare, but is a missing model once "gpt-5" is set. HTML is
  // recognized by its type or, with no type given, by a body that may start with white space.
  // Cut-off JSON is "not a model list" and not "model missing", although the id wanted stands in
  // the part that arrived. A 302 counts as an unexpected status.
  const std::vector<row> rows = {
      {"model listed", "gpt-5-codex", answered(200, "application/json", std::string(listedModels)),
       std::nullopt},
      {"no model set, any list will do", "", answered(200, "application/json", "{\"data\":[]}"),
       std::nullopt},
      {"model not listed", "gpt-4o", answered(200, "application/json", std::string(listedModels)),
       findingKind::onlineModelMissing},
      {"empty list", "gpt-5", answered(200, "application/json", R"({"data": []})"),
       findingKind::onlineModelMissing},
      {"key refused", "gpt-5", answered(401, "application/json", R"({"error":{}})"),
       findingKind::onlineKeyRefused},
      {"key forbidden", "gpt-5", answered(403, "application/json", "{}"),
       findingKind::onlineKeyRefused},
      {"wrong path", "gpt-5", answered(404, "text/plain", "404 page not found"),
       findingKind::onlineNotFound},
      {"HTML by its type", "gpt-5", answered(200, "text/html; charset=utf-8", "<!doctype html>"),
       findingKind::onlineHTML},
      {"HTML by its body", "gpt-5", answered(200, "", "\n  <html><body>console</body></html>"),
       findingKind::onlineHTML},
      {"server error", "gpt-5", answered(502, "text/plain", "bad gateway"),
       findingKind::onlineStatus},
      {"redirect is not followed", "gpt-5", answered(302, "", ""), findingKind::onlineStatus},
      {"JSON but no list", "gpt-5", answered(200, "application/json", R"({"ok":true})"),
       findingKind::onlineNotModelList},
      {"cut-off JSON", "gpt-5", answered(200, "application/json", R"({"data":[{"id":"gpt-5")"),
       findingKind::onlineNotModelList},
      {"closed port", "gpt-5", failedWith(transportFailure::connection),
       findingKind::onlineUnreachable},
      {"TLS", "gpt-5", failedWith(transportFailure::tls), findingKind::onlineTLS},
      {"timeout", "gpt-5", failedWith(transportFailure::timeout), findingKind::onlineTimeout},
      {"key not sendable", "gpt-5", failedWith(transportFailure::refusedInput),
       findingKind::onlineNotSent},
      {"an answer past the cap, a stream without end", "gpt-5",
       failedWith(transportFailure::tooLarge), findingKind::onlineTooLarge},
      {"no HTTP library on this system", "gpt-5", failedWith(transportFailure::noClient),
       findingKind::onlineNoClient},
  };
  for (const row& r : rows) {
    // The helper's failures are reported at the helper's own lines, so the trace is what tells
    // which row failed.
    SCOPED_TRACE(r.name);
    // The request address is demanded of every finding, also when the transport failed and there
    // was no answer.
    expectAtMostOneError(judgeModelsReply(access(r.model), r.reply), r.kind,
                         "https://gw.example.com/v1/models");
  }
}

TEST(OnlineCheck, MissingModelNamesTheModelAndSomeListedOnes) {
  // The content type is empty here, so the body alone must be enough for the reply to be taken as
  // a model list.
  const std::vector<finding> found =
      judgeModelsReply(access("gpt-4o"), answered(200, "", std::string(listedModels)));
  ASSERT_EQ(found.size(), 1u);
  // The curly quotes are part of the message. The search compares bytes, so source and messages
  // must be in the same encoding.
  EXPECT_NE(found[0].text.find("“gpt-4o”"), std::string::npos) << found[0].text;
  EXPECT_NE(found[0].text.find("gpt-5、gpt-5-codex"), std::string::npos) << found[0].text;
}

// The advice names at most five listed models, in the gateway's order, and
// says when there are more; with none listed it says so instead.
TEST(OnlineCheck, MissingModelAdviceFollowsTheList) {
  // Each row gives one list body, with a piece the advice must hold and one it must not.
  struct row {
    std::string_view name;
    std::string body;
    std::string_view saying;  // a piece of the text
    std::string_view never;   // not in the text
  };
  // Five ids fill the list exactly, so "等" is absent; a sixth adds "等" and is itself left out.
  // That row searches for a bare "f", so the whole message must do without that letter. With no
  // models the opening bracket must be gone too, not just its contents. The id "{models}" must
  // come out as written: text put into a place must not be searched for places again.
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
    // A failure here ends the whole test, not just the row, because the checks below read
    // found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, findingKind::onlineModelMissing);
    EXPECT_NE(found[0].text.find("model = “gpt-4o”"), std::string::npos) << found[0].text;
    EXPECT_NE(found[0].text.find(r.saying), std::string::npos) << found[0].text;
    EXPECT_EQ(found[0].text.find(r.never), std::string::npos) << found[0].text;
  }
}

// The model compared with the gateway's list is the one Codex will request:
// the one set, else the default the installed Codex named; with neither, any
// list will do and the probe names the gateway's first.
TEST(OnlineCheck, ComparesTheModelCodexWillRequest) {
  // The set model and the default are separate columns, so a row can have either, both or neither.
  struct row {
    std::string_view name;
    std::string model;         // set in Codex's layers
    std::string defaultModel;  // named by the installed Codex
    std::string body;
    std::optional<findingKind> kind;  // none: no finding
    std::string_view saying;          // a piece of the text
    std::string_view never;           // not in the text
    std::string_view probed;          // the model the probe names
  };
  const std::string six =
      R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"},{"id":"f"}]})";
  const std::string listed(listedModels);
  const std::string none = R"({"data":[]})";
  constexpr std::optional<findingKind> passes = std::nullopt;
  // When "gpt-4o" is set and missing, the default "gpt-5" must not be named as the model, yet it
  // may appear among the listed ones. The forbidden piece is therefore "gpt-5” " without the
  // blank, the name with its closing quote, which the list "gpt-5、gpt-5-codex" does not contain.
  // In the same way "、f" looks for a sixth list entry and not for the letter alone.
  const std::vector<row> rows = {
      {"model set, listed, the default not", "gpt-5-codex", "gpt-6.3-astra", listed, passes, "", "",
       "gpt-5-codex"},
      {"model set and missing: the set one is named, not the default", "gpt-4o", "gpt-5", listed,
       findingKind::onlineModelMissing, "model = “gpt-4o”", "gpt-5”", "gpt-4o"},
      {"default listed", "", "gpt-5-codex", listed, passes, "", "", "gpt-5-codex"},
      {"default missing: named, with the gateway's models and the ways to pick one", "",
       "gpt-6.3-astra", listed, findingKind::onlineDefaultModelMissing,
       "默认会请求 “gpt-6.3-astra”，网关的模型列表里没有它", "", "gpt-6.3-astra"},
      {"default missing, six listed: five named", "", "gpt-6.3-astra", six,
       findingKind::onlineDefaultModelMissing, "（a、b、c、d、e 等）", "、f", "gpt-6.3-astra"},
      {"default missing, nothing listed", "", "gpt-6.3-astra", none,
       findingKind::onlineDefaultModelMissing, "网关没有给这个 Key 开通任何模型", "用 /model",
       "gpt-6.3-astra"},
      {"none known: any list will do", "", "", listed, passes, "", "", "gpt-5"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    gatewayAccess given = access(r.model);
    // access() sets no default, so it is added here before both the judge and the probe read the
    // same value.
    given.defaultModel = r.defaultModel;
    const std::vector<finding> found =
        judgeModelsReply(given, answered(200, "application/json", r.body));
    expectAtMostOneError(found, r.kind, "https://gw.example.com/v1/models");
    // The probe's model does not depend on the verdict: "gpt-4o" is still the one probed though
    // the list lacks it. Only when neither a set nor a default model is known does the first
    // listed id, "gpt-5", step in.
    EXPECT_EQ(probeModel(given, parseModelList(r.body)), r.probed);
    // A passing row has no finding, so there is no text to look at.
    if (!r.kind) continue;
    EXPECT_NE(found[0].text.find(r.saying), std::string::npos) << found[0].text;
    // Searching for an empty string succeeds at position 0, so an empty column would fail this
    // check instead of skipping it.
    if (!r.never.empty()) {
      EXPECT_EQ(found[0].text.find(r.never), std::string::npos) << found[0].text;
    }
    // Advice on choosing another model makes sense only when the gateway listed some. For the
    // empty list the row itself forbids "用 /model".
    if (r.kind == findingKind::onlineDefaultModelMissing && r.body != none) {
      EXPECT_NE(found[0].text.find("用 /model"), std::string::npos) << found[0].text;
      EXPECT_NE(found[0].text.find("model = \"模型名\""), std::string::npos) << found[0].text;
    }
  }
}

// A missing route names the model the probe asked for: the default, with no
// model set.
TEST(OnlineCheck, TheResponsesVerdictNamesTheDefaultModel) {
  // The empty set model is what makes the default the one to be named.
  gatewayAccess given = access("");
  given.defaultModel = "gpt-6.3-astra";
  const std::vector<finding> found = judgeResponsesReply(given, answered(404, "text/plain", ""));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, findingKind::onlineResponsesMissing);
  EXPECT_NE(found[0].text.find("“gpt-6.3-astra”"), std::string::npos) << found[0].text;
}

// The POST to <base_url>/responses after the list: whether the gateway has
// the route Codex sends every request to.
TEST(OnlineCheck, EachAnswerOfTheResponsesRouteGivesItsVerdict) {
  struct row {
    std::string_view name;
    std::string model;
    modelsReply reply;
    std::optional<findingKind> kind;  // none: no finding
  };
  const std::string refused = R"({"error":{"message":"input is required","type":"new_api_error"}})";
  // A client error in JSON shows that the route exists, so 400, 422 and 429 give no finding, even
  // when only the body shows it is JSON. 404 and 405 mean no route whatever the body is. A web
  // page also means no route, under status 200 as well as 400. 401 and 403 blame the key. What
  // remains, such as a plain-text 400, a 503 with JSON or a redirect, proves nothing about the
  // route and is reported as a status.
  const std::vector<row> rows = {
      {"refused while checked: the route exists", "gpt-5",
       answered(400, "application/json", refused), std::nullopt},
      {"refused as unprocessable, JSON by its body", "gpt-5",
       answered(422, "text/plain", "{\"detail\":\"input\"}"), std::nullopt},
      {"rate limited, JSON", "gpt-5", answered(429, "application/json", "{}"), std::nullopt},
      {"answered", "gpt-5", answered(200, "text/event-stream", "event: response.created\n"),
       std::nullopt},
      {"no route", "gpt-5", answered(404, "text/plain", "404 page not found"),
       findingKind::onlineResponsesMissing},
      {"no route, JSON", "gpt-5", answered(404, "application/json", R"({"error":{}})"),
       findingKind::onlineResponsesMissing},
      {"no route, no model set", "", answered(404, "text/plain", ""),
       findingKind::onlineResponsesMissing},
      {"method not allowed", "gpt-5", answered(405, "", ""), findingKind::onlineResponsesMissing},
      {"a web page", "gpt-5", answered(200, "text/html", "<html></html>"),
       findingKind::onlineResponsesMissing},
      {"a web page with a client error", "gpt-5", answered(400, "", "<html>bad</html>"),
       findingKind::onlineResponsesMissing},
      {"key refused", "gpt-5", answered(401, "application/json", "{}"),
       findingKind::onlineKeyRefused},
      {"key forbidden", "gpt-5", answered(403, "application/json", "{}"),
       findingKind::onlineKeyRefused},
      {"client error that is no JSON", "gpt-5", answered(400, "text/plain", "bad request"),
       findingKind::onlineResponsesStatus},
      {"server error", "gpt-5", answered(503, "application/json", R"({"error":{}})"),
       findingKind::onlineResponsesStatus},
      {"redirect", "gpt-5", answered(301, "", ""), findingKind::onlineResponsesStatus},
      {"closed port", "gpt-5", failedWith(transportFailure::connection),
       findingKind::onlineUnreachable},
      {"TLS", "gpt-5", failedWith(transportFailure::tls), findingKind::onlineTLS},
      {"timeout, a silent gateway", "gpt-5", failedWith(transportFailure::timeout),
       findingKind::onlineTimeout},
      {"an answer past the cap, a stream without end", "gpt-5",
       failedWith(transportFailure::tooLarge), findingKind::onlineTooLarge},
      {"no HTTP library on this system", "gpt-5", failedWith(transportFailure::noClient),
       findingKind::onlineNoClient},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<finding> found = judgeResponsesReply(access(r.model), r.reply);
    // The leading "POST" tells this finding from one about the model list, since both checks share
    // kinds such as onlineTimeout.
    expectAtMostOneError(found, r.kind, "POST https://gw.example.com/v1/responses");
    // Only a missing route has to name the model, and with none set there is no name to look for.
    if (r.kind == findingKind::onlineResponsesMissing && !r.model.empty()) {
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
  // With no model known and none listed the result is an empty string, not an error.
  EXPECT_EQ(probeModel(access(""), parseModelList(R"({"data":[]})")), "");
  EXPECT_EQ(responsesURL("https://gw.example.com/v1//"), "https://gw.example.com/v1/responses");
  EXPECT_EQ(responsesProbeBody("gpt-5"), R"({"model":"gpt-5"})");
  EXPECT_EQ(responsesProbeBody("a\"b\\c\n"), R"({"model":"a\"b\\c\u000a"})");
  EXPECT_EQ(responsesProbeBody(""), R"({"model":""})");

  // This asks only whether a usable list arrived, not whether it holds the wanted model. An HTML
  // content type rules the reply out even though the body is a valid list.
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
  // Another finding stands after the noModel note, so inserting right behind the note and
  // appending at the end give different results.
  found.findings = {{findingLevel::note, findingKind::noModel, "c", 0, 0, "n"},
                    {findingLevel::note, findingKind::codexRunning, "", 0, 0, "r"}};
  addOnlineFindings(found,
                    {listedModelsNote(parseModelList(listedModels)),
                     {findingLevel::error, findingKind::onlineResponsesMissing, "", 0, 0, "m"}});
  std::vector<findingKind> kinds;
  for (const finding& f : found.findings) kinds.push_back(f.kind);
  // Comparing the whole sequence checks the order and also that nothing was lost or doubled: the
  // list note moves in at index 1, and the missing route goes last.
  EXPECT_EQ(kinds, (std::vector<findingKind>{findingKind::noModel, findingKind::onlineModels,
                                             findingKind::codexRunning,
                                             findingKind::onlineResponsesMissing}));
  EXPECT_NE(found.findings[1].text.find("gpt-5、gpt-5-codex"), std::string::npos);
  EXPECT_NE(listedModelsNote(parseModelList(R"({"data":[]})")).text.find("没有"),
            std::string::npos);
}

TEST(OnlineCheck, ModelListParsing) {
  const std::string deepNesting(200, '[');
  // The flag and the ids are separate because a valid list may be empty. The judge reports an
  // empty list as a missing model, but a failed parse as no model list.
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

// The check sends what Codex sends: the file's key, the value of the variable
// env_key names, or nothing at all, saying why; never a value in a text.
TEST(OnlineCheck, SendsTheCredentialCodexSends) {
  // envKeyPresent is kept apart from envKey because env_key can be there without being a string;
  // the name is then empty but the setting still counts.
  struct row {
    std::string_view name;
    bool envKeyPresent;
    std::string_view envKey;
    std::string_view other;
    std::string_view value;  // the variable's value here
    bool send;
    std::string_view token;
    std::optional<findingKind> kind;
  };
  // Another kind of credential outranks env_key: with "aws" beside a variable that has a value,
  // nothing is sent. A variable that is empty or blank also sends nothing.
  const row rows[] = {
      {"the file's key", false, "", "", "", true, testKey, std::nullopt},
      {"env_key set", true, "GW_KEY", "", "sk-from-the-variable", true, "sk-from-the-variable",
       findingKind::onlineEnvKey},
      {"env_key set to blanks is unset to Codex", true, "GW_KEY", "", "  ", false, "",
       findingKind::onlineEnvKeyUnset},
      {"env_key unset", true, "OPENAI_API_KEY", "", "", false, "", findingKind::onlineEnvKeyUnset},
      {"env_key that is no string", true, "", "", "", false, "", findingKind::onlineEnvKeyUnset},
      {"auth command", false, "", "auth", "", false, "", findingKind::onlineOtherCredential},
      {"aws beside env_key", true, "GW_KEY", "aws", "sk-x", false, "",
       findingKind::onlineOtherCredential},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The file's key is present in every row, so an empty expected token also proves that the
    // check does not fall back to that key when env_key is given but unusable.
    gatewayAccess a = access("gpt-5");
    a.envKeyPresent = r.envKeyPresent;
    a.envKey = std::string(r.envKey);
    a.otherCredential = std::string(r.other);
    const probeCredential got = credentialForProbe(a, r.value);
    EXPECT_EQ(got.send, r.send);
    EXPECT_EQ(got.token, r.token);
    // The count is asserted because front() below needs an element.
    ASSERT_EQ(got.findings.size(), r.kind ? 1U : 0U);
    if (!r.kind) continue;
    const finding& f = got.findings.front();
    EXPECT_EQ(f.kind, *r.kind);
    // Using the variable's value is worth a note; in the other rows with a finding nothing could
    // be sent, which is an error.
    EXPECT_EQ(f.level,
              r.kind == findingKind::onlineEnvKey ? findingLevel::note : findingLevel::error);
    // The variable is named only where env_key decided the outcome. When another credential did,
    // the next check wants that one named.
    if (!r.envKey.empty() && r.other.empty()) {
      EXPECT_NE(f.text.find(r.envKey), std::string::npos) << f.text;
    }
    if (!r.other.empty()) {
      EXPECT_NE(f.text.find(r.other), std::string::npos) << f.text;
    }
    // Blanks trim to an empty string, which would be found in any text, so such a value is not
    // searched for.
    if (!trim(r.value).empty()) {
      EXPECT_EQ(f.text.find(trim(r.value)), std::string::npos) << f.text;
    }
    EXPECT_EQ(f.text.find(testKey), std::string::npos) << f.text;
  }
}

}  // namespace
}  // namespace keywright
