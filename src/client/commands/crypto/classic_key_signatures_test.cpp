// The classic-key signature commands as a gateway runs them for a caller:
// the command object found in the registry by name, its fields filled from
// the relayed JSON body, then PreRun, Run and Output, with the real client
// on the fake platform. What they produce is checked with openssl and PyJWT.
#include "client/commands/crypto/classic_key_signatures.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "client/registry.h"
#include "client/test_support.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::commands {
namespace {

using pki_testing::RunCommand;

constexpr const char* kSeed = R"([{"kind": "item", "name": "/s", "item_type": "STATIC_SECRET"}])";

struct Outcome {
  std::optional<Error> err;
  std::string out;
};

class ClassicKeySignatures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(p_.client); }

  // A classic key of the type with a self-signed certificate; its item.
  types::Item Key(const std::string& name, const std::string& type) {
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(type);
    types::CertificateTemplateInfo cert;
    cert.SelfSignedEnabled = true;
    cert.TTL = 2;
    cert.CommonName = "signer " + type;
    in.CertificateTemplateInfo = cert;
    auto created = p_.client->CreateClassicKey(in);
    EXPECT_TRUE(created) << created.error().Message();
    auto item = p_.client->DescribeItem({.Name = name});
    EXPECT_TRUE(item && item->Item) << (item ? "" : item.error().Message());
    return item && item->Item ? *item->Item : types::Item{};
  }

  // The key's public key and certificate as the platform gives them.
  std::string Public(const std::string& name) { return value(name).first; }
  std::string Certificate(const std::string& name) { return value(name).second; }

  // Runs the registered command the way a gateway does: fields from the
  // relayed body, PreRun (in relay context when asked), Run, Output.
  Outcome Run(const std::string& word, const std::string& body, bool curl = false) {
    auto runner = client::GlobalRegistry().Get(word);
    EXPECT_NE(runner, nullptr) << word;
    if (!runner) return {Error("no command"), ""};
    auto argv = runner->Argv();
    if (auto r = json::UnmarshalValue(body, argv.Ptr(), argv.Type()); !r) return {r.error(), ""};
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    client::RunContext ctx;
    if (auto* pre = dynamic_cast<client::PreRunner*>(runner.get())) {
      if (auto r = pre->PreRun(ctx, fctx, curl); !r) return {r.error(), ""};
    }
    auto r = runner->Run(ctx, p_.client.get(), curl);
    if (r.error) return {*r.error, ""};
    auto* outputter = dynamic_cast<client::Outputter*>(runner.get());
    EXPECT_NE(outputter, nullptr);
    if (auto o = outputter->Output(ctx, fctx); !o) return {o.error(), ""};
    return {std::nullopt, text.str()};
  }

  std::string Chomp(std::string s) {
    if (s.ends_with("\n")) s.pop_back();
    return s;
  }

  std::string Write(const std::string& file, const std::string& data) { return dir_.Write(file, data); }

  sdk::internal::platformtest::PlatformClient p_{kSeed};
  pki_testing::TempDir dir_;

 private:
  std::pair<std::string, std::string> value(const std::string& name) {
    types::GetClassicKeyValueInput in;
    in.ItemName = name;
    in.PublicKeyOnly = true;
    auto v = p_.client->GetClassicKeyValue(in);
    EXPECT_TRUE(v) << v.error().Message();
    if (!v) return {};
    auto cert = urlx::Base64StdDecode(v->Certificate);
    // The public key comes as DER; the tools read PEM.
    const std::string der = dir_.Write("pub.der", std::string(v->Value.begin(), v->Value.end()));
    auto pem = RunCommand("openssl pkey -pubin -inform DER -in " + der + " 2>/dev/null");
    return {pem.first, cert ? *cert : v->Certificate};
  }
};

std::string B64(std::string_view s) { return urlx::Base64StdEncode(s); }

TEST_F(ClassicKeySignatures, NoneOfTheCommandsIsOnTheCommandLine) {
  for (const char* word : {"sign-data-with-classic-key", "verify-data-with-classic-key", "sign-jwt-with-classic-key",
                           "verify-jwt-with-classic-key", "sign-pki-cert-with-classic-key",
                           "verify-pki-cert-with-classic-key"}) {
    EXPECT_NE(client::GlobalRegistry().Get(word), nullptr) << word;
    auto r = client::testing::RunLine(client::GlobalRegistry(), {word, "-v", "1"});
    ASSERT_TRUE(r.err) << word;
    EXPECT_NE(r.err->Message().find("not found"), std::string::npos) << r.err->Message();
  }
}

TEST_F(ClassicKeySignatures, DataSignaturesVerifyWithOpenssl) {
  const auto rsa = Key("/keys/rsa", "RSA2048");
  Key("/keys/ec", "EC256");
  const std::string data = "signed by a classic key";
  const std::string digest384 = RunCommand("printf '%s' '" + data + "' | openssl dgst -sha384 -binary | base64 -w0").first;

  struct Case {
    std::string key, body, dgst;
  };
  const std::vector<Case> cases = {
      // By name, the default hash.
      {"/keys/rsa", R"({"name":"/keys/rsa","version":1,"data":")" + B64(data) + R"("})", "-sha256"},
      // By display id alone: the item is found by it.
      {"/keys/rsa", R"({"display-id":")" + rsa.DisplayId + R"(","version":1,"data":")" + B64(data) + R"("})",
       "-sha256"},
      // "True" reads as a boolean.
      {"/keys/ec",
       R"({"name":"/keys/ec","version":1,"hashing-method":"SHA512","ignore-cache":"True","data":")" + B64(data) +
           R"("})",
       "-sha512"},
      // A digest signed as it is.
      {"/keys/ec", R"({"name":"/keys/ec","version":1,"hashing-method":"SHA384","hashed":true,"data":")" +
                       digest384 + R"("})",
       "-sha384"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.body);
    auto r = Run("sign-data-with-classic-key", c.body);
    ASSERT_FALSE(r.err) << r.err->Message();
    auto sig = urlx::Base64StdDecode(Chomp(r.out));
    ASSERT_TRUE(sig) << r.out;
    const std::string pub = Write("pub" + std::to_string(i) + ".pem", Public(c.key));
    const std::string sigFile = Write("sig" + std::to_string(i), *sig);
    const std::string dataFile = Write("data", data);
    auto checked = RunCommand("openssl dgst " + c.dgst + " -verify " + pub + " -signature " + sigFile + " " + dataFile);
    EXPECT_EQ(checked.second, 0) << checked.first;
    EXPECT_EQ(checked.first, "Verified OK\n");

    // The verification command agrees, and refuses another text.
    auto parsed = json::ParseAny(c.body);
    ASSERT_TRUE(parsed);
    AnyMap v = *parsed->As<AnyMap>();
    v.erase("ignore-cache");
    v["signature"] = Any::Of(Chomp(r.out));
    auto ok = Run("verify-data-with-classic-key", *json::Marshal(v));
    ASSERT_FALSE(ok.err) << ok.err->Message();
    EXPECT_EQ(ok.out, "data's signature verified\n");
    if (!v.contains("hashed")) {
      v["data"] = Any::Of(B64("another text"));
      auto bad = Run("verify-data-with-classic-key", *json::Marshal(v));
      ASSERT_TRUE(bad.err);
      EXPECT_TRUE(bad.err->Message().starts_with("data's signature failed: ")) << bad.err->Message();
    }
  }

  // openssl pkeyutl checks a signature over a digest given as is.
  const std::string digest256 = RunCommand("printf '%s' '" + data + "' | openssl dgst -sha256 -binary | base64 -w0").first;
  auto r = Run("sign-data-with-classic-key",
               R"({"name":"/keys/rsa","version":1,"hashed":true,"data":")" + digest256 + R"("})");
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::string pub = Write("rsa.pem", Public("/keys/rsa"));
  const std::string sigFile = Write("digest.sig", *urlx::Base64StdDecode(Chomp(r.out)));
  const std::string digestFile = Write("digest", *urlx::Base64StdDecode(digest256));
  auto checked = RunCommand("openssl pkeyutl -verify -pubin -inkey " + pub + " -in " + digestFile + " -sigfile " +
                            sigFile + " -pkeyopt digest:sha256");
  EXPECT_EQ(checked.second, 0) << checked.first;
  EXPECT_EQ(checked.first, "Signature Verified Successfully\n");
}

// A classic key "/ck" that signs by marking its input; the lookups counted.
class CachedKeyPlatform : public client::testing::FakeClient {
 public:
  int describes = 0, fetches = 0;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    ++describes;
    return testing::CachedClassicKeyDescription();
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    ++fetches;
    types::GetClassicKeyValueOutput out;
    out.Value = {1, 2, 3};
    out.Version = in.Version;
    return out;
  }
  Result<types::ClassicKeyActionsOutput> SignDataWithClassicKeyMaterial(
      const types::ClassicKeyActionsInput& in, const types::GetClassicKeyValueOutput* key) override {
    if (key == nullptr || key->Value.empty()) return Fail("key  material shouldn't be empty");
    return types::ClassicKeyActionsOutput{types::Bytes{'s', 'i', 'g'}};
  }
};

// Where a live cache is installed (a gateway), a key value fetched once
// signs again without asking the platform; --ignore-cache asks again, and
// with no cache (the command line) every run asks.
TEST(ClassicKeySignatureCache, LiveCacheServesTheKeyValue) {
  CachedKeyPlatform platform;
  testing::GiveCallerKey(platform);
  auto sign = [&](const std::string& ignoreCache) {
    signDataWithClassicKey cmd;
    cmd.KeyName = "/ck";
    cmd.Version = 1;
    cmd.Data = B64("data");
    cmd.IgnoreCacheParams.IgnoreCache = ignoreCache;
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    EXPECT_TRUE(cmd.PreRun({}, fctx, false));
    auto r = cmd.Run({}, &platform, false);
    EXPECT_FALSE(r.error) << r.error->Message();
    EXPECT_TRUE(cmd.Output({}, fctx));
    EXPECT_EQ(text.str(), B64("sig") + "\n");
  };
  sign("false");
  EXPECT_EQ(platform.describes, 1);
  EXPECT_EQ(platform.fetches, 1);
  {
    testing::ActiveMemoryCache mem;
    sign("false");
    EXPECT_EQ(platform.describes, 2);
    EXPECT_EQ(platform.fetches, 2);
    sign("false");
    EXPECT_EQ(platform.describes, 2) << "the cached value signs without asking";
    EXPECT_EQ(platform.fetches, 2);
    sign("True");
    EXPECT_EQ(platform.fetches, 3);
  }
  {
    // A gateway with the proactive cache keeps the value by name.
    testing::ProactiveGatewayCache gateway;
    sign("false");
    EXPECT_EQ(platform.fetches, 4);
    EXPECT_TRUE(gateway.Holds("/ck"));
    sign("false");
    EXPECT_EQ(platform.describes, 4) << "the cached value signs without asking";
    EXPECT_EQ(platform.fetches, 4);
  }
}

TEST_F(ClassicKeySignatures, DataSignatureRefusals) {
  Key("/keys/rsa", "RSA2048");
  const std::string d31 = B64(std::string(31, 'x'));
  struct Case {
    std::string word, body, err;
  };
  const std::vector<Case> cases = {
      {"sign-data-with-classic-key", R"({"version":1,"data":"eA=="})", "either name or display id should be provided"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"hashing-method":"sha256","data":"eA=="})",
       "wrong hashing method sha256. Valid options are: [SHA256, SHA384, SHA512]"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"ignore-cache":"yes","data":"eA=="})",
       "Invalid parameter value - ignore-cache should be true or false"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"data":"!!"})",
       "cannot decode from base64: illegal base64 data at input byte 0"},
      {"sign-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"hashed":true,"data":")" + d31 + R"("})",
       "lenght of data 44 is wrong for hashing method SHA256"},
      {"sign-data-with-classic-key", R"({"name":"/s","version":1,"data":"eA=="})",
       "failed to find classic key /s . err : item type STATIC_SECRET is not classic key"},
      {"sign-data-with-classic-key", R"({"name":"/missing","version":1,"data":"eA=="})",
       "failed to find classic key /missing . err : "},
      {"verify-data-with-classic-key",
       R"({"name":"/keys/rsa","version":1,"hashing-method":"SHA1","data":"eA==","signature":"eA=="})",
       "wrong hashing method SHA1. Valid options are: [SHA256, SHA384, SHA512]"},
      {"verify-data-with-classic-key",
       R"({"name":"/keys/rsa","version":1,"hashed":true,"data":")" + d31 + R"(","signature":"eA=="})",
       "lenght of data 44 is wrong for hashing method SHA256"},
      {"verify-data-with-classic-key", R"({"name":"/keys/rsa","version":1,"data":"eA==","signature":"%%"})",
       "cannot decode signature from base64: illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.word, c.body);
    ASSERT_TRUE(r.err) << c.body;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << c.body << "\n" << r.err->Message();
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ClassicKeySignatures, JwtSignsTheKnownClaimsAndPyJwtVerifies) {
  const auto key = Key("/keys/jwt", "RSA2048");
  const std::string claims =
      R"({"SUB":"alice","iss":"morvelin-test","aud":"api","exp":4102444800,"role":"admin","nested":{"a":1}})";
  auto r = Run("sign-jwt-with-classic-key", R"({"display-id":")" + key.DisplayId +
                                                R"(","version":1,"signing-method":"SHA384","jwt-claims":")" +
                                                B64(claims) + R"("})");
  ASSERT_FALSE(r.err) << r.err->Message();
  auto token = urlx::Base64StdDecode(Chomp(r.out));
  ASSERT_TRUE(token) << r.out;
  const std::string pub = Write("jwt.pem", Public("/keys/jwt"));
  const std::string tokenFile = Write("token", *token);
  auto py = RunCommand(
      "/usr/bin/python3 -c 'import sys, json, jwt; "
      "c = jwt.decode(open(sys.argv[1]).read(), open(sys.argv[2]).read(), algorithms=[\"RS384\"], audience=\"api\"); "
      "print(json.dumps(c, sort_keys=True))' " +
      tokenFile + " " + pub);
  ASSERT_EQ(py.second, 0) << py.first;
  // Members outside the registered claims are dropped; names match in any case.
  auto decoded = json::ParseAny(py.first);
  ASSERT_TRUE(decoded) << py.first;
  const auto& m = *decoded->As<AnyMap>();
  EXPECT_EQ(*m.at("sub").As<std::string>(), "alice");
  EXPECT_EQ(*m.at("iss").As<std::string>(), "morvelin-test");
  EXPECT_EQ(m.count("role"), 0u) << py.first;
  EXPECT_EQ(m.count("nested"), 0u) << py.first;

  // The verification command gives the token back.
  auto v = Run("verify-jwt-with-classic-key", R"({"display-id":")" + key.DisplayId + R"(","version":1,"jwt":")" +
                                                   B64(*token) + R"(","required-claims":")" +
                                                   B64(R"({"sub":"alice"})") + R"("})");
  ASSERT_FALSE(v.err) << v.err->Message();
  EXPECT_EQ(Chomp(v.out), B64(*token));

  // A token changed after signing is refused.
  std::string forged = *token;
  forged[forged.size() / 2] = forged[forged.size() / 2] == 'A' ? 'B' : 'A';
  auto bad = Run("verify-jwt-with-classic-key", R"({"display-id":")" + key.DisplayId + R"(","version":1,"jwt":")" +
                                                     B64(forged) + R"(","required-claims":")" + B64("{}") + R"("})");
  ASSERT_TRUE(bad.err);
  EXPECT_TRUE(bad.err->Message().starts_with("verifying JWT failed: ")) << bad.err->Message();
}

TEST_F(ClassicKeySignatures, JwtRefusals) {
  const auto key = Key("/keys/jwt", "EC256");
  const std::string id = key.DisplayId;
  struct Case {
    std::string word, body, err;
  };
  const std::vector<Case> cases = {
      {"sign-jwt-with-classic-key",
       R"({"display-id":")" + id + R"(","version":1,"signing-method":"SHA256","jwt-claims":")" + B64("not json") +
           R"("})",
       "Failed to unmarshall JWS Claims: invalid character 'o' in literal null (expecting 'u')"},
      {"sign-jwt-with-classic-key",
       R"({"display-id":")" + id + R"(","version":1,"signing-method":"SHA256","jwt-claims":"@@"})",
       "Cannot decode from base64: illegal base64 data at input byte 0"},
      {"sign-jwt-with-classic-key",
       R"({"display-id":")" + id + R"(","version":0,"signing-method":"SHA256","jwt-claims":")" + B64("{}") + R"("})",
       "signing JWT failed: Version must be specified in order to perform this operation on classic key " + id},
      {"verify-jwt-with-classic-key",
       R"({"display-id":")" + id + R"(","version":1,"jwt":"@@","required-claims":")" + B64("{}") + R"("})",
       "Cannot decode from base64: illegal base64 data at input byte 0"},
      {"verify-jwt-with-classic-key",
       R"({"display-id":")" + id + R"(","version":1,"jwt":")" + B64("a.b.c") + R"(","required-claims":")" +
           B64("[1]") + R"("})",
       "Failed to unmarshall JWS Claims: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.word, c.body);
    ASSERT_TRUE(r.err) << c.body;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << c.body << "\n" << r.err->Message();
  }
}

TEST_F(ClassicKeySignatures, IssuedCertificateChainsToTheKeysCertificate) {
  const auto key = Key("/keys/ca", "RSA2048");
  // An RSA issuer certifies RSA keys.
  ASSERT_EQ(RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir_.path() +
                       "/leaf.key 2>/dev/null && openssl pkey -in " + dir_.path() + "/leaf.key -pubout -out " + dir_.path() +
                       "/leaf.pub")
                .second,
            0);
  const std::string body = R"({"display-id":")" + key.DisplayId +
                           R"(","version":1,"signing-method":"SHA256","ttl":3600,"common-name":"leaf.example",)"
                           R"("key-usage":"certSign, CRLSign,DigitalSignatur"})";
  // The key travels from the file into the relayed field.
  signPKICertWithClassicKey cmd;
  ASSERT_TRUE(json::Unmarshal(body, cmd));
  cmd.PublicKeyPEM = dir_.path() + "/leaf.pub";
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  ASSERT_TRUE(cmd.PreRun({}, fctx, false));
  EXPECT_EQ(*urlx::Base64StdDecode(cmd.PublicKeyPEMData), RunCommand("cat " + dir_.path() + "/leaf.pub").first);
  auto r = cmd.Run({}, p_.client.get(), false);
  ASSERT_FALSE(r.error) << r.error->Message();
  ASSERT_TRUE(cmd.Output({}, fctx));
  auto der = urlx::Base64StdDecode(Chomp(text.str()));
  ASSERT_TRUE(der) << text.str();

  const std::string leaf = Write("leaf.der", *der);
  ASSERT_EQ(RunCommand("openssl x509 -inform DER -in " + leaf + " -out " + dir_.path() + "/leaf.pem").second, 0);
  const std::string ca = Write("ca.pem", Certificate("/keys/ca"));
  auto verified = RunCommand("openssl verify -CAfile " + ca + " " + dir_.path() + "/leaf.pem");
  EXPECT_EQ(verified.second, 0) << verified.first;

  auto shown = RunCommand("openssl x509 -noout -subject -ext keyUsage,subjectAltName -in " + dir_.path() + "/leaf.pem");
  // Usages matched in any case and around blanks; the misspelt one dropped;
  // no empty attribute or alternative name.
  EXPECT_EQ(shown.first, "subject=CN = leaf.example\nX509v3 Key Usage: critical\n    Certificate Sign, CRL Sign\n")
      << shown.first;
  auto dates = RunCommand("openssl x509 -noout -startdate -enddate -dateopt iso_8601 -in " + dir_.path() +
                          "/leaf.pem | cut -d= -f2 | xargs -I{} date -u -d {} +%s");
  std::istringstream lines(dates.first);
  int64_t start = 0, end = 0;
  lines >> start >> end;
  EXPECT_EQ(end - start, 3600) << dates.first;

  // The verification command gives the certificate back.
  auto v = Run("verify-pki-cert-with-classic-key",
               R"({"display-id":")" + key.DisplayId + R"(","version":1,"pki-cert":")" + Chomp(text.str()) + R"("})");
  ASSERT_FALSE(v.err) << v.err->Message();
  EXPECT_EQ(v.out, text.str());
  // A certificate of another issuer is refused.
  auto other = RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj /CN=other -days 1 2>/dev/null "
                          "-outform DER 2>/dev/null | base64 -w0");
  auto bad = Run("verify-pki-cert-with-classic-key",
                 R"({"display-id":")" + key.DisplayId + R"(","version":1,"pki-cert":")" + other.first + R"("})");
  ASSERT_TRUE(bad.err);
  EXPECT_TRUE(bad.err->Message().starts_with("verifying PKICert failed: ")) << bad.err->Message();
}

TEST_F(ClassicKeySignatures, ListFlagsFillTheSubjectAndNames) {
  const auto key = Key("/keys/ca", "EC256");
  const std::string pub = RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null | "
                                     "openssl pkey -pubout | base64 -w0")
                              .first;
  auto r = Run("sign-pki-cert-with-classic-key",
               R"({"display-id":")" + key.DisplayId + R"(","version":1,"signing-method":"SHA384","ttl":60,)"
               R"("public-key-pem-data":")" + pub + R"(","organizations":"Org A,Org B","country":"IL",)"
               R"("dns-names":"a.example,,b.example","uri-sans":"spiffe://x/y"})");
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::string leaf = Write("leaf.der", *urlx::Base64StdDecode(Chomp(r.out)));
  auto shown = RunCommand("openssl x509 -inform DER -noout -subject -ext subjectAltName -in " + leaf);
  EXPECT_EQ(shown.first,
            "subject=C = IL, O = Org A + O = Org B\nX509v3 Subject Alternative Name: \n"
            "    DNS:a.example, DNS:b.example, URI:spiffe://x/y\n")
      << shown.first;
}

TEST_F(ClassicKeySignatures, CertificateRefusals) {
  const auto key = Key("/keys/ca", "RSA2048");
  const std::string id = key.DisplayId;
  const std::string pub = B64("-----BEGIN PUBLIC KEY-----\n");
  struct Case {
    std::string word, body;
    bool curl;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"sign-pki-cert-with-classic-key", R"({"display-id":")" + id + R"(","version":1,"ttl":60})", false,
       "Public key must be specified"},
      {"sign-pki-cert-with-classic-key",
       R"({"display-id":")" + id + R"(","version":1,"ttl":60,"public-key-pem-data":"!"})", false,
       "Cannot decode from base64: illegal base64 data at input byte 0"},
      {"sign-pki-cert-with-classic-key",
       R"({"display-id":")" + id + R"(","version":1,"ttl":60,"public-key-pem-data":")" + pub +
           R"(","uri-sans":"https://ok,http://x/%zz,also%%bad"})",
       false, R"(Specified URI http://x/%zz is not a valid URI: parse "http://x/%zz": invalid URL escape "%zz")"},
      {"sign-pki-cert-with-classic-key",
       R"({"display-id":")" + id + R"(","version":0,"ttl":60,"public-key-pem-data":")" + pub + R"("})", false,
       "signing PKI failed: Version must be specified in order to perform this operation on classic key " + id},
      {"verify-pki-cert-with-classic-key", R"({"display-id":")" + id + R"(","version":1,"pki-cert":"*"})", false,
       "Cannot decode from base64: illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.word, c.body, c.curl);
    ASSERT_TRUE(r.err) << c.body;
    EXPECT_EQ(r.err->Message(), c.err) << c.body;
  }
  // A file named in relay context is refused before it is read.
  signPKICertWithClassicKey cmd;
  cmd.PublicKeyPEM = "/etc/hostname";
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  auto pre = cmd.PreRun({}, fctx, true);
  ASSERT_FALSE(pre);
  EXPECT_EQ(pre.error().Message(), "Files are not availiable in curl context");
  EXPECT_EQ(cmd.PublicKeyPEMData, "");
}

}  // namespace
}  // namespace morvelin::commands
