// The wire form of every operation, one table per family: method, path,
// exact query, credentials header, accepted status (and the refusal of any
// other status with the operation's description).
#include <gtest/gtest.h>

#include "core/gotime.h"
#include "core/json.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/auth/api_impl.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::auth {
namespace {

using Query = std::map<std::string, std::vector<std::string>>;

// Drops the value of a successful result and keeps the error, so operations with different reply
// types fit the single call signature used by the tables.
template <class T>
Result<void> Void(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}

// One row describes an operation from both sides: what the client must send and what the fake
// server answers. Run uses the same row for the accepted and the refused case.
struct Op {
  std::string name;
  std::string method, path;
  // Compared as a whole map, so an extra or missing parameter fails the row. A parameter sent with
  // no value is listed as {""}, which differs from leaving it out.
  Query query;
  // The fake server replies with this status. An operation that expects another one fails its row,
  // so 200, 201, 202 and 204 are not interchangeable here.
  int accepted;
  // The text after "Failed to" in the refusal message. Some operations share it, for example
  // CreateAccess and CreateDUZAccess.
  std::string description;
  // Checked in both directions: true demands the credentials header with the fixture's value,
  // false demands that the header is absent.
  bool authenticated;
  std::string reply;
  // Run invokes this twice, so it must be repeatable and must not use up what it captures.
  std::function<Result<void>(API&)> call;
  // Empty means the body is not compared, not that it must be empty. A JSON null body is written
  // as "null", as the ResetDUZAccess row does.
  std::string body = "";  // expected request body, when checked
};

// Smallest replies that the credential operations accept. The tables check only that they decode,
// so the old expiry does not matter.
const std::string kCreds = R"({"credential":"c","expiry":1})";
const std::string kSys = R"({"auth_creds":"a","duz_creds":"d","kfm_creds":"k","expiry":1,"token":""})";

// Gives each test its own fake server and a client holding static credentials. Requests travel
// over HTTP to the fake, which records them for inspection.
class Operations : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = fake::FakeAuthService::Start();
    // A fatal failure here ends SetUp, and gtest then skips the test body, so svc is not
    // dereferenced when the fake did not start.
    ASSERT_TRUE(svc);
    SystemAccessCredentialsReplyObj creds;
    creds.AuthAccessCredentials = "auth-static";
    // An hour ahead keeps the credentials usable for the whole test. Static credentials with only
    // 30 seconds left are already refused, as a later test shows.
    creds.Expiry = Time::Now().UnixSeconds() + 3600;
    api = NewAPI(svc->BaseUrl(), {WithStaticCredsAccess(creds)});
  }

  // Plays each row twice against the same route: first with the accepted status, checking the
  // recorded request, then with status 418, checking the error. A failed ASSERT leaves this
  // function, so the remaining rows of that table are not run.
  void Run(const std::vector<Op>& table) {
    for (const auto& op : table) {
      // Adds the operation name to each failure below, since all rows fail on the same source
      // lines.
      SCOPED_TRACE(op.name);
      // Forgets the refused call of the previous row. Without this the count below would be too
      // high and index 0 would be the wrong request.
      svc->Server().ClearRequests();
      svc->Server().Route(op.method, op.path, fake::Reply::Json(op.accepted, op.reply));
      auto ok = op.call(*api);
      ASSERT_TRUE(ok) << ok.error().Message();
      auto reqs = svc->Server().Requests();
      // Guards the indexing below and shows that one call makes one request, with no retry or
      // extra lookup.
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, op.method);
      EXPECT_EQ(reqs[0].path, op.path);
      EXPECT_EQ(reqs[0].query, op.query);
      EXPECT_EQ(reqs[0].HasHeader("morvelinauthcreds"), op.authenticated);
      if (op.authenticated) {
        EXPECT_EQ(reqs[0].Header("morvelinauthcreds"), "auth-static");
      }
      if (!op.body.empty()) {
        EXPECT_EQ(reqs[0].body, op.body);
      }

      // Replaces the reply for the same route. No row accepts 418, so each operation has to turn
      // it into an error made of its description, the status line and the two JSON fields.
      svc->Server().Route(op.method, op.path, fake::Reply::Json(418, R"({"error":"E","message":"M"})"));
      auto refused = op.call(*api);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().Message(),
                "Desc: Failed to " + op.description + ". Status 418 I'm a teapot, Error: E. Message: M");
      // The message alone could come from elsewhere; the code lets callers tell a wrong status
      // from a reply that failed to decode.
      EXPECT_EQ(As<common::ApiError>(refused.error())->ErrorCode, common::ErrCodeUnexpectedStatus);
    }
  }

  // Declared before api, so it is destroyed after it: members go in reverse order, and the client
  // is released while its server still exists.
  std::unique_ptr<fake::FakeAuthService> svc;
  std::shared_ptr<API> api;
};

TEST_F(Operations, AccountsAndAccesses) {
  // The rows capture this by reference. That works because Run makes its calls before returning.
  AccessParams params;
  params.AccountId = "acc";
  Run({
      {"CreateAccount",
       "POST",
       "/duz-account/",
       {{"account_id", {"acc"}}},
       202,
       "create account",
       true,
       "",
       [](API& a) {
         // Two members are left empty, but only system_access_creds_settings shows up in the body,
         // with its three zeros written out. The other one is omitted.
         return a.CreateAccount("acc", AccountParams{"cust", {}, {}});
       },
       R"({"customer_id":"cust","system_access_creds_settings":{"jwt_ttl_default":0,"jwt_ttl_maximum":0,"jwt_ttl_minimum":0}})"},
      {"UpdateAccount",
       "PUT",
       "/duz-account/",
       {{"account_id", {"acc"}}},
       202,
       "update account",
       true,
       "",
       [](API& a) { return a.UpdateAccount("acc", {}); }},
      {"DeleteAccount",
       "DELETE",
       "/duz-account/",
       {{"account_id", {"acc"}}},
       202,
       "delete account",
       true,
       "",
       [](API& a) { return a.DeleteAccount("acc"); }},
      {"CreateAccess",
       "POST",
       "/access",
       {},
       201,
       "create access",
       true,
       R"({"access_id":"p-1"})",
       [&](API& a) { return Void(a.CreateAccess(params)); }},
      {"UpdateAccess",
       "PUT",
       "/access/",
       {{"access_id", {"p-1"}}},
       202,
       "update access",
       true,
       "",
       [&](API& a) { return a.UpdateAccess("p-1", params); }},
      {"GetAccess",
       "GET",
       "/access/",
       {{"access_id", {"p-1"}}},
       200,
       "get access",
       true,
       R"({"access_id":"p-1"})",
       [](API& a) { return Void(a.GetAccess("p-1")); }},
      {"DeleteAccess",
       "DELETE",
       "/access/",
       {{"access_id", {"p-1"}}},
       202,
       "delete access",
       true,
       "",
       [](API& a) { return a.DeleteAccess("p-1"); }},
      {"DUZLockAccess",
       "POST",
       "/access-duz-lock",
       {{"access_id", {"p-1"}}},
       200,
       "lock access",
       true,
       "",
       [](API& a) { return a.DUZLockAccess("p-1"); }},
      {"CreateDUZAccess",
       "POST",
       "/duz-access",
       {{"new_duz_account_access", {"false"}}, {"reset_duz_account_access", {"true"}}},
       201,
       "create access",
       true,
       "{}",
       [](API& a) { return Void(a.CreateDUZAccess("setc", false, true, nullptr)); }},
      {"ResetDUZAccess",
       "PUT",
       "/duz-access/",
       {{"access_id", {"p-1"}}, {"reset_duz_account_access", {"true"}}, {"set_duz_access_creds", {"setc"}}},
       202,
       "update access",
       true,
       "",
       [](API& a) { return a.ResetDUZAccess("p-1", "setc", nullptr); },
       "null"},
      {"UpdateDUZAccess",
       "PUT",
       "/duz-access/",
       {{"access_id", {"p-1"}}},
       202,
       "update access",
       true,
       "",
       [](API& a) { return a.UpdateDUZAccess("p-1", "setc", nullptr); }},
      {"GetDUZAccess",
       "GET",
       "/duz-access/",
       {{"access_id", {"p-1"}}},
       200,
       "get access",
       true,
       "{}",
       [](API& a) { return Void(a.GetDUZAccess("p-1")); }},
      {"DeleteDUZAccess",
       "DELETE",
       "/duz-access/",
       {{"access_id", {"p-1"}}},
       202,
       "delete access",
       true,
       "",
       [](API& a) { return a.DeleteDUZAccess("p-1"); }},
      {"DeleteDUZAccesses",
       "DELETE",
       "/duz-accesses",
       {},
       202,
       "delete accesses",
       true,
       "",
       [](API& a) {
         // Two accesses go out in one DELETE. The ids travel in the body, wrapped in an object
         // under "body", and the query stays empty.
         return a.DeleteDUZAccesses({Access{"p-1"}, Access{"p-2"}});
       },
       R"({"body":[{"access_id":"p-1"},{"access_id":"p-2"}]})"},
      {"DeleteDUZAdminAccess",
       "DELETE",
       "/duz-access/",
       {{"access_id", {"p-1"}}, {"admin_email", {"a@b.io"}}},
       202,
       "delete access",
       true,
       "",
       [](API& a) { return a.DeleteDUZAdminAccess("p-1", "a@b.io"); }},
      {"UpdateDUZResetAccessPasswordTime",
       "PUT",
       "/access-duz-reset-password",
       {{"access_id", {"p-1"}}},
       200,
       "update access reset password time",
       true,
       "",
       [](API& a) { return a.UpdateDUZResetAccessPasswordTime("p-1"); }},
      {"CreateAccessToEmailRelation",
       "POST",
       "/access-to-email",
       {},
       201,
       "access id to email relation",
       true,
       kSys,
       [](API& a) {
         // Positional values: access id, email, client IP, as the expected body shows. All are
         // strings, so swapping two still compiles and only the body check notices.
         return Void(a.CreateAccessToEmailRelation({"p-1", "a@b.io", "1.1.1.1"}));
       },
       R"({"access_id":"p-1","email":"a@b.io","client_ip":"1.1.1.1"})"},
      {"UpdateDUZAccessStatus",
       "GET",
       "/duz-access-status",
       {{"access_id", {"p-1"}}, {"status", {"on"}}},
       202,
       "update access status",
       true,
       "",
       [](API& a) { return a.UpdateDUZAccessStatus("p-1", "on"); }},
      {"ImpersonationGenerateAccessCredentials",
       "GET",
       "/impersonation-creds",
       {{"access_id", {"p-o"}}, {"impersonation_access_id", {"p-i"}}, {"sub_claims_base64", {""}}},
       200,
       "get impersonation creds",
       true,
       kCreds,
       [](API& a) {
         // The empty third value is still sent, as an empty sub_claims_base64 parameter, rather
         // than left out.
         return Void(a.ImpersonationGenerateAccessCredentials({"p-o", "p-i", ""}));
       }},
      {"Impersonation",
       "GET",
       "/impersonation",
       {{"impersonation_creds", {"ic"}}},
       200,
       "impersonation",
       true,
       kSys,
       [](API& a) { return Void(a.Impersonation("ic")); }},
  });
}

// Besides the wire form, the exact query match shows that the passcode given to
// ValidateDUZAccessOTP is not put in the URL: only the access id is there. The passcode reply of
// GenerateDUZAccessOTP is bare text, not a JSON object.
TEST_F(Operations, MFAAdministration) {
  Run({
      {"ActivateDUZAccessMFA",
       "PUT",
       "/duz-mfa-activate",
       {{"access_id", {"p-1"}}},
       202,
       "activate MFA",
       true,
       "",
       [](API& a) { return a.ActivateDUZAccessMFA("p-1"); }},
      {"SetDUZAccessMFA",
       "POST",
       "/duz-mfa",
       {},
       201,
       "set MFA",
       true,
       "",
       [](API& a) {
         return a.SetDUZAccessMFA({"acc", "p-1", true, "google", "s"}, "1.1.1.1", "dev");
       },
       R"({"account_id":"acc","access_id":"p-1","is_active":true,"mfa_type":"google","secret":"s"})"},
      {"DeleteDUZAccessMFA",
       "DELETE",
       "/duz-mfa",
       {{"access_id", {"p-1"}}},
       202,
       "delete MFA",
       true,
       "",
       [](API& a) { return a.DeleteDUZAccessMFA("p-1", "", ""); }},
      {"GenerateDUZAccessOTP",
       "GET",
       "/duz-mfa-otp-generate",
       {{"access_id", {"p-1"}}},
       200,
       "generate passcode",
       true,
       "123456",
       [](API& a) { return Void(a.GenerateDUZAccessOTP("p-1")); }},
      {"EmailDUZAccessOTP",
       "POST",
       "/duz-mfa-otp-email",
       {{"access_id", {"p-1"}}},
       201,
       "email passcode",
       true,
       "",
       [](API& a) { return a.EmailDUZAccessOTP("p-1", "ip", "dev"); }},
      {"ValidateDUZAccessOTP",
       "GET",
       "/duz-mfa-otp-validate",
       {{"access_id", {"p-1"}}},
       200,
       "validate passcode",
       true,
       "",
       [](API& a) { return a.ValidateDUZAccessOTP("p-1", "999"); }},
  });
}

// Mixes operations with and without credentials. RequestResetDUZAccessKey,
// GetResetDUZAccessKeyCredentials and CreateAccountCredentials must go out with no credentials
// header even though this client has some to offer.
TEST_F(Operations, UniversalIdentitySharingAndReset) {
  Run({
      {"GenUniversalIdentityToken",
       "POST",
       "/uid-gen-token",
       {{"access_id", {"p-1"}}},
       201,
       "generate universal identity token",
       true,
       R"({"token":"t"})",
       [](API& a) { return Void(a.GenUniversalIdentityToken("p-1")); }},
      {"UniversalIdentityOp",
       "POST",
       "/universal-identity-op-duz",
       {{"universal_identity_operation", {"revoke"}}},
       200,
       "universal identity operation",
       true,
       "not json",
       [](API& a) {
         // The operation name is sent twice, in the query and in the body, and unset members are
         // left out of the body. The row's reply is not JSON and the call still succeeds, so this
         // reply is not required to decode.
         UniversalIdentityOpReqParams p;
         p.Operation = "revoke";
         return Void(a.UniversalIdentityOp(p));
       },
       R"({"operation":"revoke"})"},
      {"UniversalIdentityRotate",
       "POST",
       "/universal-identity-rotate",
       {{"universal_identity_rotate_type", {"RotateToken"}}},
       200,
       "universal identity rotate",
       true,
       R"({"new-token":"n"})",
       [](API& a) {
         // RotateToken is likewise sent twice, but under different names:
         // universal_identity_rotate_type in the query and operation in the body.
         return Void(a.UniversalIdentityRotate({"u", "RotateToken"}));
       },
       R"({"uid_token":"u","operation":"RotateToken"})"},
      {"GetShareToken",
       "GET",
       "/share-token",
       {{"account_id", {"acc"}}, {"universal_identity_comment", {""}}},
       200,
       "get shareable token",
       true,
       R"({"token":"t"})",
       [](API& a) {
         // The empty comment is kept as an empty universal_identity_comment parameter.
         return Void(a.GetShareToken({"acc", ""}));
       }},
      {"AuthenticateShareEmail",
       "POST",
       "/auth-share-email",
       {{"client_email", {"a@b.io"}}, {"shared_id", {"enc"}}},
       200,
       "send verification mail",
       true,
       "",
       [](API& a) {
         // Email first, then the shared id. This is a POST, yet both values are expected in the
         // query.
         return a.AuthenticateShareEmail({"a@b.io", "enc"});
       }},
      {"GetSetDuzShareableAccessCredentials",
       "POST",
       "/create-shareable-creds",
       {},
       200,
       "create access",
       true,
       kCreds,
       [](API& a) {
         // Here 60 is a body member, ttl, unlike the trailing 60 of the service credential calls,
         // which is sent as creds_expiry in most of them.
         return Void(a.GetSetDuzShareableAccessCredentials({{"a@b.io"}, 60, "view"}));
       },
       R"({"emails":["a@b.io"],"ttl":60,"share_type":"view"})"},
      {"CreateAccountCredentials",
       "POST",
       "/create-account-creds",
       {},
       200,
       "create access",
       false,
       kCreds,
       [](API& a) { return Void(a.CreateAccountCredentials({})); }},
      {"GetSetDuzAccessCredentials",
       "POST",
       "/set-duz-access-creds",
       {},
       200,
       "create access",
       true,
       kCreds,
       [](API& a) { return Void(a.GetSetDuzAccessCredentials({})); }},
      {"RequestResetDUZAccessKey",
       "POST",
       "/reset-access-key",
       {{"access_type", {"api_key"}}, {"admin_email", {"a@b.io"}}},
       200,
       "request reset access key",
       false,
       "",
       [](API& a) {
         // The field names differ from the wire: Email becomes admin_email and RulesType becomes
         // access_type.
         ResetAccessCredsReqParams p;
         p.Email = "a@b.io";
         p.RulesType = "api_key";
         return a.RequestResetDUZAccessKey(p);
       }},
      {"GetResetDUZAccessKeyCredentials",
       "PUT",
       "/reset-access-key",
       {{"admin_email", {"a@b.io"}}, {"validation_number", {"77"}}},
       200,
       "reset access key",
       false,
       kCreds,
       [](API& a) {
         // The record is split in two: the email and validation number go to the query, while
         // AccessCredsParams alone forms the body.
         ResetDUZAccessKeyCredsParams p;
         p.AdminEmail = "a@b.io";
         p.VerificationToken = "77";
         // Only this member is set. The expected body shows which others are written at their zero
         // values, such as expires as 0 and rules as null, so a change to what is omitted breaks
         // the row.
         p.AccessCredsParams.UpdateModes = {"key"};
         return Void(a.GetResetDUZAccessKeyCredentials(p));
       },
       R"({"update_modes":["key"],"expires":0,"access_rules_type":"","rules":null,"force_sub_claims":false})"},
  });
}

// These are mostly GET requests whose whole input is the query. Many parameter records are filled
// by position with strings, and their member order differs from one operation to the next, so each
// value is distinct and the query match catches a swap. The trailing 60 becomes creds_expiry,
// except for RidirAccessCredentials and GeneralAccessCredentials, whose expected queries do not
// contain it.
TEST_F(Operations, ServiceCredentials) {
  // Reply shape for the two DUZ variants, with the KFM credentials and a second value beside them
  // instead of one credential.
  const std::string forDuz = R"({"kfm_creds":"k","kfm_access_by_duz":"b","expiry":1})";
  // By position: search mode, reports mode, usage mode. The rows expect search_mode=self,
  // reports_mode=all and usage_mode=none.
  RidirAccessCredsReqParams ridir{"self", "all", "none", {}, std::nullopt};
  // Becomes is_admin=true, wyp_access_mode=w and one vqx_allowed_gw_ids value. The list is written
  // as the compact JSON array ["g1","g2"] and then encoded as standard base64, so spacing inside
  // the array matters.
  VqxAccessCredsReqParams vqx{true, "w", {"g1", "g2"}};
  Run({
      {"GatewayGenerateAccessCredentials",
       "GET",
       "/gateway-generate-access-creds",
       {{"access_id", {"p-1"}}, {"cluster_id", {"c"}}, {"cluster_ip", {"ip"}}, {"creds_expiry", {"60"}}},
       200,
       "get Voduv access credentials",
       true,
       kCreds,
       [](API& a) {
         // Cluster id, access id, cluster IP. The access id sits in the middle here.
         return Void(a.GatewayGenerateAccessCredentials({"c", "p-1", "ip"}, 60));
       }},
      {"VoduvGenerateAccessCredentials",
       "GET",
       "/voduv-generate-access-creds",
       {{"access_id", {"p-1"}}, {"account_id", {"acc"}}, {"creds_expiry", {"60"}}},
       200,
       "get Voduv access credentials",
       true,
       kCreds,
       [](API& a) {
         // Account first, then access id.
         return Void(a.VoduvGenerateAccessCredentials({"acc", "p-1"}, 60));
       }},
      {"KfmGenerateAccessCredentials",
       "GET",
       "/kfm-generate-access-creds",
       {{"account_id", {"acc"}}, {"creds_expiry", {"60"}}, {"fragment_id", {"f"}}, {"kfm_instances", {"i"}}},
       200,
       "get KFM access credentials",
       true,
       kCreds,
       [](API& a) {
         // Instances, fragment, account.
         return Void(a.KfmGenerateAccessCredentials({"i", "f", "acc"}, 60));
       }},
      {"KfmDeriveAccessCredentials",
       "GET",
       "/kfm-derive-access-creds/",
       {{"access_id", {"p-1"}},
        {"active_fragment", {"af"}},
        {"creds_expiry", {"60"}},
        {"duz_claims", {"dc"}},
        {"fragment_id", {"f"}},
        {"kfm_instances", {"i"}},
        {"restricted_dd", {"dd"}}},
       200,
       "get KFM access credentials",
       true,
       kCreds,
       [](API& a) {
         // The access id is a separate argument. The record holds instances, fragment, restricted
         // derivation data, active fragment and claims, and all five reach the query.
         return Void(a.KfmDeriveAccessCredentials("p-1", {"i", "f", "dd", "af", "dc"}, 60));
       }},
      {"KfmDeriveAccessCredsForDUZ",
       "GET",
       "/kfm-derive-access-creds-for-duz",
       {{"active_fragment", {"af"}},
        {"creds_expiry", {"60"}},
        {"fragment_id", {"f"}},
        {"kfm_instances", {"i"}},
        {"restricted_dd", {"dd"}}},
       200,
       "get KFM access credentials for DUZ",
       true,
       forDuz,
       [](API& a) {
         // Same five values as the row above, but the last one, "dc", is not expected in the
         // query, and neither is an access id.
         return Void(a.KfmDeriveAccessCredsForDUZ({"i", "f", "dd", "af", "dc"}, 60));
       }},
      {"KfmRefreshFrgCredentials",
       "GET",
       "/kfm-refresh-access-creds",
       {{"account_id", {"acc"}},
        {"active_fragment", {"af"}},
        {"creds_expiry", {"60"}},
        {"fragment_id", {"f"}},
        {"kfm_instances", {"i"}},
        {"new_active_fragment", {"n"}}},
       200,
       "get KFM access credentials for DUZ",
       true,
       forDuz,
       [](API& a) {
         // Active fragment comes before the new one: "af" goes to active_fragment and "n" to
         // new_active_fragment. Swapping them still compiles.
         return Void(a.KfmRefreshFrgCredentials({"i", "f", "acc", "af", "n"}, 60));
       }},
      {"KfmUploadRSAKeyCredentials",
       "GET",
       "/kfm-upload-rsa-key-creds/",
       {{"access_id", {"p-1"}},
        {"certificates", {""}},
        {"creds_expiry", {"60"}},
        {"customer_fragment_id", {""}},
        {"fragment_id", {"f"}},
        {"item_metadata", {""}},
        {"item_name", {"n"}},
        {"item_type", {"t"}},
        {"kfm_instances", {"i"}},
        {"public_value", {"pv"}},
        {"split_level", {"3"}}},
       200,
       "get KFM access credentials",
       true,
       kCreds,
       [](API& a) {
         // The optional texts left empty are still sent: certificates, customer_fragment_id and
         // item_metadata each appear with an empty value.
         KfmUploadRSAKeyCredsReqParams p{"i", "f", "n", "t", "pv", "", ""};
         // Set by name rather than by position, and sent as the decimal text "3".
         p.SplitLevel = 3;
         return Void(a.KfmUploadRSAKeyCredentials("p-1", p, 60));
       }},
      {"KfmRSADecryptAccessCredentials",
       "GET",
       "/kfm-rsa-decrypt-creds/",
       {{"access_id", {"p-1"}},
        {"active_fragment", {"af"}},
        {"creds_expiry", {"60"}},
        {"fragment_id", {"f"}},
        {"kfm_instances", {"i"}},
        {"restricted_cipher", {"rc"}}},
       200,
       "get KFM access credentials",
       true,
       kCreds,
       [](API& a) {
         // The restricted cipher precedes the active fragment in the record.
         return Void(a.KfmRSADecryptAccessCredentials("p-1", {"i", "f", "rc", "af"}, 60));
       }},
      {"KfmGetFragmentDetailsCredentials",
       "GET",
       "/kfm-get-fragment-detauls-creds",
       {{"account_id", {"acc"}}, {"creds_expiry", {"60"}}, {"fragment_id", {"f"}}, {"kfm_instances", {"i"}}},
       200,
       "get KFM access credentials",
       true,
       kCreds,
       [](API& a) {
         // Account before fragment, the reverse of KfmGenerateAccessCredentials, although both
         // send the same four parameters.
         return Void(a.KfmGetFragmentDetailsCredentials({"i", "acc", "f"}, 60));
       }},
      {"KfmDeleteFragmentsAccessCredentials",
       "GET",
       "/kfm-delete-fragments-access-creds",
       {{"creds_expiry", {"60"}}},
       200,
       "get KFM delete fragments access credentials for DUZ",
       true,
       kCreds,
       [](API& a) { return Void(a.KfmDeleteFragmentsAccessCredentials({}, 60)); }},
      {"RidirAccessCredentials",
       "GET",
       "/ridir-access-creds/",
       {{"access_id", {"p-1"}},
        {"reports_mode", {"all"}},
        {"search_mode", {"self"}},
        {"usage_mode", {"none"}}},
       200,
       "get ridir access credentials",
       true,
       kCreds,
       [&](API& a) { return Void(a.RidirAccessCredentials("p-1", ridir, 60)); }},
      {"ProducerAccessCredentials",
       "GET",
       "/producer-access-creds/",
       {{"access_id", {"p-1"}}, {"creds_expiry", {"60"}}, {"item_name", {"n"}}},
       200,
       "get custom producer access credentials",
       true,
       kCreds,
       [](API& a) { return Void(a.ProducerAccessCredentials("p-1", {"n"}, 60)); }},
      {"GeneralAccessCredentials",
       "GET",
       "/general-access-creds/",
       {{"access_id", {"p-1"}},
        {"billing_mode", {"self"}},
        {"client_unique_id", {"u"}},
        {"is_admin", {"true"}},
        {"reports_mode", {"all"}},
        {"search_mode", {"self"}},
        {"usage_mode", {"none"}},
        {"vqx_allowed_gw_ids", {urlx::Base64StdEncode(R"(["g1","g2"])")}},
        {"wyp_access_mode", {"w"}}},
       200,
       "get general access credentials",
       true,
       R"({"creds":{"ridir":{"credential":"c","expiry":1}}})",
       [&](API& a) { return Void(a.GeneralAccessCredentials("p-1", "u", ridir, {"self"}, vqx, 60)); }},
      {"ValidateProducerCredentials",
       "POST",
       "/validate-producer-credentials",
       {},
       200,
       "get custom producer access credentials",
       true,
       R"({"access_id":"p-1"})",
       [](API& a) { return Void(a.ValidateProducerCredentials("p-1", "cr", "n")); },
       R"({"creds":"cr","expected_access_id":"p-1","expected_item_name":"n"})"},
  });
}

// GetTempTokenWithPublicJWK shows that the key text is embedded as a JSON object, {"k":1}, not as
// a quoted string, next to the credential fields, which are written even when empty. Health
// returns plain text, so its reply is not JSON.
TEST_F(Operations, TokensCodesAndProbes) {
  // The last member is empty and does not appear in the expected body, whereas the five filled
  // ones do. The row passes the address of this object, so it has to outlive Run.
  PARRequest par{"ch", "S256", "st", "http://127.0.0.1/cb", "p-1", ""};
  Run({
      {"GetTempToken",
       "POST",
       "/get-tmp-token",
       {},
       200,
       "get temp token",
       true,
       R"({"token":"t","expires_at":1})",
       [](API& a) { return Void(a.GetTempToken({})); },
       R"({"auth_creds":"","duz_creds":"","kfm_creds":"","expiry":0,"token":""})"},
      {"GetTempTokenWithPublicJWK",
       "POST",
       "/get-tmp-token",
       {},
       200,
       "get temp token",
       true,
       R"({"token":"t","expires_at":1})",
       [](API& a) { return Void(a.GetTempTokenWithPublicJWK({}, R"({"k":1})")); },
       R"({"auth_creds":"","duz_creds":"","kfm_creds":"","expiry":0,"token":"","public_jwk":{"k":1}})"},
      {"GetTempCreds",
       "GET",
       "/get-tmp-creds",
       {},
       200,
       "get temp creds",
       false,
       kSys,
       [](API& a) { return Void(a.GetTempCreds("tt")); }},
      {"GetTempCredsInternal",
       "GET",
       "/get-tmp-creds",
       {},
       200,
       "get temp creds",
       false,
       kSys,
       [](API& a) { return Void(a.GetTempCredsInternal("tt")); }},
      {"RotateTempCreds",
       "POST",
       "/rotate-tmp-creds",
       {},
       200,
       "renew temp creds",
       false,
       R"({"token":"t","expires_at":1})",
       [](API& a) { return Void(a.RotateTempCreds("tt")); }},
      {"RenewDuzCreds",
       "POST",
       "/auth-duz-renew",
       {},
       200,
       "renew duz creds",
       true,
       kSys,
       [](API& a) { return Void(a.RenewDuzCreds()); }},
      {"TokenToAuthCode",
       "POST",
       "/token-to-auth-code",
       {},
       200,
       "token to auth code",
       false,
       R"({"auth_code":"ac"})",
       [](API& a) { return Void(a.TokenToAuthCode("tt")); },
       R"({"token":"tt"})"},
      {"ExchangeAuthCode",
       "POST",
       "/exchange-auth-code",
       {},
       200,
       "exchange auth code",
       false,
       R"({"token":"t","expires_at":1})",
       [](API& a) { return Void(a.ExchangeAuthCode("code")); },
       R"({"auth_code":"code"})"},
      {"ExchangeAuthCodeWithPKCE",
       "POST",
       "/exchange-auth-code",
       {},
       200,
       "exchange auth code",
       false,
       R"({"token":"t","expires_at":1})",
       [](API& a) { return Void(a.ExchangeAuthCodeWithPKCE("code", "v", "r")); },
       R"({"auth_code":"code","code_verifier":"v","redirect_uri":"r"})"},
      {"PushAuthorizationRequest",
       "POST",
       "/auth/par",
       {},
       201,
       "push authorization request",
       false,
       R"({"request_uri":"urn:x","expires_in":60})",
       [&](API& a) { return Void(a.PushAuthorizationRequest(&par)); },
       R"({"code_challenge":"ch","code_challenge_method":"S256","state":"st","redirect_uri":"http://127.0.0.1/cb","access_id":"p-1"})"},
      {"GetOciGroups",
       "POST",
       "/oci-group-ocids",
       {},
       200,
       "get OCI auth group ids",
       false,
       R"({"group_ocids":["g"]})",
       [](API& a) {
         // The body is bytes and is written as standard base64: the single byte 'b' is 0x62, which
         // gives "Yg==". The empty header map is written as null, and the keys of this nested
         // record keep their capitals.
         return Void(a.GetOciGroups("p-1", OciSignedRequest{"https://x", {}, {'b'}}));
       },
       R"({"access_id":"p-1","auth_req":{"Url":"https://x","Headers":null,"Body":"Yg=="}})"},
      {"Health", "GET", "/health", {}, 200, "health", false, "ok", [](API& a) { return Void(a.Health()); }},
      {"Status",
       "GET",
       "/status",
       {},
       200,
       "get status",
       false,
       R"({"version":"1"})",
       [](API& a) { return Void(a.Status()); }},
      {"Time",
       "GET",
       "/time",
       {},
       200,
       "get time",
       false,
       R"({"time":5})",
       [](API& a) { return Void(a.Time()); }},
      {"TimeBounded",
       "GET",
       "/time",
       {},
       200,
       "get time",
       false,
       R"({"time":5})",
       [](API& a) { return Void(a.TimeBounded()); }},
  });
}

// DELETE operations differ here: groups and OIDC clients are named in the body with no query,
// while the configuration is named by account_id in the query. The empty second argument of
// GetOidcConfiguration and DeleteOidcConfiguration adds no parameter, unlike the empty values sent
// elsewhere. The sign and set calls receive the header credentials as an argument, with the same
// value Run expects.
TEST_F(Operations, GroupsIdentityStateAndOidcProvider) {
  Run({
      {"SignSetGroupRequest",
       "POST",
       "/groups/sign-set-request",
       {},
       200,
       "sign group request",
       true,
       R"({"signed_set_group_token":"sg"})",
       [](API& a) { return Void(a.SignSetGroupRequest(auth::SignSetGroupRequest{}, "auth-static")); },
       // The group is a record, not a reference: it is always written.
       R"({"group":{"account_id":""}})"},
      {"SetGroup",
       "POST",
       "/groups",
       {},
       200,
       "set group",
       true,
       "",
       [](API& a) { return a.SetGroup("auth-static"); }},
      {"DeleteGroup",
       "DELETE",
       "/groups",
       {},
       204,
       "delete group",
       true,
       "",
       [](API& a) {
         // Account first, then group.
         return a.DeleteGroup({"acc", "g"});
       },
       R"({"account_id":"acc","group_id":"g"})"},
      {"SetIdentityState",
       "POST",
       "/identity-states",
       {},
       204,
       "set identity state",
       true,
       "",
       [](API& a) {
         // Two false values are given but one key is expected: "active" is written even when
         // false, while the other flag is omitted.
         return a.SetIdentityState({"acc", "p-1", "h", false, false});
       },
       R"({"account_id":"acc","access_id":"p-1","unique_identifier_hash":"h","active":false})"},
      {"GetOidcConfiguration",
       "GET",
       "/oidc/provider/configuration",
       {{"account_id", {"acc"}}},
       200,
       "get oidc configuration",
       true,
       R"({"signing_algorithm":"RS256"})",
       [](API& a) { return Void(a.GetOidcConfiguration("acc", "")); }},
      {"SetOidcConfiguration",
       "POST",
       "/oidc/provider/configuration",
       {{"account_id", {"acc"}}},
       200,
       "update oidc configuration",
       true,
       "",
       [](API& a) { return a.SetOidcConfiguration("acc", {}); },
       R"({"configuration":{"is_enabled":false}})"},
      {"DeleteOidcConfiguration",
       "DELETE",
       "/oidc/provider/configuration",
       {{"account_id", {"acc"}}},
       204,
       "delete oidc configuration",
       true,
       "",
       [](API& a) { return a.DeleteOidcConfiguration("acc", ""); }},
      {"SignSetOidcClientRequest",
       "POST",
       "/oidc/provider/clients/sign-set-request",
       {},
       200,
       "sign oidc client request",
       true,
       R"({"signed_set_oidc_client_token":"so"})",
       [](API& a) { return Void(a.SignSetOidcClientRequest({}, "auth-static")); }},
      {"SetOidcClient",
       "POST",
       "/oidc/provider/clients",
       {},
       200,
       "set oidc client",
       true,
       "",
       [](API& a) { return a.SetOidcClient("auth-static"); }},
      {"DeleteOidcClient",
       "DELETE",
       "/oidc/provider/clients",
       {},
       204,
       "delete oidc client",
       true,
       "",
       [](API& a) {
         // Client id first, then account, the opposite of the group record above.
         return a.DeleteOidcClient({"cid", "acc"});
       },
       R"({"client_id":"cid","account_id":"acc"})"},
  });
}

// The two login starts return HTML, so their reply must not be decoded as JSON.
// UpdateGwOauth2AccessJwks sends the key set as a quoted string, and its token argument "gwt"
// shows up in neither the query nor the body.
TEST_F(Operations, SingleSignOnStartsAndLookups) {
  Run({
      {"AuthenticateDuzSamlAccess",
       "GET",
       "/saml-login",
       {{"access_id", {"p-1"}},
        {"is_gw", {"true"}},
        {"is_short_token", {"true"}},
        {"product", {" sm "}},
        {"redirect_uri", {"r"}},
        {"response_mode", {""}},
        {"uilogin", {""}}},
       200,
       "authenticate SAML access",
       false,
       "<html/>",
       [](API& a) {
         // The third argument becomes is_short_token; is_gw=true is added without being passed in.
         // The spaces around " sm " survive in the query, while the product header carries a
         // trimmed copy, checked in the header test below.
         return Void(a.AuthenticateDuzSamlAccess("p-1", "r", "true", "", "", " sm ", "", std::nullopt));
       }},
      {"AuthenticateDuzOIDCAccess",
       "GET",
       "/oidc-login",
       {{"access_id", {"p-1"}},
        {"is_gw", {"true"}},
        {"is_short_token", {""}},
        {"product", {"sm"}},
        {"redirect_uri", {"r"}},
        {"request_uri", {"urn:1"}},
        {"response_mode", {"q"}}},
       200,
       "authenticate OIDC access",
       false,
       "<html/>",
       [](API& a) {
         // Here the third argument is empty, so is_short_token is sent empty while is_gw is still
         // true. The remaining values go to response_mode, product and request_uri.
         return Void(a.AuthenticateDuzOIDCAccess("p-1", "r", "", "q", "sm", "urn:1", std::nullopt));
       }},
      {"GetTicketManagerSSO",
       "GET",
       "/ticket-manager-sso",
       {},
       200,
       "get ticket manager",
       true,
       R"({"a":"b"})",
       [](API& a) { return Void(a.GetTicketManagerSSO()); }},
      {"GetAliasDetails",
       "GET",
       "/alias-details",
       {{"account_alias", {"al"}}, {"auth_method_name", {""}}},
       200,
       "get alias details",
       false,
       R"({"tenant_tag":"t","access_type":"saml2"})",
       [](API& a) { return Void(a.GetAliasDetails("al", "")); }},
      {"ObtainPubSigningKey",
       "GET",
       "/public-signing-key/kid-1",
       {},
       200,
       "obtain public signing key",
       false,
       R"({"expires":1,"pub_key_val":"v"})",
       [](API& a) { return Void(a.ObtainPubSigningKey("kid-1")); }},
      {"UpdateGwOauth2AccessJwks",
       "POST",
       "/gw-oauth2-access-jwks",
       {{"access_id", {"p-1"}}},
       200,
       "update gw oauth2 access jwks",
       false,
       "",
       [](API& a) { return a.UpdateGwOauth2AccessJwks("p-1", "{}", "gwt"); },
       R"({"jwks":"{}"})"},
  });
}

// ---- behaviours around the tables ----

TEST_F(Operations, HeadersOfSpecialOperations) {
  // The tables check only the credentials header; the operations below carry further headers of
  // their own. Requests are cleared between the blocks so that index 0 is the call just made.
  auto& s = svc->Server();
  s.Route("*", "/get-tmp-creds", fake::Reply::Json(200, kSys));
  // The internal call goes first, so it is request 0 and the public one is request 1. Both use the
  // same path and differ by the internal header.
  ASSERT_TRUE(api->GetTempCredsInternal("tt"));
  ASSERT_TRUE(api->GetTempCreds("tt"));
  auto reqs = s.Requests();
  EXPECT_EQ(reqs[0].Header("morvelinaccesstoken"), "tt");
  // The same marker is sent under two names, with underscores and with hyphens. Comparing the
  // whole value list also rules out a duplicate value under either name.
  EXPECT_EQ(reqs[0].HeaderValues("morvelin_internal_header"),
            std::vector<std::string>{"auth_get_tmp_creds_internal"});
  EXPECT_EQ(reqs[0].HeaderValues("morvelin-internal-header"),
            std::vector<std::string>{"auth_get_tmp_creds_internal"});
  EXPECT_FALSE(reqs[1].HasHeader("morvelin-internal-header"));

  s.ClearRequests();
  s.Route("*", "/kfm-delete-fragments-access-creds", fake::Reply::Json(200, kCreds));
  // The list of fragments travels as JSON in a request header, since this is a GET. The query
  // holds only the expiry, and the body must stay empty.
  KfmDeleteFragmentsAccessCredsReqParams del;
  del.FragmentsToDelete.AccountId = "acc";
  del.FragmentsToDelete.KFMInstances["kfm1"] = {FragmentToDelete{"f1"}};
  ASSERT_TRUE(api->KfmDeleteFragmentsAccessCredentials(del, 60));
  EXPECT_EQ(
      s.Requests()[0].Header("MorvelinDeleteFragmentsAccessCreds"),
      R"({"fragments_to_delete":{"account_id":"acc","kfm_instances":{"kfm1":[{"fragment_id":"f1"}]}}})");
  EXPECT_EQ(s.Requests()[0].body, "");

  s.ClearRequests();
  s.Route("*", "/auth/par", fake::Reply::Json(201, R"({"request_uri":"u","expires_in":1})"));
  // An empty record is accepted: the client refuses a null pointer but does not insist on filled
  // members.
  PARRequest par;
  // Each proxy value maps to one header. The empty fifth value must produce no header at all,
  // rather than an empty one.
  ASSERT_TRUE(api->PushAuthorizationRequestWithProxyData(&par, ExtraProxyData{"ip", "jwt", "cb", "ct", ""}));
  auto r = s.Requests()[0];
  EXPECT_EQ(r.Header("morvelinoriginalclientip"), "ip");
  EXPECT_EQ(r.Header("morvelinproxyjwt"), "jwt");
  EXPECT_EQ(r.Header("morvelin-callback-url"), "cb");
  EXPECT_EQ(r.Header("morvelinclienttype"), "ct");
  EXPECT_FALSE(r.HasHeader("morvelin-postmessage-relay-url"));

  s.ClearRequests();
  s.Route("*", "/saml-login", fake::Reply::Json(200, "x"));
  // Two spaces on each side are stripped for the header, which carries "ab" as its single value.
  ASSERT_TRUE(api->AuthenticateDuzSamlAccess("p", "", "", "", "", "  ab  ", "", std::nullopt));
  EXPECT_EQ(s.Requests()[0].HeaderValues("Morvelin-Product"), std::vector<std::string>{"ab"});
}

// Covers two moments of refusal: arguments rejected before anything is sent, and a reply with the
// right status rejected because its main field is empty.
TEST_F(Operations, InputChecksAndAfterChecksSendNothing) {
  auto& s = svc->Server();
  EXPECT_EQ(api->ExchangeAuthCode("").error().Message(), "auth_code is required");
  EXPECT_EQ(api->TokenToAuthCode("").error().Message(), "token is required");
  EXPECT_EQ(api->PushAuthorizationRequest(nullptr).error().Message(), "par request is required");
  EXPECT_EQ(api->GetOciGroups("", {}).error().Message(), "missing access id");
  // Has to stand before the calls below, which do reach the server.
  EXPECT_EQ(s.RequestCount(), 0u);
  // Status 201 and well-formed JSON are not enough: an empty request_uri is an error, so a
  // successful result means there is a value to use.
  s.Route("*", "/auth/par", fake::Reply::Json(201, R"({"request_uri":"","expires_in":1})"));
  PARRequest par;
  EXPECT_EQ(api->PushAuthorizationRequest(&par).error().Message(), "request_uri is empty");
  s.Route("*", "/token-to-auth-code", fake::Reply::Json(200, R"({"auth_code":""})"));
  EXPECT_EQ(api->TokenToAuthCode("t").error().Message(), "auth_code is empty");
}

TEST_F(Operations, DecodingFailuresCarryTheOperationsMessages) {
  auto& s = svc->Server();
  // The status is the accepted one, so the failure can only come from decoding the body.
  s.Route("*", "/duz-access/", fake::Reply::Json(200, "not json"));
  auto r = api->GetDUZAccess("p-1");
  ASSERT_FALSE(r);
  EXPECT_EQ(As<common::ApiError>(r.error())->ErrorCode, common::ErrCodeUnmarshal);
  EXPECT_TRUE(r.error().Message().starts_with("Desc: Failed to unmarshal get access reply, Error: "))
      << r.error().Message();
  // This operation has its own prefix, "invalid claims: ", instead of the common unmarshal
  // message. Only the start is compared because the rest is the decoder's own text.
  s.Route("*", "/validate-producer-credentials", fake::Reply::Json(200, "nope"));
  EXPECT_TRUE(
      api->ValidateProducerCredentials("a", "b", "c").error().Message().starts_with("invalid claims: "));
  // A null reply carries no credentials: it is refused, not taken as empty ones.
  s.Route("*", "/impersonation", fake::Reply::Json(200, "null"));
  EXPECT_EQ(As<common::ApiError>(api->Impersonation("x").error())->ErrorCode, common::ErrCodeUnmarshal);
  // An object without the expected key is accepted and leaves NewToken empty, unlike the null
  // reply above. Callers have to check for an empty token themselves.
  s.Route("*", "/universal-identity-rotate", fake::Reply::Json(200, "{}"));
  EXPECT_EQ(api->UniversalIdentityRotate({}).value().NewToken, "");
  // The passcode is returned byte for byte, including the leading space and the trailing newline,
  // so trimming is left to the caller.
  s.Route("*", "/duz-mfa-otp-generate", fake::Reply::Json(200, " 123 \n"));
  EXPECT_EQ(*api->GenerateDUZAccessOTP("p"), " 123 \n");
}

TEST_F(Operations, CreateDUZAccessWritesTheCredentialsIntoTheRecord) {
  auto& s = svc->Server();
  s.Route("*", "/duz-access", fake::Reply::Json(201, "{}"));
  // Used as input and output, and deliberately shared by both calls below.
  AccessParams p;
  ASSERT_TRUE(api->CreateDUZAccess("", false, false, &p));
  // With empty credentials the key is left out of the body altogether.
  EXPECT_EQ(s.Requests()[0].body.find("set_duz_access_creds"), std::string::npos);
  // An unset MfaFullInfo is written as null rather than omitted.
  EXPECT_NE(s.Requests()[0].body.find(R"("MfaFullInfo":null)"), std::string::npos);
  ASSERT_TRUE(api->CreateDUZAccess("setc", false, false, &p));
  // The call changes the caller's record. The value stays there afterwards, which matters to code
  // that reuses one record for several accesses.
  EXPECT_EQ(p.SetDuzAccessCreds, "setc");
  EXPECT_NE(s.Requests()[1].body.find(R"("set_duz_access_creds":"setc")"), std::string::npos);
}

TEST_F(Operations, PublicSigningKeyIdStaysOnePathSegment) {
  // Each of these would change the URL if pasted into the path: a slash adds a segment, "?" and
  // "#" start a query or fragment, and "." and ".." are dot segments that can be resolved away.
  for (std::string kid : {"a/b", "..", "a?b", "a#b", "."}) {
    auto r = api->ObtainPubSigningKey(kid);
    ASSERT_FALSE(r) << kid;
  }
  // The ids were refused locally; an error from the server would have left a recorded request.
  EXPECT_EQ(svc->Server().RequestCount(), 0u);
  // The route is written in encoded form: a space is allowed in an id and must arrive as %20. The
  // reply has no "expires", and decoding still succeeds.
  svc->Server().Route("GET", "/public-signing-key/a%20b", fake::Reply::Json(200, R"({"pub_key_val":"v"})"));
  EXPECT_EQ(api->ObtainPubSigningKey("a b")->Value, "v");
}

TEST_F(Operations, LongCredentialsAreReplacedByTheirStoredToken) {
  // The two sides of the limit: 15000 characters are still sent in full, 15001 are replaced by the
  // token.
  for (size_t len : {size_t{15000}, size_t{15001}}) {
    SystemAccessCredentialsReplyObj creds;
    creds.AuthAccessCredentials = std::string(len, 'x');
    creds.Token = "short";
    creds.Expiry = Time::Now().UnixSeconds() + 3600;
    // The cast reaches the implementation class, so the substitution can be tested without putting
    // a huge header on the wire.
    auto client = std::dynamic_pointer_cast<ApiImpl>(NewAPI(svc->BaseUrl(), {WithStaticCredsAccess(creds)}));
    ASSERT_TRUE(client);
    const std::string want = len > 15000 ? "short" : creds.AuthAccessCredentials;
    // Replacement needs both conditions, a text over the limit and equality with the stored
    // credentials, because the token stands only for those.
    EXPECT_EQ(client->CredsForHeader(creds.AuthAccessCredentials), want);
    // Over the limit but not the stored credentials: sent as they are.
    EXPECT_EQ(client->CredsForHeader(std::string(15001, 'y')), std::string(15001, 'y'));
  }
  // The substitution on the wire (the long text itself is over what the
  // fake server reads in one header).
  SystemAccessCredentialsReplyObj creds;
  creds.AuthAccessCredentials = std::string(15001, 'x');
  creds.Token = "short";
  creds.Expiry = Time::Now().UnixSeconds() + 3600;
  // Without the substitution the requests below would carry 15001 characters in one header.
  auto client = NewAPI(svc->BaseUrl(), {WithStaticCredsAccess(creds)});
  svc->Server().Route("*", "/groups/sign-set-request",
                      fake::Reply::Json(200, R"({"signed_set_group_token":"x"})"));
  svc->Server().Route("*", "/ticket-manager-sso", fake::Reply::Json(200, "{}"));
  // Credentials reach the header in two ways: passed in by the caller here, and taken from the
  // client's own store in the next call. Both must be shortened.
  ASSERT_TRUE(client->SignSetGroupRequest({}, creds.AuthAccessCredentials));
  ASSERT_TRUE(client->GetTicketManagerSSO());
  auto reqs = svc->Server().Requests();
  EXPECT_EQ(reqs[0].Header("morvelinauthcreds"), "short");
  EXPECT_EQ(reqs[1].Header("morvelinauthcreds"), "short");
}

TEST_F(Operations, ClientWithoutManagerRefusesAuthenticatedOperations) {
  // Built with no credentials option. It must refuse authenticated operations before sending, yet
  // still serve the open ones such as Health.
  auto bare = NewAPI(svc->BaseUrl());
  // The comparison is exact and includes the trailing space.
  EXPECT_EQ(bare->GetTicketManagerSSO().error().Message(),
            "Error: Auth credentials renewal is not configured, cannot perform authenticated requests ");
  EXPECT_EQ(svc->Server().RequestCount(), 0u);
  svc->Server().Route("*", "/health", fake::Reply::Json(200, "fine"));
  EXPECT_EQ(*bare->Health(), "fine");
  SystemAccessCredentialsReplyObj old;
  old.AuthAccessCredentials = "a";
  // Thirty seconds ahead is still in the future, yet the credentials count as expired: the client
  // keeps a margin before the real expiry.
  old.Expiry = Time::Now().UnixSeconds() + 30;
  auto expired = NewAPI(svc->BaseUrl(), {WithStaticCredsAccess(old)});
  EXPECT_EQ(expired->RenewDuzCreds().error().Message(), "static credentials have expired");
}

TEST_F(Operations, CustomHeadersFillOnlyPlainRequestsAndNeverWin) {
  auto client = NewAPI(
      svc->BaseUrl(),
      {WithCustomHeaders({{"X-Extra", {"one", "two"}}, {"Morvelinaccesstoken", {"custom"}}, {"X-Empty", {}}}),
       WithStaticCredsAccess(
           SystemAccessCredentialsReplyObj{"a", "", "", Time::Now().UnixSeconds() + 3600})});
  svc->Server().Route("*", "/get-tmp-creds", fake::Reply::Json(200, kSys));
  svc->Server().Route("*", "/ticket-manager-sso", fake::Reply::Json(200, "{}"));
  ASSERT_TRUE(client->GetTempCreds("tt"));
  ASSERT_TRUE(client->GetTicketManagerSSO());
  auto reqs = svc->Server().Requests();
  // Only the first of the two values is sent.
  EXPECT_EQ(reqs[0].HeaderValues("X-Extra"), std::vector<std::string>{"one"});
  // The operation's own token wins over the custom "custom", although the names differ in letter
  // case.
  EXPECT_EQ(reqs[0].Header("morvelinaccesstoken"), "tt");
  EXPECT_FALSE(reqs[0].HasHeader("X-Empty"));
  // Requests that carry the credentials header get no custom headers.
  EXPECT_FALSE(reqs[1].HasHeader("X-Extra"));
}

// A state-changing GET goes to the origin host, while reads go to the read
// replica ("<label>-ro"). Names under .localhost reach 127.0.0.1.
TEST_F(Operations, AccessStatusUpdateGoesToTheOrigin) {
  // Needs a host name rather than an address, because the replica name is formed from the first
  // label: "auth" becomes "auth-ro".
  const std::string base = "http://auth.localhost:" + std::to_string(svc->Server().Port());
  SystemAccessCredentialsReplyObj creds;
  creds.AuthAccessCredentials = "a";
  creds.Expiry = Time::Now().UnixSeconds() + 3600;
  auto client = NewAPI(base, {WithStaticCredsAccess(creds)});
  svc->Server().Route("GET", "/duz-access-status", fake::Reply::Json(202, ""));
  svc->Server().Route("GET", "/access/", fake::Reply::Json(200, "{}"));
  // Made first, so it is request 0. It is a GET like the read after it, so the method alone cannot
  // decide which host is used.
  auto status = client->UpdateDUZAccessStatus("p-1", "on");
  // libnss-myhostname resolves them (scripts/install-deps).
  if (!status && status.error().Message().find("resolve") != std::string::npos)
    MORVELIN_SKIP_UNLESS_CI("*.localhost names do not resolve here");
  ASSERT_TRUE(status) << status.error().Message();
  ASSERT_TRUE(client->GetAccess("p-1"));
  auto reqs = svc->Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Both names lead to the same fake server, so the Host header is what reveals the host the
  // client chose.
  EXPECT_EQ(reqs[0].Header("Host"), "auth.localhost:" + std::to_string(svc->Server().Port()));
  EXPECT_EQ(reqs[1].Header("Host"), "auth-ro.localhost:" + std::to_string(svc->Server().Port()));
}

TEST_F(Operations, GatewayCallbacksKeepHostAndQueryAndReturnAnyStatus) {
  // The callback path replaces "/base", while the query "tenant=t1" is kept, as the target below
  // shows.
  const std::string base = svc->BaseUrl() + "/base?tenant=t1";
  // The second header collides with one the callback sets itself; the text/plain value must lose
  // to application/json.
  auto client = NewAPI(base, {WithCustomHeaders({{"X-Gw", {"g"}}, {"Content-Type", {"text/plain"}}})});
  // Unlike the table operations, which turn an unexpected status into an error, a callback hands
  // back the response as it came. Callers have to look at the status.
  svc->Server().Route("POST", "/auth/oidc-gw-callback", fake::Reply::Json(500, R"({"error":"x"})"));
  OidcGwCallbackRequest req;
  req.AccessId = "p-1";
  req.SubjectClaims["email"] = Any::Of(std::string("a@b.io"));
  // The third and fifth proxy values are left empty, so this call supplies no callback or relay
  // URL.
  auto res = client->OidcGwCallback(ExtraProxyData{"1.1.1.1", "jwt", "", "gw", ""}, req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 500);
  // Checked access: a missing request raises an exception instead of reading past the end.
  auto r = svc->Server().Requests().at(0);
  EXPECT_EQ(r.target, "/auth/oidc-gw-callback?tenant=t1");
  EXPECT_EQ(r.body, R"({"access_id":"p-1","subject_claims":{"email":"a@b.io"}})");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("X-Gw"), "g");
  EXPECT_EQ(r.Header("morvelinproxyjwt"), "jwt");
  EXPECT_FALSE(r.HasHeader("Morvelinrequestid"));

  svc->Server().Route("POST", "/auth/saml-gw-callback", fake::Reply::Json(200, "{}"));
  SamlGwCallbackRequest saml;
  saml.Attributes["groups"] = {"a"};
  // Passing no proxy data is allowed.
  ASSERT_EQ(client->SamlGwCallback(std::nullopt, saml)->status, 200);
  // Index 1, because the requests were not cleared after the first callback. The unset access id
  // is written as an empty string rather than omitted.
  EXPECT_EQ(svc->Server().Requests().at(1).body, R"({"access_id":"","attributes":{"groups":["a"]}})");
}

}  // namespace
}  // namespace morvelin::auth
