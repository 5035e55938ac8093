// AES key wrap with padding (RFC 5649, the KWP mode of NIST SP 800-38F),
// wrapping only: Cloud KMS imports take key material wrapped this way under
// a one-time AES-256 key.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/key_wrap.h"

namespace morvelin::kms::gcp {

class KWP {
 public:
  // A 16- or 32-byte key-encryption key.
  static Result<KWP> New(crypto_ex::ByteView kek);
  // 16 to 8192 bytes of material; the output is 8 bytes longer than the
  // material rounded up to a multiple of 8.
  Result<crypto_ex::Bytes> Wrap(crypto_ex::ByteView material) const;

 private:
  crypto_ex::Bytes kek_;
};

inline Result<KWP> NewKWP(crypto_ex::ByteView kek) { return KWP::New(kek); }

// The RFC 5649 wrap under a key of any AES size, without the size limits of
// KWP (the published test vectors use a 24-byte key).
using crypto_ex::WrapPad;

}  // namespace morvelin::kms::gcp
