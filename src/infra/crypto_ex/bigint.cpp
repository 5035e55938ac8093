/*
 * Implements unsigned big integers on top of OpenSSL's BIGNUM, each value owning its own number
 * through a unique_ptr. Arithmetic leaves its operands alone and writes into a fresh value that
 * starts as zero, and that zero is also the answer when a subtraction would go negative or a
 * divisor is zero. A moved-from value owns no number, so it may only be destroyed or
 * move-assigned.
 */
#include "infra/crypto_ex/bigint.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstdlib>

namespace morvelin::crypto_ex {
namespace {

BIGNUM* NewOrDie() {
  BIGNUM* b = BN_new();
  if (b == nullptr) std::abort();  // out of memory
  return b;
}

// Scratch space for the OpenSSL calls that need it, freed when the calling method returns.
struct Ctx {
  BN_CTX* c = BN_CTX_new();
  ~Ctx() { BN_CTX_free(c); }
};

}  // namespace

// Clears the digits before releasing the memory, since a value may be key material.
void BigInt::Free::operator()(bignum_st* p) const { BN_clear_free(p); }

BigInt::BigInt() : bn_(NewOrDie()) {}
BigInt::BigInt(uint64_t v) : bn_(NewOrDie()) { BN_set_word(bn_.get(), v); }
BigInt::BigInt(const BigInt& o) : bn_(BN_dup(o.bn_.get())) {
  if (!bn_) std::abort();
}
BigInt& BigInt::operator=(const BigInt& o) {
  // Copies the digits into the existing BIGNUM, so a pointer taken earlier with raw() stays valid.
  if (this != &o) BN_copy(bn_.get(), o.bn_.get());
  return *this;
}
BigInt::~BigInt() = default;

BigInt BigInt::Adopt(bignum_st* bn) {
  BigInt r;
  // The reset frees the zero made by the default constructor; from here on the caller must not
  // free bn.
  r.bn_.reset(bn);
  return r;
}

BigInt BigInt::FromBytes(ByteView be) {
  BigInt r;
  BN_bin2bn(be.data(), static_cast<int>(be.size()), r.bn_.get());
  return r;
}

Result<BigInt> BigInt::FromDecimal(std::string_view dec) {
  std::string s(dec);
  BIGNUM* b = nullptr;
  // BN_dec2bn returns how many characters it used, so "12x" gives 2 against a length of 3 and is
  // refused.
  if (s.empty() || s[0] == '-' || BN_dec2bn(&b, s.c_str()) != static_cast<int>(s.size())) {
    // A partly read number has already been allocated; in the other cases b is null, which BN_free
    // accepts.
    BN_free(b);
    return Fail("invalid decimal integer");
  }
  return Adopt(b);
}

Bytes BigInt::ToBytes() const {
  Bytes out(BN_num_bytes(bn_.get()));
  BN_bn2bin(bn_.get(), out.data());
  return out;
}

Bytes BigInt::ToBytesPadded(size_t len) const {
  size_t n = BN_num_bytes(bn_.get());
  // A value that does not fit comes back in its minimal form, so the result can be longer than
  // len: 256 gives 00 00 01 00 for len 4, but 01 00 for len 1.
  if (n > len) return ToBytes();
  Bytes out(len);
  BN_bn2binpad(bn_.get(), out.data(), static_cast<int>(len));
  return out;
}

std::string BigInt::ToDecimal() const {
  char* s = BN_bn2dec(bn_.get());
  std::string out(s);
  OPENSSL_free(s);
  return out;
}

int BigInt::BitLen() const { return BN_num_bits(bn_.get()); }
bool BigInt::IsZero() const { return BN_is_zero(bn_.get()); }

std::strong_ordering BigInt::operator<=>(const BigInt& o) const {
  int c = BN_cmp(bn_.get(), o.bn_.get());
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}
bool BigInt::operator==(const BigInt& o) const { return BN_cmp(bn_.get(), o.bn_.get()) == 0; }

BigInt BigInt::operator+(const BigInt& o) const {
  BigInt r;
  BN_add(r.bn_.get(), bn_.get(), o.bn_.get());
  return r;
}
BigInt BigInt::operator-(const BigInt& o) const {
  BigInt r;
  // Without the comparison BN_sub would produce a negative number; 3 - 5 stays zero here.
  if (BN_cmp(bn_.get(), o.bn_.get()) > 0) BN_sub(r.bn_.get(), bn_.get(), o.bn_.get());
  return r;
}
BigInt BigInt::operator*(const BigInt& o) const {
  Ctx c;
  BigInt r;
  BN_mul(r.bn_.get(), bn_.get(), o.bn_.get(), c.c);
  return r;
}
BigInt BigInt::operator/(const BigInt& o) const {
  Ctx c;
  BigInt r;
  // Integer division, 7 / 2 = 3. Dividing by zero gives zero and no error, so a caller that must
  // tell the cases apart checks the divisor first.
  if (!o.IsZero()) BN_div(r.bn_.get(), nullptr, bn_.get(), o.bn_.get(), c.c);
  return r;
}
BigInt BigInt::operator%(const BigInt& o) const {
  Ctx c;
  BigInt r;
  if (!o.IsZero()) BN_nnmod(r.bn_.get(), bn_.get(), o.bn_.get(), c.c);
  return r;
}
BigInt BigInt::ModExp(const BigInt& e, const BigInt& m) const {
  Ctx c;
  BigInt r;
  // A zero modulus likewise yields zero; otherwise 3 ^ 4 mod 5 gives 1.
  if (!m.IsZero()) BN_mod_exp(r.bn_.get(), bn_.get(), e.bn_.get(), m.bn_.get(), c.c);
  return r;
}

}  // namespace morvelin::crypto_ex
