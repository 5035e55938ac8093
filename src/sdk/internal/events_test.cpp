#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;
using forwardtest::kDuzCreds;

class Events : public forwardtest::ForwardTest {};

TEST_F(Events, EachOperationForwardsOneRequest) {
  types::UpdateRotatedSecretsStatusInputParams status;
  status.ItemName = "/rs";
  status.ItemType = "ROTATED_SECRET";
  status.UniqueId = "u-1";

  Run({
      {"last user event status", "GetLastUserEventStatus",
       [](AdminClient& c) { return AsJson(c.GetLastUserEventStatus("/s", "STATIC_SECRET", "access", "cli", "1h")); },
       "GET", "/user-event-last-status",
       "event_source=cli&event_type=access&item_name=%2Fs&item_type=STATIC_SECRET&time_back=1h", std::nullopt,
       R"({"status":"approved"})", {"approved"}},
      {"get event", "GetEvent", [](AdminClient& c) { return AsJson(c.GetEvent(42)); }, "GET", "/event",
       "event_id=42", std::nullopt, R"({"event":{}})", {R"("event":{)"}},
      {"list events", "ListEvents",
       [](AdminClient& c) { return AsJson(c.ListEvents(10, "pg", "t", "s", "d", "l", "true")); }, "GET", "/events",
       "ascending=true&delivery_status_filter=d&items=10&level_filter=l&pagination_token=pg&status_filter=s&"
       "type_filter=t",
       std::nullopt, "null", {"null"}},
      {"update event status", "UpdateEventStatus",
       [](AdminClient& c) { return AsJson(c.UpdateEventStatus({7}, "seen")); }, "POST", "/events/status", "",
       std::nullopt, "", {}},
      {"access request action", "RequestAccessEventAction",
       [](AdminClient& c) { return AsJson(c.RequestAccessEventAction(7, "approve", 30)); }, "POST", "/event/action",
       "action=approve&event_id=7&ttl_in_min=30", std::nullopt, "", {}},
      {"session access request", "GetSessionMgmtAccessRequest",
       [](AdminClient& c) { return AsJson(c.GetSessionMgmtAccessRequest(8)); }, "GET",
       "/session-management/access-request", "event_id=8", std::nullopt, "null", {"null"}},
      {"session access request action", "SessionMgmtAccessRequestAction",
       [](AdminClient& c) { return AsJson(c.SessionMgmtAccessRequestAction(8, "deny", 0)); }, "POST",
       "/session-management/access-request/action", "action=deny&event_id=8", std::nullopt, "", {}},
      {"create user event", "CreateNotification",
       [](AdminClient& c) {
         return AsJson(c.CreateUserEvent({1}, {"/a"}, "STATIC_SECRET", "request-access", "please", {"read", "list"},
                                         "cli", 60, std::nullopt));
       },
       "POST", "/user-event", "", std::nullopt, R"({"EventIds":[5]})", {R"({"EventIds":[5]})"}},
      {"create event from gateway", "CreateEventTriggeredByGateway",
       [](AdminClient& c) {
         return AsJson(c.CreateEventTriggeredByGateway({}, {"/a"}, "", "rotation-failed", "", {}, "gw", 0, {}));
       },
       "POST", "/event-triggered-by-gateway", "", std::nullopt, R"({"EventIds":[6]})", {R"({"EventIds":[6]})"}},
      {"list bastions", "ListBastions",
       [](AdminClient& c) { return AsJson(c.ListBastions(true, {"g1", "g2"}, false)); }, "GET", "/list-bastions",
       "allowed-urls-only=true&exclude_bastions_attached_to_gw=false&ghi=g1&ghi=g2", std::nullopt, "null",
       {"null"}},
      {"list sessions", "ListSessions",
       [](AdminClient& c) { return AsJson(c.ListSessions(true, {}, {}, {}, {}, "pg", 5)); }, "GET",
       "/list-tvx-sessions", "items=5&own_only=true&pagination_token=pg", std::nullopt, "null", {"null"}},
      {"count sessions", "CountSessions",
       [](AdminClient& c) { return AsJson(c.CountSessions(false, {}, {}, {}, {}, "", 0)); }, "GET",
       "/count-tvx-sessions", "", std::nullopt, "null", {"null"}},
      {"list kovantis sessions", "ListKVTSessions",
       [](AdminClient& c) { return AsJson(c.ListKVTSessions({}, {}, "db", "", 0)); }, "GET", "/list-kvt-sessions",
       "search=db", std::nullopt, "null", {"null"}},
      {"count kovantis sessions", "CountKVTSessions",
       [](AdminClient& c) { return AsJson(c.CountKVTSessions({}, {}, "", "", 0)); }, "GET", "/count-kvt-sessions",
       "", std::nullopt, "null", {"null"}},
      {"update forwarder gives an empty record", "UpdateNotiForwarder",
       [](AdminClient& c) {
         return AsJson(c.UpdateNotiForwarder("/f", "/g", "c", 3, true, {"e"}, {"/p"}, std::nullopt));
       },
       "PUT", "/noti-forwarder/", "noti_forwarder_name=%2Ff", std::nullopt, "", {"{}"}},
      {"delete forwarder gives an empty record", "DeleteNotiForwarder",
       [](AdminClient& c) { return AsJson(c.DeleteNotiForwarder("/f", 2)); }, "DELETE", "/noti-forwarder/",
       "noti_forwarder_name=%2Ff&noti_forwarder_version=2", std::nullopt, "", {"{}"}},
      {"get forwarder", "GetNotiForwarder",
       [](AdminClient& c) { return AsJson(c.GetNotiForwarder("f", 0, false, 0)); }, "GET", "/noti-forwarder/f",
       "all_item_versions=false&noti_forwarder_id=0&noti_forwarder_version=0",
       std::nullopt, R"({"noti_forwarder_name":"f"})", {R"("noti_forwarder_name":"f")"}},
      {"list forwarders", "ListNotiForwarders",
       [](AdminClient& c) { return AsJson(c.ListNotiForwarders("", "slack", "x")); }, "GET", "/noti-forwarders",
       "filter=x&noti_forwarder_type=slack", std::nullopt, "null", {"null"}},
      {"list forwarders in path", "ListNotiForwardersInPath",
       [](AdminClient& c) { return AsJson(c.ListNotiForwardersInPath("/p", "", true, "", {"slack", "webhook"})); },
       "GET", "/noti-forwarders-in-path",
       "filter=&includes_folders=true&noti_forwarder_types=slack%2Cwebhook&path=%2Fp", std::nullopt, "null",
       {"null"}},
      {"rotated secret services", "UpdateRotatedSecretsServices",
       [](AdminClient& c) { return AsJson(c.UpdateRotatedSecretsServices("/rs", "ROTATED_SECRET", 9, {})); }, "PUT",
       "/rotated-secrets/services", "item_name=%2Frs&item_type=ROTATED_SECRET", std::nullopt, "", {}},
      {"rotated secret status", "UpdateRotatedSecretsStatus",
       [&](AdminClient& c) { return AsJson(c.UpdateRotatedSecretsStatus(status)); }, "PUT",
       "/rotated-secrets/status", "item_name=%2Frs&item_type=ROTATED_SECRET", std::nullopt, "null", {"null"}},
      {"connector summary", "GetPellowinSummary", [](AdminClient& c) { return AsJson(c.GetDovodedidUruzevirisSummary()); },
       "GET", "/pellowin-summary", "", std::nullopt, "{}", {"{"}},
      {"create custom field", "CreateAccountCustomField",
       [](AdminClient& c) { return AsJson(c.CreateAccountCustomField("item", "STATIC_SECRET", "owner", true)); },
       "POST", "/account/custom-field", "", std::nullopt, "null", {"null"}},
      {"get custom field", "GetAccountCustomField", [](AdminClient& c) { return AsJson(c.GetAccountCustomField(4)); },
       "GET", "/account/custom-field/4", "", std::nullopt, "null", {"null"}},
      {"list custom fields", "ListAccountCustomFields",
       [](AdminClient& c) { return AsJson(c.ListAccountCustomFields("item", "")); }, "GET", "/account/custom-fields",
       "object=item", std::nullopt, "null", {"null"}},
      {"delete custom fields", "DeleteAccountCustomFields",
       [](AdminClient& c) { return AsJson(c.DeleteAccountCustomFields({{.ID = 4}})); }, "DELETE",
       "/account/custom-fields", "", std::nullopt, "null", {"null"}},
  });
}

TEST_F(Events, UpdateEventStatusWithoutIdsSendsNothing) {
  auto r = client_->UpdateEventStatus({}, "seen");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "event ids are required");
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(Events, UpdateEventStatusSendsTheIdsAndStatus) {
  duz_->Server().Enqueue(fake::Reply::Json(202, ""));
  ASSERT_TRUE(client_->UpdateEventStatus({7, 9}, "seen").has_value());
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find("[7,9]"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find("\"seen\""), std::string::npos) << reqs[0].body;
}

TEST_F(Events, GatewayTokenRequestsNeedNoLogin) {
  auto c = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(c, nullptr);

  duz_->Server().Enqueue(fake::Reply::Json(200, R"({"url":"https://gw/jwks","certificate":"pem"})"));
  auto url = c->GetJwksURLForGw("gw-token", "p-gw");
  ASSERT_TRUE(url.has_value()) << url.error().Message();
  EXPECT_EQ(url->URL, "https://gw/jwks");

  duz_->Server().Enqueue(fake::Reply::Json(200, ""));
  ASSERT_TRUE(c->UpdateJwksFromGw("gw-token", "p-gw", R"({"keys":[]})").has_value());

  duz_->Server().Enqueue(fake::Reply::Json(200, R"({"gw_enabled":true})"));
  auto elig = c->GwAuthEligibility("gw-token", "p-gw");
  ASSERT_TRUE(elig.has_value()) << elig.error().Message();
  EXPECT_TRUE(elig->GwEnabled);

  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/gw-jwks-url");
  EXPECT_EQ(reqs[1].path, "/gw-update-jwks");
  EXPECT_EQ(reqs[2].path, "/gw-auth-eligibility");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.Header("morvelinproxyjwt"), "gw-token");
    EXPECT_EQ(r.rawQuery, "access_id=p-gw");
  }
}

TEST_F(Events, WithoutCredentialsNothingIsSent) {
  auto c = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->GetEvent(1).has_value());
  EXPECT_FALSE(c->UpdateEventStatus({1}, "seen").has_value());
  EXPECT_FALSE(c->ListAccountCustomFields("", "").has_value());
  EXPECT_FALSE(c->DeleteNotiForwarder("/f", 1).has_value());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
