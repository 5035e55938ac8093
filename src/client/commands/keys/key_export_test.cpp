// export-classic-key over a stand-in platform; the wrapping export goes to a
// fake gateway on 127.0.0.1.
#include "client/commands/keys/key_export.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/proactive_cache_test_support.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

// An in-memory platform with the same two-step lookup the command performs: items by name, then
// values by display id. Each value request is recorded, so the tests can count how often key
// material was really fetched; DescribeItem calls are not recorded.
class ExportPlatform : public client::testing::FakeClient {
 public:
  std::map<std::string, types::Item> items;
  std::map<std::string, types::GetClassicKeyValueOutput> values;  // by display id
  std::map<std::string, types::Bytes> publicValues;  // by display id: DER SubjectPublicKeyInfo
  std::vector<types::GetClassicKeyValueInput> fetches;
  ExportPlatform() { creds.creds.DUZAccessCredentials = "duz-creds"; }
  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    auto it = items.find(in.Name);
    // This text reaches the command's error message, and the live-cache test relies on it being
    // taken as a "not found" answer.
    if (it == items.end()) return Fail("item not found");
    return types::DescribeItemOutput{it->second};
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    fetches.push_back(in);
    // A copy, so that putting the public bytes in place below leaves the stored private value
    // intact. at() throws for a display id that was not added.
    auto v = values.at(in.DisplayId);
    if (in.PublicKeyOnly) v.Value = publicValues.at(in.DisplayId);
    return v;
  }
};

// Gives each test a symmetric key /aes, an RSA key /rsa, and /qmx, an item that is not a classic
// key, plus a running fake gateway whose request log shows which road an export took.
class ExportTest : public testing::ItemCommandTest<ExportPlatform, RegisterKeyCommands> {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    // 32 bytes are the 256 bits an AES-256 key needs.
    add("/aes", "d-aes", "AES256GCM", std::string(32, '\x07'));
    std::shared_ptr<EVP_PKEY> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // The null cipher arguments leave the PEM unencrypted. The stored RSA value is thus PEM text,
    // whereas the AES value is raw bytes.
    PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* p = nullptr;
    // p points into the BIO's own buffer and is not freed separately; the string built from it
    // copies the bytes while bio is alive.
    long n = BIO_get_mem_data(bio.get(), &p);
    add("/rsa", "d-rsa", "RSA2048", std::string(p, static_cast<size_t>(n)));
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free once the bytes
    // are copied.
    int len = i2d_PUBKEY(key.get(), &der);
    platform->publicValues["d-rsa"] = types::Bytes(der, der + len);
    OPENSSL_free(der);
    // Has neither a DisplayId nor a value: the export must refuse it by its type before asking for
    // one.
    types::Item qmx;
    qmx.ItemType = types::ItemType("AES256GCM");
    platform->items["/qmx"] = qmx;
  }
  // Registers both halves of a key, joined by the display id; a name or display id used twice
  // replaces the earlier entry.
  void add(const std::string& name, const std::string& display, const std::string& type, const std::string& value) {
    types::Item item;
    item.ItemType = types::ItemType("CLASSIC_KEY");
    item.DisplayId = display;
    platform->items[name] = item;
    types::GetClassicKeyValueOutput v;
    v.Value = types::Bytes(value.begin(), value.end());
    v.KeyType = types::ClassicKeyType(type);
    platform->values[display] = v;
  }
  client::testing::RunOutcome Export(std::vector<std::string> args) {
    // The gateway's URL goes in front of the arguments, so that a test lists only its own flags.
    args.insert(args.begin(), {"export-classic-key", "-u", gw_->BaseUrl()});
    return Run(args);
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(ExportTest, SymmetricAndPublicExports) {
  auto aes = Export({"-n", "/aes"});
  ASSERT_FALSE(aes.err) << aes.err->Message();
  // The raw bytes come out as standard base64, and the empty fields are left out altogether.
  EXPECT_EQ(aes.out, "{\n  \"key\": \"" + urlx::Base64StdEncode(std::string(32, '\x07')) + "\"\n}\n");

  auto pub = Export({"-n", "/rsa", "--export-public-key"});
  ASSERT_FALSE(pub.err) << pub.err->Message();
  // The PEM's line breaks are escaped inside the JSON string, so the output holds a backslash and
  // an n here.
  EXPECT_NE(pub.out.find("\"key\": \"-----BEGIN PUBLIC KEY-----\\n"), std::string::npos) << pub.out;
  EXPECT_NE(pub.out.find("\"ssh\": \"ssh-rsa AAAA"), std::string::npos) << pub.out;
  EXPECT_TRUE(platform->fetches.back().PublicKeyOnly);
  EXPECT_EQ(pub.out.find("PRIVATE"), std::string::npos);
  // Although -u named the gateway, neither export sent it a request.
  EXPECT_TRUE(gw_->Requests().empty());
}

TEST_F(ExportTest, WrappedExportGoesToTheGateway) {
  gw_->Route("GET", "/api/item/classic-key/value",
             fake::Reply::Json(200, R"({"key":"d3JhcHBlZA==","wrapping-iv":"aXY="})"));
  auto r = Export({"-n", "/aes", "-w", "/wrapper", "-v", "2", "--ignore-cache", "true"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // The gateway's fields are printed as they came, including the IV, which only this road fills.
  EXPECT_EQ(r.out, "{\n  \"key\": \"d3JhcHBlZA==\",\n  \"wrapping-iv\": \"aXY=\"\n}\n");
  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query.at("item_name")[0], "/aes");
  EXPECT_EQ(reqs[0].query.at("item_version")[0], "2");
  EXPECT_EQ(reqs[0].query.at("wrapping_key")[0], "/wrapper");
  EXPECT_EQ(reqs[0].query.at("ignore_cache")[0], "true");
  // A flag left false is omitted from the query rather than sent as "false".
  EXPECT_EQ(reqs[0].query.count("public_key"), 0u);
  // The wrapped road fetches no key material from the platform.
  EXPECT_TRUE(platform->fetches.empty());
}

// The wrapped road and the platform road settle the gateway URL alike: a
// process-wide one replaces the flag's.
TEST_F(ExportTest, ProcessGatewayUrlWinsOnTheWrappedRoad) {
  auto process = fake::FakeServer::Start();
  ASSERT_TRUE(process);
  process->Route("GET", "/api/item/classic-key/value", fake::Reply::Json(200, R"({"key":"d3JhcHBlZA=="})"));
  client::testing::ScopedProcessGatewayURL scoped(process->BaseUrl());
  auto r = Export({"-n", "/aes", "-w", "/wrapper", "--ignore-cache", "true"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"key\": \"d3JhcHBlZA==\"\n}\n");
  auto reqs = process->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/api/item/classic-key/value");
  EXPECT_EQ(reqs[0].query.at("wrapping_key")[0], "/wrapper");
  // Both servers are running, so the empty log shows that the -u URL was replaced and not merely
  // tried first.
  EXPECT_TRUE(gw_->Requests().empty());
  EXPECT_TRUE(platform->fetches.empty());
}

// Covers a flag conflict, a malformed flag value, a wrong item type and a missing item. Messages
// are compared by prefix, so the /qmx case need not spell out the text after "err : ".
TEST_F(ExportTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-n", "/rsa", "-w", "/w", "--export-public-key"}, "key wrapping is not supported for public keys"},
      {{"-n", "/aes", "--ignore-cache", "maybe"}, "Invalid parameter value - ignore-cache should be true or false"},
      {{"-n", "/qmx"}, "failed to find classic key /qmx . err : "},
      {{"-n", "/none"}, "failed to find classic key /none . err : item not found"},
  };
  for (const auto& c : cases) {
    auto r = Export(c.args);
    // Stops the test before err is dereferenced, and names the case that wrongly succeeded.
    ASSERT_TRUE(r.err) << c.err;
    EXPECT_TRUE(r.err->Message().starts_with(c.err)) << r.err->Message();
    EXPECT_EQ(r.out, "");
  }
}


// With a live cache an export is answered from it and the entry refreshed
// beside the answer; a refresh the platform answers with "not found" drops
// the entry, so the next export asks the platform again.
TEST_F(ExportTest, LiveCacheAnswersThenRefreshesAndForgetsAKeyThePlatformLost) {
  testing::ActiveMemoryCache mem;
  testing::GiveCallerKey(*platform);
  // The key starts with the command name and ends with the item's path without its leading slash,
  // "aes" for /aes.
  const std::string key = "export-classic-key:p-1_03c7c0ace395d80182db07ae2c30f034:aes";
  const std::string want = "{\n  \"key\": \"" + urlx::Base64StdEncode(std::string(32, '\x07')) + "\"\n}\n";

  auto first = Export({"-n", "/aes"});
  ASSERT_FALSE(first.err) << first.err->Message();
  EXPECT_EQ(first.out, want);
  ASSERT_EQ(platform->fetches.size(), 1u);
  ASSERT_TRUE(mem.cache->Get(key));

  // Only the item goes; its value stays under d-aes. The refresh therefore fails at DescribeItem,
  // before any value is requested.
  platform->items.erase("/aes");  // gone from the platform
  auto second = Export({"-n", "/aes"});
  ASSERT_FALSE(second.err) << second.err->Message();
  EXPECT_EQ(second.out, want);
  // Without this wait the check below would race with the background refresh.
  client::cache::ResetCacheSyncForTesting();  // lets the refresh finish
  EXPECT_FALSE(mem.cache->Get(key));

  // The entry is gone, so this export has to ask the platform and gets its error.
  auto third = Export({"-n", "/aes"});
  ASSERT_TRUE(third.err);
  EXPECT_EQ(third.err->Message(), "failed to find classic key /aes . err : item not found");

  // --ignore-cache and public-key exports neither read nor keep an entry.
  auto pub = Export({"-n", "/rsa", "--export-public-key"});
  ASSERT_FALSE(pub.err) << pub.err->Message();
  auto fresh = Export({"-n", "/rsa", "--ignore-cache", "true"});
  ASSERT_FALSE(fresh.err) << fresh.err->Message();
  EXPECT_FALSE(mem.cache->Get("export-classic-key:p-1_03c7c0ace395d80182db07ae2c30f034:rsa"));
}

// On a gateway with the proactive cache the fetched value is kept by name,
// and later exports of a caller whose rules allow the path are answered
// from it, also while the platform is unreachable; a caller denied the path
// is never answered from it, and a value of another version than the
// item's newest is not kept.
TEST_F(ExportTest, GatewayProactiveCacheKeepsValuesByNameForCallersItAllows) {
  // The pattern is the path the caller is denied.
  testing::ProactiveGatewayCache gateway("/hidden/*");
  const std::string want = "{\n  \"key\": \"" + urlx::Base64StdEncode(std::string(32, '\x07')) + "\"\n}\n";
  add("/hidden/k", "d-hidden", "AES256GCM", std::string(32, '\x07'));
  add("/old", "d-old", "AES256GCM", std::string(32, '\x07'));
  // The item's newest version is 4 but the value says 3, so the export below must succeed without
  // being kept.
  platform->items["/old"].LastVersion = 4;
  platform->values["d-old"].Version = 3;

  auto first = Export({"-n", "/aes"});
  ASSERT_FALSE(first.err) << first.err->Message();
  EXPECT_EQ(first.out, want);
  EXPECT_TRUE(gateway.Holds("/aes"));
  gateway.online->store(false);
  auto second = Export({"-n", "/aes"});
  ASSERT_FALSE(second.err) << second.err->Message();
  EXPECT_EQ(second.out, want);
  // Still the one fetch from the first export: the second was answered by name while the platform
  // counted as unreachable.
  EXPECT_EQ(platform->fetches.size(), 1u);

  for (int i = 0; i < 2; ++i) ASSERT_FALSE(Export({"-n", "/hidden/k"}).err);
  // One fetch for /aes plus two for /hidden/k, since the denied caller is sent to the platform
  // both times.
  EXPECT_EQ(platform->fetches.size(), 3u);

  ASSERT_FALSE(Export({"-n", "/old"}).err);
  EXPECT_FALSE(gateway.Holds("/old"));
}

}  // namespace
}  // namespace morvelin::commands
