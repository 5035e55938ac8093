// A customer fragment: a secret the customer keeps that contributes one more
// fragment to a key, and keys the derivation data of deterministic keys.
#pragma once

#include <memory>
#include <string>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

class CustomerFragment {
 public:
  virtual ~CustomerFragment() = default;
  // The fragment's contribution to one key: HmacWithStaticVal(size, size,
  // data) XOR the first `size` bytes of the ephemeral table.
  virtual Result<Bytes> Derive(int64_t size, ByteView data) const = 0;
  virtual Result<Bytes> GetEphemeralVal(int64_t size) const = 0;
  // HKDF-SHA-256 keyed by the first `staticLen` bytes of the static table.
  virtual Result<Bytes> HmacWithStaticVal(int64_t staticLen, int64_t outLen, ByteView data) const = 0;
};

// The 512-byte table expanded from a 32-byte half: SHA-256(i as int64 LE ||
// half) for i = 0..15, concatenated.
Bytes ExpandFragmentHalf(ByteView half);

// A standard fragment from its configured value (standard base64) and the
// decoded 64 bytes: static table from bytes 0-31, ephemeral from 32-63.
std::unique_ptr<CustomerFragment> InitRegular(std::string value, ByteView decoded64);

}  // namespace morvelin::crypto_ex
