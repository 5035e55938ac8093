/*
 * Checks proof verification against a fake OCI endpoint that itself verifies the RSA signature of
 * what it receives. Most proofs are signed directly with the test key, others come from
 * GetCloudId, and a sender hook redirects the replayed request to the port the fake listens on.
 * The hook, the endpoint overrides and the environment variables reach beyond a single test, so
 * each is undone again. The last test sets up its own metadata and federation servers to follow an
 * instance principal from certificate to session token.
 */
#include "identity_checks/oci/oci.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/testing/scratch_dir.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/common.h"
#include "platform/endpoints.h"
#include "platform/oci.h"
#include "platform/platform_testing.h"

namespace morvelin::authentication::oci {
namespace {

using platform::testing::ScopedEnv;

// Used for the certificate, the name mapping, the signed URL and the Host header, which have to
// agree for TLS and the signature check to pass.
constexpr const char* kAuthHost = "auth.us-ashburn-1.oraclecloud.com";
constexpr const char* kTenancy = "ocid1.tenancy.oc1..t";

TEST(OciAuthType, Valid) {
  // The value comes first in the message, so the empty type gives a text that starts with a space.
  struct Case {
    std::string type, err;
  } cases[] = {
      {"apikey", ""},
      {"instance", ""},
      {"resource", ""},
      {"APIKEY", "APIKEY is not a valid OCI auth type"},
      {"", " is not a valid OCI auth type"},
      {"key", "key is not a valid OCI auth type"},
  };
  for (const auto& c : cases) {
    auto r = AuthType{c.type}.Valid();
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.type;
  }
}

// The OCI authentication endpoint on 127.0.0.1 over TLS under its real name.
// filterGroupMembership checks the request signature with the test key and
// answers with the principal and groups set by the test.
class OciVerifier : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private half signs the proofs, and Answer hands the public half to the fake, so both
    // sides agree without a fixed key in the source.
    key = platform::testing::NewRsaKeyPair();
    dir = std::filesystem::path(test_env::MakeScratchFolder("oci-verify"));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "key.pem") << key.privatePem;
    // Read by tests that point OCI_CLI_CONFIG_FILE at it. Each stream is a temporary that closes
    // at the end of its statement, so the file is complete before anything loads it.
    std::ofstream(dir / "config") << "[DEFAULT]\nuser=ocid1.user.oc1..u\nfingerprint=aa:bb\ntenancy=" << kTenancy
                                  << "\nregion=us-ashburn-1\nkey_file=" << (dir / "key.pem").string() << "\n";
    // The same identity as the config file, for Proof() to sign with directly. If the two
    // tenancies differed, a proof would be checked against the wrong one.
    cfg = {kTenancy, "ocid1.user.oc1..u", "aa:bb", "us-ashburn-1", key.privatePem, ""};
    pki = fake::TestPki::Create({kAuthHost}).value();
    server = fake::FakeServer::Start({.tls = true, .pki = &pki});
    http_ex::ClientOptions o;
    o.timeout = Seconds(10);
    // Only the test CA is trusted and proxies are ignored, so the fake's certificate is really
    // verified and the machine's settings play no part.
    o.tls.rootsPem = pki.caCertPem;
    o.tls.systemRoots = false;
    o.proxyFromEnvironment = false;
    // Sends the real host name to the loopback address for the fake's port, so the name in the URL
    // still matches the certificate.
    o.resolve = {std::string(kAuthHost) + ":" + std::to_string(server->Port()) + ":127.0.0.1"};
    client = std::make_shared<http_ex::HttpClient>(o);
    // The verifier sends to port 443; the fake listens elsewhere. The
    // request goes there unchanged but for the port, Host as signed.
    SetSenderForTesting([this](const http_ex::CancelContext& ctx, const http_ex::HttpRequest& req) {
      http_ex::HttpRequest moved = req;
      const std::string from = std::string("https://") + kAuthHost + "/";
      // Only the port is inserted: ".com/v1/filterGroupMembership" becomes
      // ".com:<port>/v1/filterGroupMembership". A URL with another start would pass through
      // unaltered.
      if (moved.url.starts_with(from))
        moved.url = std::string("https://") + kAuthHost + ":" + std::to_string(server->Port()) + "/" +
                    moved.url.substr(from.size());
      // Left to itself, an HTTP client would derive Host from the moved URL and include the port.
      // The fake rebuilds the signed text from the headers it receives, so the name has to arrive
      // without one.
      moved.headers.emplace_back("Host", kAuthHost);
      return client->Do(ctx, moved);
    });
    // The default answer, with one group more than most tests ask for. Tests that need another
    // call Answer again, which replaces the route.
    Answer(kTenancy, "ocid1.instance.oc1..i", {"g1", "g2", "g3"});
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to go before the fixture is destroyed.
    SetSenderForTesting(std::nullopt);
    std::filesystem::remove_all(dir);
  }

  // Sets what the fake answers from now on. The handler runs long after this returns, so it
  // captures copies of the arguments and of the public key.
  void Answer(std::optional<std::string> tenant, std::string subject, std::vector<std::string> groups) {
    server->Route("POST", "/v1/filterGroupMembership", [=, pub = key.publicPem](const fake::RecordedRequest& req) {
      if (!SignatureValid(pub, req)) return fake::Reply::Json(401, R"({"code":"NotAuthenticated"})");
      nlohmann::json principal{{"subjectId", subject}, {"claims", nlohmann::json::array()}};
      // Without a tenant the key is left out altogether, not sent as null or empty.
      if (tenant) principal["tenantId"] = *tenant;
      return fake::Reply::Json(200, nlohmann::json{{"principal", principal}, {"groupIds", groups}}.dump());
    });
  }

  // Does the endpoint's side of request signing: compares the body digest with its header,
  // rebuilds the signed text from the header names listed in Authorization, and verifies the
  // signature over that text.
  static bool SignatureValid(const std::string& publicPem, const fake::RecordedRequest& req) {
    std::string auth = req.Header("Authorization");
    // Cuts the value out of name="value" in the Authorization header. The offset of 2 skips the
    // equals sign and the opening quote; an absent field gives an empty string.
    auto field = [&](const std::string& name) {
      auto b = auth.find(name + "=\"");
      if (b == std::string::npos) return std::string();
      b += name.size() + 2;
      return auth.substr(b, auth.find('"', b) - b);
    };
    // The signature covers headers, not the body itself, so this digest is what ties the body to
    // it.
    if (req.Header("X-Content-Sha256") != urlx::Base64StdEncode(platform::Sha256(req.body))) return false;
    // The added space ends the last name like the others, so the loop needs no special case: "date
    // host " yields "date" and then "host".
    std::string text, names = field("headers") + " ";
    for (size_t b = 0, e; (e = names.find(' ', b)) != std::string::npos; b = e + 1) {
      std::string n = names.substr(b, e - b);
      // "(request-target)" is not a real header but stands for the method in lower case and the
      // target, here "post /v1/filterGroupMembership". The method is fixed because the routes
      // using this check are all POST.
      std::string v = n == "(request-target)" ? "post " + req.target : req.Header(n);
      // Lines are joined by a newline with none at the end; one character more and the signature
      // would not verify.
      if (!text.empty()) text += '\n';
      text += n + ": " + v;
    }
    auto sig = urlx::Base64StdDecode(field("signature"));
    return sig && platform::testing::VerifyRsaSha256(publicPem, text, *sig);
  }

  // A proof signed with the test key, as the builder makes it.
  std::string Proof(std::string url = std::string("https://") + kAuthHost + "/v1/filterGroupMembership",
                    std::string body = R"({"principal":{"tenantId":"ocid1.tenancy.oc1..t","subjectId":"s"},)"
                                       R"("groupIds":["g1","g2"]})") {
    platform::oci::Request r{"POST", url, {{"Content-Type", {"application/json"}}}, body};
    // Signs with the current time and must run before the headers are copied below, since the
    // proof carries the signature in them. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_TRUE(platform::oci::Sign(r, cfg, std::time(nullptr)));
    nlohmann::ordered_json j;
    j["Url"] = r.url;
    j["Headers"] = r.headers;
    // Matches ReadReq, which decodes Body from standard base64.
    j["Body"] = urlx::Base64StdEncode(r.body);
    return j.dump();
  }

  platform::testing::RsaKeyPair key;
  std::filesystem::path dir;
  platform::oci::ApiKeyConfig cfg;
  // Stands before the server, so it is destroyed after the server that was started with its
  // address.
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> server;
  std::shared_ptr<http_ex::HttpClient> client;
};

TEST_F(OciVerifier, SubClaimsOfAVerifiedProof) {
  // GetOciSubClaims loads its own tenancy from the configuration, so the variable has to be set
  // during the call.
  ScopedEnv file("OCI_CLI_CONFIG_FILE", (dir / "config").c_str());
  // Asked for in the reverse of the answer's order and without g2, so the result shows whose list
  // is returned.
  auto claims = GetOciSubClaims(Proof(), "apikey", {"g3", "g1"});
  ASSERT_TRUE(claims) << claims.error().Message();
  EXPECT_EQ(*(*claims)["principle_ocid"].As<std::string>(), "ocid1.instance.oc1..i");
  const AnyList* groups = (*claims)["group_ocids"].As<AnyList>();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ(*(*groups)[0].As<std::string>(), "g3");  // as passed, not as answered
  EXPECT_EQ(*(*groups)[1].As<std::string>(), "g1");
  auto reqs = server->Requests();
  // One verification sends the request exactly once.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Host"), kAuthHost);
}

// Every proof in the table is built and signed up front, before the first row runs; only the
// fake's answer changes between rows. For the URL rows the signature is genuine, so the address
// alone causes the refusal.
TEST_F(OciVerifier, Refusals) {
  const auto ctx = http_ex::CancelContext::Background();
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string proof;
    std::vector<std::string> groups;
    std::string err;
    // Requests the fake must have seen: 0 for the URLs turned down before sending, 1 where the
    // refusal rests on OCI's answer.
    size_t calls;
  } cases[] = {
      {"every group present", [] {}, Proof(), {"g1", "g2"}, "", 1},
      {"no groups required", [] {}, Proof(), {}, "", 1},
      {"another tenancy", [&] { Answer("ocid1.tenancy.oc1..other", "s", {"g1", "g2"}); }, Proof(), {"g1"},
       "tenant OCID mismatch", 1},
      {"no tenancy", [&] { Answer(std::nullopt, "s", {"g1"}); }, Proof(), {}, "tenant OCID mismatch", 1},
      {"no subject", [&] { Answer(kTenancy, "", {"g1"}); }, Proof(), {}, "missing subject id", 1},
      {"one group of two", [&] { Answer(kTenancy, "s", {"g1"}); }, Proof(), {"g1", "g2"},
       "principle is missing required group", 1},
      {"no groups answered", [&] { Answer(kTenancy, "s", {}); }, Proof(), {"g1"}, "principle is missing required group",
       1},
      {"plain http", [] {}, Proof("http://auth.us-ashburn-1.oraclecloud.com/v1/filterGroupMembership"), {},
       "not an OCI domain", 0},
      {"outside the domain", [] {}, Proof("https://auth.example.com/v1/filterGroupMembership"), {},
       "not an OCI domain", 0},
      {"ends in the domain's letters", [] {}, Proof("https://eviloraclecloud.com/v1/filterGroupMembership"), {},
       "not an OCI domain", 0},
      {"explicit port", [] {}, Proof("https://auth.us-ashburn-1.oraclecloud.com:443/v1/filterGroupMembership"), {},
       "not an OCI domain", 0},
      {"authenticateClient path", [] {},
       Proof("https://auth.us-ashburn-1.oraclecloud.com/v1/authentication/authenticateClient"), {},
       "/v1/authentication/authenticateClient is not the expecte path for this request", 0},
      {"OCI refuses", [&] { server->Route("POST", "/v1/filterGroupMembership", fake::Reply::Json(500, "{}")); },
       Proof(), {}, "failed to send oracle request, got status 500 Internal Server Error", 1},
      {"unreadable answer", [&] { server->Route("POST", "/v1/filterGroupMembership", fake::Reply::Json(200, "[")); },
       Proof(), {}, "failed to unmarhall FilterGroupMembershipResult: unexpected end of JSON input", 1},
  };
  for (auto& c : cases) {
    server->ClearRequests();
    // The default answer is set again before setUp runs, so a row inherits nothing from the one
    // before and setUp has the last word.
    Answer(kTenancy, "s", {"g1", "g2", "g3"});
    c.setUp();
    auto req = ReadReq(c.proof);
    ASSERT_TRUE(req) << c.name;
    auto r = ValidateGroups(ctx, kTenancy, c.groups, *req);
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.name;
    EXPECT_EQ(server->RequestCount(), c.calls) << c.name;
  }

  // A proof altered after signing: OCI refuses it.
  Answer(kTenancy, "s", {});
  auto forged = ReadReq(Proof());
  // The headers still carry the digest of the original body, so the fake's digest comparison fails
  // and it answers 401. The claimed "admin" subject never reaches the group or tenancy tests.
  forged->Body = R"({"principal":{"tenantId":"ocid1.tenancy.oc1..t","subjectId":"admin"},"groupIds":[]})";
  EXPECT_EQ(ValidateGroups(ctx, kTenancy, {}, *forged).error().Message(),
            "failed to send oracle request, got status 401 Unauthorized");
}

TEST_F(OciVerifier, BuilderProofToAnOtherHostIsRefused) {
  // Started without TLS, so its base URL is plain http on a host outside the Oracle domain.
  auto plain = fake::FakeServer::Start();
  plain->Route("POST", "/v1/authentication/authenticateClient",
               fake::Reply::Json(200, R"({"success":true,"principal":{"tenantId":"ocid1.tenancy.oc1..t",)"
                                      R"("subjectId":"s","claims":[]}})"));
  ScopedEnv file("OCI_CLI_CONFIG_FILE", (dir / "config").c_str());
  // Makes the builder authenticate against the plain server and put that host into the proof,
  // which the verifier then has to refuse.
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", plain->BaseUrl().c_str());
  auto proof = GetCloudId("apikey", {"g1"});
  ASSERT_TRUE(proof) << proof.error().Message();
  EXPECT_EQ(GetOciSubClaims(*proof, "apikey", {"g1"}).error().Message(), "not an OCI domain");
  // The fixture's endpoint was not contacted: the refusal came before any replay.
  EXPECT_EQ(server->RequestCount(), 0u);
  // No metadata service: the instance principal cannot be loaded.
  auto closed = fake::FakeServer::Start();
  platform::Endpoints where;
  where.ociMetadata = closed->BaseUrl();
  // The server was started only to obtain an address; once it is destroyed, nothing answers there
  // and the metadata lookup fails.
  closed.reset();
  platform::SetEndpoints(where);
  // The same proof now gives a configuration error instead of the domain error, because the
  // tenancy is loaded before the proof is read.
  auto instance = GetOciSubClaims(*proof, "instance", {"g1"});
  // Put back before the ASSERT, which would otherwise leave the dead endpoint in place for later
  // tests.
  platform::SetEndpoints(std::nullopt);
  ASSERT_FALSE(instance);
  EXPECT_TRUE(instance.error().Message().starts_with("failed to load oci credentails: ")) << instance.error().Message();
}

// Returns what the command wrote to standard output. The exit status is not looked at, and a
// command that prints nothing gives an empty string.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // Lines longer than 511 characters arrive in pieces and are joined, which matters for the
  // certificate printed as one long base64 line.
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// The instance principal: the metadata service hands out the instance's
// certificates, the federation endpoint checks the request signed with the
// instance key and answers a security token for the session key, and
// authenticateClient accepts only requests signed with that session key.
TEST_F(OciVerifier, InstancePrincipalFederatesItsCertificateForASessionToken) {
  auto leafKey = platform::testing::NewRsaKeyPair();
  std::ofstream(dir / "leaf.key") << leafKey.privatePem;
  // Among the documents served below, only this subject names the tenancy, so the value expected
  // from GetTenancyOCID has to be taken from the certificate.
  const std::string subject = "/CN=ocid1.instance.oc1..i/OU=opc-certtype:instance/OU=opc-tenant:" +
                              std::string(kTenancy);
  Shell("openssl req -x509 -key " + (dir / "leaf.key").string() + " -out " + (dir / "leaf.pem").string() +
      " -subj '" + subject + "' -days 1 2>/dev/null");
  // A self-signed certificate of its own that did not issue the leaf. The fake only counts the
  // intermediates it is sent.
  Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + (dir / "inter.key").string() + " -out " +
      (dir / "inter.pem").string() + " -subj /CN=intermediate -days 1 2>/dev/null");
  std::string fp = Shell("openssl x509 -in " + (dir / "leaf.pem").string() + " -noout -fingerprint -sha256");
  // The tool prints a label, an equals sign and the fingerprint; what follows the sign is kept.
  // With no output, npos + 1 wraps to 0 and the string stays empty, which the ASSERT below
  // reports.
  fp = platform::TrimSpace(fp.substr(fp.find('=') + 1));
  // One unbroken line of base64, to be compared as it is with the certificate in the federation
  // request.
  auto leafDer = Shell("openssl x509 -in " + (dir / "leaf.pem").string() + " -outform DER | base64 -w0");
  ASSERT_FALSE(fp.empty());
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  auto metadata = fake::FakeServer::Start();
  auto serve = [&](const std::string& path, std::string body) {
    // The body is captured by value because the handler outlives this call. A request without the
    // expected Authorization value gets 401, so the loader has to send it.
    metadata->Route("GET", "/opc/v2/" + path, [body](const fake::RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer Oracle") return fake::Reply::Json(401, "");
      return fake::Reply::Json(200, body);
    });
  };
  // Served with a newline at the end, which the loader has to cope with.
  serve("instance/regionInfo/regionIdentifier", "us-ashburn-1\n");
  serve("identity/cert.pem", read(dir / "leaf.pem"));
  serve("identity/key.pem", leafKey.privatePem);
  serve("identity/intermediate.pem", read(dir / "inter.pem"));

  auto auth = fake::FakeServer::Start();
  // Guards sessionPem, which one handler writes and the other reads.
  std::mutex mu;
  std::string sessionPem;
  auth->Route("POST", "/v1/x509", [&](const fake::RecordedRequest& r) {
    auto body = nlohmann::json::parse(r.body);
    // Accepts the request only if it is signed with the instance key, names the tenancy and leaf
    // fingerprint in its key id, and carries the leaf with exactly one intermediate.
    bool ok = SignatureValid(leafKey.publicPem, r) &&
              r.Header("Authorization").find("keyId=\"" + std::string(kTenancy) + "/fed-x509-sha256/" + fp + "\"") !=
                  std::string::npos &&
              body.value("certificate", "") == leafDer && body["intermediateCertificates"].size() == 1 &&
              body.value("purpose", "") == "DEFAULT" && body.value("fingerprintAlgorithm", "") == "SHA256";
    if (!ok) return fake::Reply::Json(401, R"({"code":"NotAuthenticated"})");
    std::string b64 = body.value("publicKey", "");
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    // The key arrives as bare base64 and is wrapped at 64 characters for PEM. A key of 392
    // characters would give six full lines and one of 8.
    for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    std::lock_guard lk(mu);
    // Stored before the token is answered, so the next request can already be checked against this
    // session key.
    sessionPem = pem + "-----END PUBLIC KEY-----\n";
    return fake::Reply::Json(200, R"({"token":"st-token-1"})");
  });
  auth->Route("POST", "/v1/authentication/authenticateClient", [&](const fake::RecordedRequest& r) {
    std::lock_guard lk(mu);
    // An empty key means no federation has taken place yet. After it, the request must be signed
    // with the session key and name the issued token after "ST$".
    if (sessionPem.empty() || !SignatureValid(sessionPem, r) ||
        r.Header("Authorization").find("keyId=\"ST$st-token-1\"") == std::string::npos) {
      return fake::Reply::Json(401, R"({"code":"NotAuthenticated"})");
    }
    return fake::Reply::Json(200, R"({"success":true,"principal":{"tenantId":"ocid1.tenancy.oc1..t",)"
                                  R"("subjectId":"ocid1.instance.oc1..i","claims":[]}})");
  });
  platform::Endpoints where;
  where.ociMetadata = metadata->BaseUrl();
  platform::SetEndpoints(where);
  ScopedEnv host("OCI_SDK_AUTH_CLIENT_REGION_URL", auth->BaseUrl().c_str());
  auto proof = GetCloudId("instance", {"g1"});
  auto tenancy = GetTenancyOCID("instance");
  // Both calls are finished, so the override is removed before the ASSERTs can end the test early.
  platform::SetEndpoints(std::nullopt);
  ASSERT_TRUE(proof) << proof.error().Message();
  ASSERT_TRUE(tenancy) << tenancy.error().Message();
  EXPECT_EQ(*tenancy, kTenancy);
  auto req = ReadReq(*proof);
  ASSERT_TRUE(req);
  // The proof is only built here, not replayed; the fake has no route for this path.
  EXPECT_EQ(req->Url, auth->BaseUrl() + "/v1/filterGroupMembership");
  // at(0) throws if the proof has no Authorization header, so its absence fails the test too.
  EXPECT_NE(req->Headers["Authorization"].at(0).find("keyId=\"ST$st-token-1\""), std::string::npos);
  EXPECT_EQ(metadata->RequestCount(), 8u);  // four documents, for each of the two calls
}

}  // namespace
}  // namespace morvelin::authentication::oci
