// The classic-key encryption commands (which have no command-line node:
// they are run by a gateway for its callers), the batch driver and the
// customer-fragment signing over a stand-in platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/context.h"
#include "client/commands/crypto/batch_ops.h"
#include "client/commands/crypto/ecdsa_commands.h"
#include "client/commands/crypto/encrypt_with_classic_key.h"
#include "client/commands/crypto/gpg_commands.h"
#include "client/commands/common/items_read_test_support.h"
#include "client/commands/common/key_crypto_test_support.h"
#include "client/commands/common/families.h"
#include "client/commands/crypto/rsa_commands.h"
#include "client/registry.h"
#include "core/json.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

using testing::ActiveMemoryCache;
using testing::B;

// The fixture takes the registration function as its template argument, so the tests run against
// the commands that RegisterKeyCryptoCommands puts in the registry.
class KeyCryptoCommand : public testing::KeyCryptoTest<RegisterKeyCryptoCommands> {};

// Standard error of the calls made while the object lives.
struct CaptureStderr {
  // Must stay declared before old: members are initialised in declaration order, and the
  // initialiser of old already hands this stream's buffer to std::cerr.
  std::ostringstream text;
  // rdbuf(new) swaps the buffer and returns the previous one, so this one line both starts the
  // capture and remembers what to put back.
  std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
  // Restoring in the destructor also covers a test body left early by a failed ASSERT; otherwise
  // std::cerr would keep pointing at a destroyed buffer.
  ~CaptureStderr() { std::cerr.rdbuf(old); }
};

// ---- encrypt-with-classic-key / decrypt-with-classic-key ----

TEST_F(KeyCryptoCommand, ClassicKeyCommandsAreRegisteredWithoutANode) {
  EXPECT_NE(reg.Get("encrypt-with-classic-key"), nullptr);
  // The registry finds the command, yet running it by name from a command line must end in an
  // error, as there is no node to parse its flags.
  auto r = Run({"encrypt-with-classic-key", "-d", "dk"});
  EXPECT_TRUE(r.err);
}

TEST_F(KeyCryptoCommand, WithoutALiveCacheNeitherDescribeNorCacheIsUsed) {
  encryptWithClassicKey enc;
  enc.DisplayId = "dk";
  enc.Version = 2;
  enc.Plaintext = "abc";
  auto r = RunObject(enc);
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, urlx::Base64StdEncode("E:abc") + "\n");
  EXPECT_TRUE(platform->describes.empty());
  ASSERT_EQ(platform->valueRequests.size(), 1u);
  const auto& req = platform->valueRequests[0];
  EXPECT_EQ(req.DisplayId, "dk");
  EXPECT_EQ(req.Version, 2);
  // The object sets nothing about caching. With no cache live the value request still goes out
  // with IgnoreCache set, and no describe call is made first.
  EXPECT_TRUE(req.IgnoreCache);
  EXPECT_TRUE(req.IsEncryptionOperation);
  EXPECT_EQ(platform->actions[0].DisplayId, "dk");
  EXPECT_EQ(platform->actions[0].Version, 2);

  decryptWithClassicKey dec;
  dec.DisplayId = "dk";
  dec.Version = 2;
  dec.Ciphertext = urlx::Base64StdEncode("E:abc");
  // Declared after the encryption, so it covers the decryption alone: without a live cache there
  // is no cached attempt and so no message about one.
  CaptureStderr err;
  auto d = RunObject(dec);
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(d.out, "abc\n");
  EXPECT_EQ(err.text.str(), "");
  EXPECT_TRUE(platform->describes.empty());
}

TEST_F(KeyCryptoCommand, ClassicKeyCommandRefusals) {
  // An empty plaintext selects the decrypt command and any other the encrypt command. The
  // whitespace-only first case is therefore an encryption, which the command itself has to refuse.
  struct Case {
    std::string plaintext, ignoreCache, ciphertext, err;
  };
  const std::vector<Case> cases = {
      {" \t\n", "false", "", "plaintext must be provided and cannot be empty or whitespace"},
      {"abc", "yes", "", "Invalid parameter value - ignore-cache should be true or false"},
      {"", "yes", "YWJj", "Invalid parameter value - ignore-cache should be true or false"},
      {"", "false", "!!", "failed to decode the ciphertext: illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    std::optional<Error> err;
    if (!c.plaintext.empty()) {
      encryptWithClassicKey enc;
      enc.DisplayId = "dk";
      enc.Plaintext = c.plaintext;
      enc.IgnoreCacheParams.IgnoreCache = c.ignoreCache;
      err = RunObject(enc).err;
    } else {
      decryptWithClassicKey dec;
      dec.DisplayId = "dk";
      dec.Ciphertext = c.ciphertext;
      dec.IgnoreCacheParams.IgnoreCache = c.ignoreCache;
      err = RunObject(dec).err;
    }
    // ASSERT rather than EXPECT, because the next line dereferences err; the expected text is
    // streamed to tell which case failed.
    ASSERT_TRUE(err) << c.err;
    EXPECT_EQ(err->Message(), c.err);
  }
  // A failed fetch on the live path is the command's error.
  decryptWithClassicKey dec;
  dec.DisplayId = "dk";
  // The ciphertext is valid base64, so decoding passes and the failure can come only from asking
  // for version 9.
  dec.Version = 9;
  dec.Ciphertext = "YWJj";
  EXPECT_EQ(RunObject(dec).err->Message(), "item version not found");
}

// With a live cache the described key's value is kept for the caller, its
// tags in the metadata and its version the item's newest.
TEST_F(KeyCryptoCommand, LiveCacheKeepsTheFetchedValue) {
  // Makes a cache live for the length of the test; the entries are then read back through
  // mem.cache.
  ActiveMemoryCache mem;
  testing::GiveCallerKey(*platform);
  encryptWithClassicKey enc;
  enc.DisplayId = "dk";
  enc.Version = 2;
  enc.Plaintext = "abc";
  auto r = RunObject(enc);
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_EQ(platform->describes.size(), 1u);
  EXPECT_EQ(platform->describes[0].DisplayId, "dk");
  // The describe call carries the version asked for, not zero, so the answer can be compared with
  // the version that was fetched.
  EXPECT_EQ(platform->describes[0].ItemVersion, 2);
  auto stored = mem.cache->Get("export-classic-key:p-1_03c7c0ace395d80182db07ae2c30f034:ck");
  ASSERT_TRUE(stored);
  const auto* value = stored->As<types::GetClassicKeyValueOutput>();
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->Tags.empty());
  EXPECT_EQ(value->Version, 2);

  // A value of another version than the item's newest is not kept.
  mem.cache->Remove("export-classic-key:p-1_03c7c0ace395d80182db07ae2c30f034:ck");
  types::GetClassicKeyValueOutput old;
  old.Version = 1;
  // Calls the caching function directly with a version 1 value under the plain key "k". The item
  // described for "dk" has version 2 as its newest, as the stored value above shows, so nothing
  // may appear under "k".
  setClassicKeyValueToCache("dk", "/ck", 7, "k", old, platform->DescribeItem({.DisplayId = "dk"})->Item);
  EXPECT_FALSE(mem.cache->Get("k"));
}

// The failed cached attempt goes to standard error: in a relayed run
// standard output is the reply.
TEST_F(KeyCryptoCommand, FailedCachedDecryptionGoesToStandardError) {
  ActiveMemoryCache mem;
  testing::GiveCallerKey(*platform);
  decryptWithClassicKey dec;
  dec.DisplayId = "dk";
  dec.Version = 2;
  dec.Ciphertext = urlx::Base64StdEncode("E:abc");
  CaptureStderr err;
  auto d = RunObject(dec);
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(d.out, "abc\n");
  // The cache starts without the key, so the cached attempt must miss. The command then goes on to
  // the platform and still succeeds, with the miss reported once and kept out of the reply.
  EXPECT_EQ(err.text.str(), "decryptViaCache failed: Not found in cache\n");
}

// ---- batches ----

TEST_F(KeyCryptoCommand, BatchDescribesEachKeyAndVersionOnce) {
  // Six entries over four distinct pairs of item and version: 7/1 twice, 7/2, 8/1 and 9/1 twice.
  // The fourth entry spells its field names in other cases, which the parser must accept.
  const std::string batch =
      R"([{"item_id":7,"item_version":1,"data":"YQ=="},{"item_id":7,"item_version":1,"data":"Yg=="},)"
      R"({"item_id":7,"item_version":2,"data":"Yw=="},{"ITEM_ID":8,"Item_Version":1,"data":"ZA==","context":{"k":"v"}},)"
      R"({"item_id":9,"item_version":1,"data":"ZQ=="},{"item_id":9,"item_version":1,"data":"ZQ=="}])";
  auto r = Run({"encrypt-batch", "--batch-data", batch});
  // The list is printed whole; the two entries of the key that is none fail
  // the run.
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "2 of 6 entries failed");
  // One describe call for each distinct pair, 7/1, 7/2, 8/1 and 9/1, although there are six
  // entries.
  EXPECT_EQ(platform->describes.size(), 4u);
  auto parsed = json::ParseAny(r.out);
  ASSERT_TRUE(parsed);
  const auto& l = *parsed->As<AnyList>();
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(*l[1].As<AnyMap>()->at("data").As<std::string>(), urlx::Base64StdEncode("E:b"));
  // The first entry of item 9 carries the real reason; the second, which shares the failed lookup,
  // gets the general message. Results keep the order of the input, so the indexes here match the
  // entries above.
  EXPECT_EQ(*l[4].As<AnyMap>()->at("error").As<std::string>(), "itemId 9 is not classic key");
  EXPECT_EQ(*l[5].As<AnyMap>()->at("error").As<std::string>(), "failed to fetch info for item 9 version 1");
  // The name and the entry's version go to the client, and the context
  // as authenticated data by the key type. Entries of a key already in use
  // may be worked after later ones: the calls are found by what they carry.
  ASSERT_EQ(platform->actions.size(), 4u);
  auto call = [&](auto&& match) {
    return std::find_if(platform->actions.begin(), platform->actions.end(), match);
  };
  auto v2 = call([](const auto& a) { return a.Version == 2; });
  ASSERT_NE(v2, platform->actions.end());
  EXPECT_EQ(v2->ItemName, "/ck");
  auto ck8 = call([](const auto& a) { return a.ItemName == "/ck8"; });
  ASSERT_NE(ck8, platform->actions.end());
  ASSERT_EQ(ck8->SivAad.size(), 1u);
}

// ---- customer-fragment signing ----

class SigningGateway : public KeyCryptoCommand {
 protected:
  // The gateway must be started before its address can be given to the platform. A fatal failure
  // in SetUp makes gtest skip the test body, so the tests may use gw_ without checking it.
  void SetUp() override {
    KeyCryptoCommand::SetUp();
    gw_ = fake::FakeServer::Start();
    ASSERT_TRUE(gw_);
    platform->gatewayUrl = gw_->BaseUrl();
  }
  std::unique_ptr<fake::FakeServer> gw_;
};

TEST_F(SigningGateway, QmxKeySignsThroughTheFragmentsGateway) {
  // One reply spells the field "result" and the other "Result"; both have to be read into the same
  // output member.
  gw_->Route("POST", "/api/sign-pkcs1", fake::Reply::Json(200, R"({"result":"c2lnMQ=="})"));
  gw_->Route("POST", "/api/sign-rsassa-pss", fake::Reply::Json(200, R"({"Result":"c2lnMg=="})"));
  auto p = Run({"sign-pkcs1", "-k", "/rsa", "-m", "abc"});
  ASSERT_FALSE(p.err) << p.err->Message();
  EXPECT_EQ(p.out, "c2lnMQ==\n");
  // This command decodes its message, so "YWJj" is the same three bytes "abc" that sign-pkcs1
  // received as plain text above.
  auto s = Run({"sign-rsassa-pss", "-k", "/rsa", "-m", "YWJj", "-f", "sha-512"});
  ASSERT_FALSE(s.err) << s.err->Message();
  EXPECT_EQ(s.out, "c2lnMg==\n");

  auto reqs = gw_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The header is supplied by the client to the signing callback, so this shows that the callback
  // passes the headers on.
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer t");
  // The base64 form of the SHA-256 digest of "abc". The gateway is sent the digest, not the
  // message.
  const std::string sha256abc = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
  EXPECT_EQ(reqs[0].body, R"({"KeyName":"/rsa","DisplayId":"","ItemId":0,"Version":0,"HashFunc":"sha-256","Hash":5,"Hashed":")" +
                              sha256abc + R"("})");
  // For sign-rsassa-pss the hash name stays empty and the number alone tells the hash, 7 for
  // sha-512, where sign-pkcs1 sent both "sha-256" and 5.
  EXPECT_NE(reqs[1].body.find(R"("HashFunc":"","Hash":7,)"), std::string::npos) << reqs[1].body;
}

TEST_F(SigningGateway, EveryGatewayFailingNamesTheFragment) {
  // The signing callback accepts status 200 only, so a 500 counts as a failed gateway.
  gw_->Route("POST", "/api/sign-pkcs1", fake::Reply::Json(500, R"({"error":"down"})"));
  auto p = Run({"sign-pkcs1", "-k", "/rsa", "-m", "abc"});
  ASSERT_TRUE(p.err);
  // The message is built in two layers: the command's own "the signing process failed" around the
  // text naming the fragment. Only the start is compared, as the rest is the gateway's error.
  EXPECT_TRUE(p.err->Message().starts_with(
      "the signing process failed: customer fragment cf-1 is required for this operation but not available: "))
      << p.err->Message();
  EXPECT_EQ(p.out, "");
}

// ---- relay context ----

TEST_F(KeyCryptoCommand, GatewayNeverPromptsForAPassphrase) {
  for (bool withPassphrase : {false, true}) {
    signGPG sign;
    sign.KeyName = "/pgp";
    sign.Message = "YWJj";
    if (withPassphrase) sign.Passphrase = "pw";
    // The second argument runs the command as a relayed one, where nobody is present to answer a
    // prompt.
    auto r = RunObject(sign, true);
    ASSERT_TRUE(r.err);
    // With a passphrase the stand-in's signing (not implemented) is reached.
    if (!withPassphrase) EXPECT_EQ(r.err->Message(), "missing passphrase");
    else EXPECT_NE(r.err->Message(), "missing passphrase");
  }
  decryptGPG dec;
  dec.KeyName = "/pgp";
  dec.Ciphertext = "YWJj";
  dec.OutputFilePath = "/tmp/x";
  EXPECT_EQ(RunObject(dec, true).err->Message(), "Files are not availiable in curl context");
}

TEST_F(KeyCryptoCommand, RelayedGpgReplyIsJoinedAndWrittenOwnerOnly) {
  // The test needs HOME to be set, as the output file is written below it.
  const std::string path = std::string(std::getenv("HOME")) + "/gpg-out.txt";
  encryptGPG enc;
  enc.OutputFilePath = path;
  client::CurlOutput reply;
  // PostRun is handed the relayed reply as a list of strings and has to write them to the file in
  // order with nothing between them.
  reply.Response = Any::Of(AnyList{Any::Of(std::string("part1")), Any::Of(std::string("part2"))});
  auto r = enc.PostRun(&reply);
  ASSERT_TRUE(r.ok()) << r.error->Message();
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "part1part2");
  // perms::all keeps the nine read, write and execute bits and drops the others, so the comparison
  // asks for exactly 0600.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A list element that is not a string has to make PostRun fail.
  reply.Response = Any::Of(AnyList{Any::Of(1.0)});
  EXPECT_FALSE(enc.PostRun(&reply).ok());
}

// ---- RSA with a QMX key ----

TEST_F(KeyCryptoCommand, QmxRsaEncryptionTakesTheTextAsTypedAndDecryptionNoVersion) {
  auto e = Run({"encrypt-pkcs1", "-k", "/rsa", "-p", "YWJj"});
  ASSERT_FALSE(e.err) << e.err->Message();
  // The text looks like base64 but is not decoded: the four characters "YWJj" reach the platform.
  EXPECT_EQ(e.out, urlx::Base64StdEncode("R:YWJj") + "\n");
  auto d = Run({"decrypt-pkcs1", "-k", "/rsa", "-c", "YWJj", "-v", "3", "-F", "BASE64"});
  ASSERT_FALSE(d.err) << d.err->Message();
  EXPECT_EQ(d.out, urlx::Base64StdEncode("plain") + "\n");
  ASSERT_EQ(platform->rsaDecrypts.size(), 1u);
  // The command line asked for version 3, but the input for a QMX key is built without a version.
  // The "BASE64" spelling also shows that the output format is matched without regard to case.
  EXPECT_EQ(platform->rsaDecrypts[0].Version, 0);
  EXPECT_EQ(platform->rsaDecrypts[0].KeySelectionInput.KeyName, "/rsa");
}

// ---- ECDSA ----

TEST_F(KeyCryptoCommand, EcdsaLeavesTheHashToTheKeyAndRefusesPostQuantumKeys) {
  auto r = Run({"sign-ecdsa", "-k", "/ec", "-m", "YWJj", "--version", "3", "--accessibility", "Personal"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "c2ln\n");
  ASSERT_EQ(platform->actions.size(), 1u);
  const auto& in = platform->actions[0];
  EXPECT_TRUE(in.RejectPostQuantum);
  EXPECT_EQ(in.SigningMethod, "");
  EXPECT_EQ(in.Version, 3);
  // The match is by exact spelling: "Personal" gives 0 here, while "personal" in the second call
  // gives 1.
  EXPECT_EQ(in.ItemAccessibility, types::ItemAccessibility(0));
  auto p = Run({"sign-ecdsa", "-k", "/ec", "-m", "YWJj", "--accessibility", "personal", "--prehashed"});
  ASSERT_FALSE(p.err);
  EXPECT_EQ(platform->actions[1].ItemAccessibility, types::ItemAccessibility(1));
  EXPECT_TRUE(platform->actions[1].Hashed);
}

}  // namespace
}  // namespace morvelin::commands
