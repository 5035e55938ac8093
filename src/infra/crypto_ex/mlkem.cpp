/*
 * Implements ML-KEM, an X25519 helper over OpenSSL, and the X-Wing hybrid that combines the two.
 * Secrets and noise are sampled from hashed seeds, moved into the NTT domain, multiplied there by
 * a matrix expanded from rho, then packed into bits. Decapsulation decrypts, encrypts again and
 * selects the real or the rejection key without a branch. The ML-KEM entry points expect buffers
 * of the set's sizes and leave key validation to the two Check functions; X-Wing checks public key
 * and ciphertext sizes itself before calling them. The only shared state is a constant table of
 * NTT factors.
 */
#include "infra/crypto_ex/mlkem.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

#include "infra/crypto_ex/keccak.h"
#include "infra/crypto_ex/pq_pack.h"

namespace morvelin::crypto_ex::pq::mlkem {
namespace {

constexpr int16_t kQ = 3329;
// 3329 * -3327 = -11075583 = 1 - 169 * 65536, which is 1 mod 2^16.
constexpr int16_t kQInv = -3327;  // q^-1 mod 2^16

using Poly = std::array<int16_t, 256>;

// Returns a * 2^-16 mod q, within (-q, q) for |a| < q * 2^15. Subtracting t * q clears the low 16
// bits, so the shift is exact: a = 1 gives t = -3327 and 11075584 >> 16 = 169.
int16_t MontReduce(int32_t a) {
  int16_t t = static_cast<int16_t>(static_cast<int16_t>(a) * kQInv);
  return static_cast<int16_t>((a - static_cast<int32_t>(t) * kQ) >> 16);
}
// Representative of a in about (-q/2, q/2].
int16_t BarrettReduce(int16_t a) {
  // v is 2^26 / q rounded, 20159, so t is a / q to the nearest integer. 1664 stays as it is, while
  // 1665 gives t = 1 and becomes -1664.
  constexpr int32_t v = ((1 << 26) + kQ / 2) / kQ;
  int16_t t = static_cast<int16_t>((v * a + (1 << 25)) >> 26);
  return static_cast<int16_t>(a - t * kQ);
}
// The product carries a factor 2^-16. It vanishes when one operand is in Montgomery form, as the
// zetas are.
int16_t FqMul(int16_t a, int16_t b) { return MontReduce(static_cast<int32_t>(a) * b); }
// Maps a value in (-q, q) to [0, q) without a branch.
uint16_t Canonical(int16_t a) { return static_cast<uint16_t>(a + ((a >> 15) & kQ)); }

constexpr int ModPow(int b, int e, int m) {
  int r = 1;
  for (; e > 0; --e) r = r * b % m;
  return r;
}

// zetas[i] is 17 to the bit-reversed i, times 2^16 mod q, centered around zero. For i = 0 that is
// 65536 mod 3329 = 2285, stored as -1044.
struct Tables {
  int16_t zetas[128];
  int16_t invF;  // mont^2 / 128
  int16_t toMont;  // mont^2 mod q
  constexpr Tables() : zetas{}, invF(0), toMont(0) {
    const int mont = (1 << 16) % kQ;
    for (int i = 0; i < 128; ++i) {
      int br = 0;
      // Reverses seven bits, so i = 1 gives 64 and i = 3 gives 96. Ntt can then read the table in
      // plain sequence.
      for (int b = 0; b < 7; ++b) br |= ((i >> b) & 1) << (6 - b);
      int z = ModPow(17, br, kQ) * mont % kQ;
      if (z > kQ / 2) z -= kQ;
      zetas[i] = static_cast<int16_t>(z);
    }
    // (q + 1) / 2 = 1665 is the inverse of 2, and its seventh power is 1/128, undoing the doubling
    // of seven inverse layers.
    int f = static_cast<int>((static_cast<int64_t>(mont) * mont % kQ) * ModPow((kQ + 1) / 2, 7, kQ) % kQ);
    invF = static_cast<int16_t>(f > kQ / 2 ? f - kQ : f);
    toMont = static_cast<int16_t>(static_cast<int64_t>(mont) * mont % kQ);
  }
};
// Computed by the compiler.
constexpr Tables kTables;
constexpr const Tables& T() { return kTables; }

// Seven layers, stopping at length 2, leave 128 pairs rather than 256 separate values. Sums are
// not reduced between layers: each adds less than q, so inputs below q in magnitude stay under 8q
// = 26632 and fit int16_t.
void Ntt(Poly& r) {
  const auto& z = T().zetas;
  int k = 1;
  for (int len = 128; len >= 2; len >>= 1) {
    for (int start = 0; start < 256; start += 2 * len) {
      int16_t zeta = z[k++];
      for (int j = start; j < start + len; ++j) {
        int16_t t = FqMul(zeta, r[j + len]);
        r[j + len] = static_cast<int16_t>(r[j] - t);
        r[j] = static_cast<int16_t>(r[j] + t);
      }
    }
  }
  for (auto& c : r) c = BarrettReduce(c);
}

// Inverse NTT; the result carries a Montgomery factor.
void InvNttToMont(Poly& r) {
  // Walks the zetas backwards. Since 17^128 = -1, the needed inverses are negated table entries,
  // and taking r[j + len] - t instead of the reverse absorbs that sign.
  const auto& z = T().zetas;
  int k = 127;
  for (int len = 2; len <= 128; len <<= 1) {
    for (int start = 0; start < 256; start += 2 * len) {
      int16_t zeta = z[k--];
      for (int j = start; j < start + len; ++j) {
        int16_t t = r[j];
        r[j] = BarrettReduce(static_cast<int16_t>(t + r[j + len]));
        r[j + len] = FqMul(zeta, static_cast<int16_t>(r[j + len] - t));
      }
    }
  }
  // invF is mont^2 / 128 and FqMul removes one mont, which leaves 1/128 times mont. That mont
  // cancels the mont^-1 from BaseMulAcc.
  for (auto& c : r) c = FqMul(c, T().invF);
}

// r += a * b in the NTT domain (Montgomery factor mont^-1 on the product).
void BaseMulAcc(Poly& r, const Poly& a, const Poly& b) {
  const auto& z = T().zetas;
  for (int i = 0; i < 64; ++i) {
    for (int s = 0; s < 2; ++s) {
      // Each pair is a polynomial a0 + a1 X modulo X^2 - zeta, and neighbouring pairs use opposite
      // signs of zeta. The constant term is a0 b0 + a1 b1 zeta, the other a0 b1 + a1 b0.
      int16_t zeta = s == 0 ? z[64 + i] : static_cast<int16_t>(-z[64 + i]);
      int o = 4 * i + 2 * s;
      int16_t r0 = FqMul(FqMul(a[o + 1], b[o + 1]), zeta);
      r0 = static_cast<int16_t>(r0 + FqMul(a[o], b[o]));
      int16_t r1 = static_cast<int16_t>(FqMul(a[o], b[o + 1]) + FqMul(a[o + 1], b[o]));
      // Reducing after each addition lets any number of products accumulate without overflow.
      r[o] = BarrettReduce(static_cast<int16_t>(r[o] + r0));
      r[o + 1] = BarrettReduce(static_cast<int16_t>(r[o + 1] + r1));
    }
  }
}

// Multiplying by mont^2 and reducing adds one factor mont. Key generation needs it because no
// inverse NTT follows there to cancel BaseMulAcc's mont^-1.
void ToMont(Poly& r) {
  for (auto& c : r) c = MontReduce(static_cast<int32_t>(c) * T().toMont);
}
void Reduce(Poly& r) {
  for (auto& c : r) c = BarrettReduce(c);
}

// Uniform sampling of an NTT-domain polynomial from rho | a | b.
void SampleNtt(Poly& r, ByteView rho, uint8_t a, uint8_t b) {
  Shake x = Shake128();
  x.Absorb(rho);
  uint8_t ab[2] = {a, b};
  x.Absorb(ab);
  int n = 0;
  // Three bytes give two 12-bit candidates: 01 23 45 yields 0x301 = 769 and 0x452 = 1106. Values
  // of q or more are dropped, not reduced, to keep the result uniform.
  ForEachTriple(x, [&](const uint8_t* t) {
    uint16_t d1 = static_cast<uint16_t>(t[0] | ((t[1] & 0x0f) << 8));
    uint16_t d2 = static_cast<uint16_t>((t[1] >> 4) | (t[2] << 4));
    if (d1 < kQ) r[n++] = static_cast<int16_t>(d1);
    // The first candidate may have filled the last slot, so the second needs its own bound check.
    if (d2 < kQ && n < 256) r[n++] = static_cast<int16_t>(d2);
    return n == 256;
  });
}

// Centered binomial noise from PRF(seed, nonce).
void SampleCbd(Poly& r, int eta, ByteView seed, uint8_t nonce) {
  // Room for eta up to 3. Each coefficient uses 2 * eta bits, and the difference of two bit counts
  // lies in [-eta, eta]. With eta = 2, coefficient 3 takes bits 12 and 13 minus bits 14 and 15.
  uint8_t buf[64 * 3];
  uint8_t n[1] = {nonce};
  Shake256Into({seed, n}, {buf, static_cast<size_t>(64 * eta)});
  for (int i = 0; i < 256; ++i) {
    int bit = 2 * eta * i;
    int a = 0, b = 0;
    for (int j = 0; j < eta; ++j) {
      a += (buf[(bit + j) / 8] >> ((bit + j) % 8)) & 1;
      b += (buf[(bit + eta + j) / 8] >> ((bit + eta + j) % 8)) & 1;
    }
    r[i] = static_cast<int16_t>(a - b);
  }
  Wipe(buf, sizeof(buf));
}

// floor(v / q) for v < 2^24, by a multiplication (no division instruction,
// whose timing can depend on its operands).
uint32_t DivQ(uint32_t v) {
  constexpr uint64_t m = (1ULL << 48) / kQ + 1;
  return static_cast<uint32_t>((v * m) >> 48);
}
// Rounds x * 2^d / q and wraps modulo 2^d. With d = 1, 833 to 2496 give 1; 2497 rounds to 2, which
// the mask turns into 0. Keeping d at 11 or less stays within DivQ's limit.
uint16_t Compress(uint16_t x, int d) {
  return static_cast<uint16_t>(DivQ((static_cast<uint32_t>(x) << d) + kQ / 2) & ((1u << d) - 1));
}
// Approximate inverse of Compress, rounding y * q / 2^d. With d = 1, y = 1 gives 1665, the value
// PkeEncrypt uses for a set bit.
int16_t Decompress(uint16_t y, int d) {
  return static_cast<int16_t>((static_cast<uint32_t>(y) * kQ + (1u << (d - 1))) >> d);
}

// Writes 32 * d bytes. Coefficients may come in as any int16_t representative, since they are
// brought to [0, q) first.
void EncodePoly(const Poly& r, int d, uint8_t* out, bool compress) {
  uint32_t vals[256];
  for (int i = 0; i < 256; ++i) {
    uint16_t c = Canonical(BarrettReduce(r[i]));
    vals[i] = compress ? Compress(c, d) : c;
  }
  PackBits(vals, d, out);
}

struct Vec {
  Poly p[4];
};

// K-PKE key generation: (ekPKE, dkPKE) into ek and dk.
void PkeKeyGen(const Params& prm, ByteView rho, ByteView sigma, uint8_t* ek, uint8_t* dk) {
  const int k = prm.k;
  Vec s{}, e{};
  uint8_t nonce = 0;
  // The nonce runs on from s into e, so no two polynomials share a noise stream. Changing the
  // order would change the key a seed produces.
  for (int i = 0; i < k; ++i) SampleCbd(s.p[i], prm.eta1, sigma, nonce++);
  for (int i = 0; i < k; ++i) SampleCbd(e.p[i], prm.eta1, sigma, nonce++);
  for (int i = 0; i < k; ++i) Ntt(s.p[i]), Ntt(e.p[i]);
  for (int i = 0; i < k; ++i) {
    Poly t{};
    for (int j = 0; j < k; ++j) {
      Poly a;
      // Column index first, then row. PkeEncrypt passes them the other way round, because it
      // multiplies by the transposed matrix.
      SampleNtt(a, rho, static_cast<uint8_t>(j), static_cast<uint8_t>(i));
      BaseMulAcc(t, a, s.p[j]);
    }
    ToMont(t);
    for (int c = 0; c < 256; ++c) t[c] = BarrettReduce(static_cast<int16_t>(t[c] + e.p[i][c]));
    EncodePoly(t, 12, ek + 384 * i, false);
    // s is stored in the NTT domain, so PkeDecrypt can multiply by it without transforming it
    // again.
    EncodePoly(s.p[i], 12, dk + 384 * i, false);
  }
  std::memcpy(ek + 384 * k, rho.data(), 32);
  Wipe(&s, sizeof(s));
  Wipe(&e, sizeof(e));
}

// Unpacks without reducing, so values up to 4095 can come out; CheckEncapsulationKey is what tests
// the range.
void DecodePoly12(const uint8_t* in, Poly& r) {
  uint32_t vals[256];
  UnpackBits(in, 12, vals);
  for (int i = 0; i < 256; ++i) r[i] = static_cast<int16_t>(vals[i]);
  Wipe(vals, sizeof(vals));
}

// Fully determined by ek, m and r. Decaps depends on that when it encrypts again and compares.
void PkeEncrypt(const Params& prm, ByteView ek, ByteView m, ByteView r, uint8_t* ct) {
  const int k = prm.k;
  ByteView rho = ek.subspan(384 * k, 32);
  Vec t, y{}, e1{};
  Poly e2, mu{};
  uint8_t nonce = 0;
  for (int i = 0; i < k; ++i) DecodePoly12(ek.data() + 384 * i, t.p[i]);
  for (int i = 0; i < k; ++i) SampleCbd(y.p[i], prm.eta1, r, nonce++);
  for (int i = 0; i < k; ++i) SampleCbd(e1.p[i], 2, r, nonce++);
  SampleCbd(e2, 2, r, nonce);
  for (int i = 0; i < k; ++i) Ntt(y.p[i]);
  for (int i = 0; i < k; ++i) {
    Poly u{};
    for (int j = 0; j < k; ++j) {
      Poly a;
      SampleNtt(a, rho, static_cast<uint8_t>(i), static_cast<uint8_t>(j));
      BaseMulAcc(u, a, y.p[j]);
    }
    // Brings the sum back to ordinary scale, so the noise e1, which has no Montgomery factor, can
    // be added directly.
    InvNttToMont(u);
    for (int c = 0; c < 256; ++c) u[c] = static_cast<int16_t>(u[c] + e1.p[i][c]);
    Reduce(u);
    EncodePoly(u, prm.du, ct + 32 * prm.du * i, true);
  }
  Poly v{};
  for (int j = 0; j < k; ++j) BaseMulAcc(v, t.p[j], y.p[j]);
  InvNttToMont(v);
  for (int i = 0; i < 256; ++i) {
    int16_t bit = static_cast<int16_t>((m[i / 8] >> (i % 8)) & 1);
    // -bit is 0 or all ones, so a message bit selects 0 or 1665 without a branch.
    mu[i] = static_cast<int16_t>(-bit & ((kQ + 1) / 2));
    v[i] = BarrettReduce(static_cast<int16_t>(BarrettReduce(static_cast<int16_t>(v[i] + e2[i])) + mu[i]));
  }
  EncodePoly(v, prm.dv, ct + 32 * prm.du * k, true);
  Wipe(&y, sizeof(y));
  Wipe(&e1, sizeof(e1));
  Wipe(&e2, sizeof(e2));
  Wipe(&mu, sizeof(mu));
  Wipe(&v, sizeof(v));
}

void PkeDecrypt(const Params& prm, ByteView dkPke, ByteView ct, uint8_t m[32]) {
  const int k = prm.k;
  Poly w{};
  uint32_t vals[256];
  for (int i = 0; i < k; ++i) {
    Poly u, s;
    UnpackBits(ct.data() + 32 * prm.du * i, prm.du, vals);
    for (int c = 0; c < 256; ++c) u[c] = Decompress(static_cast<uint16_t>(vals[c]), prm.du);
    Ntt(u);
    DecodePoly12(dkPke.data() + 384 * i, s);
    BaseMulAcc(w, s, u);
    Wipe(&s, sizeof(s));
  }
  InvNttToMont(w);
  UnpackBits(ct.data() + 32 * prm.du * k, prm.dv, vals);
  std::memset(m, 0, 32);
  for (int c = 0; c < 256; ++c) {
    // v minus s * u leaves the message term plus small noise. Compressing to one bit then reads
    // values nearer to 1665 than to 0 as a 1.
    int16_t x = BarrettReduce(static_cast<int16_t>(Decompress(static_cast<uint16_t>(vals[c]), prm.dv) - w[c]));
    m[c / 8] |= static_cast<uint8_t>(Compress(Canonical(x), 1) << (c % 8));
  }
  Wipe(&w, sizeof(w));
}

}  // namespace

KeyPair KeyGen(const Params& p, ByteView d, ByteView z) {
  uint8_t g[64];
  // Hashing k along with d makes the same d give unrelated keys in different parameter sets.
  uint8_t kb[1] = {static_cast<uint8_t>(p.k)};
  Sha3_512({d, kb}, g);
  KeyPair kp;
  kp.ek.resize(p.EkSize());
  kp.dk.resize(p.DkSize());
  PkeKeyGen(p, ByteView(g, 32), ByteView(g + 32, 32), kp.ek.data(), kp.dk.data());
  // dk is laid out as the packed s, ek, the hash of ek, then z. For k = 3 these start at 0, 1152,
  // 2336 and 2368, the offsets Decaps and CheckDecapsulationKey use.
  uint8_t* rest = kp.dk.data() + 384 * p.k;
  std::memcpy(rest, kp.ek.data(), kp.ek.size());
  Sha3_256({kp.ek}, rest + kp.ek.size());
  std::memcpy(rest + kp.ek.size() + 32, z.data(), 32);
  Wipe(g, sizeof(g));
  return kp;
}

KeyPair KeyGenFromSeed(const Params& p, ByteView seed) { return KeyGen(p, seed.first(32), seed.subspan(32, 32)); }

// m is 32 bytes of fresh randomness. Its hash with the hash of ek supplies the shared key (first
// half) and the encryption randomness (second half), so the key is bound to ek.
Encapsulated Encaps(const Params& p, ByteView ek, ByteView m) {
  uint8_t h[32], g[64];
  Sha3_256({ek}, h);
  Sha3_512({m, ByteView(h, 32)}, g);
  Encapsulated out;
  out.ct.resize(p.CtSize());
  PkeEncrypt(p, ek, m, ByteView(g + 32, 32), out.ct.data());
  out.key.assign(g, g + 32);
  Wipe(g, sizeof(g));
  return out;
}

// A ciphertext that does not match is not reported: the result is then a key derived from z and
// ct. ct must have the set's size, as the comparison reads that many bytes.
Bytes Decaps(const Params& p, ByteView dk, ByteView ct) {
  const size_t k = static_cast<size_t>(p.k);
  ByteView dkPke = dk.first(384 * k);
  ByteView ek = dk.subspan(384 * k, p.EkSize());
  ByteView h = dk.subspan(768 * k + 32, 32);
  ByteView z = dk.subspan(768 * k + 64, 32);
  uint8_t m[32], g[64], rejected[32];
  PkeDecrypt(p, dkPke, ct, m);
  Sha3_512({ByteView(m, 32), h}, g);
  Shake256Into({z, ct}, rejected);
  Bytes again(p.CtSize());
  PkeEncrypt(p, ek, ByteView(m, 32), ByteView(g + 32, 32), again.data());
  uint8_t diff = 0;
  // Accumulates over the full length instead of stopping at the first difference, so timing does
  // not show where it lies. Below, diff = 0 gives 255 >> 8 = 0 and diff = 1 gives 256 >> 8 = 1.
  for (size_t i = 0; i < again.size(); ++i) diff |= static_cast<uint8_t>(again[i] ^ ct[i]);
  // mask is 0xff when the ciphertexts differ, 0 when they match.
  uint8_t mask = static_cast<uint8_t>(-static_cast<uint8_t>((static_cast<uint32_t>(diff) + 0xff) >> 8));
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>((g[i] & ~mask) | (rejected[i] & mask));
  Wipe(m, sizeof(m));
  Wipe(g, sizeof(g));
  Wipe(rejected, sizeof(rejected));
  return key;
}

bool CheckEncapsulationKey(const Params& p, ByteView ek) {
  if (ek.size() != p.EkSize()) return false;
  uint32_t vals[256];
  for (int i = 0; i < p.k; ++i) {
    UnpackBits(ek.data() + 384 * i, 12, vals);
    // 12 bits can hold 3329 to 4095, which are not valid coefficients.
    for (uint32_t v : vals)
      if (v >= static_cast<uint32_t>(kQ)) return false;
  }
  return true;
}

// Compares the stored hash with one computed from the embedded ek, so a change to either shows up.
bool CheckDecapsulationKey(const Params& p, ByteView dk) {
  if (dk.size() != p.DkSize()) return false;
  uint8_t h[32];
  Sha3_256({dk.subspan(384 * p.k, p.EkSize())}, h);
  return std::memcmp(h, dk.data() + 768 * p.k + 32, 32) == 0;
}

}  // namespace morvelin::crypto_ex::pq::mlkem

namespace morvelin::crypto_ex::pq {
namespace {
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::optional<Bytes> X25519Raw(ByteView scalar, ByteView point) {
  PkeyPtr sk(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()), EVP_PKEY_free);
  if (!sk) return std::nullopt;
  Bytes out(32);
  size_t len = 32;
  // An empty point asks for the scalar's own public key instead of a shared secret.
  if (point.empty()) {
    if (EVP_PKEY_get_raw_public_key(sk.get(), out.data(), &len) != 1) return std::nullopt;
    return out;
  }
  PkeyPtr pk(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point.data(), point.size()), EVP_PKEY_free);
  if (!pk) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(sk.get(), nullptr),
                                                                   EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), pk.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != 32)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<Bytes> X25519(ByteView scalar, ByteView point) {
  auto out = X25519Raw(scalar, point);
  // Refusals (bad sizes, a low-order point) must not linger in OpenSSL's
  // error queue for the next caller to read.
  if (!out) ERR_clear_error();
  return out;
}

}  // namespace morvelin::crypto_ex::pq

namespace morvelin::crypto_ex::pq::xwing {
namespace {

// Goes last into the Combine hash. Both sides need the same bytes to reach the same secret.
constexpr uint8_t kLabel[6] = {0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c};

struct Expanded {
  uint8_t bytes[96];  // ML-KEM d | z, X25519 secret
  ~Expanded() { Wipe(bytes, sizeof(bytes)); }
};

// The input order is part of the result, so Encaps and Decaps must pass the same values in the
// same places.
Bytes Combine(ByteView ssM, ByteView ssX, ByteView ctX, ByteView pkX) {
  Bytes ss(32);
  Sha3_256({ssM, ssX, ctX, pkX, kLabel}, ss.data());
  return ss;
}

}  // namespace

std::optional<Bytes> PublicKey(ByteView seed) {
  Expanded e;
  Shake256Into({seed}, e.bytes);
  mlkem::KeyPair kp = mlkem::KeyGenFromSeed(mlkem::kMlKem768, ByteView(e.bytes, 64));
  // Only ek is needed here, so dk is wiped before the X25519 step can return early.
  Wipe(kp.dk.data(), kp.dk.size());
  auto pkX = X25519(ByteView(e.bytes + 64, 32), {});
  if (!pkX) return std::nullopt;
  Bytes pk = std::move(kp.ek);
  pk.insert(pk.end(), pkX->begin(), pkX->end());
  return pk;
}

// eseed is 64 bytes: the first 32 are the ML-KEM message, the last 32 the ephemeral X25519 scalar.
// No result means a bad public key or a refused X25519 step.
std::optional<mlkem::Encapsulated> Encaps(ByteView pk, ByteView eseed) {
  if (pk.size() != kPublicKeySize || !mlkem::CheckEncapsulationKey(mlkem::kMlKem768, pk.first(1184)))
    return std::nullopt;
  ByteView pkX = pk.subspan(1184);
  auto ctX = X25519(eseed.subspan(32, 32), {});
  auto ssX = X25519(eseed.subspan(32, 32), pkX);
  if (!ctX || !ssX) return std::nullopt;
  mlkem::Encapsulated m = mlkem::Encaps(mlkem::kMlKem768, pk.first(1184), eseed.first(32));
  mlkem::Encapsulated out;
  out.key = Combine(m.key, *ssX, *ctX, pkX);
  out.ct = std::move(m.ct);
  out.ct.insert(out.ct.end(), ctX->begin(), ctX->end());
  Wipe(m.key.data(), m.key.size());
  Wipe(ssX->data(), ssX->size());
  return out;
}

// The seed is the whole private key, and both key pairs are rebuilt from it on each call. A
// damaged ML-KEM part of ct gives a different secret, not an empty result.
std::optional<Bytes> Decaps(ByteView seed, ByteView ct) {
  if (ct.size() != kCiphertextSize) return std::nullopt;
  Expanded e;
  Shake256Into({seed}, e.bytes);
  mlkem::KeyPair kp = mlkem::KeyGenFromSeed(mlkem::kMlKem768, ByteView(e.bytes, 64));
  ByteView skX(e.bytes + 64, 32);
  ByteView ctX = ct.subspan(1088);
  // Combine hashes the recipient's X25519 public key, which the seed does not contain, so it is
  // derived again.
  auto pkX = X25519(skX, {});
  auto ssX = X25519(skX, ctX);
  if (!pkX || !ssX) {
    Wipe(kp.dk.data(), kp.dk.size());
    return std::nullopt;
  }
  Bytes ssM = mlkem::Decaps(mlkem::kMlKem768, kp.dk, ct.first(1088));
  Bytes ss = Combine(ssM, *ssX, ctX, *pkX);
  Wipe(kp.dk.data(), kp.dk.size());
  Wipe(ssM.data(), ssM.size());
  Wipe(ssX->data(), ssX->size());
  return ss;
}

}  // namespace morvelin::crypto_ex::pq::xwing
