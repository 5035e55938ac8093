/*
 * Checks the incremental sponge against OpenSSL over a grid of lengths, and the one-shot digests
 * against published values.
 */
#include "infra/crypto_ex/keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace morvelin::crypto_ex::pq {
namespace {

// Absorbs and squeezes in a single call each, so the reference does not depend on how the caller
// splits its data.
Bytes OpenSslShake(const EVP_MD* md, ByteView in, size_t n) {
  Bytes out(n);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestInit_ex(c, md, nullptr), 1);
  EXPECT_EQ(EVP_DigestUpdate(c, in.data(), in.size()), 1);
  EXPECT_EQ(EVP_DigestFinalXOF(c, out.data(), n), 1);
  EVP_MD_CTX_free(c);
  return out;
}

// Our incremental SHAKE against OpenSSL's one-shot output, with inputs and
// outputs on both sides of the block sizes, absorbed and squeezed in pieces.
TEST(Keccak, ShakeMatchesOpenSslByteForByte) {
  for (size_t rate : {size_t{168}, size_t{136}}) {
    const EVP_MD* md = rate == 168 ? EVP_shake128() : EVP_shake256();
    // rate - 1 puts both padding marks on one byte, and rate leaves a final block that holds
    // nothing but padding.
    for (size_t inLen : {size_t{0}, size_t{1}, rate - 1, rate, rate + 1, 3 * rate + 5}) {
      Bytes in(inLen);
      for (size_t i = 0; i < inLen; ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
      for (size_t outLen : {size_t{1}, size_t{32}, rate, rate + 1, 5 * rate + 3}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate << " in " << inLen << " out " << outLen);
        Shake s(rate);
        // For inputs of 0 or 1 byte this is 0, so the first Absorb gets an empty view.
        size_t half = inLen / 3;
        s.Absorb(ByteView(in).first(half));
        s.Absorb(ByteView(in).subspan(half));
        Bytes out(outLen);
        size_t pos = 0, step = 1;
        while (pos < outLen) {
          size_t n = std::min(step, outLen - pos);
          s.Squeeze({out.data() + pos, n});
          pos += n;
          // Steps run 1, 4, 13, 40, 121, 364: small reads stay within a block, and the last one
          // crosses several.
          step = step * 3 + 1;
        }
        EXPECT_EQ(HexEncode(out), HexEncode(OpenSslShake(md, in, outLen)));
      }
    }
  }
}

TEST(Keccak, OneShotDigestsOverParts) {
  uint8_t a[32], b[64];
  // The two calls split "abc" at different places, as part boundaries must not affect the digest.
  Sha3_256({AsBytes("ab"), AsBytes("c")}, a);
  Sha3_512({AsBytes("a"), AsBytes("bc")}, b);
  // FIPS 202 examples for "abc".
  EXPECT_EQ(HexEncode(ByteView(a, 32)), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  EXPECT_EQ(HexEncode(ByteView(b, 64)),
            "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4"
            "cf408d5a56592f8274eec53f0");
}

}  // namespace
}  // namespace morvelin::crypto_ex::pq
