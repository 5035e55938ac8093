#include "certificate/csr/csr.h"

#include <gtest/gtest.h>

#include "sdk/testing/client_stub.h"

namespace morvelin::certificate::csr {
namespace {

GenerateCSRRequestParams Params(std::string cn = "example.com") {
  GenerateCSRRequestParams p;
  p.CommonName = std::move(cn);
  return p;
}

TEST(CsrInput, ValidateInputCases) {
  struct Case {
    std::string name;
    GenerateCSRRequestParams p;
    std::string err;  // empty: passes
  };
  auto with = [](auto set) {
    auto p = Params();
    set(p);
    return p;
  };
  const std::vector<Case> cases = {
      // The other fields are not examined once the common name is blank.
      {"blank common name", with([](auto& p) {
         p.CommonName = " \t";
         p.KeyUsage = "bogus";
       }),
       "common name is required"},
      {"certificate types any case", with([](auto& p) { p.CertificateType = " SSL-Client , ssl-server"; }), ""},
      {"unknown certificate type", with([](auto& p) { p.CertificateType = "SSL-Proxy"; }),
       "unsupported certificate Type SSL-Proxy"},
      {"key usages", with([](auto& p) {
         p.KeyUsage = "digitalSignature,keyCertSign";
         p.CertificateType = "certificate-signing";
       }),
       ""},
      {"key usage case matters", with([](auto& p) { p.KeyUsage = "DigitalSignature"; }),
       "unknown key usage DigitalSignature"},
      {"trailing comma", with([](auto& p) { p.KeyUsage = "digitalSignature,"; }), "unknown key usage "},
      {"no nonRepudiation", with([](auto& p) { p.KeyUsage = "nonRepudiation"; }), "unknown key usage nonRepudiation"},
      {"hash upper case", with([](auto& p) { p.HashAlgorithm = "SHA384"; }), ""},
      {"sha1", with([](auto& p) { p.HashAlgorithm = "SHA1"; }), "unsupported hash algorithm sha1 for generating CSR"},
      {"critical server auth", with([](auto& p) {
         p.ExtKeyUsage = "serverAuth";
         p.Critical = true;
       }),
       ""},
      {"unknown ext key usage", with([](auto& p) { p.ExtKeyUsage = "timeStamping"; }),
       "unknown extended key usage timeStamping"},
  };
  for (const auto& c : cases) {
    auto r = ValidateInput(c.p);
    if (c.err.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
    EXPECT_NE(r.error().Payload<InputValidationError>(), nullptr) << c.name;
  }
}

TEST(CsrInput, PrepareCreateCsrInfoParsesTheLists) {
  auto p = Params();
  p.CertificateType = "certificate-signing";
  p.KeyUsage = "digitalSignature,keyCertSign";
  p.IPAddresses = "10.0.0.1, ,::1";
  p.AltNames = " a.example , ,b.example ";
  p.EmailAddresses = "x@example.com";
  p.URISANs = "spiffe://trust/one, /relative";
  p.HashAlgorithm = "sha384";
  p.Critical = true;
  p.ExtKeyUsage = "serverAuth";
  p.ExportPrivateKey = true;
  auto info = PrepareCreateCsrInfo("/k", true, p);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->KeyUsage, 1 | 32);
  EXPECT_EQ(info->IpAddresses, (std::vector<std::string>{"10.0.0.1", "::1"}));
  EXPECT_EQ(info->DNSNames, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(info->EmailAddresses, (std::vector<std::string>{"x@example.com"}));
  ASSERT_EQ(info->URISANs.size(), 2u);
  EXPECT_EQ(info->URISANs[0]->Scheme, "spiffe");
  EXPECT_EQ(info->URISANs[1]->Path, "/relative");
  EXPECT_EQ(info->KeyName, "/k");
  EXPECT_TRUE(info->IsQmxKey);
  EXPECT_TRUE(info->Critical);
  EXPECT_TRUE(info->ExportPrivateKey);
  EXPECT_EQ(info->HashAlgorithm, "sha384");
  EXPECT_EQ(info->ExtKeyUsage, "serverAuth");
  EXPECT_TRUE(info->KeyType.str().empty());
  EXPECT_TRUE(info->KeyValue.empty());

  p.IPAddresses = "10.0.0.1,10.0.0.256";
  auto bad = PrepareCreateCsrInfo("/k", false, p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid IP address: 10.0.0.256");

  p.IPAddresses.clear();
  p.URISANs = "http://x/%zz";
  auto badUri = PrepareCreateCsrInfo("/k", false, p);
  ASSERT_FALSE(badUri);
  EXPECT_EQ(badUri.error().Message(), R"(parse "http://x/%zz": invalid URL escape "%zz")");
}

class Describer : public sdk::testing::ClientStub {
 public:
  std::map<std::string, types::Item> items;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    auto it = items.find(in.Name);
    if (it == items.end()) return Fail("item not found");
    return types::DescribeItemOutput{it->second};
  }
};

TEST(CsrInput, IsQmxKeyForCSRByItemType) {
  Describer d;
  auto add = [&](const std::string& name, const std::string& type, const std::string& classic = "") {
    types::Item it;
    it.ItemName = name;
    it.ItemType = types::ItemType(type);
    it.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType(classic);
    d.items[name] = it;
  };
  add("/qmx", "RSA2048");
  add("/ec", "CLASSIC_KEY", "EC256");
  add("/aes", "CLASSIC_KEY", "AES256GCM");
  add("/qaes", "AES256GCM");

  auto qmx = IsQmxKeyForCSR(d, "/qmx");
  ASSERT_TRUE(qmx);
  EXPECT_TRUE(*qmx);
  auto ec = IsQmxKeyForCSR(d, "/ec");
  ASSERT_TRUE(ec);
  EXPECT_FALSE(*ec);
  EXPECT_EQ(IsQmxKeyForCSR(d, "/aes").error().Message(), "invalid item type CLASSIC_KEY");
  EXPECT_EQ(IsQmxKeyForCSR(d, "/qaes").error().Message(), "invalid item type AES256GCM");
  EXPECT_EQ(IsQmxKeyForCSR(d, "/none").error().Message(), "cannot get key /none: item not found");
}

}  // namespace
}  // namespace morvelin::certificate::csr
