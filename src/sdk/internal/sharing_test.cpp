// Sharing, account settings and the access-rights queries of the client.
#include <gtest/gtest.h>

#include "sdk/internal/auth_forward_testing.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class Sharing : public forwardtest::ForwardTest {};

TEST_F(Sharing, EachOperationForwardsOneRequest) {
  duz::UpdateAccountDetails details;
  details.CustomerName = "Ann";
  // Only the city is set. The expected body still holds country, postal code and street as empty
  // strings: unset fields are sent, not left out.
  details.CustomerFullAddress.City = "Oslo";
  duz::UpdateAccountSystemAccessCredsSettings ttl;
  ttl.Settings.JwtTtlDefault = 60;
  duz::UpdateAccountObjectVersionSettings versions;
  versions.ForceNewVersion = true;
  // Left at its defaults and used by two rows, the update and the e-mail preview, which differ in
  // method and path.
  types::AccountGeneralSettings general;
  types::UploadAccountLogoInput logo;
  logo.LightLogo = "bGlnaHQ=";
  types::DeleteAccountLogoInput noLogo;
  noLogo.DeleteAvatar = true;
  types::ItemToStopShareInput stop;
  // One item with one address, for the row that sends a DELETE to /share-items; the row that reads
  // sharing information uses GET on the same path.
  stop.Items = {{.ItemName = "/s", .Emails = {"a@b.io"}}};
  stop.ShareType = "email";

  // The rows capture the inputs above by reference, so those must stay alive until Run returns. In
  // the expected queries the parameters are sorted by name and escaped, so "/p" appears as %2Fp.
  // An accessibility of 0 is sent as item_accessibility=0, while the matrix row passes nullopt and
  // has no such parameter.
  Run({
      {"account details go out as the body",
       "UpdateAccountDetails",
       [&](AdminClient& c) { return AsJson(c.UpdateAccountDetails(details)); },
       "PUT",
       "/account/",
       "",
       R"({"body":{"customer_full_address":{"country":"","city":"Oslo","postal_code":"","street":""},)"
       R"("customer_name":"Ann","company_name":"","phone_number":""}})",
       "",
       {}},
      {"credentials lifetimes",
       "UpdateAccountSystemAccessCredsSettings",
       [&](AdminClient& c) { return AsJson(c.UpdateAccountSystemAccessCredsSettings(ttl)); },
       "PUT",
       "/account-system-access-creds-settings/",
       "",
       std::nullopt,
       "",
       {}},
      {"object versions",
       "UpdateAccountObjectVersionSettings",
       [&](AdminClient& c) { return AsJson(c.UpdateAccountObjectVersionSettings(versions)); },
       "PUT",
       "/account-object-version-settings",
       "",
       std::nullopt,
       "",
       {}},
      {"general settings",
       "UpdateAccountGeneralSettings",
       [&](AdminClient& c) { return AsJson(c.UpdateAccountGeneralSettings(general)); },
       "PUT",
       "/account-general-settings",
       "",
       std::nullopt,
       "",
       {}},
      {"e-mail customisation preview",
       "PreviewEmailCustomization",
       [&](AdminClient& c) { return AsJson(c.PreviewEmailCustomization(general)); },
       "POST",
       "/account-general-settings/preview-email-customization",
       "",
       std::nullopt,
       "",
       {}},
      {"upload logo",
       "UploadAccountlogo",
       [&](AdminClient& c) { return AsJson(c.UploadAccountlogo(logo)); },
       "POST",
       "/account-logo/",
       "",
       std::nullopt,
       "",
       {}},
      {"delete logo",
       "DeleteAccountlogo",
       [&](AdminClient& c) { return AsJson(c.DeleteAccountlogo(noLogo)); },
       "DELETE",
       "/account-logo/",
       "",
       std::nullopt,
       "",
       {}},
      {"stop sharing",
       "StopShareItems",
       [&](AdminClient& c) { return AsJson(c.StopShareItems(stop)); },
       "DELETE",
       "/share-items",
       "",
       std::nullopt,
       R"({"items_error":[]})",
       {"{"}},
      {"list shared items",
       "ListSharedItems",
       [](AdminClient& c) { return AsJson(c.ListSharedItems(types::ItemAccessibility(1))); },
       "GET",
       "/list-shared-items",
       "item_accessibility=1",
       std::nullopt,
       "null",
       {"null"}},
      {"sharing info",
       "GetSharingItemInfo",
       [](AdminClient& c) { return AsJson(c.GetSharingItemInfo("/s", types::ItemAccessibility(0))); },
       "GET",
       "/share-items",
       "item_accessibility=0&item_name=%2Fs",
       std::nullopt,
       "null",
       {"null"}},
      {"reverse rbac",
       "ReverseRBAC",
       [](AdminClient& c) {
         // The flag true becomes basic_data=true, and the empty last argument leaves no parameter
         // in the query.
         return AsJson(c.ReverseRBAC("/p", "item-rule", types::ItemAccessibility(0), true, ""));
       },
       "GET",
       "/reverse-rbac",
       "basic_data=true&item_accessibility=0&path=%2Fp&rule_type=item-rule",
       std::nullopt,
       "null",
       {"null"}},
      {"reverse rbac matrix",
       "ReverseRBACMatrix",
       [](AdminClient& c) { return AsJson(c.ReverseRBACMatrix("/p", "item-rule", std::nullopt, "")); },
       "GET",
       "/reverse-rbac-matrix",
       "path=%2Fp&rule_type=item-rule",
       std::nullopt,
       "null",
       {"null"}},
      {"describe permissions",
       "DescribePermissions",
       [](AdminClient& c) {
         // The last argument is the id. It comes first in the expected query because of the
         // sorting by name.
         return AsJson(c.DescribePermissions("/p", "item-rule", types::ItemAccessibility(0), "7"));
       },
       "GET",
       "/describe-permissions",
       "id=7&item_accessibility=0&path=%2Fp&rule_type=item-rule",
       std::nullopt,
       "{}",
       {"{"}},
  });
}

TEST_F(Sharing, AccessSummaryAsksOneHourAndRenamesTheAuditCredentials) {
  // The reply must be queued before the call. It holds settings_allowed besides the fields that
  // are expected in the output, to show below that this one is not passed on.
  duz_->Server().Enqueue(fake::Reply::Json(
      200,
      R"({"ridir_creds":"aud","expiry":9,"bis_creds":"b","settings_allowed":true,"billing_allowed":true,)"
      R"("usage_reports_allowed":true,"vqx_creds":"v"})"));
  auto out = client_->AccessSummary();
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // The outer check says that the call succeeded, this one that there was a reply to convert.
  ASSERT_TRUE(out->has_value());
  auto text = json::Marshal(**out);
  ASSERT_TRUE(text.has_value());
  // Each part is searched for by itself, so the order of the fields in the output does not matter.
  // The value of ridir_creds has to come out as audit_creds.
  for (const char* part :
       {R"("audit_creds":"aud")", R"("expiry":9)", R"("bis_creds":"b")", R"("billing_allowed":true)",
        R"("usage_reports_allowed":true)", R"("vqx_creds":"v")"})
    EXPECT_NE(text->find(part), std::string::npos) << *text << " lacks " << part;
  // The service sent this flag as true, yet the summary has no place for it.
  EXPECT_EQ(text->find("settings_allowed"), std::string::npos) << *text;
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/access-summary");
}

TEST_F(Sharing, ShareQueriesWithoutCredentialsSendNothing) {
  // The client points at the same recording server, so a request sent by mistake would show up in
  // the last check.
  auto bare = forwardtest::ClientWithoutCredentials(duz_->BaseUrl());
  ASSERT_NE(bare, nullptr);
  auto listed = bare->ListSharedItems(types::ItemAccessibility(0));
  ASSERT_FALSE(listed.has_value());
  // The message starts directly with the shared words. In the failures of CreateShareItems further
  // down, where a service refused the call, "Desc: " stands before them.
  EXPECT_TRUE(listed.error().Message().starts_with("failed to obtain access credentials to the DUZ service"))
      << listed.error().Message();
  // The empty input plays no part: the call fails on the credentials before the items are used.
  EXPECT_FALSE(bare->StopShareItems({}).has_value());
  EXPECT_FALSE(bare->AccessSummary().has_value());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

// Here the authentication service is a recording server too, because creating a share talks to
// both services.
class ShareItems : public forwardtest::AuthForwardTest {};

TEST_F(ShareItems, OneCredentialRequestForTheRecipientsThenTheLink) {
  struct Case {
    std::string name;
    std::vector<types::ItemToShare> items;
    std::string authBody;  // what the authentication service is asked
  };
  // The expected bodies are complete texts. They fix the sorted addresses, the chosen lifetime and
  // the case without items, where emails is null rather than an empty list and the lifetime is 0.
  std::vector<Case> cases = {
      {"an address shared twice is sent once; the shortest lifetime wins",
       {{.ItemName = "/a", .Emails = {"x@b.io", "y@b.io"}, .TtlSeconds = 120},
        {.ItemName = "/b", .Emails = {"x@b.io"}, .TtlSeconds = 60}},
       R"({"emails":["x@b.io","y@b.io"],"ttl":60,"share_type":"email"})"},
      {"items without a lifetime do not shorten the others",
       {{.ItemName = "/a", .Emails = {"x@b.io"}, .TtlSeconds = 0},
        {.ItemName = "/b", .Emails = {"x@b.io"}, .TtlSeconds = 300}},
       R"({"emails":["x@b.io"],"ttl":300,"share_type":"email"})"},
      {"no items", {}, R"({"emails":null,"ttl":0,"share_type":"email"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both servers live through all cases, so their records are cleared to make the counts below
    // hold for one case.
    auth_->ClearRequests();
    duz_->Server().ClearRequests();
    // One reply per service is queued before the call, since the operation asks the authentication
    // service first and then creates the link.
    auth_->Enqueue(fake::Reply::Json(200, R"({"credential":"share-creds","expiry":1})"));
    duz_->Server().Enqueue(fake::Reply::Json(200, R"({"sharing_url":"https://s/1"})"));
    auto out = client_->CreateShareItems({.Items = c.items, .ShareType = "email"});
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    ASSERT_TRUE(out->has_value());
    auto text = json::Marshal(**out);
    EXPECT_NE(text->find("https://s/1"), std::string::npos) << *text;

    auto authReqs = auth_->Requests();
    ASSERT_EQ(authReqs.size(), 1u);
    EXPECT_EQ(authReqs[0].body, c.authBody);
    auto duzReqs = duz_->Server().Requests();
    ASSERT_EQ(duzReqs.size(), 1u);
    EXPECT_EQ(duzReqs[0].method, "POST");
    EXPECT_EQ(duzReqs[0].path, "/share-items");
    // The share type goes to both services: it is part of the authentication body above and of
    // this one.
    EXPECT_NE(duzReqs[0].body.find(R"("share_type":"email")"), std::string::npos) << duzReqs[0].body;
    for (const auto& item : c.items)
      EXPECT_NE(duzReqs[0].body.find("\"" + item.ItemName + "\""), std::string::npos) << duzReqs[0].body;
  }
}

TEST_F(ShareItems, FailuresNameTheStep) {
  // Only the authentication service gets a reply, as the operation must stop at this first step.
  auth_->Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"no sharing"})"));
  auto refused = client_->CreateShareItems({.Items = {{.ItemName = "/a", .Emails = {"x@b.io"}}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Message().starts_with("Desc: failed to obtain set DUZ access credentials"))
      << refused.error().Message();
  // Without credentials for the recipients, the account service must not be contacted at all.
  EXPECT_TRUE(duz_->Server().Requests().empty());

  // Now the first step succeeds and the account service refuses the second, so the error has to
  // carry the words of the link step.
  auth_->Enqueue(fake::Reply::Json(200, R"({"credential":"share-creds"})"));
  duz_->Server().Enqueue(fake::Reply::Json(409, R"({"error":"Conflict","message":"already shared"})"));
  auto conflict = client_->CreateShareItems({.Items = {{.ItemName = "/a", .Emails = {"x@b.io"}}}});
  ASSERT_FALSE(conflict.has_value());
  EXPECT_TRUE(conflict.error().Message().starts_with("Desc: failed to create shareable link"))
      << conflict.error().Message();
  // The added words must not hide the typed error, which callers use to read the service's own
  // error code.
  EXPECT_NE(As<common::ApiError>(conflict.error()), nullptr);
}

TEST_F(ShareItems, ShareEmailCheckGoesToTheAuthenticationServiceOnly) {
  // An empty object is enough, because the operation returns only success or failure.
  auth_->Enqueue(fake::Reply::Json(200, "{}"));
  auto r = client_->AuthenticateShareEmail({.ClientEmail = "x@b.io", .EncryptedAccount = "enc"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto reqs = auth_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/auth-share-email");
  // The encrypted account is sent under the name shared_id, and the @ of the address is escaped as
  // %40.
  EXPECT_EQ(reqs[0].rawQuery, "client_email=x%40b.io&shared_id=enc");
  // The operation does not ask for the caller's account-service credentials and leaves that
  // service alone.
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
