/*
 * Tests the Slack forwarder in two layers: first the plain functions for colour, validation and
 * message text, then whole sends against a local fake webhook. A sending test starts the hook,
 * queues the replies it should give, builds a forwarder for the hook's URL and sends. It then
 * compares what the hook received with the pauses and error lines that the shared fixture
 * recorded. Replies must be queued before the send, because each attempt uses one up; with none
 * queued the hook answers "ok".
 */
#include "noti_forwarder/slack/slack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/noti_endpoints.h"
#include "noti_forwarder/testing/forwarder_testing.h"

namespace morvelin::noti_forwarder::slack {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Event;
using testing::Single;

class SlackForwarderTest : public testing::ForwarderTest {
 protected:
  // A construction error is reported as a non-fatal failure and becomes a null pointer, so the
  // calling test decides whether to stop.
  std::unique_ptr<NotiForwarderI> Make(const std::string& url) {
    auto f = NewSlackForwarder(types::SlackNotiForwarderPublicDetails{}, types::SlackNotiForwarderDetails{url});
    EXPECT_TRUE(f) << (f ? "" : f.error().Message());
    return f ? std::move(*f) : nullptr;
  }
};

TEST(SlackColor, ByLevel) {
  EXPECT_EQ(ColorOfLevel("info"), "#2EB67D");
  EXPECT_EQ(ColorOfLevel("error"), "#E01E5A");
  EXPECT_EQ(ColorOfLevel("warning"), "#ECB22E");
  // A level without a colour of its own gets the fallback, and so does an empty one. Matching is
  // case-sensitive: "Warning" does not count as "warning".
  EXPECT_EQ(ColorOfLevel("success"), "#36C5F0");
  EXPECT_EQ(ColorOfLevel(""), "#36C5F0");
  EXPECT_EQ(ColorOfLevel("Warning"), "#36C5F0");
}

TEST(SlackValidate, Messages) {
  using Pub = std::optional<types::SlackNotiForwarderPublicDetails>;
  using Det = std::optional<types::SlackNotiForwarderDetails>;
  // Either half missing gives the same text, so the message does not tell which one was absent.
  EXPECT_EQ(ValidateConfig(std::nullopt, Det{{"http://x"}}).error().Message(), "slack Forwarder details missing");
  EXPECT_EQ(ValidateConfig(Pub{types::SlackNotiForwarderPublicDetails{}}, std::nullopt).error().Message(), "slack Forwarder details missing");
  EXPECT_EQ(ValidateConfig(Pub{types::SlackNotiForwarderPublicDetails{}}, Det{{""}}).error().Message(), "endpoint URL is required");
  // The URL has two defects, a space in the host and a bad escape in the path. The expected text
  // pins that the host is the one reported.
  EXPECT_EQ(ValidateConfig(Pub{types::SlackNotiForwarderPublicDetails{}}, Det{{"http://a b/%zz"}}).error().Message(),
            R"(invalid endpoint URL provided: parse "http://a b/%zz": invalid character " " in host name)");
  // Text without a scheme parses as a relative path, so it is accepted.
  EXPECT_TRUE(ValidateConfig(Pub{types::SlackNotiForwarderPublicDetails{}}, Det{{"no-scheme"}}));
  // The factory hands on the validator's error unchanged, with no prefix of its own.
  auto made = NewSlackForwarder(Pub{types::SlackNotiForwarderPublicDetails{}}, Det{{""}});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "endpoint URL is required");
}

TEST(SlackMessage, KeysInOrderAndPayloadField) {
  // The payload mixes markup characters, backticks and a number, to show what is escaped, what is
  // dropped and what passes through.
  auto e = Event("rotated-secret-failure", "error", R"({"comment":"<!channel> & `ls`","n":1})");
  auto text = BuildSlackMessageByEventType({e});
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text,
            R"({"attachments":[{"mrkdwn_in":["text"],"color":"#E01E5A","pretext":"","author_name":")" +
                types::EventType("rotated-secret-failure").DisplayString() +
                R"(","author_link":"","author_icon":"https://console.morvelin.io/favicon.ico","title":"",)"
                R"("title_link":"","text":"","fields":[)"
                R"({"title":"","value":"*Item Name*: `/team/db-pass`","short":false},)"
                R"({"title":"","value":"*Item Id*: `42`","short":false},)"
                R"({"title":"","value":"*Item Type*: `static-secret`","short":false},)"
                R"({"title":"","value":"*Event Level*: `Error`","short":false},)"
                R"({"title":"","value":"*Event Id*: `7`","short":false},)"
                R"({"title":"Payload","value":"```{\n\t\"comment\": \"\\u0026lt;!channel\\u0026gt; \\u0026amp; ls\",\n\t\"n\": 1\n}```","short":false}],)"
                R"("thumb_url":"","footer":"","footer_icon":"","ts":0}]})");
}

TEST(SlackMessage, EmptyPayloadAndNoEvents) {
  // An object without keys adds no Payload field, and an unknown event type is shown under its raw
  // name.
  auto text = BuildSlackMessageByEventType({Event("no-such-type", "info", "{}")});
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, ::testing::Not(HasSubstr("Payload")));
  EXPECT_THAT(*text, HasSubstr(R"("author_name":"no-such-type")"));
  // An empty list is encoded as null, not as [].
  EXPECT_EQ(BuildSlackMessageByEventType({}).value(), R"({"attachments":null})");
}

TEST_F(SlackForwarderTest, PostsOnceAndReturnsTheReply) {
  auto hook = fake::ChatWebhook::Start("/services/T0/B0/secret");
  ASSERT_TRUE(hook);
  auto f = Make(hook->Url());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetType(), "slack");
  duz::BulkEventsData bulk;
  // Two events in one bulk must share a single request, with one attachment each.
  bulk.Events = {Event("certificate-expired", "warning"), Event("certificate-expired", "info")};
  auto r = f->SendBulk(bulk);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(testing::ReplyText(r), "ok");
  auto reqs = hook->server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The forwarder sends no content type of its own.
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));
  EXPECT_EQ(reqs[0].body, BuildSlackMessageByEventType(bulk.Events).value());
  // A first attempt that succeeds must not pause.
  EXPECT_TRUE(Pauses().empty());
}

TEST_F(SlackForwarderTest, NoContentIsAFailureTriedThreeTimes) {
  auto hook = fake::ChatWebhook::Start("/services/T0/B0/secret");
  ASSERT_TRUE(hook);
  // 204 is a 2xx status, yet it counts as a failure here; one reply is queued for each of the
  // three attempts.
  for (int i = 0; i < 3; ++i) hook->server->Enqueue({.status = 204});
  auto f = Make(hook->Url());
  auto r = f->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to send slack webhook request: all retry attempts failed");
  EXPECT_EQ(hook->server->RequestCount(), 3u);
  // A pause follows every failed attempt, the last one included, hence three pauses and not two.
  EXPECT_THAT(Pauses(), ElementsAre(Seconds(2), Seconds(2), Seconds(2)));
  EXPECT_THAT(ErrorLines(), ElementsAre("failed to send slack webhook request successfully. status_code: 204, response: ",
                                        "failed to send slack webhook request successfully. status_code: 204, response: ",
                                        "failed to send slack webhook request successfully. status_code: 204, response: "));
}

TEST_F(SlackForwarderTest, ServerErrorThenSuccess) {
  auto hook = fake::ChatWebhook::Start("/hook");
  ASSERT_TRUE(hook);
  // Only the first attempt fails; the second finds the queue empty and gets the default reply.
  // That makes two requests, one error line and one pause.
  hook->server->Enqueue(fake::Reply::Json(500, "boom"));
  auto r = Make(hook->Url())->Send(Single(Event("static-secret-updated")));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(hook->server->RequestCount(), 2u);
  EXPECT_THAT(ErrorLines(), ElementsAre("failed to send slack webhook request successfully. status_code: 500, response: boom"));
  EXPECT_THAT(Pauses(), ElementsAre(Seconds(2)));
}

TEST_F(SlackForwarderTest, ResetConnectionsLogTheAttemptWithoutTheSecretPath) {
  // The path of an incoming webhook is its credential, so the test gives it a recognisable ending
  // to search for in the log.
  auto hook = fake::ChatWebhook::Start("/services/T0/B0/very-secret-Zd7Hm3Ck9S");
  ASSERT_TRUE(hook);
  // Closing the connection before a reply makes the transport fail, so the log line carries an
  // error text instead of a status code.
  for (int i = 0; i < 3; ++i) hook->server->Enqueue({.fault = fake::Reply::Fault::CloseBeforeReply});
  auto r = Make(hook->Url())->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to send slack webhook request: all retry attempts failed");
  auto lines = ErrorLines();
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Attempts are numbered from 1. Only the start of the line is compared, as the rest is the
    // transport's own wording.
    EXPECT_THAT(lines[i], ::testing::StartsWith("failed to send slack webhook request, Attempt: " +
                                               std::to_string(i + 1) + ". Error: "));
    EXPECT_THAT(lines[i], ::testing::Not(HasSubstr("very-secret-Zd7Hm3Ck9S")));
  }
}

}  // namespace
}  // namespace morvelin::noti_forwarder::slack
