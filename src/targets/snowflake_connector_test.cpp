#include "targets/snowflake_connector.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

namespace pt = pki_testing;

constexpr const char* kPassword = "s3cret;\"pw";

// The service's login and query endpoints for one user of account "acme":
// the password, or a JWT verified with the public half of `key`.
class FakeSnowflake {
 public:
  explicit FakeSnowflake(const pt::TestKey& key) : publicKey_(jwt::ParsePublicKeyFromPEM(key.PublicPem()).value()) {
    server_ = fake::FakeServer::Start();
    server_->Route("POST", "/session/v1/login-request", [this](const fake::RecordedRequest& r) { return login(r); });
    server_->Route("POST", "/queries/v1/query-request", [](const fake::RecordedRequest& r) {
      if (r.Header("Authorization") != "Snowflake Token=\"session-1\"") {
        return fake::Reply::Json(200, R"({"success":false,"message":"Session no longer exists.","code":"390112"})");
      }
      return fake::Reply::Json(200, R"({"success":true,"data":{"rowtype":[{"name":"1"}],"rowset":[["1"]]}})");
    });
    SetSnowflakeBaseURLForTests(server_->BaseUrl());
  }
  ~FakeSnowflake() { SetSnowflakeBaseURLForTests(""); }
  fake::FakeServer& server() { return *server_; }

 private:
  fake::Reply login(const fake::RecordedRequest& r) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    const auto& d = body["data"];
    bool ok = d["ACCOUNT_NAME"] == "acme" && d["LOGIN_NAME"] == "analyst" && d["CLIENT_APP_ID"] == "Morvelin_GW";
    if (d.contains("PASSWORD")) {
      ok = ok && d["PASSWORD"] == kPassword;
    } else {
      jwt::StandardClaims claims;
      auto token = jwt::ParseWithClaims(d.value("TOKEN", ""), claims,
                                        [&](const jwt::Token&) -> Result<jwt::Key> { return publicKey_; });
      ok = ok && d["AUTHENTICATOR"] == "SNOWFLAKE_JWT" && token && token->Valid && claims.Subject == "ACME.ANALYST" &&
           claims.Issuer.starts_with("ACME.ANALYST.SHA256:");
    }
    if (!ok) return fake::Reply::Json(200, R"({"success":false,"message":"Incorrect username or password was specified.","code":"390100"})");
    return fake::Reply::Json(200, R"({"success":true,"data":{"token":"session-1"}})");
  }

  jwt::Key publicKey_;
  std::unique_ptr<fake::FakeServer> server_;
};

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

Details snowflakeTarget() {
  Details d;
  d.DbTargetDetails = types::DbTargetDetails{};
  d.DbTargetDetails->SnowflakeAccountName = "acme";
  d.DbTargetDetails->DbUserName = "analyst";
  d.DbTargetDetails->DbName = "sales";
  return d;
}

pt::TestKey& rsaKey() {
  static pt::TestKey key = pt::NewRsaKey();
  return key;
}

TEST(SnowflakeTargets, PasswordLoginThenPing) {
  FakeSnowflake fake(rsaKey());
  Details d = snowflakeTarget();
  d.DbTargetDetails->DbPwd = kPassword;
  EXPECT_EQ(errorOf(validateTargetByType("snowflake", &d, false)), "");
  auto reqs = fake.server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/session/v1/login-request");
  EXPECT_EQ(reqs[0].query["databaseName"], std::vector<std::string>{"sales"});
  EXPECT_EQ(nlohmann::json::parse(reqs[1].body)["sqlText"], "SELECT 1");
}

TEST(SnowflakeTargets, KeyPairLogin) {
  struct Case {
    const char* name;
    std::string key, passphrase;
  } cases[] = {
      {"plain PKCS#8 in base64", urlx::Base64StdEncode(rsaKey().PrivatePem(true)), ""},
      {"encrypted PKCS#8 with its passphrase", urlx::Base64StdEncode(rsaKey().EncryptedPkcs8Pem("open sesame")),
       "open sesame"},
  };
  for (const auto& c : cases) {
    FakeSnowflake fake(rsaKey());
    Details d = snowflakeTarget();
    d.DbTargetDetails->DbPrivateKey = c.key;
    d.DbTargetDetails->DbPrivateKeyPassphrase = c.passphrase;
    EXPECT_EQ(errorOf(validateTargetByType("snowflake", &d, false)), "") << c.name;
    EXPECT_EQ(fake.server().RequestCount(), 2u) << c.name;
  }
}

TEST(SnowflakeTargets, FailuresNameNoSecret) {
  auto other = pt::NewRsaKey();
  struct Case {
    const char* name;
    std::string password, key, passphrase, err;  // err: the message or its start
    size_t requests;
  } cases[] = {
      {"wrong password", "wrong-secret", "", "",
       "snowflake: could not establish a connection: snowflake: Incorrect username or password was specified. (390100)",
       1},
      {"key of another user", "", urlx::Base64StdEncode(other.PrivatePem(true)), "",
       "snowflake: could not establish a connection: snowflake: Incorrect username or password was specified. (390100)",
       1},
      {"both password and key", "pw", "a2V5", "", "please select one of the following options: pwd or private-key", 0},
      {"wrong passphrase", "", urlx::Base64StdEncode(rsaKey().EncryptedPkcs8Pem("open sesame")), "wrong-secret",
       "failed to decrypt client private key: ", 0},
  };
  for (const auto& c : cases) {
    FakeSnowflake fake(rsaKey());
    Details d = snowflakeTarget();
    d.DbTargetDetails->DbPwd = c.password;
    d.DbTargetDetails->DbPrivateKey = c.key;
    d.DbTargetDetails->DbPrivateKeyPassphrase = c.passphrase;
    auto pool = SnowflakeGetDBConnection(*d.DbTargetDetails);
    ASSERT_FALSE(pool) << c.name;
    const std::string err = pool.error().Message();
    EXPECT_TRUE(err.starts_with(c.err)) << c.name << ": " << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(err.find("open sesame"), std::string::npos) << err;
    EXPECT_EQ(fake.server().RequestCount(), c.requests) << c.name;
  }
}

TEST(SnowflakeTargets, AccountNameCannotChangeTheHost) {
  Details d = snowflakeTarget();
  d.DbTargetDetails->SnowflakeAccountName = "evil.example/x?";
  d.DbTargetDetails->DbPwd = kPassword;
  EXPECT_EQ(errorOf(validateTargetByType("snowflake", &d, false)),
            "snowflake: could not establish a connection: snowflake: invalid account name");
}

}  // namespace
}  // namespace morvelin::targets
