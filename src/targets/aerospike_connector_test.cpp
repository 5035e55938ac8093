/*
 * Drives the connector against local fake servers, partly through validateTargetByType and partly
 * by direct calls. Cloud cases redirect the service addresses through environment variables;
 * self-managed cases log in to a fake node over plain TCP or TLS. Errors are compared as whole
 * texts or fixed prefixes, so rewording one in the connector breaks a test here. Counters on the
 * fakes show how many logins, asks and handshakes took place.
 */
#include "targets/aerospike_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/scoped_env.h"
#include "core/testing/local_server.h"
#include "core/urlx.h"
#include "fake/aerospike/aerospike_pki.h"
#include "fake/aerospike/aerospike_server.h"
#include "fake/connector_services.h"
#include "infra/crypto_ex/bcrypt.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

using fake::AerospikeCloud;
using testing::ScopedEnv;

// Success becomes the empty string, so a table can hold the expected outcome as one plain string.
std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

class AerospikeCloudAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start reports a failure as text; the fatal assertion then ends the set-up before the
    // variables are set.
    ASSERT_EQ(cloud_.Start(), "");
    env_.push_back(std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", cloud_.CaCertPath().c_str()));
    // With the added slash the connector has to trim the base address; otherwise the request path
    // would begin with "//v1".
    env_.push_back(std::make_unique<ScopedEnv>("MORVELIN_AEROSPIKE_CLOUD_API_URL", (cloud_.BaseUrl() + "/").c_str()));
    env_.push_back(
        std::make_unique<ScopedEnv>("MORVELIN_AEROSPIKE_CLOUD_TOKEN_URL", (cloud_.BaseUrl() + "/oauth/token").c_str()));
  }
  // Port stays empty here, so a test can see which default gets filled in.
  static Details target(std::string cluster, std::string secret) {
    Details d;
    d.AerospikeTargetDetails.emplace();
    auto& a = *d.AerospikeTargetDetails;
    a.Cloud = true;
    a.Hostname = "cluster.example";
    a.Namespace = "test";
    a.ClusterID = std::move(cluster);
    a.APIKeyID = AerospikeCloud::kKeyID;
    a.APIKeySecret = std::move(secret);
    // The cloud branch of ValidateAuth reads neither of these two fields.
    a.AerospikeSSLConnectionMode = true;
    a.AerospikeSSLConnectionCertificate = "Y2VydA==";
    return d;
  }
  AerospikeCloud cloud_;
  // Declared after the fake and so destroyed before it: the variables stop pointing at the server
  // while it still exists.
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(AerospikeCloudAgainstFake, TheTokenThenTheClusterResource) {
  struct Case {
    std::string cluster, secret, err;
  } cases[] = {
      {AerospikeCloud::kClusterID, AerospikeCloud::kKeySecret, ""},
      {"c-other", AerospikeCloud::kKeySecret, "aerospike cloud: cluster validation failed: 404 Not Found"},
      {AerospikeCloud::kClusterID, "wrong-secret", "aerospike cloud: token request failed: 401 Unauthorized"},
  };
  for (const auto& c : cases) {
    auto d = target(c.cluster, c.secret);
    EXPECT_EQ(errorOf(validateTargetByType("aerospike", &d, false)), c.err) << c.cluster << " " << c.secret;
    // The port went in empty and is "4000" even in the failing cases, so the default is written to
    // the record whatever the live check says. It differs from the "3000" that the connector uses
    // for a self-managed node.
    EXPECT_EQ(d.AerospikeTargetDetails->Port, "4000");
  }
}

TEST_F(AerospikeCloudAgainstFake, AClusterIdIsSentAsOnePathSegment) {
  // Unescaped, the slashes would lead out of the clusters path and the question mark would start a
  // query.
  auto d = target("../../oauth/token?x=1", AerospikeCloud::kKeySecret);
  EXPECT_EQ(errorOf(validateTargetByType("aerospike", &d, false)),
            "aerospike cloud: cluster validation failed: 404 Not Found");
  auto reqs = cloud_.Server().Requests();
  // One request for the token and one for the cluster. The assertion is fatal because the next
  // lines index the second.
  ASSERT_EQ(reqs.size(), 2u);
  // Slashes become %2F and the question mark %3F, while dots and the equals sign may stand in a
  // path segment as they are.
  EXPECT_EQ(reqs[1].target, "/v1/database/clusters/..%2F..%2Foauth%2Ftoken%3Fx=1");
  EXPECT_EQ(reqs[1].Header("Authorization"), std::string("Bearer ") + AerospikeCloud::kToken);
}

// No server is needed, since each of these calls returns before anything is sent.
TEST(AerospikeLiveCheck, MissingCloudFieldsAndTheEmptyRecord) {
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(nullptr)), "invalid empty Aerospike target");
  types::AerospikeTargetDetails d;
  d.Cloud = true;
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike cloud: missing cluster id");
  d.ClusterID = "c";
  d.APIKeyID = "k";
  // The key id is set and only the secret is missing, which shows that one empty half is enough to
  // refuse.
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike cloud: missing api credentials");
}

namespace pt = pki_testing;

constexpr const char* kAdmin = "admin";
constexpr const char* kAdminPassword = "s3cret pass+word";

// Describes a plain TCP target; tests that need TLS switch it on afterwards.
types::AerospikeTargetDetails selfManaged(const std::string& port, std::string password = kAdminPassword) {
  types::AerospikeTargetDetails d;
  d.Hostname = "127.0.0.1";
  d.Port = port;
  d.Namespace = "test";
  d.AdminUsername = kAdmin;
  d.Password = std::move(password);
  return d;
}

// The server side may notice a closed connection a little later than the client closes it, so this
// polls up to 2000 times at 10 ms, about 20 s, and returns as soon as the count is 0.
bool allClosed(::fake::AerospikeServer& server) {
  for (int i = 0; i < 2000 && server.open != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.open == 0;
}

using Pki = ::fake::AerospikePki;

TEST(AerospikeSelfManaged, TheAdminLogsInWithTheSaltedHashPlainAndOverTls) {
  Pki pki;
  ::fake::AerospikeServer plain(kAdmin, kAdminPassword);
  ::fake::AerospikeServer tls(kAdmin, kAdminPassword, pki.forLoopback.x509.get(), pki.serverKey.pkey.get());
  struct Case {
    ::fake::AerospikeServer* server;
    bool tls;
  } cases[] = {{&plain, false}, {&tls, true}};
  // Salt and cost are spelled out here and not taken from the connector's constants, so a change
  // of those constants shows up as a different hash.
  auto salt = crypto_ex::bcrypt::SaltFromText("7EqJtq98hPqEX7fNZaFWoO");
  ASSERT_TRUE(salt);
  auto want = crypto_ex::bcrypt::HashWithSalt(kAdminPassword, 10, *salt);
  ASSERT_TRUE(want);
  for (const auto& c : cases) {
    Details d;
    d.AerospikeTargetDetails = selfManaged(c.server->Port());
    d.AerospikeTargetDetails->AerospikeSSLConnectionMode = c.tls;
    if (c.tls) d.AerospikeTargetDetails->AerospikeSSLConnectionCertificate = pki.CaB64();
    EXPECT_EQ(errorOf(validateTargetByType("aerospike", &d, false)), "") << c.tls;
    // One login per validation: the readiness asks reuse the connection that is already logged in.
    EXPECT_EQ(c.server->logins, 1);
    EXPECT_EQ(c.server->LastCredential(), *want);
    // A bcrypt string begins with its version, its cost and the 22 characters of its salt, so this
    // prefix confirms all three.
    EXPECT_TRUE(c.server->LastCredential().starts_with("$2a$10$7EqJtq98hPqEX7fNZaFWoO"));
    EXPECT_TRUE(allClosed(*c.server));
  }
}

TEST(AerospikeSelfManaged, RefusedLoginsAndUnreachableNodesFailToConnect) {
  ::fake::AerospikeServer server(kAdmin, kAdminPassword);
  auto d = selfManaged(server.Port(), "wrong");
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike: could not get a connection: login failed: invalid password");
  d = selfManaged(server.Port());
  d.AdminUsername = "nobody";
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike: could not get a connection: login failed: invalid user");
  // One refused login for each of the two calls, so a refusal is not tried again.
  EXPECT_EQ(server.failedLogins, 2);

  local_server::ClosedPort closed;
  d = selfManaged(std::to_string(closed.Port()));
  const std::string err = errorOf(aerospike::ValidateAuth(&d));
  // Only the prefix is compared, because the rest of the text comes from the failed dial.
  EXPECT_TRUE(err.starts_with("aerospike: could not get a connection: ")) << err;
  // The port is refused before the dial, so the error lacks the "could not get a connection"
  // prefix.
  d.Port = "30x0";
  auto client = aerospike::ClientFromTargetWithCredentials(&d, kAdmin, kAdminPassword);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().Message(),
            "aerospike: invalid port \"30x0\": strconv.Atoi: parsing \"30x0\": invalid syntax");
}

TEST(AerospikeSelfManaged, AClusterThatNeverReportsItselfConnectedFailsAfterTheWait) {
  ::fake::AerospikeServer server(kAdmin, kAdminPassword);
  // The value parses as a number but fails the test for 0 or more, so the node answers each ask
  // and never counts as ready.
  server.partitionGeneration = -1;
  auto d = selfManaged(server.Port());
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "aerospike: could not establish a connection");
  // One ask, then one after each of the 50 pauses of 100 ms.
  EXPECT_EQ(server.infoAsks, 51);
  // The failing path has to release its connection too.
  EXPECT_TRUE(allClosed(server));
}

TEST(AerospikeSelfManaged, SkippingTheNameStillChecksTheChain) {
  Pki pki;
  struct Case {
    const pt::TestCert* cert;
    std::string skip, serverName, err;
  } cases[] = {
      {&pki.forOtherName, "true", "", ""},
      {&pki.forOtherName, "", "node.other", ""},
      {&pki.forOtherName, "false", "", "aerospike: could not get a connection: tls: failed to verify certificate: "},
      {&pki.fromOtherCa, "true", "",
       "aerospike: could not get a connection: aerospike: server certificate verification failed: tls: failed to "
       "verify certificate: "},
  };
  for (const auto& c : cases) {
    ::fake::AerospikeServer server(kAdmin, kAdminPassword, c.cert->x509.get(), pki.serverKey.pkey.get());
    auto d = selfManaged(server.Port());
    d.AerospikeSSLConnectionMode = true;
    d.AerospikeSSLConnectionCertificate = pki.CaB64();
    d.AerospikeSkipServerNameValidation = c.skip;
    d.AerospikeDBServerName = c.serverName;
    const std::string err = errorOf(aerospike::ValidateAuth(&d));
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.skip << " " << c.serverName;
      EXPECT_EQ(server.logins, 1);
    } else {
      EXPECT_TRUE(err.starts_with(c.err)) << err;
      // The handshake fails first, so no login reaches the server.
      EXPECT_EQ(server.logins, 0);
    }
  }
}

// The CA certificate passed as the server's last argument makes it demand a client certificate, as
// the case without a pair shows at the end.
TEST(AerospikeSelfManaged, MutualTlsPresentsTheClientPair) {
  Pki pki;
  ::fake::AerospikeServer server(kAdmin, kAdminPassword, pki.forLoopback.x509.get(), pki.serverKey.pkey.get(),
                                 pki.ca.x509.get());
  auto d = selfManaged(server.Port());
  d.AerospikeSSLConnectionMode = true;
  d.AerospikeSSLConnectionCertificate = pki.CaB64();
  d.AerospikeEnableMTLS = true;
  d.AerospikeClientCertificate = urlx::Base64StdEncode(pki.client.Pem());
  d.AerospikeClientPrivateKey = urlx::Base64StdEncode(pki.clientKey.PrivatePem());
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&d)), "");
  EXPECT_EQ(server.logins, 1);

  auto mismatched = d;
  // A well-formed key that belongs to another certificate, so only the check of the pair can catch
  // it.
  mismatched.AerospikeClientPrivateKey = urlx::Base64StdEncode(pki.caKey.PrivatePem());
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&mismatched)),
            "aerospike: failed to parse client certificate or key: tls: private key does not match public key");
  auto undecodable = d;
  // The percent sign is outside the base64 alphabet, so decoding fails.
  undecodable.AerospikeClientCertificate = "%%%";
  EXPECT_TRUE(errorOf(aerospike::ValidateAuth(&undecodable)).starts_with("aerospike: failed to decode client certificate: "));
  auto notPem = d;
  // Decodes as base64 but contains no certificate.
  notPem.AerospikeSSLConnectionCertificate = urlx::Base64StdEncode("not a certificate");
  EXPECT_EQ(errorOf(aerospike::ValidateAuth(&notPem)), "aerospike: failed to parse ssl certificate from pem format");

  auto withoutPair = d;
  withoutPair.AerospikeEnableMTLS = false;
  // In TLS 1.3 a client can finish its side of the handshake before the server rejects it, so the
  // failure may surface only at the login; the shared prefix covers both.
  EXPECT_TRUE(errorOf(aerospike::ValidateAuth(&withoutPair)).starts_with("aerospike: could not get a connection: "));
  EXPECT_EQ(server.logins, 1);
  EXPECT_TRUE(allClosed(server));
  // Only the case without a pair got as far as the server; the three with bad certificate fields
  // failed before the dial. The login count likewise stays at the 1 from the first call.
  EXPECT_EQ(server.handshakeFailures, 1);
}

}  // namespace
}  // namespace morvelin::targets
