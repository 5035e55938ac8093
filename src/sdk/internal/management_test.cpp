#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Management : public forwardtest::ForwardTest {};

TEST_F(Management, EachOperationForwardsOneRequest) {
  duz::UpdatePolicyRequestParams policy;
  policy.Path = "/prod/*";
  policy.EnforceOnItems = true;

  Run({
      {"get policy", "GetPolicy", [](AdminClient& c) { return AsJson(c.GetPolicy("pol-1")); }, "GET",
       "/policy/pol-1", "", std::nullopt, R"({"id":"pol-1"})", {"pol-1"}},
      {"update policy sends only what is set", "UpdatePolicy",
       [&](AdminClient& c) { return AsJson(c.UpdatePolicy("pol-1", policy)); }, "PUT", "/policy/pol-1", "",
       R"({"path":"/prod/*","enforce_on_items":true})", "", {}},
      {"delete policy", "DeletePolicy", [](AdminClient& c) { return AsJson(c.DeletePolicy("pol-1")); }, "DELETE",
       "/policy/pol-1", "", std::nullopt, "", {}},
      {"bastion info", "GetBastionsInfo", [](AdminClient& c) { return AsJson(c.GetBastionsInfo("bast-1")); },
       "GET", "/bastion-info", "cluster_name=bast-1", std::nullopt, R"({"display_name":"Bastion One"})",
       {R"("display_name":"Bastion One")"}},
      {"bastion display name", "UpdateBastionDisplayName",
       [](AdminClient& c) { return AsJson(c.UpdateBastionDisplayName("bast-1", "inst-2", "Two")); }, "PUT",
       "/bastion-update-display-name", "", std::nullopt, "", {}},
      {"revoke session", "RevokeTvxSession", [](AdminClient& c) { return AsJson(c.RevokeTvxSession("s-9")); },
       "POST", "/revoke-tvx-session", "session-id=s-9", std::nullopt, "", {}},
      {"session dashboard", "KVTDashboardStats", [](AdminClient& c) { return AsJson(c.KVTDashboardStats()); },
       "GET", "/kvt-dashboard-stats", "", std::nullopt, "null", {"null"}},
      {"session detail", "GetKVTSessionDetail",
       [](AdminClient& c) { return AsJson(c.GetKVTSessionDetail("s-9")); }, "GET", "/kvt-session-detail",
       "session_id=s-9", std::nullopt, "null", {"null"}},
      {"client usage notifications", "GetClientsUsageNotifications",
       [](AdminClient& c) { return AsJson(c.GetClientsUsageNotifications()); }, "GET",
       "/clients-usage-notifications", "", std::nullopt, R"({"email":[7,30]})", {R"({"email":[7,30]})"}},
      {"update client usage notifications", "UpdateClientsUsageNotifications",
       [](AdminClient& c) { return AsJson(c.UpdateClientsUsageNotifications({{"email", {1, 2}}})); }, "PUT",
       "/clients-usage-notifications", "", R"({"email":[1,2]})", "", {}},
      {"delete storage", "DeleteStorage",
       [](AdminClient& c) { return AsJson(c.DeleteStorage("ai_insights", "sess-3")); }, "DELETE", "/storage",
       "ai_insights_session_id=sess-3&type=ai_insights", std::nullopt, "", {}},
      {"list storage", "ListStorage", [](AdminClient& c) { return AsJson(c.ListStorage("favorites")); }, "GET",
       "/storage-list", "type=favorites", std::nullopt, R"({"files":[]})", {"{"}},
      {"file storage usage", "GetFileStorageUsage",
       [](AdminClient& c) { return AsJson(c.GetFileStorageUsage()); }, "GET", "/files/storage-usage", "",
       std::nullopt, R"({"total_used_bytes":10,"total_quota_bytes":100})",
       {R"("total_used_bytes":10)", R"("total_quota_bytes":100)"}},
  });
}

}  // namespace
}  // namespace morvelin::sdk::internal
