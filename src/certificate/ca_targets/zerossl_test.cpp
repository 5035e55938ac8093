#include "certificate/ca_targets/zerossl.h"

#include <gtest/gtest.h>

#include "certificate/ca_targets/godaddy.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "fake/trusted_tls_server.h"
#include "remote/imap/imaps_testing.h"

namespace morvelin::certificate::ca_targets {
namespace {

using morvelin::testing::ScopedEnv;
using remote::imap::testing::ImapsServer;
using remote::imap::testing::TrustFile;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

constexpr const char* kAPIKey = "zs key/+&=1";

types::EmailValidationDetails mailbox(const std::string& port = "993") {
  return {.User = "alice", .Password = "imap-Passw0rd", .FQDN = "localhost", .Port = port};
}

TEST(ZeroSSLTarget, ValidateParamsOfZeroSSLAndGoDaddy) {
  const types::ZeroSSLTargetDetails z{.APIKey = "k", .Timeout = Minutes(5), .EmailValidationDetails = mailbox()};
  struct Case {
    void (*edit)(types::EmailValidationDetails&, Duration&);
    std::string want;
  } cases[] = {
      {[](auto&, auto&) {}, ""},
      {[](auto& m, auto&) { m.User.clear(); }, "missing IMAP username"},
      {[](auto& m, auto&) { m.Password.clear(); }, "missing IMAP password"},
      {[](auto& m, auto&) { m.FQDN.clear(); }, "missing IMAP address"},
      {[](auto& m, auto&) { m.Port.clear(); }, "missing IMAP port"},
      {[](auto& m, auto&) { m.ValidationEmail.clear(); }, ""},
      {[](auto&, auto& t) { t = Seconds(1); }, ""},
      {[](auto&, auto& t) { t = Hours(1); }, ""},
      {[](auto&, auto& t) { t = Hours(1) + Seconds(1); }, "requested timeout is too long (1h0m1s), must be within 1 hour"},
      {[](auto&, auto& t) { t = Duration(0); }, "requested timeout is too long (0s), must be within 1 hour"},
  };
  for (const auto& c : cases) {
    auto d = z;
    c.edit(d.EmailValidationDetails, d.Timeout);
    EXPECT_EQ(errorOf(zerossl::ValidateParams(&d)), c.want);
    types::GodaddyTargetDetails g{.Key = "k", .Secret = "s", .Timeout = d.Timeout,
                                  .EmailValidationDetails = d.EmailValidationDetails};
    EXPECT_EQ(errorOf(godaddy::ValidateParams(&g)), c.want);
  }
  auto noKey = z;
  noKey.APIKey.clear();
  EXPECT_EQ(errorOf(zerossl::ValidateParams(&noKey)), "missing APIKey");
  EXPECT_EQ(errorOf(zerossl::ValidateParams(nullptr)), "empty zerossl target");
  types::GodaddyTargetDetails g{.Key = "k", .Timeout = Minutes(5), .EmailValidationDetails = mailbox()};
  EXPECT_EQ(errorOf(godaddy::ValidateParams(&g)), "missing Secret");
  g.Key.clear();
  EXPECT_EQ(errorOf(godaddy::ValidateParams(&g)), "missing Key");
  EXPECT_EQ(errorOf(godaddy::ValidateParams(nullptr)), "empty godaddy target");
}

TEST(TestCA, FailsOnlyWhenAskedWithExactlyTrue) {
  struct Case {
    const char* value;
    std::string want;
  } cases[] = {{"true", "mock public CA client creation failure"}, {"TRUE", ""}, {"1", ""}, {"", ""}};
  for (const auto& c : cases) {
    ScopedEnv fail("MOCK_CA_CLIENT_FAIL", c.value);
    auto r = mock::NewClient("godaddy", CertValueReceiver{.ItemID = 4});
    EXPECT_EQ(r ? "" : r.error().Message(), c.want) << c.value;
    if (r) {
      EXPECT_EQ((*r)->targetType, "godaddy");
      EXPECT_EQ((*r)->mrvCertUpdater.ItemID, 4);
    }
  }
}

class ZeroSSLClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tls.Start(), "");
    server = tls.server.get();
    server->Route("POST", "/validation/csr", [](const fake::RecordedRequest& r) {
      auto key = r.query.find("access_key");
      if (key == r.query.end() || key->second != std::vector<std::string>{kAPIKey}) {
        return fake::Reply::Json(401, R"({"success":false,"error":{"code":101,"type":"invalid_access_key"}})");
      }
      struct {
        std::string CSR;
        void Reflect(reflect::Fields& f) { f("CSR", CSR, R"(json:"csr")"); }
      } body;
      if (!json::Unmarshal(r.body, body) || body.CSR != zerossl::kSampleCSR) {
        return fake::Reply::Json(200, R"({"valid":false,"error":"csr_unreadable"})");
      }
      return fake::Reply::Json(200, R"({"valid":true,"error":null})");
    });
    host = std::make_unique<ScopedEnv>("MORVELIN_ZEROSSL_API_HOST", server->HostPort().c_str());
  }
  fake::TrustedTlsServer tls;
  fake::FakeServer* server = nullptr;
  std::unique_ptr<ScopedEnv> host;
};

TEST_F(ZeroSSLClient, ProvesTheKeyThenOpensTheMailbox) {
  ImapsServer imap(R"("imap-Passw0rd")");
  TrustFile imapTrust(imap.caFile());
  types::ZeroSSLTargetDetails d{.APIKey = kAPIKey, .Timeout = Minutes(9), .EmailValidationDetails = mailbox(imap.port())};
  auto c = zerossl::NewClient(&d, CertValueReceiver{.SerialNumber = "5"});
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->validationTimeout, Minutes(9));
  EXPECT_EQ((*c)->mrvCertUpdater.SerialNumber, "5");
  EXPECT_EQ((*c)->zeroSSLClient->validatingEmail(), "alice");
  EXPECT_EQ(imap.logins(), 1);
  const auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rawQuery, "access_key=zs+key%2F%2B%26%3D1");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  // Dropping the client logs out of the mailbox and closes the connection.
  c->reset();
  EXPECT_TRUE(imap.waitClosed(std::chrono::seconds(10)));
  EXPECT_EQ(imap.loginLine(), R"(a1 LOGIN "alice" "imap-Passw0rd")");
}

TEST_F(ZeroSSLClient, ARejectedCheckOpensNoMailbox) {
  ImapsServer imap(R"("imap-Passw0rd")");
  TrustFile imapTrust(imap.caFile());
  struct Case {
    std::optional<fake::Reply> reply;
    std::string key;
    std::string want;  // after "failed to create ZeroSSL client: failed to connect to ZeroSSL: "
  } cases[] = {
      {std::nullopt, "other-key",
       R"(failed to send request: failed to send request. error: {"success":false,"error":{"code":101,"type":"invalid_access_key"}})"},
      {fake::Reply::Json(302, "moved"), kAPIKey, "failed to send request: failed to send request. error: moved"},
      {fake::Reply::Json(200, R"({"valid":false,"error":"csr_too_weak"})"), kAPIKey, "failed to validate CSR: csr_too_weak"},
      {fake::Reply::Json(200, R"({"error":"x"})"), kAPIKey, "failed to validate CSR: x"},
      {fake::Reply::Json(200, R"(valid)"), kAPIKey,
       "failed to unmarshal CSR validation response: invalid character 'v' looking for beginning of value"},
  };
  for (auto& c : cases) {
    if (c.reply) server->Enqueue(*c.reply);
    types::ZeroSSLTargetDetails d{.APIKey = c.key, .Timeout = Minutes(5), .EmailValidationDetails = mailbox(imap.port())};
    auto r = zerossl::NewClient(&d, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "failed to create ZeroSSL client: failed to connect to ZeroSSL: " + c.want);
  }
  EXPECT_EQ(imap.logins(), 0);
}

TEST_F(ZeroSSLClient, AMailboxThatRefusesTheLogin) {
  ImapsServer imap(R"("another")");
  TrustFile imapTrust(imap.caFile());
  types::ZeroSSLTargetDetails d{.APIKey = kAPIKey, .Timeout = Minutes(5), .EmailValidationDetails = mailbox(imap.port())};
  d.EmailValidationDetails.ValidationEmail = "certs@example.com";
  auto r = zerossl::NewClient(&d, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to create IMAP client: unable to login to imap server localhost:" + imap.port() +
                                     ". Error: [AUTHENTICATIONFAILED] Authentication failed.");
  EXPECT_EQ(server->RequestCount(), 1u);
}

TEST_F(ZeroSSLClient, ValidateCSRChecksTheTextFirst) {
  zerossl::zeroSSLClient c(kAPIKey, "alice");
  struct Case {
    std::string csr;
    std::string wantPrefix;
  } cases[] = {
      {"", "missing CSR"},
      {"not a pem block", "CSR is empty"},
      {"-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n-----END CERTIFICATE REQUEST-----\n", "failed to parse CSR: "},
  };
  for (const auto& k : cases) {
    auto r = c.validateCSR(k.csr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with(k.wantPrefix)) << r.error().Message();
  }
  EXPECT_EQ(server->RequestCount(), 0u);
  auto ok = c.validateCSR(std::string(zerossl::kSampleCSR));
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_TRUE(ok->first);
}

TEST_F(ZeroSSLClient, TransportErrorsDoNotShowTheKey) {
  server->Stop();
  zerossl::zeroSSLClient c("secret-key-123", "alice");
  auto r = c.validateCSR(std::string(zerossl::kSampleCSR));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("failed to send request: Post \"https://")) << r.error().Message();
  EXPECT_EQ(r.error().Message().find("secret-key-123"), std::string::npos) << r.error().Message();
  EXPECT_NE(r.error().Message().find("access_key=REDACTED"), std::string::npos) << r.error().Message();
}

}  // namespace
}  // namespace morvelin::certificate::ca_targets
