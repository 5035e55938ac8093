// Classic keys, key operations, key derivation and tokenizers.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "core/json.h"
#include "infra/types/classic_keys.h"
#include "infra/types/key_derivation.h"
#include "infra/types/keys.h"
#include "infra/types/tokenizers.h"

namespace morvelin::types {
namespace {

template <class T>
std::string ToJSON(const T& v) {
  auto r = json::Marshal(v);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : "";
}

std::string ErrorText(const Result<void>& r) { return r ? "" : r.error().Message(); }

std::string Hex(const std::vector<uint8_t>& b) {
  std::ostringstream o;
  for (uint8_t c : b) o << std::hex << std::setw(2) << std::setfill('0') << int(c);
  return o.str();
}

TEST(ClassicKeyType, Predicates) {
  EXPECT_TRUE(ClassicKeyType("AES128SIV").IsAesSIV());
  EXPECT_TRUE(ClassicKeyType("GPGEd25519").IsGPG());
  EXPECT_FALSE(ClassicKeyType("GPGEd25519").IsGPGRSA());
  EXPECT_TRUE(ClassicKeyType("GPGRSA2048").IsGPGRSA());
  EXPECT_TRUE(ClassicKeyType("MLKEM768X25519").IsPostQuantum());
  EXPECT_FALSE(ClassicKeyType("mldsa44").IsMlDsa());
  EXPECT_TRUE(ClassicKeyType("EC521").IsEllipticCurve());
}

TEST(HashFunction, Conversions) {
  EXPECT_EQ(*HashFunction("sha-384").ToHash(), kHashSHA384);
  EXPECT_EQ(HashFunction("md5").ToHash().error().Message(), "unknown hash algorithm md5");
  EXPECT_EQ(HashFunction("sha-512").ToSignMethod(), "SHA512");
  EXPECT_EQ(HashFunction("md5").ToSignMethod(), "md5");
}

TEST(ClassicKeyActionsInput, ProduceJWTToken) {
  struct Case {
    const char* keyType;
    const char* method;
    const char* wantAlg;  // "" = refused
    const char* err;
  };
  const Case cases[] = {
      {"EC384", "SHA384", "ES384", ""},
      {"EC384", "SHA512", "", "Classic key type EC384 cannot be used with sign method ES512"},
      {"EC256", "", "ES256", ""},
      {"EC521", "SHA512", "", "Classic key type EC521 cannot be used with sign method ES512"},
      {"EC224", "", "", "Classic key type EC224 cannot be used with sign method ES256"},
      {"RSA2048", "", "RS256", ""},
      {"RSA4096", "SHA512", "RS512", ""},
      {"AES256GCM", "", "", "Key type AES256GCM cannot be used to JWT sign operation"},
  };
  for (const Case& c : cases) {
    ClassicKeyActionsInput in;
    in.SigningMethod = c.method;
    auto jwt = in.ProduceJWTToken(ClassicKeyType(c.keyType), 1000);
    SCOPED_TRACE(c.keyType);
    if (*c.wantAlg) {
      ASSERT_TRUE(jwt.has_value()) << jwt.error().Message();
      EXPECT_EQ(jwt->Method, c.wantAlg);
      EXPECT_EQ(jwt->Header.at("alg"), c.wantAlg);
      EXPECT_EQ(jwt->Header.at("typ"), "JWT");
      EXPECT_EQ(jwt->Claims.StandardClaims.ExpiresAt, 4600);
      EXPECT_EQ(jwt->Claims.StandardClaims.IssuedAt, 999);
    } else {
      ASSERT_FALSE(jwt.has_value());
      EXPECT_EQ(jwt.error().Message(), c.err);
    }
  }
  ClassicKeyActionsInput keep;
  keep.JwtClaims.StandardClaims.ExpiresAt = 50;
  keep.JwtClaims.StandardClaims.IssuedAt = 40;
  auto jwt = keep.ProduceJWTToken(ClassicKeyType("RSA2048"), 1000);
  EXPECT_EQ(jwt->Claims.StandardClaims.ExpiresAt, 50);
  EXPECT_EQ(jwt->Claims.StandardClaims.IssuedAt, 40);
}

TEST(JwtClaimsData, Valid) {
  JwtClaimsData c;
  c.StandardClaims.ExpiresAt = 100;
  EXPECT_EQ(ErrorText(c.Valid(100)), "");
  EXPECT_EQ(ErrorText(c.Valid(3700)), "token is expired by 1h0m0s");
  c.StandardClaims = {};
  c.StandardClaims.NotBefore = 200;
  EXPECT_EQ(ErrorText(c.Valid(100)), "token is not valid yet");
  c.StandardClaims = {};
  c.ExpectedAudience = "a";
  EXPECT_EQ(ErrorText(c.Valid(1)), "Failed to verify Audience: Expected a is different from ");
  c.StandardClaims.Audience = "a";
  c.ExpectedIssuer = "iss";
  c.StandardClaims.Issuer = "other";
  EXPECT_EQ(ErrorText(c.Valid(1)), "Failed to verify Issuer: Expected iss is different from other");
  c.StandardClaims.Issuer = "iss";
  c.ExpectedSubject = "s";
  EXPECT_EQ(ErrorText(c.Valid(1)), "Failed to verify Subject: Expected s is different from ");
}

TEST(JwtClaimsData, JSONAndBody) {
  JwtClaimsData c;
  c.StandardClaims.Subject = "me";
  c.ExpectedIssuer = "never written";
  AnyMap body;
  body["role"] = Any::Of(std::string("x"));
  ASSERT_EQ(ErrorText(c.SetJWTBody(Any::Of(body))), "");
  EXPECT_EQ(std::string(c.JWTBody.begin(), c.JWTBody.end()), R"({"role":"x"})");
  EXPECT_EQ(ToJSON(c), R"({"sub":"me","jwt_body":"eyJyb2xlIjoieCJ9"})");
}

TEST(ClassicKeyActionsInput, SignatureAlgorithmAndKeyUsage) {
  struct Case {
    const char* keyType;
    const char* method;
    X509SignatureAlgorithm want;
  };
  const Case cases[] = {{"RSA2048", "", kSHA256WithRSA},
                        {"RSA2048", "SHA384", kSHA384WithRSA},
                        {"EC256", "SHA512", kECDSAWithSHA512},
                        {"MLDSA65", "SHA512", kMLDSA65},
                        {"GPG", "", kUnknownSignatureAlgorithm}};
  for (const Case& c : cases) {
    ClassicKeyActionsInput in;
    in.SigningMethod = c.method;
    EXPECT_EQ(in.DefinePKISignatureAlgorithm(ClassicKeyType(c.keyType)), c.want) << c.keyType;
  }
  EXPECT_EQ(KeyUsageBits({"  CertSign ", "crlSign"}), 96);
  EXPECT_EQ(KeyUsageBits({"digitalSignature", "unknown"}), 1);
  EXPECT_EQ(KeyUsageBits({}), 0);
}

TEST(ClassicKeyActionsInput, CertificateTemplate) {
  ClassicKeyActionsInput in;
  CertTemplateInput tmpl;
  EXPECT_EQ(ErrorText(in.SetCertificateTemplateInput(ClassicKeyType("RSA2048"), tmpl)),
            "NotAfter must be specified for template");
  tmpl.NotAfter = Time::Unix(1735689600);
  tmpl.NotBefore = Time::Unix(1704067200);
  tmpl.Serial = "123456789012345678901234567890";
  tmpl.Subject.CommonName = "svc";
  tmpl.KeyUsage = {"digitalsignature", "keyEncipherment"};
  tmpl.DnsNames = {"svc.local"};
  tmpl.IpAddresses = {"10.0.0.1", "2001:0db8::0001"};
  tmpl.URIs = {"spiffe://corp/svc?x=1#f"};
  ASSERT_EQ(ErrorText(in.SetCertificateTemplateInput(ClassicKeyType("EC384"), tmpl)), "");
  auto parsed = json::ParseAny(std::string(in.Input().begin(), in.Input().end()));
  ASSERT_TRUE(parsed.has_value());
  const AnyMap& m = *parsed->As<AnyMap>();
  EXPECT_EQ(*m.at("SignatureAlgorithm").As<double>(), 10);
  EXPECT_EQ(*m.at("KeyUsage").As<double>(), 5);
  EXPECT_EQ(*m.at("NotAfter").As<std::string>(), "2025-01-01T00:00:00Z");
  EXPECT_EQ(*m.at("Subject").As<AnyMap>()->at("CommonName").As<std::string>(), "svc");
  const std::string text(in.Input().begin(), in.Input().end());
  EXPECT_NE(text.find(R"("SerialNumber":123456789012345678901234567890,)"), std::string::npos);
  EXPECT_NE(text.find(R"("IPAddresses":["10.0.0.1","2001:db8::1"])"), std::string::npos);
  EXPECT_NE(text.find(R"("URIs":[{"Scheme":"spiffe","Opaque":"","User":null,"Host":"corp","Path":"/svc",)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("RawQuery":"x=1","Fragment":"f")"), std::string::npos);
  EXPECT_EQ(tmpl.Serial, "123456789012345678901234567890");  // the caller's template is unchanged

  ClassicKeyActionsInput noAlg;
  ASSERT_EQ(ErrorText(noAlg.SetCertificateTemplateInputWithoutSignatureAlgorithm(tmpl)), "");
  EXPECT_NE(std::string(noAlg.Input().begin(), noAlg.Input().end()).find(R"("SignatureAlgorithm":0,)"),
            std::string::npos);

  ClassicKeyActionsInput basic;
  EXPECT_EQ(
      ErrorText(basic.SetCertificateTemplateInputBasic(ClassicKeyType("RSA2048"), "", "o", Time::Now())),
      "Common name must be specified for certificate template");
  ASSERT_EQ(
      ErrorText(basic.SetCertificateTemplateInputBasic(ClassicKeyType("RSA2048"), "cn", "", Time::Now())),
      "");
  const std::string b(basic.Input().begin(), basic.Input().end());
  EXPECT_NE(b.find(R"("Organization":[""])"), std::string::npos);
}

TEST(CertTemplateInput, ValidateFillsDefaults) {
  CertTemplateInput t;
  t.NotAfter = Time::Now();
  ASSERT_EQ(ErrorText(t.Validate()), "");
  ASSERT_TRUE(t.NotBefore && t.Serial);
  EXPECT_FALSE(t.Serial->empty());
  EXPECT_TRUE(std::all_of(t.Serial->begin(), t.Serial->end(), [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_LE(t.Serial->size(), 48u);  // below 2^159 has at most 48 digits
}

TEST(ClassicKeyDetailsInfo, TargetBookkeeping) {
  ClassicKeyDetailsInfo d;
  d.Targets = {ClassicKeyTargetInfo{"a", "aws", std::nullopt, {}, std::nullopt},
               ClassicKeyTargetInfo{"b", "gcp", std::nullopt, {}, std::nullopt},
               ClassicKeyTargetInfo{"a", "azure", std::nullopt, {}, std::nullopt}};
  EXPECT_FALSE(d.AddStatusToTarget("zzz", 1, "MKT_DELETE_FAILED", nullptr));
  EXPECT_FALSE(d.AddStatusToTarget("a", 1, "", nullptr));  // nothing to clear
  Error err("remote failed");
  EXPECT_TRUE(d.AddStatusToTarget("a", 3, "MKT_STATE_CHANGE_FAILED", &err));
  ASSERT_TRUE(d.Targets[0].StatusInfo.has_value());
  EXPECT_EQ(d.Targets[0].StatusInfo->LastError, "remote failed");
  EXPECT_EQ(d.Targets[0].StatusInfo->Version, 3);
  EXPECT_FALSE(d.Targets[2].StatusInfo.has_value());
  EXPECT_TRUE(d.AddStatusToTarget("a", 0, "", nullptr));
  EXPECT_FALSE(d.Targets[0].StatusInfo.has_value());

  d.UpdateExternalKMSIdForTarget("b", ExternalKMSKeyId{"kid", ""});
  EXPECT_EQ(d.FindTargetInfo("b")->ExternalKMSId->KeyId, "kid");
  d.RemoveTarget("a");
  ASSERT_EQ(d.Targets.size(), 1u);
  EXPECT_EQ(d.Targets[0].TargetAssociationID, "b");

  ClassicKeyTarget t{"k", "/t", "aws", 1, true, {"us-east-1", "eu-west-1"}};
  EXPECT_EQ(t.Attributes(), (std::map<std::string, std::string>{{"multi_region", "true"},
                                                                {"regions", "us-east-1,eu-west-1"}}));
  PostQuantumProtectionKeyError pq{ClassicKeyType("MLKEM768")};
  Error e = pq.ToError();
  EXPECT_EQ(e.Message(), "MLKEM768 keys cannot be used as a protection key");
  ASSERT_NE(As<PostQuantumProtectionKeyError>(e), nullptr);
}

TEST(ClassicKeyRecords, JSONForms) {
  SetClassicKeyDetailsInfo s;
  EXPECT_EQ(ToJSON(s), R"({"attributes":null,"set_attributes":false})");
  UpdateClassicKeyInput u;
  EXPECT_EQ(ToJSON(u), R"({"item_version":0})");
  ClassicKeyActionsInput in;
  in.ItemName = "/k";
  in.SivAad = {{1, 2}, {}};
  in.IsKmipOperation = true;
  EXPECT_EQ(ToJSON(in),
            R"({"item_name":"/k","signing_method":"","siv_aad":["AQI=",null],"jwt_claims":{"jwt_body":null},)"
            R"("ItemAccessibility":0})");
  GetClassicKeyValueOutput out;
  out.Value = {0xff};
  out.Version = 7;
  EXPECT_EQ(ToJSON(out), R"({"value":"/w=="})");
}

TEST(KeyOperations, JSONForms) {
  EncryptInput e;
  e.KeySelectionInput.KeyName = "/k";
  e.PlainText = {'h', 'i'};
  e.TdeInstanceID = "hidden";
  EXPECT_EQ(ToJSON(e),
            R"({"KeyName":"/k","DisplayId":"","ItemId":0,"PlainText":"aGk=","Version":0,"AAD":null})");
  RotateKeyInput r;
  EXPECT_EQ(ToJSON(r), R"({"ItemName":"","auto_rotate":null,"rotation_interval":null})");
  RotateKeyOutput ro;
  EXPECT_EQ(ToJSON(ro), "{}");
  ro.NewKeyVersion = 0;
  EXPECT_EQ(ToJSON(ro), R"({"new_item_version":0})");
  EXPECT_EQ(ToJSON(GenCustomerFragmentInput{}), R"({"hsm_key_label":""})");
  EXPECT_EQ(ToJSON(RewrapCustomerFragmentInput{}), R"({"new_kek_ref":""})");
  EXPECT_EQ(ToJSON(VerifyGPGOutput{}), "{}");
  DecryptStreamingInput ds;
  EXPECT_EQ(ToJSON(ds), R"({"KeyName":"","DisplayId":"","ItemId":0})");
}

TEST(KeyDerivation, NamesAndChecks) {
  EXPECT_TRUE(KDFAlgName("argon2id").Validate());
  EXPECT_FALSE(KDFAlgName("scrypt").Validate());
  EXPECT_EQ(Impl(KDFAlgName("argon2id")).error().Message(), "unknown kdf algorithm argon2id");
  ASSERT_TRUE(Impl(KDFAlgName("ARGON2ID")).has_value());

  PBKDF2Hasher pbkdf2;
  Argon2IDHasher argon;
  DeriveKeyInput in;
  in.Salt.assign(8, 's');
  in.IterationCount = 1;
  in.Parallelism = 1;
  in.HashFunction = "SHA512";
  EXPECT_EQ(ErrorText(pbkdf2.ValidateInput(in)), "");
  in.HashFunction = "sha-256";
  EXPECT_EQ(ErrorText(pbkdf2.ValidateInput(in)), "hash function must be either sha256 or sha512");
  in.Salt.assign(7, 's');
  EXPECT_EQ(ErrorText(pbkdf2.ValidateInput(in)), "hash function must be either sha256 or sha512");
  in.HashFunction = "sha256";
  EXPECT_EQ(ErrorText(pbkdf2.ValidateInput(in)), "salt too short");
  EXPECT_EQ(ErrorText(argon.ValidateInput(in)), "salt too short");
  in.Salt.assign(8, 's');
  in.IterationCount = 0;
  EXPECT_EQ(ErrorText(pbkdf2.ValidateInput(in)), "number of iterations is required");
  in.IterationCount = 1;
  in.Parallelism = 0;
  EXPECT_EQ(ErrorText(argon.ValidateInput(in)), "number of threads / parallelism must be at least 1");
}

TEST(KeyDerivation, KnownVectors) {
  // PBKDF2-HMAC-SHA-256, password "passwd", salt "salt", 1 iteration, 64 bytes.
  DeriveKeyInput p;
  p.SecretValue = {'p', 'a', 's', 's', 'w', 'd'};
  p.Salt = {'s', 'a', 'l', 't'};
  p.IterationCount = 1;
  p.KeyLength = 64;
  p.HashFunction = "sha256";
  auto key = PBKDF2Hasher().Key(p);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(Hex(*key),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");

  // Argon2id, password "password", salt "somesalt", 2 passes, 64 MiB, 1 lane.
  DeriveKeyInput a;
  a.SecretValue = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
  a.Salt = {'s', 'o', 'm', 'e', 's', 'a', 'l', 't'};
  a.IterationCount = 2;
  a.MemorySizeInKb = 65536;
  a.Parallelism = 1;
  a.KeyLength = 32;
  ASSERT_EQ(ErrorText(Argon2IDHasher().ValidateInput(a)), "");
  auto argonKey = Argon2IDHasher().Key(a);
  ASSERT_TRUE(argonKey.has_value()) << argonKey.error().Message();
  EXPECT_EQ(Hex(*argonKey), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");

  a.Parallelism = 256;
  EXPECT_FALSE(Argon2IDHasher().Key(a).has_value());
}

TEST(Tokenizers, JSONForms) {
  UpdateTokenizerInput u;
  u.RemoveTags = {"t"};
  EXPECT_EQ(ToJSON(u), R"({"new_name":"","remove_tags_tags":["t"],"delete_protection":null})");
  VaultlessTokenizerInfo v;
  EXPECT_EQ(ToJSON(v), R"({"key_name":""})");
  CreateTokenizerInput c;
  c.Body.emplace();
  c.Body->VaultlessTokenizerInfo = v;
  c.Body->VaultlessTokenizerInfo->TemplateType = "Email";
  c.Body->VaultlessTokenizerInfo->EmailTokenizerInfo = EmailTokenizerInfo{2, "", 0};
  EXPECT_EQ(ToJSON(c), R"({"body":{"vaultless_tokenizer_info":{"key_name":"","email_tokenizer_info":)"
                       R"({"keep_prefix_length":2},"template_type":"Email"}},"delete_protection":null})");
  SetTokenizerInfo s;
  EXPECT_EQ(ToJSON(s), "{}");
  s.TokenizerInfo = c.Body;
  EXPECT_EQ(ToJSON(s),
            R"({"vaultless_tokenizer_info":{"key_name":"","email_tokenizer_info":{"keep_prefix_length":2},)"
            R"("template_type":"Email"}})");
  EncryptWithTokenizerOutput o{"tok", {1}};
  EXPECT_EQ(ToJSON(o), R"({"encoded_text":"tok","tweak":"AQ=="})");
}

}  // namespace
}  // namespace morvelin::types
