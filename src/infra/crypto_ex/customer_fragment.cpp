/*
 * Expands a 64-byte customer secret into two 512-byte tables and derives key contributions from
 * them. The constructor fills both tables, and the const methods only read prefixes of them until
 * the destructor wipes them. Derive takes a pad from the ephemeral table through GetEphemeralVal,
 * a mask from HmacWithStaticVal, and XORs the two.
 */
#include "infra/crypto_ex/customer_fragment.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"

namespace morvelin::crypto_ex {
namespace {

class StandardCf final : public CustomerFragment {
 public:
  // The caller must pass at least 64 decoded bytes, because both slices are taken without a size
  // check here.
  StandardCf(std::string value, ByteView decoded)
      : rawSeedVal_(std::move(value)),
        staticBytes_(ExpandFragmentHalf(decoded.first(32))),
        ephemeralBytes_(ExpandFragmentHalf(decoded.subspan(32, 32))) {}
  ~StandardCf() override {
    OPENSSL_cleanse(staticBytes_.data(), staticBytes_.size());
    OPENSSL_cleanse(ephemeralBytes_.data(), ephemeralBytes_.size());
    OPENSSL_cleanse(rawSeedVal_.data(), rawSeedVal_.size());
  }

  Result<Bytes> Derive(int64_t size, ByteView data) const override {
    // A negative size or one above 512 fails here, before it is cast to size the output.
    MORVELIN_TRY(eph, GetEphemeralVal(size));
    if (static_cast<int64_t>(eph.size()) < size)
      return Fail("the customer fragment length does not match the size required. want {}, got: {}", size,
                  eph.size());
    auto mask = HmacWithStaticVal(size, size, data);
    if (!mask) return Fail("failed to derive. Error: {}", mask.error().Message());
    Bytes out(static_cast<size_t>(size));
    fastXORBytes(out, *mask, eph);
    return out;
  }

  Result<Bytes> GetEphemeralVal(int64_t size) const override {
    // Size 0 is accepted and gives an empty result; 512 returns the whole table.
    if (size < 0 || static_cast<size_t>(size) > ephemeralBytes_.size())
      return Fail("the customer fragment ephemeral length does not match the size required. want {}, got: {}",
                  size, ephemeralBytes_.size());
    return Bytes(ephemeralBytes_.begin(), ephemeralBytes_.begin() + size);
  }

  Result<Bytes> HmacWithStaticVal(int64_t staticLen, int64_t outLen, ByteView data) const override {
    if (staticLen < 0 || static_cast<size_t>(staticLen) > staticBytes_.size())
      return Fail("the customer fragment static length does not match the size required. want {}, got: {}",
                  staticLen, staticBytes_.size());
    // The view borrows from the table, so no second copy of the secret is made.
    ByteView secret = ByteView(staticBytes_).first(static_cast<size_t>(staticLen));
    return SharedCryptoAdapter().Hkdf()->Derive(secret, data, outLen, {});
  }

 private:
  std::string rawSeedVal_;
  Bytes staticBytes_, ephemeralBytes_;
};

}  // namespace

// The half may be at most 32 bytes, the room msg has after the 8-byte counter.
Bytes ExpandFragmentHalf(ByteView half) {
  Bytes out;
  out.reserve(16 * 32);
  uint8_t msg[8 + 32] = {};
  std::copy(half.begin(), half.end(), msg + 8);
  for (int64_t i = 0; i < 16; ++i) {
    // The counter goes in lowest byte first: i = 5 gives 05 followed by seven zero bytes.
    for (int b = 0; b < 8; ++b) msg[b] = static_cast<uint8_t>(static_cast<uint64_t>(i) >> (8 * b));
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(msg, 8 + half.size(), d);
    out.insert(out.end(), d, d + sizeof d);
  }
  // The buffer still holds the secret half after the last round.
  OPENSSL_cleanse(msg, sizeof msg);
  return out;
}

std::unique_ptr<CustomerFragment> InitRegular(std::string value, ByteView decoded64) {
  return std::make_unique<StandardCf>(std::move(value), decoded64);
}

}  // namespace morvelin::crypto_ex
