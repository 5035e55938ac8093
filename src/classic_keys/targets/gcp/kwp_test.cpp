/*
 * Checks the key wrap in three ways: the size limits of KWP, the published answers of RFC 5649,
 * and agreement with the openssl command on random input. The published answers go to WrapPad
 * directly, and the other tests go through NewKWP and Wrap.
 */
#include "classic_keys/targets/gcp/kwp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "classic_keys/targets/oaep.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::kms::gcp {
namespace {

using crypto_ex::Bytes;

Bytes hex(std::string_view h) { return crypto_ex::HexDecode(h).value(); }

TEST(KWP, KeyEncryptionKeySizes) {
  // 24 is a valid AES key size and is still refused, because KWP takes only 16 and 32.
  for (size_t n : {0, 8, 15, 24, 31, 33, 64}) {
    auto k = NewKWP(Bytes(n, 1));
    ASSERT_FALSE(k) << n;
    EXPECT_EQ(k.error().Message(), "kwp: invalid AES key size; want 16 or 32, got " + std::to_string(n));
  }
  EXPECT_TRUE(NewKWP(Bytes(16, 1)));
  EXPECT_TRUE(NewKWP(Bytes(32, 1)));
}

// The output is the input rounded up to a multiple of 8, plus 8: 17 bytes round up to 24 and give
// 32, and 8192 give 8200. Both limits are tested on each side.
TEST(KWP, MaterialSizesAndOutputLengths) {
  auto k = NewKWP(Bytes(32, 7)).value();
  struct Case {
    size_t in;
    size_t out;  // 0: refused
    const char* err;
  } cases[] = {
      {0, 0, "kwp: key size to wrap too small"},    {15, 0, "kwp: key size to wrap too small"},
      {16, 24, nullptr},                            {17, 32, nullptr},
      {32, 40, nullptr},                            {8192, 8200, nullptr},
      {8193, 0, "kwp: key size to wrap too large"},
  };
  for (const auto& c : cases) {
    auto w = k.Wrap(Bytes(c.in, 0x5a));
    if (c.err) {
      ASSERT_FALSE(w) << c.in;
      EXPECT_EQ(w.error().Message(), c.err);
    } else {
      ASSERT_TRUE(w) << c.in << ": " << w.error().Message();
      EXPECT_EQ(w->size(), c.out) << c.in;
    }
  }
}

// The known answers of RFC 5649 (section 6), whose key-encryption key is
// 24 bytes: through the wrap itself, since KWP refuses that size.
TEST(KWP, Rfc5649KnownAnswers) {
  const Bytes kek = hex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8");
  EXPECT_EQ(crypto_ex::HexEncode(WrapPad(kek, hex("c37b7e6492584340bed12207808941155068f738")).value()),
            "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a");
  // Seven bytes are padded to eight and give one 16-byte block; KWP would also refuse this input
  // for its length.
  EXPECT_EQ(crypto_ex::HexEncode(WrapPad(kek, hex("466f7250617369")).value()), "afbeb0f07dfbf5419200f2ccb50bb24f");
  auto refused = NewKWP(kek);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "kwp: invalid AES key size; want 16 or 32, got 24");
}

// The openssl command line, an independent wrapper, gives the same bytes
// (for inputs it reads in one piece).
TEST(KWP, SameBytesAsOpensslCommand) {
  const auto dir = std::filesystem::path(test_env::MakeScratchFolder("kwp"));
  std::filesystem::create_directories(dir);
  for (auto [kekLen, n] : std::vector<std::pair<size_t, size_t>>{{32, 16}, {32, 17}, {32, 1217}, {16, 40}, {32, 4000}}) {
    const Bytes kek = RandomBytes(kekLen).value();
    const Bytes material = RandomBytes(n).value();
    const auto in = dir / "in";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before openssl reads it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(material.data()), material.size());
    // The cipher name carries the key size in bits, so a 32-byte key selects id-aes256-wrap-pad.
    const std::string cmd = "openssl enc -id-aes" + std::to_string(kekLen * 8) + "-wrap-pad -K " +
                            crypto_ex::HexEncode(kek) + " -iv A65959A6 -in " + in.string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t r; (r = fread(buf, 1, sizeof(buf), p)) > 0;) out.append(buf, r);
    // A non-zero exit fails the test, so a machine without openssl does not pass by comparing
    // empty output.
    ASSERT_EQ(pclose(p), 0) << cmd;
    auto wrapped = NewKWP(kek).value().Wrap(material);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(crypto_ex::HexEncode(*wrapped), crypto_ex::HexEncode(crypto_ex::AsBytes(out))) << kekLen << "/" << n;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvelin::kms::gcp
