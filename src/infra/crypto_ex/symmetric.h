// AES-GCM sealing and opening in buffers the caller owns, for loops over many
// small messages (the stream chunks), where an output allocated per message
// and copied onwards costs more than the cipher.
#pragma once

#include <memory>
#include <span>

#include "infra/crypto_ex/adapter.h"

namespace morvelin::crypto_ex {

class GcmInPlace {
 public:
  static constexpr size_t kNonceSize = 12, kTagSize = 16;
  virtual ~GcmInPlace() = default;
  // `sealed` is nonce slot | plaintext | tag slot, the plaintext already in
  // place: draws the nonce, encrypts in place and writes the tag, giving the
  // bytes Encrypt gives for that plaintext and nonce.
  virtual Result<void> SealInPlace(std::span<uint8_t> sealed) = 0;
  // The reverse over nonce | ciphertext | tag: decrypts in place and returns
  // the plaintext (inside `sealed`), with Decrypt's errors; on failure the
  // decrypted bytes are wiped.
  virtual Result<std::span<uint8_t>> OpenInPlace(std::span<uint8_t> sealed) = 0;
  // The same into another buffer: `sealed` (nonce slot | ciphertext | tag
  // slot) is exactly 28 bytes longer than `plain`; `plain` exactly 28
  // shorter than `sealed`.
  virtual Result<void> SealTo(ByteView plain, std::span<uint8_t> sealed) = 0;
  virtual Result<void> OpenTo(ByteView sealed, std::span<uint8_t> plain) = 0;
  // One message sealed piece by piece, for a plaintext too large to hold
  // twice: SealBegin draws the nonce into `nonce` (kNonceSize bytes), each
  // SealPiece encrypts the next piece of plaintext to `out` (as long as
  // `in`; it may be in.data()), SealEnd writes the tag (kTagSize bytes).
  // The bytes, joined, are those Encrypt gives for that nonce. No other seal
  // may run on the handle in between.
  virtual Result<void> SealBegin(uint8_t* nonce) = 0;
  virtual Result<void> SealPiece(ByteView in, uint8_t* out) = 0;
  virtual Result<void> SealEnd(uint8_t* tag) = 0;
  // Another handle on the same key and associated data, with cipher states
  // and nonces of its own: one per thread where several seal or open at
  // once, since a handle is used by one thread at a time.
  virtual std::unique_ptr<GcmInPlace> Fork() const = 0;
};

// The in-place form of an AES-GCM handler of the adapter; null for any other.
GcmInPlace* InPlaceGcm(AesHandler& handler);

}  // namespace morvelin::crypto_ex
