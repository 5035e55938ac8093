#include <gtest/gtest.h>

#include "sdk/internal/auth_forward_testing.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class UidTokens : public forwardtest::AuthForwardTest {};

TEST_F(UidTokens, RotationAndAcknowledgement) {
  struct Case {
    std::string name;
    bool sendManualAck, withManualAck;
    std::vector<std::string> sent;  // the bodies' operation and token, in order
    std::string newToken;
  };
  std::vector<Case> cases = {
      {"rotate and acknowledge", false, false, {"RotateToken:t-old", "rotateAck:t-new"}, "t-new"},
      {"rotate, acknowledge later", false, true, {"RotateToken:t-old"}, "t-new"},
      {"acknowledge only", true, false, {"rotateAck:t-old"}, "t-old"},
      {"acknowledge only, whatever the other flag", true, true, {"rotateAck:t-old"}, "t-old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth_->ClearRequests();
    for (size_t i = 0; i < c.sent.size(); ++i) auth_->Enqueue(fake::Reply::Json(200, R"({"new-token":"t-new"})"));
    auto out = client_->UniversalIdentityRotateToken(
        {.Token = "t-old", .SendManuaAck = c.sendManualAck, .WithManualAck = c.withManualAck});
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->NewToken, c.newToken);
    auto reqs = auth_->Requests();
    ASSERT_EQ(reqs.size(), c.sent.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
      auto colon = c.sent[i].find(':');
      EXPECT_NE(reqs[i].body.find("\"" + c.sent[i].substr(0, colon) + "\""), std::string::npos) << reqs[i].body;
      EXPECT_NE(reqs[i].body.find("\"" + c.sent[i].substr(colon + 1) + "\""), std::string::npos) << reqs[i].body;
    }
  }
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(UidTokens, FailedRotationSendsNoAcknowledgement) {
  auth_->Enqueue(fake::Reply::Json(401, R"({"error":"Unauthorized","message":"bad token"})"));
  auto out = client_->UniversalIdentityRotateToken({.Token = "t-old"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(auth_->Requests().size(), 1u);
}

// A rotation's reply without a new token has nothing to acknowledge: no
// acknowledgement goes (of an empty token), and the empty result is the
// caller's to refuse.
TEST_F(UidTokens, ARotationWithoutANewTokenSendsNoAcknowledgement) {
  for (const std::string body : {"{}", R"({"new-token":""})"}) {
    SCOPED_TRACE(body);
    const size_t before = auth_->Requests().size();
    auth_->Enqueue(fake::Reply::Json(200, body));
    auto out = client_->UniversalIdentityRotateToken({.Token = "t-old"});
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->NewToken, "");
    EXPECT_EQ(auth_->Requests().size(), before + 1);
  }
}

TEST_F(UidTokens, FailedAcknowledgementReturnsNoToken) {
  auth_->Enqueue(fake::Reply::Json(200, R"({"new-token":"t-new"})"));
  auth_->Enqueue(fake::Reply::Json(401, R"({"error":"Unauthorized","message":"late"})"));
  auto out = client_->UniversalIdentityRotateToken({.Token = "t-old"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(auth_->Requests().size(), 2u);
}

TEST_F(UidTokens, TreeOperations) {
  // A child token with nothing set sends none of the child members.
  duz_->Server().Enqueue(fake::Reply::Json(200, R"({"new-token":"t-child"})"));
  auto child = client_->UniversalIdentityCreateChildToken({.Token = "t-1", .AuthMethodName = "/uid"});
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  EXPECT_EQ(child->ChildToken, "t-child");
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/universal-identity-operation");
  EXPECT_EQ(reqs[0].query.at("universal_identity_operation"), std::vector<std::string>{"createChildToken"});
  for (const char* key : {"child_comment", "child_ttl", "child_deny_rotate", "child_deny_inheritance"}) {
    EXPECT_EQ(reqs[0].body.find(key), std::string::npos) << key << " in " << reqs[0].body;
  }
  EXPECT_NE(reqs[0].body.find(R"("uid_token":"t-1")"), std::string::npos) << reqs[0].body;

  // Listing without "children_list" gives no list and no error.
  duz_->Server().Enqueue(fake::Reply::Json(200, "{}"));
  auto list = client_->UniversalIdentityListChildren({.Token = "t-1"});
  ASSERT_TRUE(list.has_value()) << list.error().Message();
  EXPECT_FALSE(list->List.has_value());

  duz_->Server().Enqueue(fake::Reply::Json(200, "{}"));
  ASSERT_TRUE(client_->UniversalIdentityRevokeToken({.RevokeToken = "t-1", .RevokeType = "revokeAll"}).has_value());
  auto revoke = duz_->Server().Requests().back();
  EXPECT_NE(revoke.body.find(R"("revoke_type":"revokeAll")"), std::string::npos) << revoke.body;
  EXPECT_EQ(revoke.query.at("universal_identity_operation"), std::vector<std::string>{"revokeToken"});

  // A refusal keeps its code under the operation's text.
  duz_->Server().Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto refused = client_->UniversalIdentityRevokeToken({.RevokeToken = "t-1"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(As<common::ApiError>(refused.error()), nullptr);
  EXPECT_NE(refused.error().Message().find("universal identity operation failed"), std::string::npos)
      << refused.error().Message();
  EXPECT_TRUE(auth_->Requests().empty());
}

TEST_F(UidTokens, Generation) {
  duz_->Server().Enqueue(fake::Reply::Json(201, R"({"universal_identity_token":"u-tok"})"));
  auto out = client_->GenUniversalIdentityToken({.AuthMethodName = "/uid"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Token, "u-tok");
  EXPECT_EQ(duz_->Server().Requests().at(0).rawQuery, "auth_method_name=%2Fuid");

  duz_->Server().Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto refused = client_->GenUniversalIdentityToken({.AuthMethodName = "/uid"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Message().find("universal identity token generation failed"), std::string::npos);
}

class Mfa : public forwardtest::ForwardTest {};

TEST_F(Mfa, EachOperationForwardsOneRequest) {
  Run({
      {"create", "CreateMFA", [](AdminClient& c) { return AsJson(c.CreateMFA({.Type = "totp"})); }, "POST", "/mfa",
       "", R"({"mfa_type":"totp"})", R"({"qr_code":"qr","secret":"s","mfa_type":"totp"})", {R"("qr_code":"qr")"}},
      {"get", "GetMFA", [](AdminClient& c) { return AsJson(c.GetMFA()); }, "GET", "/mfa", "", std::nullopt,
       R"({"mfa_type":"totp","is_active":true})", {R"("is_active":true)"}},
      {"delete", "DeleteMFA", [](AdminClient& c) { return AsJson(c.DeleteMFA({.OTP = "123456"})); }, "DELETE",
       "/mfa", "", R"({"otp":"123456"})", "", {}},
      {"verify", "VerifyMFA", [](AdminClient& c) { return AsJson(c.VerifyMFA({.OTP = "654321"})); }, "PUT",
       "/mfa-verify", "", R"({"otp":"654321"})", "", {}},
      {"email one-time password", "EmailOTP", [](AdminClient& c) { return AsJson(c.EmailOTP()); }, "POST",
       "/mfa-email-otp", "", std::nullopt, "", {}},
  });
}

}  // namespace
}  // namespace morvelin::sdk::internal
