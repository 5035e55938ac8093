// get-rsa-public and update-classic-key-certificate over a stand-in platform.
#include "client/commands/keys/key_public.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"

namespace morvelin::commands {
namespace {

// Answers lookups from items, which a test fills before Run, and records certificate updates in
// call order without changing items.
class PublicPlatform : public client::testing::FakeClient {
 public:
  std::map<std::string, types::Item> items;
  std::vector<types::UpdateClassicKeyCertificateInput> updates;
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    auto it = items.find(in.Name);
    if (it == items.end()) return Fail("item not found");
    return types::DescribeItemOutput{it->second};
  }
  Result<void> UpdateClassicKeyCertificate(const types::UpdateClassicKeyCertificateInput& in) override {
    updates.push_back(in);
    return {};
  }
};

// The base fixture supplies Run and platform; naming RegisterKeyCommands makes the commands
// reachable by the names a user types.
class PublicTest : public testing::ItemCommandTest<PublicPlatform, RegisterKeyCommands> {};

TEST_F(PublicTest, RsaPublicKeyInThreeForms) {
  // The deleter frees the key on every way out, a failed ASSERT included.
  std::shared_ptr<EVP_PKEY> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  // A null pointer makes i2d_PUBKEY allocate the buffer, which then has to be released with
  // OPENSSL_free once its bytes are copied.
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key.get(), &der);
  // The length is passed because DER can hold zero bytes, at which a plain C string would end.
  const std::string raw = urlx::Base64StdEncode(std::string(reinterpret_cast<char*>(der), len));
  OPENSSL_free(der);
  types::Item rsa;
  rsa.ItemType = types::ItemType("RSA2048");
  rsa.PublicValue = raw;
  platform->items["/rsa"] = rsa;
  types::Item aes;
  // PublicValue stays empty here: the refusal expected below names the item type.
  aes.ItemType = types::ItemType("AES256GCM");
  platform->items["/aes"] = aes;

  auto r = Run({"get-rsa-public", "-n", "/rsa"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // An SSH RSA blob opens with the length of "ssh-rsa" as 00 00 00 07, and the first three zero
  // bytes are AAAA in Base64.
  EXPECT_TRUE(r.out.starts_with("- RAW: " + raw + "\n- SSH: ssh-rsa AAAA")) << r.out;
  EXPECT_NE(r.out.find("\n- PEM: -----BEGIN RSA PUBLIC KEY-----\n"), std::string::npos) << r.out;

  auto bad = Run({"get-rsa-public", "-n", "/aes"});
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err->Message(), "this operation only supports RSA keys, got type: 'AES256GCM'");
  EXPECT_EQ(bad.out, "");
}

TEST_F(PublicTest, ClassicKeyCertificateChecks) {
  // QUJD is Base64 for "ABC". It passes because the encoding is what gets checked, and it reaches
  // the platform still encoded.
  auto ok = Run({"update-classic-key-certificate", "-n", "/ck", "--cert-file-data", "QUJD", "--certificate-format",
                 "pem"});
  ASSERT_FALSE(ok.err) << ok.err->Message();
  EXPECT_EQ(ok.out, "{}\n");
  ASSERT_EQ(platform->updates.size(), 1u);
  EXPECT_EQ(platform->updates[0].CertificateBase64, "QUJD");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In order: a format in the wrong case, no certificate at all, and data that is not Base64. The
  // last message goes on with the decoder's own text, hence starts_with below.
  const std::vector<Case> cases = {
      {{"--cert-file-data", "QUJD", "--certificate-format", "PEM"}, "invalid certificate format: PEM"},
      {{}, "missing certificate data"},
      {{"--cert-file-data", "!!"}, "certificate data must be base64 encoded: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"update-classic-key-certificate", "-n", "/ck"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << r.err->Message();
  }
  // Still the one update from the first run, so no refused command reached the platform.
  EXPECT_EQ(platform->updates.size(), 1u);
}

}  // namespace
}  // namespace morvelin::commands
