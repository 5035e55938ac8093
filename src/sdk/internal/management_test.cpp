/*
 * Checks that the management calls of the client become the right requests to the account service,
 * and that the replies come back as results. Most calls are rows handed to Run, which queues a
 * reply, makes the call, compares the one recorded request, then repeats the call with a 403 to
 * see the refusal passed on. The password check stands apart: it needs two services of the account
 * side, computes a score in the client, and is tested with replies set per operation and its own
 * request counts.
 */
#include <gtest/gtest.h>

#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Management : public forwardtest::ForwardTest {};

TEST_F(Management, EachOperationForwardsOneRequest) {
  // Declared outside the rows because the update row captures it by reference, and Run calls that
  // row twice; it must live until Run returns. Only these two fields are set, and the expected
  // body holds just these two.
  duz::UpdatePolicyRequestParams policy;
  policy.Path = "/prod/*";
  policy.EnforceOnItems = true;

  // After the call, a row lists method, path, query, body, the fake's reply and the pieces to find
  // in the result. A body of std::nullopt is not compared. An empty last list marks an operation
  // without a result, for which Run expects empty text. The two session rows with the reply "null"
  // show that an absent record comes back as null and not as an error.
  Run({
      {"get policy",
       "GetPolicy",
       [](AdminClient& c) { return AsJson(c.GetPolicy("pol-1")); },
       "GET",
       "/policy/pol-1",
       "",
       std::nullopt,
       R"({"id":"pol-1"})",
       {"pol-1"}},
      {"update policy sends only what is set",
       "UpdatePolicy",
       [&](AdminClient& c) { return AsJson(c.UpdatePolicy("pol-1", policy)); },
       "PUT",
       "/policy/pol-1",
       "",
       R"({"path":"/prod/*","enforce_on_items":true})",
       "",
       {}},
      {"delete policy",
       "DeletePolicy",
       [](AdminClient& c) { return AsJson(c.DeletePolicy("pol-1")); },
       "DELETE",
       "/policy/pol-1",
       "",
       std::nullopt,
       "",
       {}},
      {"bastion info",
       "GetBastionsInfo",
       [](AdminClient& c) { return AsJson(c.GetBastionsInfo("bast-1")); },
       "GET",
       "/bastion-info",
       "cluster_name=bast-1",
       std::nullopt,
       R"({"display_name":"Bastion One"})",
       {R"("display_name":"Bastion One")"}},
      {"bastion display name",
       "UpdateBastionDisplayName",
       [](AdminClient& c) { return AsJson(c.UpdateBastionDisplayName("bast-1", "inst-2", "Two")); },
       "PUT",
       "/bastion-update-display-name",
       "",
       std::nullopt,
       "",
       {}},
      {"revoke session",
       "RevokeTvxSession",
       [](AdminClient& c) { return AsJson(c.RevokeTvxSession("s-9")); },
       "POST",
       "/revoke-tvx-session",
       "session-id=s-9",
       std::nullopt,
       "",
       {}},
      {"session dashboard",
       "KVTDashboardStats",
       [](AdminClient& c) { return AsJson(c.KVTDashboardStats()); },
       "GET",
       "/kvt-dashboard-stats",
       "",
       std::nullopt,
       "null",
       {"null"}},
      {"session detail",
       "GetKVTSessionDetail",
       [](AdminClient& c) { return AsJson(c.GetKVTSessionDetail("s-9")); },
       "GET",
       "/kvt-session-detail",
       "session_id=s-9",
       std::nullopt,
       "null",
       {"null"}},
      {"client usage notifications",
       "GetClientsUsageNotifications",
       [](AdminClient& c) { return AsJson(c.GetClientsUsageNotifications()); },
       "GET",
       "/clients-usage-notifications",
       "",
       std::nullopt,
       R"({"email":[7,30]})",
       {R"({"email":[7,30]})"}},
      {"update client usage notifications",
       "UpdateClientsUsageNotifications",
       [](AdminClient& c) {
         // The braces build one map entry, "email" with the numbers 1 and 2, which must arrive as
         // {"email":[1,2]}.
         return AsJson(c.UpdateClientsUsageNotifications({{"email", {1, 2}}}));
       },
       "PUT",
       "/clients-usage-notifications",
       "",
       R"({"email":[1,2]})",
       "",
       {}},
      {"delete storage",
       "DeleteStorage",
       [](AdminClient& c) { return AsJson(c.DeleteStorage("ai_insights", "sess-3")); },
       "DELETE",
       "/storage",
       "ai_insights_session_id=sess-3&type=ai_insights",
       std::nullopt,
       "",
       {}},
      {"list storage",
       "ListStorage",
       [](AdminClient& c) { return AsJson(c.ListStorage("favorites")); },
       "GET",
       "/storage-list",
       "type=favorites",
       std::nullopt,
       R"({"files":[]})",
       {"{"}},
      {"file storage usage",
       "GetFileStorageUsage",
       [](AdminClient& c) { return AsJson(c.GetFileStorageUsage()); },
       "GET",
       "/files/storage-usage",
       "",
       std::nullopt,
       R"({"total_used_bytes":10,"total_quota_bytes":100})",
       {R"("total_used_bytes":10)", R"("total_quota_bytes":100)"}},
  });
}

TEST_F(Management, PoliciesAndStorageForwardOneRequest) {
  Run({
      {"create policy sends the settings given",
       "CreatePolicy",
       [](AdminClient& c) {
         // False and empty are treated differently: enforce_on_targets is sent although it is
         // false, while the two empty lists at the end leave no field in the body.
         return AsJson(c.CreatePolicy("key-policy", "/prod/*", true, false, 30, {"AES256GCM"}, {}, {}));
       },
       "POST",
       "/policy",
       "",
       R"({"type":"key-policy","path":"/prod/*","enforce_on_items":true,"enforce_on_targets":false,)"
       R"("max_rotation_interval_days":30,"allowed_algorithms":["AES256GCM"]})",
       R"({"id":"pol-9"})",
       {R"("pol-9")"}},
      {"list policies joins the lists",
       "ListPolicies",
       [](AdminClient& c) {
         // The paths are escaped twice. Joined as /a,/b they first become %2Fa%2C%2Fb, and
         // encoding the query then turns each % into %25, which gives %252Fa%252C%252Fb. The empty
         // third list adds no parameter. In the next row false adds none either, so the query is
         // empty.
         return AsJson(c.ListPolicies({"/a", "/b"}, {"key-policy"}, {}, true));
       },
       "GET",
       "/policies",
       "aggregate=true&paths=%252Fa%252C%252Fb&types=key-policy",
       std::nullopt,
       R"({"policies":[]})",
       {"policies"}},
      {"list policies without filters",
       "ListPolicies",
       [](AdminClient& c) { return AsJson(c.ListPolicies({}, {}, {}, false)); },
       "GET",
       "/policies",
       "",
       std::nullopt,
       "{}",
       {"{"}},
      {"get storage",
       "GetStorage",
       [](AdminClient& c) { return AsJson(c.GetStorage("favorites", "")); },
       "GET",
       "/storage",
       "ai_insights_session_id=&type=favorites",
       std::nullopt,
       R"({"items":["/a"]})",
       {"/a"}},
      {"upload storage sends the document",
       "UploadStorage",
       [](AdminClient& c) {
         // A bare string is a complete JSON document, so the expected body keeps the quotes around
         // doc.
         return AsJson(c.UploadStorage("ai_insights", "sess-1", Any::Of(std::string("doc"))));
       },
       "PUT",
       "/storage",
       "ai_insights_session_id=sess-1&type=ai_insights",
       R"("doc")",
       "",
       {}},
  });
}

TEST_F(Management, PasswordSecurityScoresHereAndSendsOnlyTheHash) {
  // "Ab1!xyz" has 7 characters of all four kinds: too short below a minimum
  // of 8, just long enough at 7, fine at 6.
  struct Case {
    std::string name;
    std::string account;
    // 0 means that the caller sets no minimum: the account's policy length applies then, or 8 when
    // the account has none.
    int64_t minLength;
    std::string suggestion;  // empty: scoring is refused
  };
  // The password is the same in every row, so only the minimum moves the suggestion: 7 characters
  // are held against 8, then 7, then 6. In the third row the account still says 7, which alone
  // would give the second row's suggestion; the different one shows that the caller's 6 was used.
  // A missing password_score setting counts as switched off.
  std::vector<Case> cases = {
      {"no minimum anywhere: 8", R"({"general_settings":{"password_score":{"enabled":true}}})", 0,
       "PASSWORD_TOO_SHORT_SUGGESTION"},
      {"the account's policy length",
       R"({"general_settings":{"password_score":{"enabled":true},"password_policy":{"password_length":7}}})",
       0, "INCREASE_PASSWORD_LENGTH_SUGGESTION"},
      {"the caller's minimum wins",
       R"({"general_settings":{"password_score":{"enabled":true},"password_policy":{"password_length":7}}})",
       6, "LOW_PASSWORD_SCORE_SUGGESTION"},
      {"scoring switched off", R"({"general_settings":{"password_score":{"enabled":false}}})", 0, ""},
      {"no scoring setting", R"({"general_settings":{}})", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests of the previous round would otherwise be counted too and upset the sizes and the
    // reqs[1] index below.
    duz_->Server().ClearRequests();
    // Replies are set by operation name, so the breach reply stands ready even in rounds that must
    // not ask for it; the request count is what shows that they did not.
    duz_->SetReply("GetAccountDetails", fake::Reply::Json(200, c.account));
    duz_->SetReply("DetectPasswordBreachInfo", fake::Reply::Json(200, R"({"status":"NOT_BREACHED"})"));
    auto out = client_->CalculatePasswordSecurityInfo("Ab1!xyz", c.minLength);
    auto reqs = duz_->Server().Requests();
    if (c.suggestion.empty()) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().Message(), "password score feature is disabled");
      // A disabled score must end the call after a single request, before the hash is sent to the
      // breach check.
      EXPECT_EQ(reqs.size(), 1u);
      // Here out holds an error, so the checks of its value below must be skipped.
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    auto text = json::Marshal(*out);
    EXPECT_NE(text->find(c.suggestion), std::string::npos) << *text;
    EXPECT_NE(text->find(R"("breach_info":{"status":"NOT_BREACHED")"), std::string::npos) << *text;
    // A fatal check, because reqs[1] would be out of range with fewer requests.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/security-health/passwords/breach-detect");
    // SHA-1 of the password, never the password itself.
    EXPECT_EQ(reqs[1].body, R"("f58c31161753e8b413039320223caf1b1d3ba6ae")");
    // The comparison above already fixes the whole body, a JSON string with its quotes; this line
    // states the rule on its own, so it still holds if the expected hash is edited.
    EXPECT_EQ(reqs[1].body.find("Ab1!xyz"), std::string::npos);
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
