// encrypt and decrypt over a stand-in platform: the offline attempt of a
// process with a live cache, the customer-fragment gateway, relayed replies.
#include "client/commands/crypto/encrypt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "client/commands/common/items_read_test_support.h"
#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

using testing::ActiveMemoryCache;

types::Bytes B(std::string_view s) { return types::Bytes(s.begin(), s.end()); }

// A QMX key "/k" whose encryption fails here unless `encryptOk`; the
// customer fragment's gateway is a fake server on 127.0.0.1.
class KeyPlatform : public client::testing::FakeClient {
 public:
  // Governs decryption too: when false, both operations fail, which is what opens the way to the
  // gateway.
  bool encryptOk = true;
  // Left empty, it keeps the commands from trying the gateway, so a failure of the client is
  // final.
  std::string cfId;
  std::string gatewayUrl;
  int gatewayCalls = 0;
  // What a decryption's reply holds: nothing where it came without its
  // plaintext.
  std::optional<types::Bytes> decrypted = B("plain");

  Result<types::DescribeItemOutput> DescribeItem(const sdk::DescribeItemInput& in) override {
    describeCalls++;
    // Only the name is matched, so the tests must select the key with -k.
    if (in.Name != "/k") return Fail("item not found");
    types::Item item;
    item.ItemName = "/k";
    // Anything but CLASSIC_KEY sends the command down the QMX path, which is the one that has a
    // gateway fallback.
    item.ItemType = "AES256GCM";
    item.CustomerFragmentId = cfId;
    return types::DescribeItemOutput{item};
  }
  Result<types::EncryptOutput> Encrypt(const types::EncryptInput& in) override {
    if (!encryptOk) return Fail("customer fragment not loaded");
    // The prefix keeps the plaintext visible in the result, so a test can tell that its input
    // arrived: "abc" becomes "CT:abc".
    return types::EncryptOutput{B("CT:" + std::string(in.PlainText.begin(), in.PlainText.end()))};
  }
  Result<types::DecryptOutput> Decrypt(const types::DecryptInput& in) override {
    if (!encryptOk) return Fail("customer fragment not loaded");
    return types::DecryptOutput{decrypted};
  }
  Result<Any> DoRequestWithCfViaGateway(const std::string& id, const sdk::RequestWithCfViaGatewayFunc& req) override {
    // Counted before the id is checked, so a refused request counts as well and a count of 0
    // proves that no attempt was made.
    gatewayCalls++;
    if (id != cfId) return Fail("no gateway for {}", id);
    return req(gatewayUrl, {{"Authorization", "Bearer t"}});
  }
};

class EncryptCommand : public testing::ItemCommandTest<KeyPlatform, RegisterEncryptionCommands> {};

// Standard error of the calls made while the object lives.
struct CaptureStderr {
  std::ostringstream text;
  // Initialised after `text`, whose buffer it needs, so the two members must stay in this order.
  // It keeps the previous buffer, which the destructor puts back while `text` still exists.
  std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
  ~CaptureStderr() { std::cerr.rdbuf(old); }
};

// With the cache present but offline, Run tries the cached key first, fails, and must still give
// the online result.
TEST_F(EncryptCommand, FailedOfflineAttemptGoesToStandardErrorThenOnline) {
  ActiveMemoryCache mem;
  mem.cache->online = false;
  CaptureStderr err;
  auto r = Run({"encrypt", "-k", "/k", "-p", "abc"});
  ASSERT_FALSE(r.err) << r.err->Message();
  // Only the result on standard output: a relayed run returns it whole.
  EXPECT_EQ(r.out, urlx::Base64StdEncode("CT:abc") + "\n");
  EXPECT_TRUE(err.text.str().starts_with("encryptOfflineMode failed: ")) << err.text.str();

  // Nested inside the first capture: it takes over the stream for the decrypt call and hands it
  // back to `err` at the end, so the two messages are checked apart.
  CaptureStderr err2;
  auto d = Run({"decrypt", "-k", "/k", "-c", "YWJj"});
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(d.out, "plain\n");
  EXPECT_TRUE(err2.text.str().starts_with("decryptOfflineMode failed: ")) << err2.text.str();
}

// A reply without its plaintext fails with the check's words, prints
// nothing and leaves an existing --out file byte for byte; an empty
// plaintext is a plaintext, and replaces it with an empty one.
TEST_F(EncryptCommand, ADecryptionReplyWithoutItsPlaintextFailsAndLeavesTheOutputFile) {
  const test_env::ScratchDir dir("mv-decrypt-out");
  ASSERT_FALSE(dir.path().empty());
  struct Case {
    std::optional<types::Bytes> reply;
    bool fails;
    std::string file;
  };
  // Absent and empty replies sit side by side because they must differ: the first keeps the old
  // file, the second truncates it.
  const std::vector<Case> cases = {
      {std::nullopt, true, "KEPT output Qx7Tn2Vb\n"},
      {B(""), false, ""},
      {B("plain"), false, "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply ? "\"" + std::string(c.reply->begin(), c.reply->end()) + "\"" : "absent");
    platform->decrypted = c.reply;
    // Rewritten for each case, so what an earlier case left behind cannot pass for this one's
    // result.
    const std::string out = dir.Write("out", "KEPT output Qx7Tn2Vb\n");
    auto r = Run({"decrypt", "-k", "/k", "-c", "YWJj", "-o", out});
    EXPECT_EQ(r.out, c.fails ? "" : "output written to " + out + "\n");
    if (c.fails) {
      ASSERT_TRUE(r.err);
      EXPECT_NE(r.err->Message().find("the reply holds no plaintext"), std::string::npos) << r.err->Message();
    } else {
      EXPECT_FALSE(r.err) << r.err->Message();
    }
    std::ifstream f(out, std::ios::binary);
    // Read in binary mode and compared whole, so a stray newline after the plaintext would fail
    // the test.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.file);
  }
}

// The cache is enabled but connectivity is left as it was, so offlineAttempt is false and nothing
// may reach standard error.
TEST_F(EncryptCommand, NoOfflineAttemptWithThePlatformReachable) {
  ActiveMemoryCache mem;
  CaptureStderr err;
  auto r = Run({"encrypt", "-k", "/k", "-p", "abc"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(err.text.str(), "");
}

class GatewayFallback : public EncryptCommand {
 protected:
  void SetUp() override {
    EncryptCommand::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    platform->gatewayUrl = gw_->BaseUrl();
    platform->cfId = "cf-1";
    // Makes the client's own call fail, so each result in these tests has to come through the
    // gateway.
    platform->encryptOk = false;
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(GatewayFallback, CustomerFragmentGatewayEncryptsAndDecrypts) {
  // The two replies differ in form: encryption returns base64 inside the JSON string, decryption
  // the plaintext directly. Run encodes the decoded "GWCT" again, so the output equals the base64
  // sent here.
  gw_->Route("GET", "/api/encrypt", fake::Reply::Json(200, "\"" + urlx::Base64StdEncode("GWCT") + "\""));
  gw_->Route("GET", "/api/decrypt", fake::Reply::Json(200, R"("from gateway")"));
  auto r = Run({"encrypt", "-k", "/k", "-p", "abc", "-X", "a=b"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, urlx::Base64StdEncode("GWCT") + "\n");
  auto d = Run({"decrypt", "-k", "/k", "-c", "YWJj"});
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(d.out, "from gateway\n");

  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  // The gateway gets the plaintext unencoded, and selectors the user did not give arrive as "0"
  // rather than being left out.
  EXPECT_EQ(reqs[0].query.at("plain_text")[0], "abc");
  EXPECT_EQ(reqs[0].query.at("key_name")[0], "/k");
  EXPECT_EQ(reqs[0].query.at("item_id")[0], "0");
  EXPECT_EQ(reqs[0].query.at("version")[0], "0");
  EXPECT_EQ(reqs[1].path, "/api/decrypt");
  // The command decodes "YWJj" to "abc" and the query builder encodes it again, so the gateway
  // sees the text the user typed.
  EXPECT_EQ(reqs[1].query.at("cipher")[0], "YWJj");
}

TEST_F(GatewayFallback, RelayedRunAndGatewayFailure) {
  // Calls the function directly, since the relayed flag is what matters here and the command line
  // run below does not set it.
  cryptoReqParams p;
  p.keyName = "/k";
  p.data = B("abc");
  // A gateway running the command does not pass it on again.
  auto relayed = encryptWithKeyType(platform.get(), true, p);
  ASSERT_FALSE(relayed);
  EXPECT_EQ(relayed.error().Message(), "customer fragment not loaded");
  EXPECT_EQ(platform->gatewayCalls, 0);

  // Status 500 is not among the accepted ones, so the request fails. The message then shows two
  // layers: Run's "encryption failed: " and the fragment notice with the id cf-1.
  gw_->Route("GET", "/api/encrypt", fake::Reply::Json(500, R"({"error":"x","message":"down"})"));
  auto r = Run({"encrypt", "-k", "/k", "-p", "abc"});
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Message().starts_with(
      "encryption failed: customer fragment cf-1 is required for this operation but not available: "))
      << r.err->Message();
  EXPECT_EQ(r.out, "");
}

// Covers both accepted shapes and two refusals: a list with a non-string element, and a bare
// number.
TEST(EncryptReplies, RelayedReplyShapes) {
  struct Case {
    std::string response;
    std::string result;  // "" for a refusal
  };
  const std::vector<Case> cases = {
      {R"({"result":"Q1Q="})", "Q1Q="},
      {R"(["ab","cd"])", "abcd"},
      {R"(["ab",1])", ""},
      {R"(12)", ""},
  };
  for (const auto& c : cases) {
    client::CurlOutput reply;
    reply.Response = json::ParseAny(c.response).value();
    auto r = parseCryptoCurlOut(reply);
    if (c.result.empty()) {
      EXPECT_FALSE(r) << c.response;
    } else {
      ASSERT_TRUE(r) << c.response;
      EXPECT_EQ(*r, c.result);
    }
  }
}

TEST(EncryptClassicParams, AuthenticatedDataByKeyType) {
  cryptoReqParams p;
  // Entered with "b" first on purpose: the expected "a1b2" shows that the order follows the sorted
  // keys, not the order of entry.
  p.encContext = {{"b", "2"}, {"a", "1"}};
  auto gcm = buildEncryptWithClassicKeyParams("AES256GCM", p);
  ASSERT_TRUE(gcm);
  EXPECT_EQ(gcm->GcmAad, B("a1b2"));
  EXPECT_TRUE(gcm->IsEncryptionOperation);
  auto siv = buildEncryptWithClassicKeyParams("AES128SIV", p);
  ASSERT_TRUE(siv);
  // The same context as for GCM, but kept as two elements; joining them would change what SIV
  // authenticates.
  EXPECT_EQ(siv->SivAad, (std::vector<types::Bytes>{B("a1"), B("b2")}));
  auto cbc = buildEncryptWithClassicKeyParams("AES256CBC", p);
  ASSERT_TRUE(cbc);
  EXPECT_EQ(cbc->CbcAad.size(), 2u);
  // Has no branch in the builder, so it shows that an unsupported type is refused by name instead
  // of going ahead without authenticated data.
  auto rsa = buildEncryptWithClassicKeyParams("RSA2048", p);
  ASSERT_FALSE(rsa);
  EXPECT_EQ(rsa.error().Message(), "cannot perform encryption with classic key type RSA2048");
  // An item id alone is enough to select a key, while 0 counts as not given.
  EXPECT_EQ(verifyKeySelection("", "", 7).has_value(), true);
  EXPECT_EQ(verifyKeySelection("", "", 0).error().Message(), "key-name or display-id or item-id must be supplied");
}

}  // namespace
}  // namespace morvelin::commands
