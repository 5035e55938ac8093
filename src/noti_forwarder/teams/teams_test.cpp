/*
 * Tests the Teams forwarder from its parts to the whole: configuration checks, the payload text
 * with its size limit, the complete message, and sends to a local fake webhook. The message tests
 * compare exact JSON, so a change in key order, escaping or fact order shows up at once. The
 * sending tests can use the real factory because the hook's local address passes the host check.
 * Pauses and log lines come from the shared fixture, so retries are checked without waiting.
 */
#include "noti_forwarder/teams/teams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "fake/noti_endpoints.h"
#include "noti_forwarder/testing/forwarder_testing.h"

namespace morvelin::noti_forwarder::teams {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Event;
using testing::Single;

using Pub = std::optional<types::TeamsNotiForwarderPublicDetails>;
using Det = std::optional<types::TeamsNotiForwarderDetails>;

TEST(TeamsValidate, Messages) {
  struct Case {
    Pub pub;
    Det det;
    std::string want;  // "" when accepted
  };
  // The rows follow the order of the checks: absent details, empty URL, parse error, host. The
  // last row shows that a host merely beginning with "localhost" is not taken as local.
  const std::vector<Case> cases = {
      {std::nullopt, Det{{"https://x.webhook.office.com/a"}}, "teams forwarder details are missing"},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, std::nullopt, "teams forwarder details are missing"},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{""}}, "Teamswebhook URL is required"},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"https://a b/%zz"}},
       R"(invalid Teams webhook URL provided: parse "https://a b/%zz": invalid character " " in host name)"},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"https://contoso.webhook.office.com/webhookb2/abc"}}, ""},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"https://outlook.office.com/webhook/abc"}}, ""},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"http://localhost:8080/hook"}}, ""},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"http://127.0.0.1:9/hook"}}, ""},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"https://hooks.example.com/webhook"}}, "invalid Teams webhook URL format"},
      {Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{"https://localhost.example.com/hook"}}, "invalid Teams webhook URL format"},
  };
  for (const auto& c : cases) {
    auto r = ValidateConfig(c.pub, c.det);
    // The details may be absent, and reading the URL then would be undefined, so the label falls
    // back to a fixed word.
    const std::string url = c.det ? c.det->WebhookURL : "(none)";
    if (c.want.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(r) << url << ": " << r.error().Message();
    } else {
      // Must stop the test on an unexpected success, as the next line reads the error.
      ASSERT_FALSE(r) << url;
      EXPECT_EQ(r.error().Message(), c.want) << url;
    }
  }
}

TEST(TeamsPayload, FencedCutAndEmpty) {
  EXPECT_EQ(FormatPayload(json::ParseAny("{}").value()), "");
  // FormatPayload does not sanitise: the angle brackets appear only as the JSON encoder's own
  // escapes, not as &lt; and &gt;.
  EXPECT_EQ(FormatPayload(json::ParseAny(R"({"a":"<x>"})").value()), "```json\n{\n\t\"a\": \"\\u003cx\\u003e\"\n}\n```");

  // {\n\t"k": "xxx..."\n} is 600 bytes when the text is 588 bytes long.
  const std::string big = std::string(588, 'x');
  // The indented form adds twelve bytes around the value: nine before it (brace, newline, tab,
  // quoted key, colon, space, quote) and three after it (quote, newline, brace).
  const std::string full = json::MarshalIndent(json::ParseAny(R"({"k":")" + big + R"("})").value(), "", "\t").value();
  ASSERT_EQ(full.size(), 600u);
  // Parsing the indented text and indenting it again gives the same bytes, so the expected result
  // can be cut from it.
  const std::string shown = FormatPayload(json::ParseAny(full).value());
  // 497 bytes and three dots make up the limit of 500; the fence comes on top.
  EXPECT_EQ(shown, "```json\n" + full.substr(0, 497) + "...\n```");
}

TEST(TeamsPayload, CutInsideACharacterStillGivesValidJson) {
  // The cut at 497 bytes falls inside the two-byte "é".
  std::string text = std::string(487, 'y') + "\xc3\xa9" + std::string(100, 'z');
  duz::EventForwardData e = Event("static-secret-updated", "info");
  e.Payload = Any::Of(AnyMap{{"k", Any::Of(text)}});
  const std::vector<duz::EventForwardData> events{e};
  auto msg = BuildTeamsMessageByEventType(&events);
  ASSERT_TRUE(msg) << msg.error().Message();
  EXPECT_TRUE(json::Valid(*msg));
  EXPECT_THAT(*msg, HasSubstr("y\\ufffd...\\n```"));
}

TEST(TeamsMessage, CardsAndEventList) {
  // A null pointer is an error, while an empty list is a valid message whose attachments are null.
  EXPECT_EQ(BuildTeamsMessageByEventType(nullptr).error().Message(), "event data is nil");
  const std::vector<duz::EventForwardData> none;
  EXPECT_EQ(BuildTeamsMessageByEventType(&none).value(), R"({"type":"message","attachments":null})");

  const std::vector<duz::EventForwardData> info{Event("certificate-expired", "info", R"({"n":1})")};
  EXPECT_EQ(BuildTeamsMessageByEventType(&info).value(),
            R"({"type":"message","attachments":[{"contentType":"application/vnd.microsoft.card.adaptive",)"
            R"("content":{"$schema":"http://adaptivecards.io/schemas/adaptive-card.json","type":"AdaptiveCard",)"
            R"("version":"1.0","body":[{"type":"TextBlock","text":")" +
                types::EventType("certificate-expired").DisplayString() +
                R"(","weight":"bolder","size":"large","wrap":true},{"type":"FactSet","facts":[)"
                R"({"title":"Item Name","value":"/team/db-pass"},{"title":"Item Id","value":"42"},)"
                R"({"title":"Item Type","value":"static-secret"},{"title":"Event Level","value":"Info"},)"
                R"({"title":"Event Id","value":"7"},)"
                R"({"title":"Payload","value":"```json\n{\n\t\"n\": 1\n}\n```"}]}]}}]})");

  // Two messages that differ only in level must differ in that one fact and nowhere else, such as
  // in a colour or a title style.
  std::vector<duz::EventForwardData> error = info;
  error[0].EventLevel = "error";
  std::string a = BuildTeamsMessageByEventType(&info).value();
  std::string b = BuildTeamsMessageByEventType(&error).value();
  const std::string infoFact = R"({"title":"Event Level","value":"Info"})";
  const std::string errorFact = R"({"title":"Event Level","value":"Error"})";
  // Swapping the one fact in the first message must make it equal to the second. If the fact were
  // not found, replace would throw and the test would fail.
  a.replace(a.find(infoFact), infoFact.size(), errorFact);
  EXPECT_EQ(a, b);
}

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class TeamsForwarderTest : public testing::ForwarderTest {};

TEST_F(TeamsForwarderTest, PostsToTheLocalWebhook) {
  auto hook = fake::ChatWebhook::Start("/webhookb2/xyz");
  ASSERT_TRUE(hook);
  // The first attempt gets a 202, which is not accepted, and the second gets the hook's default
  // "ok".
  hook->server->Enqueue({.status = 202});
  auto f = NewTeamsForwarder(Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{hook->Url()}});
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->GetType(), "teams");
  auto r = (*f)->Send(Single(Event("certificate-expired", "warning", R"({"comment":"<b>"})")));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(testing::ReplyText(r), "ok");
  auto reqs = hook->server->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // A retry must send the same bytes again, not an emptied or rebuilt body.
  EXPECT_EQ(reqs[0].body, reqs[1].body);
  EXPECT_THAT(reqs[1].body, HasSubstr(R"(\"comment\": \"\\u0026lt;b\\u0026gt;\")"));
  EXPECT_THAT(ErrorLines(), ElementsAre("failed to send teams webhook request successfully. status_code: 202, response: "));
  EXPECT_THAT(Pauses(), ElementsAre(Seconds(2)));
}

TEST_F(TeamsForwarderTest, ThreeFailures) {
  auto hook = fake::ChatWebhook::Start("/w");
  ASSERT_TRUE(hook);
  // The failing reply is set both as the default and for the route, so no attempt can reach a
  // successful answer.
  hook->server->SetDefault(fake::Reply::Json(500, "no"));
  hook->server->Route("POST", "/w", fake::Reply::Json(500, "no"));
  auto f = NewTeamsForwarder(Pub{types::TeamsNotiForwarderPublicDetails{}}, Det{{hook->Url()}});
  ASSERT_TRUE(f);
  // The bulk holds no events, yet it is posted and retried like any other.
  duz::BulkEventsData bulk;
  auto r = (*f)->SendBulk(bulk);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to send teams webhook request: all retry attempts failed");
  EXPECT_EQ(hook->server->RequestCount(), 3u);
  EXPECT_THAT(Pauses(), ElementsAre(Seconds(2), Seconds(2), Seconds(2)));
}

}  // namespace
}  // namespace morvelin::noti_forwarder::teams
