// encrypt-file and decrypt-file run by a gateway for its callers, over the
// stand-in platform of the key-crypto tests.
#include "client/commands/files/encrypt_file.h"

#include <gtest/gtest.h>

#include "client/commands/common/families.h"
#include "client/commands/common/key_crypto_test_support.h"

namespace morvelin::commands {
namespace {

class FileCryptoCommand : public testing::KeyCryptoTest<RegisterFileCommands> {};

// On a gateway the file commands touch no file and answer with the key
// facts; the caller takes them from an object reply only.
TEST_F(FileCryptoCommand, FileCommandsHandOverKeyFactsInRelay) {
  encryptFile enc;
  enc.KeyName = "/qmx";
  enc.InputFile = "/nonexistent/in";
  enc.OutputFilePath = "/nonexistent/out";
  auto r = RunObject(enc, true);
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            R"({"item_version":3,"item_type":"AES256GCM","classic_key_type":"","derived_key":"MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=","derivations_data":["AA==","AQ=="]})");

  encryptFile caller;
  client::CurlOutput reply;
  reply.Response = Any::Of(std::string("not an object"));
  auto p = caller.PostRun(&reply);
  ASSERT_FALSE(p.ok());
  EXPECT_TRUE(p.error->Message().starts_with("failed to decode response: ")) << p.error->Message();

  decryptFile dec;
  dec.KeyName = "/qmx";
  dec.CyphertextHeaderJsonBase64 = "!!";
  auto bad = RunObject(dec, true);
  ASSERT_TRUE(bad.err);
  EXPECT_TRUE(bad.err->Message().starts_with("failed to decode cyphertext header: ")) << bad.err->Message();
}

}  // namespace
}  // namespace morvelin::commands
