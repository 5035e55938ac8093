/*
 * Puts size limits in front of WrapPad. New accepts only 16- or 32-byte keys and copies the bytes,
 * so Wrap has just the material's length left to check.
 */
#include "classic_keys/targets/gcp/kwp.h"

namespace morvelin::kms::gcp {

Result<KWP> KWP::New(crypto_ex::ByteView kek) {
  if (kek.size() != 16 && kek.size() != 32) {
    return Fail("kwp: invalid AES key size; want 16 or 32, got {}", kek.size());
  }
  KWP k;
  k.kek_.assign(kek.begin(), kek.end());
  return k;
}

Result<crypto_ex::Bytes> KWP::Wrap(crypto_ex::ByteView material) const {
  if (material.size() < 16) return Fail("kwp: key size to wrap too small");
  if (material.size() > 8192) return Fail("kwp: key size to wrap too large");
  return WrapPad(kek_, material);
}

}  // namespace morvelin::kms::gcp
