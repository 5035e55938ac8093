// The classic-key JWT and certificate commands as a gateway runs them for a
// caller, over the fixture of the signature tests: the JWTs they sign are
// checked with PyJWT, the certificates they issue with openssl.
#include "client/commands/crypto/classic_key_signatures_test_support.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

using pki_testing::RunCommand;
using testing::Outcome;
using testing::ClassicKeySignatures;
using testing::B64;

// Signs with a 2048-bit RSA key under SHA384, so the token's algorithm has to be RS384, and lets
// PyJWT judge the token independently. The same token then goes through the verify command twice,
// once whole and once altered.
TEST_F(ClassicKeySignatures, JwtSignsTheKnownClaimsAndPyJwtVerifies) {
  const auto key = Key("/keys/jwt", "RSA2048");
  // "SUB" is in capitals to show that a claim's name is matched in any case: it comes back as
  // "sub". The expiry, 4102444800, is the start of the year 2100 in UTC, so PyJWT does not find
  // the token expired. "role" and "nested" are the members expected to vanish.
  const std::string claims =
      R"({"SUB":"alice","iss":"morvelin-test","aud":"api","exp":4102444800,"role":"admin","nested":{"a":1}})";
  auto r = Run("sign-jwt-with-classic-key", R"({"display-id":")" + key.DisplayId +
                                                R"(","version":1,"signing-method":"SHA384","jwt-claims":")" +
                                                B64(claims) + R"("})");
  ASSERT_FALSE(r.err) << r.err->Message();
  // The command prints the token in base64 with a newline after it. The newline has to go before
  // decoding, and what is left decodes to the compact JWT itself.
  auto token = urlx::Base64StdDecode(Chomp(r.out));
  ASSERT_TRUE(token) << r.out;
  const std::string pub = Write("jwt.pem", Public("/keys/jwt"));
  const std::string tokenFile = Write("token", *token);
  // PyJWT raises, and python3 ends with a non-zero status, on a bad signature, on an algorithm
  // other than RS384, on an audience other than "api" or on a past expiry. The status check below
  // therefore covers all four, and the printed claims are parsed afterwards.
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
  // The replacement always differs from what was there: 'A' becomes 'B', and anything else becomes
  // 'A'. The middle is used because the last base64 character of a 256-byte signature carries
  // unused bits, so changing that one could decode to the same bytes.
  forged[forged.size() / 2] = forged[forged.size() / 2] == 'A' ? 'B' : 'A';
  // The required claims are empty here, so the refusal can only be about the token and not about a
  // claim it lacks.
  auto bad = Run("verify-jwt-with-classic-key", R"({"display-id":")" + key.DisplayId + R"(","version":1,"jwt":")" +
                                                     B64(forged) + R"(","required-claims":")" + B64("{}") + R"("})");
  ASSERT_TRUE(bad.err);
  EXPECT_TRUE(bad.err->Message().starts_with("verifying JWT failed: ")) << bad.err->Message();
}

// Runs each bad request against one EC key and compares the start of the error, because the last
// case fixes only the prefix and leaves the parser's own text open.
TEST_F(ClassicKeySignatures, JwtRefusals) {
  const auto key = Key("/keys/jwt", "EC256");
  const std::string id = key.DisplayId;
  struct Case {
    std::string word, body, err;
  };
  // The cases stop at different depths. "not json" is valid base64, but the JSON parser takes its
  // 'n' for the start of null and stops at 'o'. Version 0 passes the decoding and is refused by
  // the client, hence the "signing JWT failed: " prefix. In the last case "a.b.c" decodes well and
  // is never verified, because the required claims are an array where an object is needed.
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

// openssl makes the leaf's key pair, the command certifies its public half, and openssl then
// checks the chain, the subject, the usages and the lifetime.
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
  // The command object is filled and driven directly, in the order PreRun, Run, Output, so that
  // the field PreRun fills can be looked at between the steps.
  ASSERT_TRUE(json::Unmarshal(body, cmd));
  cmd.PublicKeyPEM = dir_.path() + "/leaf.pub";
  std::ostringstream text;
  // The context writes to this stream, so what Output prints is read back from it.
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  // PreRun has to come before Run: it turns the path in PublicKeyPEM into the base64 in
  // PublicKeyPEMData, which is the only one of the two that Run reads.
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
  // The issuing key's own certificate is the trust anchor, so this passes only if the leaf's
  // issuer name and signature both fit it.
  auto verified = RunCommand("openssl verify -CAfile " + ca + " " + dir_.path() + "/leaf.pem");
  EXPECT_EQ(verified.second, 0) << verified.first;

  auto shown = RunCommand("openssl x509 -noout -subject -ext keyUsage,subjectAltName -in " + dir_.path() + "/leaf.pem");
  // Usages matched in any case and around blanks; the misspelt one dropped;
  // no empty attribute or alternative name.
  EXPECT_EQ(shown.first, "subject=CN = leaf.example\nX509v3 Key Usage: critical\n    Certificate Sign, CRL Sign\n")
      << shown.first;
  // openssl prints one "name=date" line for each end. cut keeps the date, and xargs hands each
  // whole line to date, which gives seconds since the epoch: the start first, then the end.
  auto dates = RunCommand("openssl x509 -noout -startdate -enddate -dateopt iso_8601 -in " + dir_.path() +
                          "/leaf.pem | cut -d= -f2 | xargs -I{} date -u -d {} +%s");
  std::istringstream lines(dates.first);
  int64_t start = 0, end = 0;
  lines >> start >> end;
  // The start depends on the clock, so only the distance is compared. Both ends come from one
  // clock reading and lose the same fraction of a second: a reading of 10.7 gives 10 and 3610,
  // which is still exactly 3600.
  EXPECT_EQ(end - start, 3600) << dates.first;

  // The verification command gives the certificate back.
  auto v = Run("verify-pki-cert-with-classic-key",
               R"({"display-id":")" + key.DisplayId + R"(","version":1,"pki-cert":")" + Chomp(text.str()) + R"("})");
  ASSERT_FALSE(v.err) << v.err->Message();
  EXPECT_EQ(v.out, text.str());
  // A certificate of another issuer is refused.
  auto other = RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj /CN=other -days 1 2>/dev/null "
                          "-outform DER 2>/dev/null | base64 -w0");
  // This certificate is self-signed by a key made on the spot, so it is well formed but not issued
  // by the key under test. base64 -w0 keeps it on one line, since a raw line break would make the
  // JSON string invalid.
  auto bad = Run("verify-pki-cert-with-classic-key",
                 R"({"display-id":")" + key.DisplayId + R"(","version":1,"pki-cert":")" + other.first + R"("})");
  ASSERT_TRUE(bad.err);
  EXPECT_TRUE(bad.err->Message().starts_with("verifying PKICert failed: ")) << bad.err->Message();
}

// Passes the lists as comma-separated text and the public key directly as base64, with no file.
// "Org A,Org B" becomes two organizations, shown by openssl joined with "+" as one multi-valued
// part of the name, and the empty piece in "a.example,,b.example" yields no DNS name.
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
  // Only the opening line of a PEM block: it passes the base64 check but holds no key. That is
  // enough here, because the cases using it are refused for another reason first.
  const std::string pub = B64("-----BEGIN PUBLIC KEY-----\n");
  struct Case {
    std::string word, body;
    bool curl;
    std::string err;
  };
  // Of the three URIs the second is the one reported, because checking stops at the first that
  // does not parse. The version case gets through the command's own checks and is refused by the
  // client, so its message has the "signing PKI failed: " prefix.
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
    // Compared whole, not by prefix, so any change to the wording of these messages breaks the
    // test.
    EXPECT_EQ(r.err->Message(), c.err) << c.body;
  }
  // A file named in relay context is refused before it is read.
  signPKICertWithClassicKey cmd;
  cmd.PublicKeyPEM = "/etc/hostname";
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  // The last argument marks the relay context. The key field still being empty afterwards shows
  // that nothing was loaded from the file.
  auto pre = cmd.PreRun({}, fctx, true);
  ASSERT_FALSE(pre);
  EXPECT_EQ(pre.error().Message(), "Files are not availiable in curl context");
  EXPECT_EQ(cmd.PublicKeyPEMData, "");
}

}  // namespace
}  // namespace morvelin::commands
