/*
 * Exercises the helper functions shared by the client commands: duration and flag parsing,
 * expiration events, secret and key files, PEM text, JSON conversion and lookups through a client.
 * The tests call a helper directly and compare its value or its error text, so rewording a message
 * in a helper breaks a test here. Lookups run against FakeClient, whose public fields stand for
 * the account, items and gateways; the account-service test adds a local fake HTTP server whose
 * routes are replaced between steps. The FileHelpers fixture gives the file tests a scratch folder
 * and a test PKI, made anew for each test.
 */
#include "client/commands/common/util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli/prompt.h"
#include "client/test_support.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::commands {
namespace {

using client::testing::FakeClient;

// Refuses to hand out credentials.
class RefusingCredsManager : public client::testing::OtherCredsManager {
 public:
  // LogSearchServiceAndCredentials puts this manager into its client last and expects the text
  // back as "failed to get client creds, Error: login refused".
  Result<std::string> GetDUZCreds() override { return Fail("login refused"); }
};

// A bare number is seconds, an empty string is 0, and fractions are cut rather than rounded:
// "1.9s" gives 1. A day is 86400 seconds, so "1.5d" and "1d12h" both give 129600.
TEST(ParseTtl, Grammar) {
  struct Case {
    std::string in;
    int64_t want;
  };
  // "d" counts as a day wherever it stands (the shared duration reader).
  for (const auto& c : std::vector<Case>{{"", 0},
                                         {"45", 45},
                                         {"90", 90},
                                         {"1h30m", 5400},
                                         {"2D", 172800},
                                         {"2d", 172800},
                                         {"1.5d", 129600},
                                         {"10D", 864000},
                                         {"1.9s", 1},
                                         {"1d12h", 129600}}) {
    auto r = parseTtl(c.in);
    // The result is dereferenced next, so a failed parse has to end the test here and not just be
    // recorded.
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
  auto bad = parseTtl("5x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "can't parse ttl duration: time: unknown unit \"x\" in duration \"5x\"");
}

// An empty bool flag is accepted as "not given". In the keep-version helper an empty text yields
// true or no value, depending on the second argument, while unknown text such as "junk" becomes
// false and not an error.
TEST(FlagReaders, BoolKeepVersionAndLength) {
  EXPECT_TRUE(validateInputIsBool("flag", "").has_value());
  EXPECT_TRUE(validateInputIsBool("flag", "True").has_value());
  EXPECT_EQ(validateInputIsBool("enable", "yes").error().Message(),
            "invalid enable. Valid options [true, false]");

  EXPECT_EQ(processKeepPrevVersionCommandParam("", true), std::optional<bool>(true));
  EXPECT_EQ(processKeepPrevVersionCommandParam("", false), std::nullopt);
  EXPECT_EQ(processKeepPrevVersionCommandParam("false", true), std::optional<bool>(false));
  EXPECT_EQ(processKeepPrevVersionCommandParam("junk", false), std::optional<bool>(false));

  EXPECT_EQ(ValidatePasswordLength("7").error().Message(), "password length must be at least 8");
  // The first star opens the Result, the second the optional inside it. An empty input is a
  // success that holds no value, as the next line checks, so "not given" stays distinct from a bad
  // length.
  EXPECT_EQ(**ValidatePasswordLength("8"), 8);
  EXPECT_FALSE(ValidatePasswordLength("")->has_value());
  EXPECT_EQ(ValidatePasswordLength("eight").error().Message(),
            "strconv.Atoi: parsing \"eight\": invalid syntax");
}

TEST(ExpirationEvents, DaysAndDedupe) {
  EXPECT_EQ(validateExpirationEventsInDays({"0"}).error().Message(),
            "cert_expiration-event-in must be greater than 0: got 0");
  EXPECT_EQ(validateExpirationEventsInDays({"x"}).error().Message(),
            "invalid cert_expiration-event-in value: \"x\" is not a valid number");
  EXPECT_TRUE(validateExpirationEventsInDays({}).has_value());

  // Days become seconds and repeats are dropped in first-seen order: 30, 7, 30 leaves 30 * 86400
  // and 7 * 86400.
  auto ev = parseAndValidateExpirationEvents({"30", "7", "30"});
  ASSERT_TRUE(ev.has_value());
  ASSERT_EQ(ev->size(), 2u);
  EXPECT_EQ((*ev)[0].SecondsBefore, 30 * 86400);
  EXPECT_EQ((*ev)[1].SecondsBefore, 7 * 86400);
  // Four equal entries would shrink to one after removing repeats, yet they are refused: the limit
  // of 3 applies to the list as typed, before the repeats go.
  auto four = parseAndValidateExpirationEvents({"1", "1", "1", "1"});
  ASSERT_FALSE(four.has_value());
  EXPECT_EQ(
      four.error().Message(),
      "failed to validate expiration events: maximum of 3 expiration notifications allowed per certificate");
  EXPECT_EQ(parseAndValidateExpirationEvents({"a"}).error().Message(),
            "failed to parse expiration events: \"a\" is not a valid amount of days");
}

// The account is asked when the given list is empty. The test walks the states in order: no
// account, an account without general settings, then an account whose settings hold one event.
TEST(ExpirationEvents, AccountDefaults) {
  FakeClient c;
  auto noSettings = ifEmptyCompleteEventsFromAccount({}, &c);
  EXPECT_EQ(noSettings.error().Message(), "failed to get account details. error: no account");
  c.account = sdk::GetAccountDetailsOutput{};
  EXPECT_EQ(ifEmptyCompleteEventsFromAccount({}, &c).error().Message(),
            "Internal server error - GeneralSettings in account is nil");
  sdk::CertificateExpirationEventsSettings s;
  s.Enable = true;
  s.ExpirationEventsList = {{86400}};
  c.account->GeneralSettings.emplace().CertificateExpirationEvents = s;
  EXPECT_EQ(ifEmptyCompleteEventsFromAccount({}, &c)->size(), 1u);
  // A list that already has entries is kept as it is: two events come back although the account
  // holds one.
  EXPECT_EQ(ifEmptyCompleteEventsFromAccount({{5}, {6}}, &c)->size(), 2u);
}

TEST(RemoteAccess, SSHCredsTypeAndCategory) {
  types::Trellant t;
  // The rotator kind is checked against the requested credential type, and a contradiction is an
  // error; the same "password" is accepted for a target rotator below.
  auto bad = applyTvxSSHCredsType(t, "password", "key-rotator");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(
      bad.error().Message(),
      "secure-access-ssh-creds \"password\" contradicts a key-rotator rotator, which authenticates with "
      "private-key. Omit the flag, or set it only on a target rotator where the credential lives on the "
      "target");
  ASSERT_TRUE(applyTvxSSHCredsType(t, "password", "target-rotator").has_value());
  EXPECT_TRUE(t.SSHPassword);
  EXPECT_FALSE(t.SSHPrivateKey);
  EXPECT_EQ(applyTvxSSHCredsType(t, "pin", "").error().Message(),
            "invalid secure-access-ssh-creds \"pin\", expected password or private-key");

  // The "ssh" input is stored as category "cli" with its matching flag set, while "rdp" keeps its
  // own name and sets neither the cli nor the desktop-app flag.
  types::Trellant ssh;
  ASSERT_TRUE(updateSSHAccessCategory("ssh", ssh).has_value());
  EXPECT_EQ(ssh.AccessCategory, "cli");
  EXPECT_TRUE(ssh.AccessCliCategory);
  types::Trellant rdp;
  ASSERT_TRUE(updateSSHAccessCategory("rdp", rdp).has_value());
  EXPECT_EQ(rdp.AccessCategory, "rdp");
  EXPECT_FALSE(rdp.AccessCliCategory);
  EXPECT_FALSE(rdp.AccessDesktopAppCategory);
  EXPECT_EQ(updateSSHAccessCategory("vnc", rdp).error().Message(), "invalid accessCategory");
}

TEST(RequiredSecretInput, RelayAndPrompt) {
  std::string v;
  // With the last argument true nothing is asked and an empty value fails at once; no line reader
  // has been installed by this test at this point.
  EXPECT_EQ(tryGetRequiredSecretInput(v, "Password:", "password", true).error().Message(),
            "missing password");
  // The first line is empty, so the value "s3cret" on the second shows that a required input is
  // asked for again after a blank answer.
  std::istringstream in("\ns3cret\n");
  std::ostringstream out;
  cli::SetLineReader(cli::NewStreamLineReader(in, out));
  ASSERT_TRUE(tryGetRequiredSecretInput(v, "Password:", "password", false).has_value());
  EXPECT_EQ(v, "s3cret");
  std::string w;
  std::istringstream eof("");
  cli::SetLineReader(cli::NewStreamLineReader(eof, out));
  EXPECT_EQ(tryGetRequiredSecretInput(w, "Password:", "password", false).error().Message(),
            "failed to read parameter - password");
  // The line reader is shared state, built over streams local to this test, so it is cleared
  // before they go out of scope.
  cli::SetLineReader(nullptr);
}

class FileHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_env::NewScratchFolder("mv-util");
    ASSERT_NE(dir_, "");
    auto pki = fake::TestPki::Create();
    ASSERT_TRUE(pki.has_value());
    pki_ = *pki;
  }
  // GoogleTest calls TearDown even when a fatal assertion stopped SetUp. The quotes keep the path
  // one shell word, also when dir_ is still empty.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Writing an existing name replaces its text.
    std::ofstream(p) << text;
    return p;
  }
  std::string dir_;
  fake::TestPki pki_;
};

TEST_F(FileHelpers, Files) {
  EXPECT_EQ(loadFile("").error().Message(), "file path is empty");
  // rfind with position 0 equals 0 exactly when the message starts with the prefix. The rest is
  // left unchecked because its wording comes from the system.
  EXPECT_EQ(loadFile(dir_ + "/none").error().Message().rfind("can't read file from '" + dir_ + "/none': ", 0),
            0u);
  EXPECT_EQ(*loadFile(Write("a", "abc")), "abc");
  // An empty path means "no file given" here and yields an empty value, whereas loadFile treats
  // the same input as an error.
  EXPECT_EQ(*readSecretValueFromFile("", "private key"), "");
  EXPECT_EQ(readSecretValueFromFile(dir_ + "/none", "private key")
                .error()
                .Message()
                .rfind("error reading private key value file " + dir_ + "/none, ", 0),
            0u);
  // Relies on the file "a" written a few lines above.
  EXPECT_EQ(*IsFileExists(dir_ + "/a"), true);
  EXPECT_EQ(*IsFileExists(dir_ + "/none"), false);
}

TEST_F(FileHelpers, CertificatesAndKeys) {
  auto cert = loadCertData(pki_.caCertPath);
  ASSERT_TRUE(cert.has_value()) << cert.error().Message();
  // The certificate comes back as Base64 of the whole PEM text, so decoding it gives the file's
  // content again.
  EXPECT_EQ(*urlx::Base64StdDecode(*cert), pki_.caCertPem);
  auto keyOnly = loadCertData(pki_.serverKeyPath);
  ASSERT_FALSE(keyOnly.has_value());
  EXPECT_EQ(keyOnly.error().Message().rfind("failed to load CA certificate: ", 0), 0u);

  // The test CA uses EC keys: not an RSA key, and its content never shows.
  auto rsa = loadRSAPrivateKey(pki_.serverKeyPath);
  ASSERT_FALSE(rsa.has_value());
  EXPECT_EQ(rsa.error().Message(), "error reading RSA private key, got ECDSA (ECDSA), want *RSA");
  EXPECT_EQ(loadRSAPrivateKey("").error().Message(), "RSA key file path is empty");

  // A private key goes in and the matching public key in PEM comes out.
  auto pub = loadKey(pki_.serverKeyPem);
  ASSERT_TRUE(pub.has_value()) << pub.error().Message();
  EXPECT_EQ(pub->rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  EXPECT_EQ(*loadKey(*pub), *pub);  // a public key is returned as given
  EXPECT_EQ(loadKey("junk").error().Message().rfind("error reading private key data: ", 0), 0u);

  EXPECT_EQ(*RetrievePrivateKeyInPemFormat(urlx::Base64StdEncode("PEM"), "", false), "PEM");
  EXPECT_EQ(RetrievePrivateKeyInPemFormat("%%%", "", false).error().Message(),
            "signing key value must be in Base64 format");
  // With the last argument true the key file is not read and the result is empty. The file "k"
  // written here is read by the next line, so the order matters.
  EXPECT_EQ(*RetrievePrivateKeyInPemFormat("", Write("k", "KEY"), true), "");
  EXPECT_EQ(*RetrievePrivateKeyInPemFormat("", dir_ + "/k", false), "KEY");
}

TEST(PemText, Base64BodyOfAPublicKey) {
  const std::string body = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE";
  const std::string pem = "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n";
  EXPECT_EQ(ConvertToBase64PartOfPem(pem), body);
  // The whole PEM text wrapped once more in Base64 is recognised too and gives the same body.
  EXPECT_EQ(ConvertToBase64PartOfPem(urlx::Base64StdEncode(pem)), body);
  EXPECT_EQ(ConvertToBase64PartOfPem(body), body);  // Base64 DER stays as given
  EXPECT_EQ(RemovePublicKeyBeginEnd("a b\nc"), "abc");

  // "aGk=" is valid Base64, so it is decoded to "hi" and kept as the encoded half. "hi!" is not,
  // because of the "!", so it counts as raw and is encoded to "aGkh".
  EXPECT_EQ(GetRawAndBase64("aGk="), (std::pair<std::string, std::string>{"hi", "aGk="}));
  EXPECT_EQ(GetRawAndBase64("hi!"), (std::pair<std::string, std::string>{"hi!", "aGkh"}));
}

struct small {
  std::string A;
  int64_t B = 0;
  void Reflect(reflect::Fields& f) {
    f("A", A, R"(json:"a")");
    f("B", B, R"(json:"b")");
  }
};

TEST(Conversions, JSONHelpers) {
  auto any = json::ParseAny(R"({"a":"x","b":2})");
  ASSERT_TRUE(any.has_value());
  small s;
  ASSERT_TRUE(convertMapToStruct(*any, s).has_value());
  EXPECT_EQ(s.A, "x");
  EXPECT_EQ(s.B, 2);
  // A string where the struct wants an integer makes the conversion fail instead of leaving a
  // zero.
  auto wrong = json::ParseAny(R"({"b":"text"})");
  EXPECT_EQ(convertMapToStruct(*wrong, s).error().Message().rfind("failed to extract curl response: ", 0),
            0u);

  EXPECT_TRUE(IsJSON(" {\"a\": 1} "));
  EXPECT_FALSE(IsJSON("{a}"));
  auto claims = GetSubClaims({{"groups", "dev,ops"}, {"empty", ""}});
  EXPECT_EQ(claims["groups"], (std::vector<std::string>{"dev", "ops"}));
  // Splitting an empty claim gives a list with one empty string, not an empty list.
  EXPECT_EQ(claims["empty"], std::vector<std::string>{""});
}

TEST(Lookups, ItemsAndGateways) {
  FakeClient c;
  c.itemsByName["/a"] = 12;
  EXPECT_EQ(*getItemIdByName(&c, "/a"), 12);
  EXPECT_EQ(getItemIdByName(&c, "/b").error().Message(), "failed to get item: item not found");
  c.gateways = {{1, "gw1", "https://gw1:8000"}, {2, "gw2", "https://gw2:8000"}};
  auto gw = getGatewayByURL(&c, "https://gw2:8000");
  ASSERT_TRUE(gw.has_value());
  EXPECT_EQ(gw->clusterName, "gw2");
  EXPECT_EQ(gw->clusterId, 2);
  // The gateway address must match to the character: a trailing slash alone makes the lookup fail.
  EXPECT_EQ(getGatewayByURL(&c, "https://gw2:8000/").error().Message(), "invalid gateway url");
}

// A client whose account-service client talks to a fake service.
class DuzFakeClient : public FakeClient {
 public:
  std::shared_ptr<duz::API> duz;
  std::shared_ptr<duz::API> GetDuzApi() override { return duz; }
};

TEST(Lookups, LogSearchServiceAndCredentials) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  DuzFakeClient c;
  // One attempt, so that the error replies routed later are reported at once and not retried.
  c.duz = duz::NewAPI(srv->BaseUrl(), {duz::WithMaxAttempts(1)});
  c.creds.creds.DUZAccessCredentials = "duz-creds";

  // The status names the log-search service; the summary its credentials.
  srv->Route("GET", "/status", fake::Reply::Json(200, R"({"audit_dns":"https://audit.example:8443"})"));
  srv->Route("GET", "/access-summary", fake::Reply::Json(200, R"({"ridir_creds":"ridir-token"})"));
  auto api = getRidirAPI(&c);
  ASSERT_TRUE(api) << api.error().Message();
  EXPECT_NE(*api, nullptr);
  auto creds = getRidirCreds(&c);
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(*creds, "ridir-token");
  auto reqs = srv->Requests();
  ASSERT_FALSE(reqs.empty());
  // The last recorded request is the one getRidirCreds made; its header shows that the client's
  // own credentials were passed on.
  EXPECT_EQ(reqs.back().path, "/access-summary");
  EXPECT_EQ(reqs.back().Header("vuvazevuvov-accesscreds"), "duz-creds");

  // The four failures.
  srv->Route("GET", "/status", fake::Reply::Json(200, R"({"audit_dns":""})"));
  EXPECT_TRUE(getRidirAPI(&c).error().Message().starts_with("failed to create ridir api client, Error: "))
      << getRidirAPI(&c).error().Message();
  srv->Route("GET", "/status", fake::Reply::Json(500, R"({"error":"Boom","message":"down"})"));
  EXPECT_TRUE(getRidirAPI(&c).error().Message().starts_with("failed to get duz status, Error: "))
      << getRidirAPI(&c).error().Message();
  srv->Route("GET", "/access-summary", fake::Reply::Json(403, R"({"error":"Forbidden","message":"no"})"));
  EXPECT_TRUE(getRidirCreds(&c).error().Message().starts_with("failed to get client access summary, Error: "))
      << getRidirCreds(&c).error().Message();
  // The 403 route is still in place, yet the expected error is the login one, so the credentials
  // are fetched before the summary's answer matters.
  c.mgr = std::make_shared<RefusingCredsManager>();
  EXPECT_EQ(getRidirCreds(&c).error().Message(), "failed to get client creds, Error: login refused");
}

TEST(TargetInputs, ProtectionKey) {
  FakeClient c;
  types::TargetTypeDetailsInput details;
  auto in = buildCreateTargetInput(&c, "ssh", "", "/t", std::nullopt, details, "comment", "my-key", true);
  EXPECT_EQ(in.ProtectionKey, "my-key");
  EXPECT_EQ(in.Name, "/t");
  // No choice was passed in (std::nullopt), and the field stays unset instead of turning into
  // false.
  EXPECT_FALSE(in.DeleteProtection.has_value());
  auto local = buildCreateTargetInput(&c, "ssh", "", "/t", std::nullopt, details, "", "", false);
  EXPECT_EQ(local.ProtectionKey, "");
  auto up = buildUpdateTargetInput(&c, "/t", "k", true, false, details, "sub");
  EXPECT_EQ(up.ProtectionKey, "k");
  EXPECT_EQ(up.CreateNewVersion, std::optional<bool>(true));
}

}  // namespace
}  // namespace morvelin::commands
