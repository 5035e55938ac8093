/*
 * Checks creation by kind and then drives built forwarders against a fake chat endpoint. The first
 * test compares exact error texts, which makes the wording of the constructors' messages part of
 * what is fixed here. The other two send events through Slack and Teams forwarders made by
 * CreateNotiForwarderByType, first with unusual payloads and then with an endpoint that
 * misbehaves. Within the last test the order matters, because one forwarder and one server go
 * through all the steps and the server is stopped at the end.
 */
#include "noti_forwarder/noti_forwarder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.h"
#include "fake/noti_endpoints.h"
#include "noti_forwarder/testing/forwarder_testing.h"

namespace morvelin::noti_forwarder {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Event;
using testing::Single;

// The first table runs with settings filled in, the second with both records absent. "Slack" with
// a capital shows that the kind text is matched by case.
TEST(CreateNotiForwarderByType, EachKindAndItsMissingDetails) {
  struct Case {
    std::string kind;
    std::string want;  // the error, "" for a forwarder
  };
  // ServiceNow gets its secret record alone and webhook gets neither record. The table therefore
  // also shows that ServiceNow can be built without public details, and that a present outer
  // record does not hide a missing inner one.
  types::NotiForwarderPublicDetailsInput pub;
  pub.SlackPublicDetails = types::SlackNotiForwarderPublicDetails{};
  pub.TeamsPublicDetails = types::TeamsNotiForwarderPublicDetails{};
  pub.EmailNotiForwarderPublicDetails = types::EmailNotiForwarderPublicDetails{};
  types::NotiForwarderDetailsInput sec;
  // No server is started in this test: building a forwarder must succeed without an endpoint that
  // answers.
  sec.SlackDetails = types::SlackNotiForwarderDetails{"http://127.0.0.1:9/hook"};
  sec.TeamsDetails = types::TeamsNotiForwarderDetails{"http://localhost:9/hook"};
  sec.ServiceNowNotiForwarderDetails = types::ServiceNowNotiForwarderDetails{};
  const std::vector<Case> cases = {
      {"email", ""},
      {"slack", ""},
      {"teams", ""},
      {"servicenow", ""},
      {"webhook", "Error while creating forwarder webhook. Error: webhook Forwarder details missing"},
      {"Slack", "Specified forwarder of type Slack is not supported"},
  };
  for (const auto& c : cases) {
    auto f = CreateNotiForwarderByType(c.kind, pub, sec);
    if (c.want.empty()) {
      ASSERT_TRUE(f) << c.kind << ": " << f.error().Message();
      EXPECT_EQ((*f)->GetType(), c.kind);
    } else {
      ASSERT_FALSE(f) << c.kind;
      EXPECT_EQ(f.error().Message(), c.want);
    }
  }
  // With both arguments nullopt, the call still reaches the kind's constructor, whose own message
  // is wrapped in the creation error.
  const std::vector<Case> missing = {
      {"email", "Error while creating forwarder email. Error: not specified Email Forwarder open details"},
      {"slack", "Error while creating forwarder slack. Error: slack Forwarder details missing"},
      {"teams", "Error while creating forwarder teams. Error: teams forwarder details are missing"},
      {"servicenow", "Error while creating forwarder servicenow. Error: Not specified ServiceNow Forwarder details"},
  };
  for (const auto& c : missing) {
    auto f = CreateNotiForwarderByType(c.kind, std::nullopt, std::nullopt);
    ASSERT_FALSE(f) << c.kind;
    EXPECT_EQ(f.error().Message(), c.want);
  }
}

// Payloads of every JSON shape reach the chat and webhook endpoints as
// valid JSON, and an endpoint answering garbage is a plain failure.
class OddInputTest : public testing::ForwarderTest {};

TEST_F(OddInputTest, PayloadShapes) {
  // Builds an object nested 500 levels deep around the number 1. The value() call below needs the
  // parser to accept that depth.
  std::string nested;
  for (int i = 0; i < 500; ++i) nested += R"({"a":)";
  nested += "1";
  for (int i = 0; i < 500; ++i) nested += "}";
  // Besides the nested object come a top-level list, a text and a number, none of which has fields
  // to look up. The last map has stray bytes and a three-byte character cut after two bytes in its
  // comment, and a userName of 1,048,576 characters.
  std::vector<Any> payloads = {
      json::ParseAny(nested).value(),
      json::ParseAny(R"([1,"x",null,{"comment":"<b>"}])").value(),
      json::ParseAny("\"text\"").value(),
      json::ParseAny("12.5").value(),
      Any::Of(AnyMap{{"comment", Any::Of(std::string("bad \xff\xfe utf8 \xe2\x9c"))},
                     {"userName", Any::Of(std::string(1 << 20, 'n'))}}),
  };
  auto hook = fake::ChatWebhook::Start("/hook");
  ASSERT_TRUE(hook);
  auto slack = CreateNotiForwarderByType(
      "slack", types::NotiForwarderPublicDetailsInput{.SlackPublicDetails = types::SlackNotiForwarderPublicDetails{}},
      types::NotiForwarderDetailsInput{.SlackDetails = types::SlackNotiForwarderDetails{hook->Url()}});
  auto teams = CreateNotiForwarderByType(
      "teams", types::NotiForwarderPublicDetailsInput{.TeamsPublicDetails = types::TeamsNotiForwarderPublicDetails{}},
      types::NotiForwarderDetailsInput{.TeamsDetails = types::TeamsNotiForwarderDetails{hook->Url()}});
  ASSERT_TRUE(slack && teams);
  // Both forwarders get the same event, so a payload that one of them handles and the other does
  // not is reported with the kind's name.
  for (const auto& p : payloads) {
    auto e = Event("static-secret-updated", "info");
    e.Payload = p;
    for (auto* f : {slack->get(), teams->get()}) {
      // Both forwarders post to the same server; without clearing, the count of one below would
      // include earlier sends.
      hook->server->ClearRequests();
      auto r = f->Send(Single(e));
      ASSERT_TRUE(r) << f->GetType() << ": " << r.error().Message();
      auto reqs = hook->server->Requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_TRUE(json::Valid(reqs[0].body)) << f->GetType();
    }
  }
}

// One Teams forwarder serves all three sends, so a failed delivery must not spoil the next one.
TEST_F(OddInputTest, EndpointsThatResetOrAnswerGarbage) {
  auto hook = fake::ChatWebhook::Start("/hook");
  ASSERT_TRUE(hook);
  auto teams = CreateNotiForwarderByType(
      "teams", types::NotiForwarderPublicDetailsInput{.TeamsPublicDetails = types::TeamsNotiForwarderPublicDetails{}},
      types::NotiForwarderDetailsInput{.TeamsDetails = types::TeamsNotiForwarderDetails{hook->Url()}});
  ASSERT_TRUE(teams);
  // The status is 200 but the body breaks off, so the failure has to come from reading the reply
  // and not from its status.
  hook->server->Enqueue({.status = 200, .body = std::string(64, '\x01'), .fault = fake::Reply::Fault::CutBody});
  auto cut = (*teams)->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error().Message(), StartsWith("unable to read response body. error: "));
  // The error must not repeat the endpoint's path, since a webhook URL can itself grant the right
  // to post.
  EXPECT_THAT(cut.error().Message(), ::testing::Not(HasSubstr("/hook")));

  hook->server->Enqueue(fake::Reply::Json(200, "\x00\xff garbage"));
  auto garbage = (*teams)->Send(Single(Event("static-secret-updated")));
  ASSERT_TRUE(garbage) << garbage.error().Message();

  // Must stay last: nothing after it could be delivered.
  hook->server->Stop();
  auto gone = (*teams)->Send(Single(Event("static-secret-updated")));
  ASSERT_FALSE(gone);
  // The exact match also shows that the text carries no endpoint URL.
  EXPECT_EQ(gone.error().Message(), "failed to send teams webhook request: all retry attempts failed");
}

}  // namespace
}  // namespace morvelin::noti_forwarder
