// FF3-1 format-preserving encryption (NIST SP 800-38G Revision 1) and the
// alphabet mapper that turns text into numerals and back.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

// Characters -> indices in order of first appearance. Up to 256 distinct
// characters a numeral is one byte, above that two bytes big-endian.
class AlphabetMapper {
 public:
  Result<Bytes> ConvertToIndexes(std::string_view text) const;
  Result<std::string> ConvertToString(ByteView numerals) const;
  size_t Radix() const { return charMap_.size(); }

 private:
  friend Result<AlphabetMapper> NewAlphabetMapper(std::string_view alphabet);
  std::map<char32_t, uint16_t> indexMap_;
  std::vector<char32_t> charMap_;
  std::string alphabet_;
};
Result<AlphabetMapper> NewAlphabetMapper(std::string_view alphabet);

class Cipher {
 public:
  Cipher(Cipher&&) noexcept;
  Cipher& operator=(Cipher&&) noexcept;
  ~Cipher();
  Result<Bytes> EncryptWithTweak(ByteView numerals, ByteView tweak) const;
  Result<Bytes> DecryptWithTweak(ByteView numerals, ByteView tweak) const;
  // The Feistel rounds with the tweak already split into its 32-bit halves
  // (TL, TR). FF3-1 derives the halves from a 56-bit tweak; the rounds are
  // those of FF3, which is how they are checked against FF3's samples.
  Result<Bytes> CryptWithHalves(ByteView numerals, const std::array<uint8_t, 4>& tl,
                                const std::array<uint8_t, 4>& tr, bool encrypt) const;

 private:
  friend Result<Cipher> NewCipher(Bytes key, ByteView tweak, int radix);
  Cipher() = default;
  Result<Bytes> WithTweak(ByteView numerals, ByteView tweak, bool encrypt) const;
  Result<Bytes> Crypt(ByteView numerals, const std::array<uint8_t, 4>& tl, const std::array<uint8_t, 4>& tr,
                      bool tweakOk, bool encrypt) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The key is 16, 24 or 32 bytes (taken by value: FF3-1 reverses it), the
// tweak 7 bytes, the radix 2..65536.
Result<Cipher> NewCipher(Bytes key, ByteView tweak, int radix);

}  // namespace morvelin::crypto_ex
