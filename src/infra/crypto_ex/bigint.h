// Unsigned arbitrary-precision integers for the RSA fragment arithmetic and
// serial numbers. A thin owner of an OpenSSL BIGNUM that keeps OpenSSL out of
// the headers.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>

#include "infra/crypto_ex/bytes.h"

struct bignum_st;

namespace morvelin::crypto_ex {

class BigInt {
 public:
  BigInt();  // zero
  explicit BigInt(uint64_t v);
  BigInt(const BigInt& o);
  BigInt& operator=(const BigInt& o);
  BigInt(BigInt&&) noexcept = default;
  BigInt& operator=(BigInt&&) noexcept = default;
  ~BigInt();

  // Unsigned big-endian bytes; the empty string is zero.
  static BigInt FromBytes(ByteView be);
  // Decimal text; nullopt-like failure is reported as an error.
  static Result<BigInt> FromDecimal(std::string_view dec);
  // Minimal big-endian form: no leading zero bytes, zero is empty.
  Bytes ToBytes() const;
  // Big-endian, left-padded with zeros to `len` (longer values are not cut).
  Bytes ToBytesPadded(size_t len) const;
  std::string ToDecimal() const;

  int BitLen() const;
  bool IsZero() const;
  std::strong_ordering operator<=>(const BigInt& o) const;
  bool operator==(const BigInt& o) const;

  BigInt operator+(const BigInt& o) const;
  // Saturates at zero: these integers are unsigned.
  BigInt operator-(const BigInt& o) const;
  BigInt operator*(const BigInt& o) const;
  BigInt operator/(const BigInt& o) const;
  BigInt operator%(const BigInt& o) const;
  // (this ^ e) mod m.
  BigInt ModExp(const BigInt& e, const BigInt& m) const;

  const bignum_st* raw() const { return bn_.get(); }
  bignum_st* raw() { return bn_.get(); }
  // Takes ownership of an OpenSSL BIGNUM.
  static BigInt Adopt(bignum_st* bn);

 private:
  struct Free {
    void operator()(bignum_st* p) const;
  };
  std::unique_ptr<bignum_st, Free> bn_;
};

}  // namespace morvelin::crypto_ex
