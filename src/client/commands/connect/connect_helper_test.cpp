/*
 * Drives the real connect helper against a scripted fake gateway and checks both what is decoded
 * from its replies and what was sent to it. The fixture starts a new gateway for each test. A test
 * sets a reply for an item path or a token, calls the helper with the gateway's base URL, then
 * reads back the recorded requests. Refusals are checked by error code where one matters and
 * otherwise by message, often just its prefix, because the rest is the wording of a lower layer.
 */
#include "client/commands/connect/connect_helper.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::commands {
namespace {

class ConnectHelperGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    // A gateway per test keeps scripted replies and recorded requests from leaking into the next
    // one. A fatal failure in SetUp makes gtest skip the test body, so the bodies can use gw_
    // unchecked.
    gw_ = fake::FakeGateway::Start();
    ASSERT_TRUE(gw_);
  }
  defaultConnectHelper h_;
  std::unique_ptr<fake::FakeGateway> gw_;
};

TEST_F(ConnectHelperGateway, ItemIsDecodedOrItsFailureReported) {
  gw_->SetGatewayItem("/db", R"({"item_name":"/db","item_type":"STATIC_SECRET","item_id":42})");
  auto item = h_.GetItemFromGateway(gw_->BaseUrl(), "/db", "t-1");
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(item->ItemName, "/db");
  EXPECT_EQ(item->ItemID, 42);

  auto missing = h_.GetItemFromGateway(gw_->BaseUrl(), "/other", "t-1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(common::ExtractHttpErrorCode(missing.error(), 0), 404) << missing.error().Message();

  // The operation path is joined to the gateway URL's own path.
  ASSERT_TRUE(h_.GetItemFromGateway(gw_->BaseUrl() + "/", "/db", "t-1"));
  // The call with the extra "/" is among these requests: plain concatenation would have asked for
  // "//v2/describe-item".
  for (const auto& r : gw_->Server().Requests()) EXPECT_EQ(r.path, "/v2/describe-item");

  // Valid JSON of the wrong shape, so the request itself succeeds and the decoding step is what
  // fails.
  gw_->SetGatewayItem("/bad", R"(["not an item"])");
  auto bad = h_.GetItemFromGateway(gw_->BaseUrl(), "/bad", "t-1");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to decode item details: ")) << bad.error().Message();
}

TEST_F(ConnectHelperGateway, AUserEventNamesExactlyOneItem) {
  types::CreateUserEventInput in;
  in.ItemType = "STATIC_SECRET";
  in.EventType = types::EventType("request-access");
  in.Source = types::EventSource("tvx");
  // No name and two names are the nearest misses on either side of the one name required.
  for (const auto& names : std::vector<std::vector<std::string>>{{}, {"/a", "/b"}}) {
    in.EventItemNames = names;
    auto r = h_.CreateUserEventViaGateway(gw_->BaseUrl(), "t-1", in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "a user event raised through the gateway names exactly one item, got " +
                                       std::to_string(names.size()));
  }
  // The count is checked before anything is sent, so a refused call leaves no event behind.
  EXPECT_TRUE(gw_->Requests("POST", "/v2/create-user-event").empty());

  in.EventItemNames = {"/a"};
  in.EventItemIds = {7};
  in.Comment = "need it";
  auto r = h_.CreateUserEventViaGateway(gw_->BaseUrl(), "t-1", in);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->EventIds.empty()) << "the gateway's reply is not read";
  auto sent = gw_->Requests("POST", "/v2/create-user-event");
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::ParseAny(sent[0].body);
  ASSERT_TRUE(body && body->As<AnyMap>());
  const AnyMap& m = *body->As<AnyMap>();
  EXPECT_EQ(*m.at("item-name").As<std::string>(), "/a");
  // The caller's Comment travels under the key "description", while the key "comment" is sent
  // empty.
  EXPECT_EQ(*m.at("description").As<std::string>(), "need it");
  EXPECT_EQ(*m.at("comment").As<std::string>(), "");
  EXPECT_FALSE(m.contains("item-ids")) << "the ids stay behind";
}

TEST_F(ConnectHelperGateway, LastUserEventStatusOrNotFound) {
  auto none = h_.GetLastUserEventStatusViaGateway(gw_->BaseUrl(), "t-1", "/a", "STATIC_SECRET",
                                                  "request-access", "tvx", "2h");
  ASSERT_FALSE(none);
  // The typed error carries the code by which "no event yet" can be told from a failed request.
  const auto* api = As<common::ApiError>(none.error());
  ASSERT_NE(api, nullptr) << none.error().Message();
  EXPECT_EQ(api->ErrorCode, common::ErrCodeNotFound);
  EXPECT_EQ(none.error().Message(), "no user event found");
  auto sent = gw_->Requests("POST", "/v2/get-user-event-last-status");
  ASSERT_EQ(sent.size(), 1u);
  // The call asked for "2h", yet the body holds an empty value.
  EXPECT_NE(sent[0].body.find(R"("time-back":"")"), std::string::npos) << "the asked time-back is not sent";

  gw_->SetUserEventAccessStatus("/a", "request-access", "approved");
  auto found = h_.GetLastUserEventStatusViaGateway(gw_->BaseUrl(), "t-1", "/a", "STATIC_SECRET",
                                                   "request-access", "tvx", "");
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(std::string(found->AccessStatus), "approved");
  // A positive time shows that the creation date was decoded and not left at zero.
  EXPECT_GT(found->EventCreatedAt.UnixSeconds(), 0);

  // From here the route answers with a well-formed array under status 200, which gets past the
  // HTTP check and fails in decoding.
  gw_->Server().Route("POST", "/v2/get-user-event-last-status", fake::Reply::Json(200, "[1]"));
  auto bad = h_.GetLastUserEventStatusViaGateway(gw_->BaseUrl(), "t-1", "/a", "STATIC_SECRET",
                                                 "request-access", "tvx", "");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to decode the user event status: "))
      << bad.error().Message();
}

TEST_F(ConnectHelperGateway, JwtOfATokenComesFromTheGateway) {
  gw_->SetTempCreds("t-1",
                    R"({"auth_creds":"a.b.c","duz_creds":"d","kfm_creds":"k","expiry":9,"token":"t-1"})");
  auto jwt = h_.GetJWTViaGateway(gw_->BaseUrl(), "t-1");
  ASSERT_TRUE(jwt) << jwt.error().Message();
  // The result is the gateway's whole credentials document as text, not the bare JWT, so it has to
  // be parsed to reach auth_creds.
  auto creds = json::ParseAny(*jwt);
  ASSERT_TRUE(creds && creds->As<AnyMap>()) << *jwt;
  EXPECT_EQ(*creds->As<AnyMap>()->at("auth_creds").As<std::string>(), "a.b.c");

  auto refused = h_.GetJWTViaGateway(gw_->BaseUrl(), "t-2");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("unauthorized via gateway: "))
      << refused.error().Message();

  // The exchange's reply that does not decode (reported in the words of the
  // certificate reply).
  gw_->SetTempCreds("t-4", R"(["not credentials"])");
  auto undecoded = h_.GetJWTViaGateway(gw_->BaseUrl(), "t-4");
  ASSERT_FALSE(undecoded);
  EXPECT_TRUE(
      undecoded.error().Message().starts_with("unauthorized via gateway: failed to decode ssh certificate "
                                              "output: "))
      << undecoded.error().Message();
  auto asked = gw_->Requests("POST", "/v2/get-temp-creds");
  ASSERT_FALSE(asked.empty());
  // Comparing the whole body, parsed and written out again, would also reveal an extra field,
  // which single lookups would miss.
  EXPECT_EQ(json::Marshal(*json::ParseAny(asked.back().body)).value_or(""),
            R"({"json":false,"token":"t-4","uid-token":""})");

  // An empty object decodes without error but holds no credentials. That case has its own message,
  // without the "unauthorized via gateway: " prefix.
  gw_->SetTempCreds("t-3", "{}");
  auto empty = h_.GetJWTViaGateway(gw_->BaseUrl(), "t-3");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "Failed to get credentials via gateway");
}

}  // namespace
}  // namespace morvelin::commands
