// encrypt and decrypt as a user runs them: a QMX key of the fake platform
// (its key-fragment servers derive the key's fragments), the result printed
// or written to a file, and every failure on standard error alone.
#include <gtest/gtest.h>

#include <fstream>

#include "road.h"

namespace morvelin::e2e {
namespace {

class EncryptE2E : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([{"kind":"item","name":"/k","item_type":"AES256GCM"},)"
                        << R"({"kind":"item","name":"/siv","item_type":"AES256SIV"},)"
                        << R"({"kind":"item","name":"/s","item_type":"STATIC_SECRET"}])";
    Start({.kfmCount = 3, .seedFile = seed});
  }
  TempDir seedDir_;
};

TEST_F(EncryptE2E, RoundTripPrintsBase64AndGivesThePlaintextBack) {
  for (const std::string key : {"/k", "/siv"}) {
    auto enc = Run({"encrypt", "-k", key, "-p", "abc"});
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    EXPECT_EQ(enc.err, "");
    ASSERT_TRUE(enc.out.ends_with("\n"));
    const std::string ct = enc.out.substr(0, enc.out.size() - 1);
    EXPECT_TRUE(urlx::Base64StdDecode(ct)) << ct;

    auto dec = Run({"decrypt", "-k", key, "-c", ct});
    EXPECT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(dec.out, "abc\n");
    EXPECT_EQ(dec.err, "");

    auto b64 = Run({"decrypt", "-k", key, "-c", ct, "-F", "base64"});
    EXPECT_EQ(b64.out, "YWJj\n");
  }
}

TEST_F(EncryptE2E, EncryptionContextMustBeGivenAgain) {
  auto enc = Run({"encrypt", "-k", "/k", "-p", "cGw0MW4tVHE4V3gzTno2Sw==", "-F", "BASE64", "-X", "tenant=a"});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  const std::string ct = enc.out.substr(0, enc.out.size() - 1);
  auto ok = Run({"decrypt", "-k", "/k", "-c", ct, "-X", "tenant=a"});
  EXPECT_EQ(ok.out, "pl41n-Tq8Wx3Nz6K\n");
  auto wrong = Run({"decrypt", "-k", "/k", "-c", ct, "-X", "tenant=b"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_TRUE(wrong.err.starts_with("decryption failed: ")) << wrong.err;
  EXPECT_EQ(wrong.err.find("pl41n-Tq8Wx3Nz6K"), std::string::npos);
}

TEST_F(EncryptE2E, OutputFileIsOwnerOnlyWithoutNewline) {
  const std::string ctPath = home_.path() + "/ct.txt";
  auto enc = Run({"encrypt", "-k", "/k", "-p", "abc", "-o", ctPath});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  EXPECT_EQ(enc.out, "output written to " + ctPath + "\n");
  EXPECT_EQ(Mode(ctPath), 0600);
  const std::string ct = ReadAll(ctPath);
  EXPECT_FALSE(ct.ends_with("\n"));

  // --in reads the base64 text back; the plaintext file has no newline.
  const std::string ptPath = home_.path() + "/pt.txt";
  auto dec = Run({"decrypt", "-k", "/k", "-i", ctPath, "-o", ptPath});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(dec.out, "output written to " + ptPath + "\n");
  EXPECT_EQ(ReadAll(ptPath), "abc");
  EXPECT_EQ(Mode(ptPath), 0600);

  // The file given with --in wins over --plaintext.
  const std::string in = home_.path() + "/in.txt";
  std::ofstream(in) << "from file";
  auto both = Run({"encrypt", "-k", "/k", "-i", in, "-p", "ignored"});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  auto back = Run({"decrypt", "-k", "/k", "-c", both.out.substr(0, both.out.size() - 1)});
  EXPECT_EQ(back.out, "from file\n");
}

TEST_F(EncryptE2E, FailuresGoToStandardErrorAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"encrypt", "-p", "abc"}, "key-name or display-id or item-id must be supplied\n"},
      {{"decrypt", "-c", "YWJj"}, "key-name or display-id or item-id must be supplied\n"},
      {{"encrypt", "-k", "/k"}, "Must provide either --in or --plaintext\n"},
      {{"decrypt", "-k", "/k"}, "Must provide either --in or --cyphertext\n"},
      {{"encrypt", "-k", "/k", "-p", "abc", "--version", "2"},
       "encryption failed: key version is relevant only for classic key\n"},
      {{"decrypt", "-k", "/k", "-c", "YWJj", "--version", "2"},
       "decryption failed: key version is relevant only for classic key\n"},
      {{"encrypt", "-k", "/k", "-p", "!!", "-F", "base64"}, "error decoding plaintext: "},
      {{"decrypt", "-k", "/k", "-c", "!!"}, "failed to decode the ciphertext: "},
      {{"encrypt", "-k", "/nope", "-p", "abc"}, "encryption failed: "},
      {{"encrypt", "-k", "/k", "-i", "/nonexistent/file"}, "Failed to read input file :"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

// The key of a QMX key is derived from the fragments the key-fragment
// servers hand back: a reply without a fragment (an empty record or list,
// a null result, a status word) fails encrypt and decrypt with nothing on
// standard output, and an existing --out file stays byte for byte; the
// whole replies write it.
TEST_F(EncryptE2E, AFragmentReplyWithoutAFragmentFailsAndLeavesTheOutputFile) {
  auto made = Run({"encrypt", "-k", "/k", "-p", "plain words Vq3Lm7Tz"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string ct = made.out.substr(0, made.out.size() - 1);
  const std::string out = home_.path() + "/out";
  const std::string kept = "KEPT output Rw5Hn8Jd\n";
  const std::vector<std::vector<std::string>> commands = {
      {"decrypt", "-k", "/k", "-c", ct, "-o", out},
      {"decrypt", "-k", "/k", "-c", "AAAA", "-o", out},
      {"encrypt", "-k", "/k", "-p", "pw", "-o", out},
      {"decrypt", "-k", "/k", "-c", ct},
      {"encrypt", "-k", "/k", "-p", "pw"},
  };
  // The whole replies, first.
  std::ofstream(out, std::ios::trunc) << kept;
  auto dec = Run({"decrypt", "-k", "/k", "-c", ct, "-o", out});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(ReadAll(out), "plain words Vq3Lm7Tz");
  std::ofstream(out, std::ios::trunc) << kept;
  auto enc = Run({"encrypt", "-k", "/k", "-p", "pw", "-o", out});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  EXPECT_TRUE(urlx::Base64StdDecode(ReadAll(out))) << ReadAll(out);
  const std::vector<std::pair<std::string, std::string>> replies = {
      {"{}", "holds no fragment"},
      {R"({"result":null})", "holds no fragment"},
      {R"({"derived_fragment":"","derivation_data":"ZA=="})", "holds no fragment"},
      {"[]", "Failed to unmarshal fragment derivation reply"},
      {R"(["ok"])", "Failed to unmarshal fragment derivation reply"},
  };
  for (const auto& [reply, words] : replies) {
    for (size_t i = 0; i < 3; ++i) platform_->Kfm(i).Server().Route("GET", "/derive-fragment", fake::Reply::Json(200, reply));
    for (const auto& args : commands) {
      SCOPED_TRACE(::testing::PrintToString(args) + " over " + reply);
      std::ofstream(out, std::ios::trunc) << kept;
      auto r = Run(args);
      EXPECT_TRUE(r.exitCode >= 1 && r.exitCode <= 123) << r.exitCode << " " << r.out;
      EXPECT_EQ(r.out, "");
      // A ciphertext too short to name its key version fails before any
      // fragment is asked.
      const std::string want = args[4] == "AAAA" ? "invalid ciphertext" : words;
      EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
      EXPECT_EQ(ReadAll(out), kept);
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
