/*
 * Runs the Atlas and GCC targets against fake services started inside the test process.
 * Environment variables point the code under test at the fake and at the CA certificate to trust,
 * and they must be set before the call because addresses are read at each use. The tests then
 * compare whole error messages and look at the requests the fake recorded, including that none
 * arrive when a field check fails. The last test needs no server and feeds damaged replies
 * straight to the reader.
 */
#include "certificate/ca_targets/globalsign.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "core/scoped_env.h"
#include "core/urlx.h"
#include "fake/atlas_service.h"
#include "fake/globalsign_gcc.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::certificate::ca_targets {
namespace {

using testing::ScopedEnv;

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Takes the raw certificate and key and does the base64 step itself. The key may be PEM or DER
// bytes, as both are accepted forms.
types::GlobalSignAtlasTargetDetails atlasDetails(const std::string& certPem, const std::string& keyBytes) {
  return {.APIKey = fake::AtlasService::kAPIKey, .APISecret = fake::AtlasService::kAPISecret,
          .MutualTLSCert = urlx::Base64StdEncode(certPem), .MutualTLSKey = urlx::Base64StdEncode(keyBytes),
          .Timeout = Minutes(5)};
}

TEST(AtlasTarget, ValidateParams) {
  const auto rsa = pki_testing::NewRsaKey();
  const auto cert = pki_testing::MakeCert(rsa, {});
  // The EC key is a well-formed key of the wrong kind, used to show that only RSA passes.
  const auto ec = pki_testing::NewEcKey();
  const auto good = atlasDetails(cert.Pem(), rsa.PrivatePem());
  struct Case {
    // A std::function is needed because some edits capture the certificate and keys made above.
    std::function<void(types::GlobalSignAtlasTargetDetails&)> edit;
    std::string want;  // the whole message, or its start when it ends in ": "
  } cases[] = {
      {[](auto&) {}, ""},
      {[](auto& d) { d.Timeout = Hours(1); }, ""},
      {[](auto& d) { d.Timeout = Seconds(1); }, ""},
      {[](auto& d) { d.Timeout = Hours(1) + Nanoseconds(1); },
       "requested timeout is too long (1h0m0.000000001s), must be within 1 hour"},
      {[](auto& d) { d.Timeout = Milliseconds(999); }, "requested timeout is too long (999ms), must be within 1 hour"},
      {[](auto& d) { d.Timeout = Duration(0); }, "requested timeout is too long (0s), must be within 1 hour"},
      {[](auto& d) { d.APIKey.clear(); }, "missing API Key"},
      {[](auto& d) { d.APISecret.clear(); }, "missing API Secret"},
      {[](auto& d) { d.MutualTLSCert.clear(); }, "missing mTLS Certificate"},
      {[](auto& d) { d.MutualTLSCert = "%%%"; }, "failed to base64 decode mtls certificate: "},
      {[&](auto& d) { d.MutualTLSCert = urlx::Base64StdEncode(cert.Der()); }, "error reading mtls certificate"},
      {[&](auto& d) { d.MutualTLSCert = urlx::Base64StdEncode(rsa.PrivatePem() + cert.Pem()); },
       "invalid mtls certificate: "},
      {[](auto& d) { d.MutualTLSKey.clear(); }, "missing mTLS Key"},
      {[](auto& d) { d.MutualTLSKey = "%%%"; }, "failed to base64 decode mtls key: "},
      {[&](auto& d) { d.MutualTLSKey = urlx::Base64StdEncode(ec.PrivatePem()); }, "invalid mtls key: "},
      {[&](auto& d) { d.MutualTLSKey = urlx::Base64StdEncode(ec.PrivatePem(true)); }, "invalid mtls key: "},
      {[&](auto& d) { d.MutualTLSKey = urlx::Base64StdEncode(rsa.PrivatePem(true)); }, ""},
      {[&](auto& d) { d.MutualTLSKey = urlx::Base64StdEncode(rsa.PrivateDer()); }, ""},
      {[&](auto& d) { d.MutualTLSKey = urlx::Base64StdEncode(rsa.PrivateDer(true)); }, ""},
  };
  for (const auto& c : cases) {
    // Each row edits its own copy, so good stays unchanged for the next one.
    auto d = good;
    c.edit(d);
    const std::string got = errorOf(atlas::ValidateParams(&d));
    // Where the tail of a message comes from the decoder or parser, the row fixes only the start,
    // and the size test demands that some detail follows it.
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ(errorOf(atlas::ValidateParams(nullptr)), "empty globalsign target");
}

class AtlasClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // service.
    ASSERT_EQ(service.Start(), "");
    pair = service.RsaClient();
  }
  fake::AtlasService service;
  fake::AtlasService::ClientPair pair;
};

TEST_F(AtlasClient, LogsInOverMutualTlsAndReadsThePolicy) {
  ScopedEnv url("MORVELIN_GLOBALSIGN_ATLAS_URL", service.BaseUrl().c_str());
  // The fake presents a certificate from its own CA, which the client has to be told to trust.
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", service.Pki().caCertPath.c_str());
  // The certificate file may hold a chain: only its first block is sent.
  auto d = atlasDetails(pair.certPem + service.Pki().caCertPem, pair.keyPem);
  // Seven minutes differs from the five in atlasDetails and from the REST client's 30 seconds, so
  // the checks below can tell which value went where.
  d.Timeout = Minutes(7);
  auto c = atlas::NewClient(&d, CertValueReceiver{.DisplayID = "x"});
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->validationTimeout, Minutes(7));
  EXPECT_EQ((*c)->mrvCertUpdater.DisplayID, "x");
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE((*c)->gsaClient.policy.PublicKey.has_value());
  EXPECT_EQ((*c)->gsaClient.policy.PublicKey->KeyFormat.value, 2);
  EXPECT_EQ((*c)->gsaClient.client->config().Timeout, Seconds(30));
  const auto reqs = service.Server().Requests();
  // The count is fatal too, since the entries are indexed next. It also shows that one login and
  // one policy read are all that NewClient sends.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/login");
  EXPECT_EQ(reqs[1].path, "/validationpolicy");
}

TEST_F(AtlasClient, FailuresArriveInTheirWrappers) {
  ScopedEnv url("MORVELIN_GLOBALSIGN_ATLAS_URL", service.BaseUrl().c_str());
  ScopedEnv trust("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", service.Pki().caCertPath.c_str());
  auto d = atlasDetails(pair.certPem, pair.keyPem);
  // Everything but the secret is right, so the local checks pass and the failure has to come from
  // the login.
  d.APISecret = "not-the-secret";
  auto bad = atlas::NewClient(&d, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to initialize GlobalSign Atlas client: failed to login: 401: invalid credentials");

  d.APISecret = fake::AtlasService::kAPISecret;
  // With the right secret restored, the login works and only the second step is refused, which
  // brings out the other prefix.
  service.Server().Route("GET", "/validationpolicy", fake::AtlasService::Problem(403, "policy hidden"));
  auto hidden = atlas::NewClient(&d, {});
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().Message(), "failed to retrieve GlobalSign Atlas validation policy: 403: policy hidden");

  // A check failure comes first, unchanged, and nothing is sent.
  service.Server().ClearRequests();
  // The credentials are good at this point, so the wait is the single fault. The count of 0 below
  // has meaning only because the earlier requests were cleared.
  d.Timeout = Duration(0);
  auto early = atlas::NewClient(&d, {});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Message(), "requested timeout is too long (0s), must be within 1 hour");
  EXPECT_EQ(service.Server().RequestCount(), 0u);
}

// Starts a GCC service for each test and points both variables at it, so the tests need only
// details() and the reply they want.
class GccTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(service.Start(), "");
    // The added "/" makes each test also cover the trimming of the address. The settings are held
    // by pointer because the address is known only once the service has started.
    url = std::make_unique<ScopedEnv>("MORVELIN_GLOBALSIGN_GCC_URL", (service.BaseUrl() + "/").c_str());
    trust = std::make_unique<ScopedEnv>("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", service.CaCertPath().c_str());
  }
  // These details pass each field check; a test changes one thing, or hands in another password,
  // to reach the failure it wants.
  types::GlobalSignGCCTargetDetails details(std::string password = fake::GccService::kPassword) const {
    return {.Username = fake::GccService::kUser, .Password = std::move(password), .ProfileID = "i",
            .ContactFirstName = "f", .ContactLastName = "l", .ContactPhone = "1", .ContactEmail = "e@x",
            .Timeout = Minutes(5)};
  }
  fake::GccService service;
  std::unique_ptr<ScopedEnv> url, trust;
};

TEST_F(GccTarget, FieldsAreCheckedInOrderBeforeAnyCall) {
  struct Case {
    // A plain function pointer is enough, as none of these edits captures anything.
    void (*edit)(types::GlobalSignGCCTargetDetails&);
    std::string want;
  } cases[] = {
      {[](auto& d) { d.Username.clear(); }, "missing username"},
      {[](auto& d) { d.Password.clear(); }, "missing password"},
      {[](auto& d) { d.ProfileID.clear(); }, "missing profile ID"},
      {[](auto& d) { d.ContactFirstName.clear(); }, "missing contact first name"},
      {[](auto& d) { d.ContactLastName.clear(); }, "missing contact last name"},
      {[](auto& d) { d.ContactPhone.clear(); }, "missing contact phone"},
      {[](auto& d) {
         d.ContactEmail.clear();
         // A second fault is added on purpose: the e-mail has to be reported, which shows that the
         // wait is checked last.
         d.Timeout = Hours(2);
       },
       "missing contact email"},
      {[](auto& d) { d.Timeout = Hours(2); }, "requested timeout is too long (2h0m0s), must be within 1 hour"},
  };
  for (const auto& c : cases) {
    auto d = details();
    c.edit(d);
    EXPECT_EQ(errorOf(gcc::ValidateParams(&d)), c.want);
  }
  EXPECT_EQ(errorOf(gcc::ValidateParams(nullptr)), "empty globalsign target");
  // Covers all rows and the null call together: none of them may reach the service.
  EXPECT_EQ(service.Server().RequestCount(), 0u);
}

TEST_F(GccTarget, SendsOneGetCertificateOrdersEnvelope) {
  auto d = details();
  EXPECT_EQ(errorOf(gcc::ValidateParams(&d)), "");
  // The password is wrong as well as full of XML characters, so the call fails, but its request is
  // still recorded and can be compared.
  d.Password = "a<b&c";
  EXPECT_NE(errorOf(gcc::ValidateParams(&d)), "");
  const auto sent = service.Server().Requests();
  ASSERT_EQ(sent.size(), 2u);
  // No double slash before the path, although the variable ends in "/".
  const std::string ns = service.BaseUrl() + "/kb/ws/v1/GASService";
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].path, "/kb/ws/v1/GASService");
  EXPECT_EQ(sent[1].Header("SOAPAction"), "/GetCertificateOrders");
  EXPECT_EQ(sent[1].Header("Content-Type"), "text/xml");
  // The whole body is compared, so a change in the order of elements, a prefix or the escaping
  // shows up here.
  EXPECT_EQ(sent[1].body,
            R"(<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope )"
            R"(xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns=")" + ns + R"(" xmlns:tns=")" + ns +
                R"(" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><SOAP-ENV:Body><GetCertificateOrders>)"
                R"(<Request><QueryRequestHeader><AuthToken><UserName>gcc-user</UserName>)"
                R"(<Password>a&lt;b&amp;c</Password></AuthToken></QueryRequestHeader></Request>)"
                R"(</GetCertificateOrders></SOAP-ENV:Body></SOAP-ENV:Envelope>)");
}

TEST_F(GccTarget, RepliesAndTheirMessages) {
  // Wraps the given elements in the levels that the reader walks down, so a row only has to state
  // what the header holds.
  auto header = [](const std::string& inner) {
    return fake::GccService::Soap(200, "<GetCertificateOrdersResponse><Response><QueryResponseHeader>" + inner +
                                           "</QueryResponseHeader></Response></GetCertificateOrdersResponse>");
  };
  // The first error has all three parts and the second only a message, which shows that labels of
  // absent parts are left out and that nothing separates two errors.
  const std::string twoErrors =
      "<Errors><Error><ErrorCode>-4001</ErrorCode><ErrorField>AuthToken</ErrorField><ErrorMessage>Login failed"
      "</ErrorMessage></Error><Error><ErrorMessage>Access denied</ErrorMessage></Error></Errors>";
  struct Case {
    fake::Reply reply;
    std::string want;  // after "failed to connect to GlobalSign: ", or "" for a pass
  } cases[] = {
      {header("<SuccessCode>0</SuccessCode>" + twoErrors), ""},
      {header("<SuccessCode>-1</SuccessCode>" + twoErrors),
       "error(s) occurred: error 1:Error Code: -4001. Error Field: AuthToken. Error Message: Login failed"
       "error 2:Error Message: Access denied"},
      {header("<SuccessCode>-1</SuccessCode>"), "the service answered with SuccessCode -1 and no error details"},
      {header("<SuccessCode>1</SuccessCode><Errors/>"), "the service answered with SuccessCode 1 and no error details"},
      {header("<Timestamp>x</Timestamp>"), "the reply holds no SuccessCode"},
      {header("<SuccessCode>one</SuccessCode>"), R"(invalid SuccessCode "one" in the reply)"},
      {fake::GccService::Soap(200, "<Other/>"), "the reply holds no GetCertificateOrders response header"},
      {fake::GccService::Soap(200, "<GetCertificateOrdersResponse/>"),
       "the reply holds no GetCertificateOrders response header"},
      {fake::GccService::Soap(500, "<soap:Fault><faultstring>down</faultstring></soap:Fault>"),
       "\"500 Internal Server Error\": \"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?><soap:Envelope "
       "xmlns:soap=\\\"http://schemas.xmlsoap.org/soap/envelope/\\\"><soap:Body><soap:Fault><faultstring>down"
       "</faultstring></soap:Fault></soap:Body></soap:Envelope>\""},
      {fake::Reply::Json(200, "{}"), "not well-formed (invalid token) at line 1"},
  };
  // One record can serve all rows because the GCC checks take it as const.
  auto d = details();
  for (auto& c : cases) {
    // Each validation sends one request and so uses up one queued reply; a second request would
    // shift the replies of the rows after it.
    service.Server().Enqueue(c.reply);
    const std::string got = errorOf(gcc::ValidateParams(&d));
    EXPECT_EQ(got, c.want.empty() ? "" : "failed to connect to GlobalSign: " + c.want);
  }
  // An error body is cut at 1 MiB.
  service.Server().Enqueue(fake::Reply::Json(502, std::string(size_t{1} << 21, 'x')));
  const std::string cut = errorOf(gcc::ValidateParams(&d));
  EXPECT_EQ(cut, "failed to connect to GlobalSign: \"502 Bad Gateway\": \"" + std::string(size_t{1} << 20, 'x') + "\"");
}

TEST_F(GccTarget, ASilentServiceFailsWithinTheTimeout) {
  fake::Reply silent = fake::GccService::Soap(200, "");
  // The 20 seconds are far beyond the one-second wait set below, so the request has to end by its
  // own time-out.
  silent.delay = std::chrono::seconds(20);
  service.Server().Enqueue(silent);
  auto d = details();
  d.Timeout = Seconds(1);
  // Had the call waited, the empty reply would fail with "no ... header".
  const std::string got = errorOf(gcc::ValidateParams(&d));
  EXPECT_TRUE(got.starts_with("failed to connect to GlobalSign: Post ")) << got;

  // Nothing is expected to answer on this port; a failed connection must carry the same prefix as
  // a slow service.
  ScopedEnv gone("MORVELIN_GLOBALSIGN_GCC_URL", "https://127.0.0.1:1");
  EXPECT_TRUE(errorOf(gcc::ValidateParams(&d)).starts_with("failed to connect to GlobalSign: Post "));
}

// Cut and flipped replies give a pass or an error value.
TEST(GccReply, DamagedRepliesGiveErrorValues) {
  // The undamaged reply is a failure report with code -1, which makes the reader go through the
  // whole header and the error list.
  const std::string good = fake::GccService::Soap(200,
                                                  "<GetCertificateOrdersResponse><Response><QueryResponseHeader>"
                                                  "<SuccessCode>-1</SuccessCode><Errors><Error><ErrorCode>1</ErrorCode>"
                                                  "</Error></Errors></QueryResponseHeader></Response>"
                                                  "</GetCertificateOrdersResponse>")
                               .body;
  // Confirms the intact text first. The message ends in ". " because the code is the only part
  // given.
  EXPECT_EQ(errorOf(gcc::readGetCertificateOrdersReply(good)), "error(s) occurred: error 1:Error Code: 1. ");
  // A fixed seed gives the same 3000 documents on each run, so a failure can be repeated.
  std::mt19937 rng(1228);
  for (int i = 0; i < 3000; ++i) {
    // Even rounds cut the text. The + 1 lets the length run from 0 up to the full reply, so the
    // empty and the whole document can both occur.
    std::string doc = good.substr(0, rng() % (good.size() + 1));
    if (i % 2 == 1) {
      doc = good;
      // Odd rounds keep the length and overwrite up to four bytes with arbitrary values, including
      // zero; the same position may be hit twice.
      for (int k = 0; k < 4; ++k) doc[rng() % doc.size()] = static_cast<char>(rng() % 256);
    }
    (void)gcc::readGetCertificateOrdersReply(doc);
  }
  // Half a document leaves its elements unclosed, so this one must be an error, whereas the loop
  // only asks that each call returns.
  EXPECT_FALSE(gcc::readGetCertificateOrdersReply(good.substr(0, good.size() / 2)));
}

}  // namespace
}  // namespace morvelin::certificate::ca_targets
