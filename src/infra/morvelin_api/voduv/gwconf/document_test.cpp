#include "infra/morvelin_api/voduv/gwconf/document.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/test_util.h"

namespace morvelin::voduv {
namespace {

using testing::Recorder;
using testing::StoredBytes;
using Calls = std::vector<std::string>;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(GWCONF_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

const char* const kSecrets[] = {
    "TLS-CERT-PEM",         "TLS-KEY-PEM", "LDAP-BIND-PW", "LDAP-PRIVATE-KEY", "LDAP-CA-CERT", "KRB-KEYTAB",
    "KRB-PRIVATE-KEY",      "KRB-LDAP-PW", "CACHE-KEY",    "LOGZ-TOKEN",       "SPLUNK-TOKEN", "VAULT-TOKEN",
    "SzhTLUNMSUVOVC1LRVk=", "K8S-TOKEN",   "SAML-SP-CERT", "SAML-SP-KEY"};

TEST(MorvelinGatewayConfig, SampleRoundTripsThroughScanEncryptDecrypt) {
  const std::string golden = ReadFixture("document.json");
  ASSERT_FALSE(golden.empty());

  MorvelinGatewayConfig doc;
  ASSERT_TRUE(doc.Scan(StoredBytes(ReadFixture("document_input.json"))));
  EXPECT_EQ(doc.Default.SamlAccessId, "p-saml");
  ASSERT_TRUE(doc.KMIP.Server);
  EXPECT_EQ(doc.KMIP.Server->Hostname, "kmip.example");
  EXPECT_EQ(*json::Marshal(doc), golden);

  MorvelinGatewayConfig fromGolden;
  ASSERT_TRUE(fromGolden.Scan(StoredBytes(golden)));
  EXPECT_EQ(*json::Marshal(fromGolden), golden);

  ASSERT_TRUE(fromGolden.Encrypt(testing::AesGcmEncrypt()));
  auto stored = json::Marshal(fromGolden);
  ASSERT_TRUE(stored);
  for (const char* secret : kSecrets) EXPECT_EQ(stored->find(secret), std::string::npos) << secret;
  // Not secret in the Kerberos part, and the signing keys of the Kubernetes
  // auths travel entry by entry, not with the document.
  EXPECT_NE(stored->find("KRB-LDAP-CERT"), std::string::npos);
  EXPECT_NE(stored->find("K8S-SIGNING-KEY"), std::string::npos);

  MorvelinGatewayConfig loaded;
  ASSERT_TRUE(loaded.Scan(StoredBytes(*stored)));
  ASSERT_TRUE(loaded.Decrypt(testing::AesGcmDecrypt()));
  EXPECT_EQ(*json::Marshal(loaded), golden);
}

TEST(MorvelinGatewayConfig, StepsRunInOrder) {
  MorvelinGatewayConfig doc;
  ASSERT_TRUE(doc.Scan(StoredBytes(ReadFixture("document.json"))));
  Recorder rec;
  ASSERT_TRUE(doc.Encrypt(rec.Func()));
  EXPECT_EQ(*rec.calls, (Calls{"TLS-CERT-PEM",
                               "TLS-KEY-PEM",  // general
                               "LDAP-BIND-PW",
                               "LDAP-PRIVATE-KEY",
                               "LDAP-CA-CERT",  // ldap
                               "KRB-LDAP-PW",
                               "KRB-KEYTAB",
                               "KRB-PRIVATE-KEY",  // kerberos
                               "CACHE-KEY",        // cache
                               "SPLUNK-TOKEN",
                               "LOGZ-TOKEN",  // log forwarding
                               "VAULT-TOKEN",
                               "",
                               "K8S-CLIENT-KEY",
                               "",
                               "K8S-TOKEN",
                               "",  // migrations
                               "",  // kmip server key
                               "SAML-SP-CERT",
                               "SAML-SP-KEY"}));
}

TEST(MorvelinGatewayConfig, FailureStopsLaterParts) {
  MorvelinGatewayConfig doc;
  ASSERT_TRUE(doc.Scan(StoredBytes(ReadFixture("document.json"))));
  auto r = doc.Encrypt(testing::FailOnCall(6));  // the Kerberos part's LDAP bind password
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "boom");
  EXPECT_EQ(doc.Ldap.LdapCertificate, "enc:LDAP-CA-CERT");
  EXPECT_EQ(doc.Kerberos.LdapBindPassword, "failed");
  EXPECT_EQ(doc.Kerberos.KerberosKeytab, "KRB-KEYTAB");
  EXPECT_EQ(doc.Cache.CacheEncryptionKey, "CACHE-KEY");
  EXPECT_EQ(doc.SamlSp.SamlSpKey, "SAML-SP-KEY");
}

TEST(MorvelinGatewayConfig, ScanRules) {
  MorvelinGatewayConfig doc;
  struct Case {
    Any value;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {Any(), "value field must be a []byte, got <nil> instead"},
           {Any::Of(std::string("{}")), "value field must be a []byte, got string instead"},
           {StoredBytes(""), "unexpected end of JSON input"},
           {StoredBytes(R"({"version":-1})"),
            "json: cannot unmarshal number -1 into Go struct field MorvelinGatewayConfig.version of type "
            "uint"},
       }) {
    auto r = doc.Scan(c.value);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  ASSERT_TRUE(doc.Scan(
      StoredBytes(R"({"SAML":{"saml_access_id":"p-1"},"KMIP_CLIENTS":{"server":{"hostname":"h"}}})")));
  EXPECT_EQ(doc.Default.SamlAccessId, "p-1");
  EXPECT_EQ(doc.KMIP.Server->Hostname, "h");
  ASSERT_TRUE(doc.Scan(StoredBytes(R"({"version":3})")));
  EXPECT_EQ(doc.Default.SamlAccessId, "p-1");  // merged, not reset
}

TEST(MorvelinGatewayConfig, HostileJsonIsAnErrorNotACrash) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  std::string deep(100000, '[');
  for (const auto& c : std::vector<Case>{
           {"wrong type", R"({"general":{"tls_cert":5}})",
            "json: cannot unmarshal number into Go struct field GeneralConfigPart.general.tls_cert of type "
            "string"},
           {"huge number", R"({"producers":{"producers":[{"id":99999999999999999999999}]}})",
            "json: cannot unmarshal number 99999999999999999999999 into Go struct field "
            "Producer.producers.producers.id of type int64"},
           {"negative into unsigned", R"({"leadership":{"open_leadership":[-2]}})",
            "json: cannot unmarshal number -2 into Go struct field "
            "LeadershipConfigPart.leadership.open_leadership "
            "of type uint"},
           {"bad base64", R"({"kmip_clients":{"key_enc":"***"}})", "illegal base64 data at input byte 0"},
           {"bad time", R"({"general":{"tls_cert_expiration_date":"tomorrow"}})",
            R"(parsing time "tomorrow" as "2006-01-02T15:04:05Z07:00": cannot parse "tomorrow" as "2006")"},
           {"truncated", R"({"admins":{"allowed_access":{)", "unexpected end of JSON input"},
           {"deep nesting", R"({"migrations":)" + deep, "invalid character '[' exceeded max depth"},
       }) {
    SCOPED_TRACE(c.name);
    MorvelinGatewayConfig doc;
    auto r = doc.Scan(StoredBytes(c.input));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Invalid UTF-8 in a text is kept as a replacement character, as Go does.
  MorvelinGatewayConfig doc;
  ASSERT_TRUE(doc.Scan(StoredBytes("{\"saml\":{\"saml_access_id\":\"p-\xff\"}}")));
  EXPECT_EQ(doc.Default.SamlAccessId, "p-\xef\xbf\xbd");
}

TEST(PartNames, TableRows) {
  EXPECT_EQ(PartNameOf<AdminsConfigPart>(), "Admins");
  EXPECT_EQ(PartNameOf<CFConfigPart>(), "CustomerFragements");
  EXPECT_EQ(PartNameOf<DefaultConfigPart>(), "Default");
  EXPECT_EQ(PartNameOf<GatewayMessageQueueInfo>(), "MQueue");
  EXPECT_EQ(PartNameOf<KMIPConfigPart>(), "KMIP");
  EXPECT_EQ(PartNameOf<AiInsightsConfigPart>(), "AiInsights");
  EXPECT_EQ(PartNameOf<SamlSpConfigPart>(), "SamlSp");
  EXPECT_EQ(PartNameOf<K8SAuthsConfigPart>(), "");
  EXPECT_EQ(PartNameOf<LeadershipConfigPart>(), "");
}

}  // namespace
}  // namespace morvelin::voduv
