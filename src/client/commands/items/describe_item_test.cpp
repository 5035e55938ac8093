#include "client/commands/items/describe_item.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "client/commands/common/cached_items.h"
#include "client/commands/common/items_read_test_support.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

class DescribePlatform : public client::testing::FakeClient {
 public:
  std::vector<types::DescribeItemInput> calls;
  types::Item item;
  std::optional<Error> err;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    calls.push_back(in);
    if (err) return Fail(*err);
    types::DescribeItemOutput out;
    out.Item = item;
    return out;
  }
};

using DescribeItemTest = testing::ItemCommandTest<DescribePlatform>;

// The printed JSON read back.
AnyMap printed(const std::string& out) {
  auto v = json::ParseAny(out);
  EXPECT_TRUE(v.has_value()) << out;
  if (!v || v->As<AnyMap>() == nullptr) return {};
  return *v->As<AnyMap>();
}

TEST_F(DescribeItemTest, NoIdentifierFailsBeforeAnyClient) {
  auto r = Run({"describe-item"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "item-name or display-id or item-id must be supplied");
  EXPECT_EQ(clientsBuilt, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(DescribeItemTest, ItemIdAloneIsEnoughAndTheRequestAsksForTheExtras) {
  auto r = Run({"describe-item", "--item-id", "42", "--show-versions", "--gateway-details",
                "--item-custom-fields-details", "--accessibility", "personal"});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->calls.size(), 1u);
  const auto& in = platform->calls[0];
  EXPECT_EQ(in.ID, 42);
  EXPECT_EQ(in.Name, "");
  EXPECT_TRUE(in.AllVersions);
  EXPECT_TRUE(in.WithGatewayDetails);
  EXPECT_FALSE(in.WithBastionDetails);
  EXPECT_FALSE(in.WithServicesDetails);
  EXPECT_TRUE(in.WithCustomFieldsDetails);
  EXPECT_TRUE(in.WithExtendedCertificateStatuses);
  EXPECT_TRUE(in.WithQJNSyncDetails);
  EXPECT_EQ(in.ItemAccessibility, types::ItemAccessibility(1));
  EXPECT_EQ(in.ItemVersion, 0);
}

TEST_F(DescribeItemTest, RecordIsTidiedForDisplay) {
  platform->item.ItemName = "/a/b";
  platform->item.ItemType = types::ItemType("ESM");
  for (int32_t v : {3, 1, 2}) {
    types::ItemVersion iv;
    iv.Version = v;
    platform->item.ItemVersions.push_back(iv);
  }
  platform->item.ObjStatInfo.AccessDate = Time::Unix(1714746910);  // 2024-05-03 14:35:10 UTC
  auto r = Run({"describe-item", "--name", "/a/b"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out.substr(0, 4), "{\n  ");
  auto m = printed(r.out);
  EXPECT_EQ(*m["item_type"].As<std::string>(), "QJN");
  EXPECT_EQ(*m["access_date_display"].As<std::string>(), "2024-05-03T14Z");
  EXPECT_EQ(m.count("access_date"), 0u);
  auto enc = json::Marshal(m["item_versions"]);
  ASSERT_TRUE(enc);
  // Versions come out in ascending order whatever order the platform sent.
  auto v1 = enc->find(R"("version":1)"), v2 = enc->find(R"("version":2)"), v3 = enc->find(R"("version":3)");
  ASSERT_NE(v3, std::string::npos) << *enc;
  EXPECT_LT(v1, v2);
  EXPECT_LT(v2, v3);
}

TEST_F(DescribeItemTest, PlatformErrorIsWrappedAndNothingIsPrinted) {
  platform->err = Error("item not found");
  auto r = Run({"describe-item", "-n", "/x"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to obtain item description: item not found");
  EXPECT_EQ(r.out, "");
}

// Whole names match; one leading slash on either side is ignored.
TEST(DescribeItemCheckMatch, MatchesWholeNamesOnly) {
  struct Case {
    std::string cached, wanted;
    bool match;
  };
  for (const auto& c : {Case{"a/b", "a/b", true}, Case{"/a/b", "a/b", true}, Case{"a/b", "/a/b", true},
                        Case{"a/bc", "a/b", false}, Case{"/a/bc", "/a/b", false}, Case{"a", "a/b", false}}) {
    types::Item item;
    EXPECT_EQ(checkMatch(c.cached, "STATIC_SECRET", c.wanted, item), c.match) << c.cached << " " << c.wanted;
    if (c.match) {
      EXPECT_EQ(item.ItemName, c.wanted);
      EXPECT_EQ(item.ItemType, "STATIC_SECRET");
    } else {
      EXPECT_EQ(item.ItemName, "");
    }
  }
}

TEST(DescribeItemCache, OfflineDescribeWithoutACacheIsNotFound) {
  client::Profile p;
  auto r = describeFromCache(p, nullptr, 0, "", "/a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Not found in cache");
}

// A self-signed certificate's DER bytes.
std::string makeDerCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("t"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

TEST(DescribeItemCertificates, PemAndDerForms) {
  const std::string der = makeDerCertificate();
  const std::string derB64 = urlx::Base64StdEncode(der);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < derB64.size(); i += 64) pem += derB64.substr(i, 64) + "\n";
  pem += "-----END CERTIFICATE-----\n";
  const std::string pemB64 = urlx::Base64StdEncode(pem);

  struct Case {
    std::string in;
    bool der;
    std::string want;
  };
  for (const auto& c : {Case{derB64, false, pem}, Case{derB64, true, derB64}, Case{pemB64, false, pemB64},
                        Case{pemB64, true, derB64}, Case{"not base64!", false, "not base64!"},
                        Case{"not base64!", true, "not base64!"}}) {
    types::Item item;
    item.Certificates = c.in;
    formatCertificate(item, c.der);
    EXPECT_EQ(item.Certificates, c.want) << c.in.substr(0, 12) << " der=" << c.der;
  }
}

TEST_F(DescribeItemTest, DerSwitchReachesTheCertificates) {
  const std::string derB64 = urlx::Base64StdEncode(makeDerCertificate());
  platform->item.Certificates = derB64;
  auto pemRun = Run({"describe-item", "-n", "/c"});
  ASSERT_FALSE(pemRun.err) << pemRun.err->Message();
  EXPECT_EQ(printed(pemRun.out)["certificates"].As<std::string>()->rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  auto derRun = Run({"describe-item", "-n", "/c", "--der-certificate-format"});
  ASSERT_FALSE(derRun.err) << derRun.err->Message();
  EXPECT_EQ(*printed(derRun.out)["certificates"].As<std::string>(), derB64);
}

}  // namespace
}  // namespace morvelin::commands
