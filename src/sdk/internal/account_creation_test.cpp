// Account creation and the administrator's credential recovery against the
// fake authentication and account services.
#include <crypt.h>
#include <gtest/gtest.h>

#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "sdk/internal/auth_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

// A creation credential as the authentication service issues it: a token
// whose claims carry the administrator's e-mail in "attaches".
std::string creationToken(const std::string& email) {
  std::string attaches = R"({"admin_email":")" + email + R"("})";
  std::string claims = R"({"access_id":"p-admin","attaches":)" + json::Marshal(attaches).value() + "}";
  return urlx::Base64RawURLEncode(R"({"alg":"ES256"})") + "." + urlx::Base64RawURLEncode(claims) + ".sig";
}

std::string credsReply(const std::string& credential) {
  return R"({"credential":")" + credential + R"(","expiry":1})";
}

const Any& at(const Any& v, const std::string& key) { return v.As<AnyMap>()->at(key); }

class AccountCreation : public forwardtest::AuthForwardTest {};

TEST_F(AccountCreation, ApiKeyAccountSendsOnlyThePublicKeyAndReturnsThePrivateOnce) {
  auth_->Enqueue(fake::Reply::Json(200, credsReply(creationToken("admin@b.io"))));
  duz_->SetReply("CreateAccount",
                 fake::Reply::Json(201, R"({"account_id":"acc-1","admin_access_id":"p-1"})"));
  auto out = client_->CreateAccount({.Name = "Acme", .Email = "admin@b.io", .Phone = "555"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->AccountID, "acc-1");
  EXPECT_EQ(out->EncEmail, "admin@b.io");
  EXPECT_FALSE(out->IsEmailPass);

  auto authReqs = auth_->Requests();
  ASSERT_EQ(authReqs.size(), 1u);
  auto body = json::ParseAny(authReqs[0].body).value();
  EXPECT_EQ(*at(body, "account_admin_email").As<std::string>(), "admin@b.io");
  EXPECT_EQ(*at(body, "access_rules_type").As<std::string>(), "api_key");
  const Any& rules = at(at(body, "rules"), "api_key_access_rules");
  EXPECT_EQ(*at(rules, "alg").As<std::string>(), "ECDSA_P256_SHA256");
  EXPECT_EQ(authReqs[0].body.find("hash_pass"), std::string::npos);

  // The key sent is the public half of the access key handed back.
  auto der = urlx::Base64StdDecode(*at(rules, "key").As<std::string>());
  ASSERT_TRUE(der.has_value());
  auto scalar = urlx::Base64StdDecode(out->AdminAccessKey);
  ASSERT_TRUE(scalar.has_value());
  EXPECT_LE(scalar->size(), 32u);
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  auto sentPub =
      ecdsa->BytesToPubKey(crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(der->data()), der->size()));
  ASSERT_TRUE(sentPub.has_value()) << sentPub.error().Message();
  auto priv = ecdsa->RestoreKeyFromSeed(
      crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(scalar->data()), scalar->size()),
      crypto_ex::Curve::P256);
  ASSERT_TRUE(priv.has_value()) << priv.error().Message();
  EXPECT_EQ(ecdsa->ConvertPublicKeyToPEM(*sentPub).value(),
            ecdsa->ConvertPublicKeyToPEM(priv->Public()).value());

  auto duzReqs = duz_->Server().Requests();
  ASSERT_EQ(duzReqs.size(), 1u);
  EXPECT_EQ(duzReqs[0].Header("morvelin-createaccountcreds"), creationToken("admin@b.io"));
  EXPECT_NE(duzReqs[0].body.find(R"("name":"Acme")"), std::string::npos) << duzReqs[0].body;
}

TEST_F(AccountCreation, EmailPassAccountSendsOnlyTheHash) {
  auth_->Enqueue(fake::Reply::Json(200, credsReply(creationToken("admin@b.io"))));
  duz_->SetReply("CreateAccount", fake::Reply::Json(201, R"({"account_id":"acc-2"})"));
  constexpr std::string_view kPass = "s3cr3t-Hw4Nz8Qb2F";
  types::Bytes pass(kPass.begin(), kPass.end());
  auto out = client_->CreateAccount({.Email = "admin@b.io", .UseEmailPass = true, .Pass = pass});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_TRUE(out->IsEmailPass);
  EXPECT_EQ(out->Pass, std::vector<uint8_t>(pass.begin(), pass.end()));
  EXPECT_TRUE(out->AdminAccessKey.empty());

  auto authReqs = auth_->Requests();
  ASSERT_EQ(authReqs.size(), 1u);
  EXPECT_EQ(authReqs[0].body.find("s3cr3t-Hw4Nz8Qb2F"), std::string::npos);
  EXPECT_EQ(authReqs[0].body.find("api_key_access_rules\":{"), std::string::npos) << authReqs[0].body;
  auto body = json::ParseAny(authReqs[0].body).value();
  const Any& rules = at(at(body, "rules"), "email_pass_access_rules");
  EXPECT_EQ(*at(rules, "alg").As<std::string>(), "bcrypt");
  EXPECT_EQ(*at(rules, "email").As<std::string>(), "admin@b.io");
  std::string hash = *at(rules, "hash_pass").As<std::string>();
  EXPECT_TRUE(hash.starts_with("$2b$10$")) << hash;
  crypt_data data{};
  const char* again = crypt_rn("s3cr3t-Hw4Nz8Qb2F", hash.c_str(), &data, sizeof(data));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(hash, again);
}

TEST_F(AccountCreation, UnreadableCredentialsStopBeforeTheAccountExists) {
  auth_->Enqueue(fake::Reply::Json(200, credsReply("only.two")));
  auto out = client_->CreateAccount({.Email = "admin@b.io"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(),
            "failed to read email from creds, error: token contains an invalid number of segments");
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(AccountCreation, RefusedCredentialsNameTheStep) {
  auth_->Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  auto out = client_->CreateAccount({.Email = "admin@b.io"});
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Message().starts_with(
      "prepare account creation failed, error: failed to obtain create account credentials, error: "))
      << out.error().Message();
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(AccountCreation, ResetsSendTheNewRulesWithTheResetCredentials) {
  struct Case {
    std::string name;
    std::function<Result<duz::AccountReplyObj>(AdminClient&)> call;
    std::vector<std::string> sent;  // pieces of the authentication request
    bool emailPass;
  };
  types::ResetAdminAccessInput who{
      .Email = "admin@b.io", .AccountId = "acc-1", .VerificationToken = "123456"};
  std::vector<Case> cases = {
      {"new access key",
       [&](AdminClient& c) { return c.ResetAdminAccessKey(who); },
       {R"("access_rules_type":"api_key")", R"("api_key_access_rules":{"key":")"},
       false},
      {"a given hash goes out unchanged, with the password text even when empty",
       [&](AdminClient& c) {
         return c.ResetAdminAccessPassword({.ResetAdminAccessInput = who, .HashPass = "$2b$10$given"});
       },
       {R"("hash_pass":"$2b$10$given")", R"("new_password":"")", R"("access_rules_type":"email_pass")"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth_->ClearRequests();
    duz_->Server().ClearRequests();
    auth_->Enqueue(fake::Reply::Json(200, credsReply("reset-creds")));
    duz_->SetReply("ResetAccountAccessKey", fake::Reply::Json(201, R"({"account_id":"acc-1"})"));
    auto out = c.call(*client_);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->IsEmailPass, c.emailPass);
    EXPECT_EQ(out->AdminAccessKey.empty(), c.emailPass);
    auto authReqs = auth_->Requests();
    ASSERT_EQ(authReqs.size(), 1u);
    for (const auto& piece : c.sent)
      EXPECT_NE(authReqs[0].body.find(piece), std::string::npos) << authReqs[0].body;
    EXPECT_EQ(authReqs[0].rawQuery, "account_id=acc-1&admin_email=admin%40b.io&validation_number=123456");
    auto duzReqs = duz_->Server().Requests();
    ASSERT_EQ(duzReqs.size(), 1u);
    EXPECT_EQ(duzReqs[0].path, "/reset-admin-account-access-key");
    EXPECT_EQ(duzReqs[0].Header("morvelin-resetaccountaccesskeycreds"), "reset-creds");
  }
}

TEST_F(AccountCreation, PasswordChangeCarriesTheSetCredentialsAndTheCurrentPassword) {
  auth_->Enqueue(fake::Reply::Json(200, credsReply("set-creds")));
  duz_->SetReply("ChangeAdminAccountPassword", fake::Reply::Json(201, ""));
  auto r = client_->ChangeAdminAccountPassword({.NewPass = "n3w-Tg6Xc3Mk9V", .CurrentPass = "old"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  auto authReqs = auth_->Requests();
  ASSERT_EQ(authReqs.size(), 1u);
  EXPECT_NE(authReqs[0].body.find(R"("update_modes":["update_password"])"), std::string::npos)
      << authReqs[0].body;
  EXPECT_EQ(authReqs[0].body.find("n3w-Tg6Xc3Mk9V"), std::string::npos);
  auto duzReqs = duz_->Server().Requests();
  ASSERT_EQ(duzReqs.size(), 1u);
  EXPECT_EQ(duzReqs[0].Header("morvelin-setauthmethodcreds"), "set-creds");
  EXPECT_EQ(duzReqs[0].Header("vuvazevuvov-accesscreds"), forwardtest::kDuzCreds);
  EXPECT_EQ(duzReqs[0].body, R"({"body":{"current_password":"old"}})");
}

TEST_F(AccountCreation, VerificationTokensAreOneRequestEach) {
  auth_->Enqueue(fake::Reply::Json(200, "{}"));
  ASSERT_TRUE(
      client_->RequestResetAdminAccessVerificationToken({.Email = "a@b.io", .AccessType = "email_pass"})
          .has_value());
  EXPECT_EQ(auth_->Requests().size(), 1u);

  duz_->SetReply("ValidateAccount", fake::Reply::Json(202, ""));
  ASSERT_TRUE(client_->ValidateAccount({.Email = "a@b.io", .ValidationToken = "42"}).has_value());
  duz_->SetReply("RequestVerificationToken", fake::Reply::Json(202, ""));
  ASSERT_TRUE(client_->RequestVerificationToken({.Email = "a@b.io"}).has_value());
  auto duzReqs = duz_->Server().Requests();
  ASSERT_EQ(duzReqs.size(), 2u);
  EXPECT_EQ(duzReqs[0].method, "PUT");
  EXPECT_EQ(duzReqs[0].rawQuery, "customer_email=a%40b.io&validation_number=42");
  EXPECT_EQ(duzReqs[1].method, "POST");
  EXPECT_EQ(duzReqs[1].path, "/account-validation");
}

}  // namespace
}  // namespace morvelin::sdk::internal
