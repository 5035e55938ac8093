/*
 * Generates ML-DSA keys, signs and verifies, working on polynomials of 256 coefficients modulo q.
 * Products run through Ntt, then Pointwise or PointwiseAcc, then InvNttToMont, whose extra factor
 * 2^32 cancels the 2^-32 left by the product's MontReduce. KeyGen lays out the key bytes that
 * SignInternal reads back by offset. SignInternal retries with a new mask until the norm and hint
 * limits hold; VerifyInternal rebuilds the signer's high parts from the hints and compares hashes.
 * Sign and Verify add the context prefix and call these internal forms.
 */
#include "infra/crypto_ex/mldsa.h"

#include <cpuid.h>
#include <array>
#include <cstring>
#include <vector>

#include "infra/crypto_ex/keccak.h"
#include "infra/crypto_ex/pq_pack.h"

namespace morvelin::crypto_ex::pq::mldsa {
namespace {

// q = 2^23 - 2^13 + 1.
constexpr int32_t kQ = 8380417;
constexpr int32_t kQInv = 58728449;  // q^-1 mod 2^32
// Number of low bits of t that are split off into t0 and kept out of the public key.
constexpr int kD = 13;

using Poly = std::array<int32_t, 256>;
using PolyVec = std::vector<Poly>;

// Returns a * 2^-32 mod q, within (-q, q) for |a| < 2^31 * q. t is chosen so that a - t * q is
// divisible by 2^32, which makes the shift exact: a = 2^32 has zero low bits, so t = 0 and the
// result is 1.
int32_t MontReduce(int64_t a) {
  int32_t t = static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(a)) * kQInv);
  return static_cast<int32_t>((a - static_cast<int64_t>(t) * kQ) >> 32);
}
// Representative in about [-6283008, 6283008].
int32_t Reduce32(int32_t a) {
  int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kQ;
}
// The sign shift yields a mask of all ones for negative values, so no branch depends on a secret.
int32_t AddQ(int32_t a) { return a + ((a >> 31) & kQ); }
// Gives the representative in [0, q); one added q suffices because Reduce32 stays above -q.
int32_t Freeze(int32_t a) { return AddQ(Reduce32(a)); }

constexpr int64_t ModPow(int64_t b, int64_t e, int64_t m) {
  int64_t r = 1;
  b %= m;
  for (; e > 0; e >>= 1) {
    if (e & 1) r = r * b % m;
    b = b * b % m;
  }
  return r;
}

// zetas[i] is 1753 to the power of i with its 8 bits reversed, times 2^32 mod q, so that
// MontReduce of a product with it gives the plain product. invF is 2^64 / 256 mod q: after its own
// MontReduce it divides by 256 and leaves one factor 2^32.
struct Tables {
  int32_t zetas[256];
  int32_t invF;
  constexpr Tables() : zetas{}, invF(0) {
    const int64_t mont = (1LL << 32) % kQ;
    for (int i = 0; i < 256; ++i) {
      int br = 0;
      // Bit reversal gives the order in which the butterflies consume the table; i = 1 becomes
      // 128.
      for (int b = 0; b < 8; ++b) br |= ((i >> b) & 1) << (7 - b);
      int64_t z = ModPow(1753, br, kQ) * mont % kQ;
      // Centring keeps |zeta| at or below q / 2.
      if (z > kQ / 2) z -= kQ;
      zetas[i] = static_cast<int32_t>(z);
    }
    invF = static_cast<int32_t>(mont * mont % kQ * ModPow((kQ + 1) / 2, 8, kQ) % kQ);
  }
};
// Computed by the compiler.
constexpr Tables kTables;
constexpr const Tables& T() { return kTables; }

// The transforms and pointwise products take most of the signing time; with
// AVX2 the compiler vectorises their loops. The variant is chosen on the
// first call from the processor's own report (CPUID and the enabled register
// state), not by load-time resolvers, so a process that signs nothing pays
// nothing for the choice at start.
[[gnu::always_inline]] inline void NttBody(Poly& a) {
  const auto& z = T().zetas;
  // Entry 0 is skipped by the pre-increment; the eight layers use 1 + 2 + ... + 128 = 255 entries.
  int k = 0;
  for (int len = 128; len > 0; len >>= 1) {
    for (int start = 0; start < 256; start += 2 * len) {
      int32_t zeta = z[++k];
      for (int j = start; j < start + len; ++j) {
        // Nothing is reduced between layers: each adds less than q in magnitude, so an input below
        // q ends below 9q and fits int32.
        int32_t t = MontReduce(static_cast<int64_t>(zeta) * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

[[gnu::always_inline]] inline void InvNttToMontBody(Poly& a) {
  const auto& z = T().zetas;
  const int32_t f = T().invF;
  // Walks the table backwards with the sign flipped, undoing the layers of NttBody in reverse
  // order.
  int k = 256;
  for (int len = 1; len < 256; len <<= 1) {
    for (int start = 0; start < 256; start += 2 * len) {
      int32_t zeta = -z[--k];
      for (int j = start; j < start + len; ++j) {
        int32_t t = a[j];
        // Sums can double in each of the eight layers, so inputs must be below q in magnitude: 256
        // * q = 2145386752 only just fits int32. That is why accumulated products go through
        // Reduce32 first.
        a[j] = t + a[j + len];
        a[j + len] = t - a[j + len];
        a[j + len] = MontReduce(static_cast<int64_t>(zeta) * a[j + len]);
      }
    }
  }
  for (auto& c : a) c = MontReduce(static_cast<int64_t>(f) * c);
}

[[gnu::always_inline]] inline void PointwiseAccBody(Poly& r, const Poly& a, const Poly& b) {
  // Each product adds less than q in magnitude, so a row is summed without reduction and reduced
  // once by the caller.
  for (int i = 0; i < 256; ++i) r[i] += MontReduce(static_cast<int64_t>(a[i]) * b[i]);
}
[[gnu::always_inline]] inline void PointwiseBody(Poly& r, const Poly& a, const Poly& b) {
  for (int i = 0; i < 256; ++i) r[i] = MontReduce(static_cast<int64_t>(a[i]) * b[i]);
}

// The inlined body is compiled a second time here with AVX2 enabled; these variants may run only
// after HasAvx2 has returned true.
__attribute__((target("avx2"))) void NttAvx2(Poly& a) { NttBody(a); }
__attribute__((target("avx2"))) void InvNttToMontAvx2(Poly& a) { InvNttToMontBody(a); }
__attribute__((target("avx2"))) void PointwiseAccAvx2(Poly& r, const Poly& a, const Poly& b) {
  PointwiseAccBody(r, a, b);
}
__attribute__((target("avx2"))) void PointwiseAvx2(Poly& r, const Poly& a, const Poly& b) {
  PointwiseBody(r, a, b);
}

bool HasAvx2() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    // The system saves the vector registers (OSXSAVE, then XCR0's SSE and AVX state).
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    // xgetbv is an illegal instruction unless OSXSAVE is set, so the check above has to come
    // first. Bits 1 and 2 of the result, the mask 6, stand for the SSE and AVX state.
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0;
  }();
  return has;
}

void Ntt(Poly& a) { HasAvx2() ? NttAvx2(a) : NttBody(a); }
void InvNttToMont(Poly& a) { HasAvx2() ? InvNttToMontAvx2(a) : InvNttToMontBody(a); }
void PointwiseAcc(Poly& r, const Poly& a, const Poly& b) {
  HasAvx2() ? PointwiseAccAvx2(r, a, b) : PointwiseAccBody(r, a, b);
}
void Pointwise(Poly& r, const Poly& a, const Poly& b) {
  HasAvx2() ? PointwiseAvx2(r, a, b) : PointwiseBody(r, a, b);
}

// Derives the sizes and bounds that follow from a parameter set. It holds only a reference, so the
// Params must outlive it.
struct Set {
  const Params& p;
  int32_t gamma1() const { return 1 << p.gamma1Bits; }
  // A divisor of 88 gives 95232, and 32 gives 261888.
  int32_t gamma2() const { return (kQ - 1) / p.gamma2Div; }
  // Coefficients take 2 * eta + 1 values: 5 fit in 3 bits, 9 need 4.
  int etaBits() const { return p.eta == 2 ? 3 : 4; }
  // High parts run from 0 to 43 for divisor 88 and from 0 to 15 for 32.
  int w1Bits() const { return p.gamma2Div == 88 ? 6 : 4; }
  size_t ctildeSize() const { return static_cast<size_t>(p.lambda / 4); }
};

void SampleUniform(Poly& r, ByteView rho, uint8_t col, uint8_t row) {
  Shake x = Shake128();
  x.Absorb(rho);
  // The column goes in before the row; swapping them would yield the transposed matrix and
  // incompatible keys.
  uint8_t idx[2] = {col, row};
  x.Absorb(idx);
  int n = 0;
  ForEachTriple(x, [&](const uint8_t* b) {
    uint32_t t = b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2] & 0x7f) << 16);
    // Candidates have 23 bits, and refusing those from q upwards, about 1 in 1024, keeps the
    // result uniform.
    if (t < static_cast<uint32_t>(kQ)) r[n++] = static_cast<int32_t>(t);
    return n == 256;
  });
}

// A[i][j] in the NTT domain.
std::vector<PolyVec> ExpandA(const Params& p, ByteView rho) {
  std::vector<PolyVec> a(p.k, PolyVec(p.l));
  for (int i = 0; i < p.k; ++i)
    for (int j = 0; j < p.l; ++j)
      SampleUniform(a[i][j], rho, static_cast<uint8_t>(j), static_cast<uint8_t>(i));
  return a;
}

// Rejection sampling of the secret vectors. Whether a half-byte is refused
// shows in the timing, but refused half-bytes are dropped and say nothing
// about the coefficients kept; the kept values are computed without a branch.
void SampleEta(Poly& r, int eta, ByteView seed, uint16_t nonce) {
  Shake x = Shake256();
  x.Absorb(seed);
  uint8_t nb[2] = {static_cast<uint8_t>(nonce), static_cast<uint8_t>(nonce >> 8)};
  x.Absorb(nb);
  uint8_t buf[136];
  int n = 0;
  while (n < 256) {
    x.Squeeze(buf);
    for (int i = 0; i < 136 && n < 256; ++i) {
      uint32_t half[2] = {static_cast<uint32_t>(buf[i] & 0x0f), static_cast<uint32_t>(buf[i] >> 4)};
      for (uint32_t b : half) {
        if (n == 256) break;
        if (eta == 2 && b < 15) {
          // (205 * b) >> 10 equals b / 5 for b < 15, so this is 2 - b mod 5 without a division: b
          // = 14 gives 2 - 4 = -2. Refusing 15 leaves each residue three equally likely sources.
          r[n++] = 2 - static_cast<int32_t>(b - ((205 * b) >> 10) * 5);
        } else if (eta == 4 && b < 9) {
          r[n++] = 4 - static_cast<int32_t>(b);
        }
      }
    }
  }
  Wipe(buf, sizeof(buf));
}

// High and low parts: a = a1 * 2 gamma2 + a0, a in [0, q).
int32_t Decompose(const Set& s, int32_t a, int32_t* a0) {
  // Rounds a / 128 up, then multiplies by a fixed-point reciprocal of 2 * gamma2 / 128 (4092 or
  // 1488), which avoids a division whose timing could depend on a.
  int32_t a1 = (a + 127) >> 7;
  if (s.p.gamma2Div == 32) {
    a1 = (a1 * 1025 + (1 << 21)) >> 22;
    a1 &= 15;
  } else {
    a1 = (a1 * 11275 + (1 << 23)) >> 24;
    // Turns 44 into 0 and leaves 0..43 alone, as the mask above does for 16.
    a1 ^= ((43 - a1) >> 31) & a1;
  }
  *a0 = a - a1 * 2 * s.gamma2();
  *a0 -= (((kQ - 1) / 2 - *a0) >> 31) & kQ;
  // The top of the range wraps to high part 0, and a0 is then centred by subtracting q: a = q - 1
  // gives a1 = 0 and a0 = -1.
  return a1;
}

int32_t UseHint(const Set& s, int32_t a, int hint) {
  int32_t a0;
  int32_t a1 = Decompose(s, a, &a0);
  // A set hint moves the high part one step in the direction of a0's sign, wrapping modulo 16 or
  // 44; a1 = 0 with a0 <= 0 becomes 15 or 43.
  if (hint == 0) return a1;
  if (s.p.gamma2Div == 32) return a0 > 0 ? (a1 + 1) & 15 : (a1 - 1) & 15;
  if (a0 > 0) return a1 == 43 ? 0 : a1 + 1;
  return a1 == 0 ? 43 : a1 - 1;
}

// 1 when some coefficient has |x| >= bound; no branch on the coefficients.
int32_t ExceedsNorm(const Poly& a, int32_t bound) {
  int32_t bad = 0;
  for (int32_t x : a) {
    int32_t t = x >> 31;
    // t is now |x|, and the next line yields all ones when it reaches the bound. Inputs must
    // already be reduced so that 2 * x cannot overflow.
    t = x - (t & 2 * x);
    bad |= (bound - 1 - t) >> 31;
  }
  return bad & 1;
}

void PackEta(const Set& s, const Poly& a, uint8_t* out) {
  uint32_t v[256];
  // Subtracting from eta maps [-eta, eta] to 0..2 * eta, which PackBits can store unsigned;
  // UnpackEta applies the same subtraction to get back.
  for (int i = 0; i < 256; ++i) v[i] = static_cast<uint32_t>(s.p.eta - a[i]);
  PackBits(v, s.etaBits(), out);
  Wipe(v, sizeof(v));
}
void UnpackEta(const Set& s, const uint8_t* in, Poly& a) {
  uint32_t v[256];
  UnpackBits(in, s.etaBits(), v);
  for (int i = 0; i < 256; ++i) a[i] = s.p.eta - static_cast<int32_t>(v[i]);
  Wipe(v, sizeof(v));
}
void PackT0(const Poly& a, uint8_t* out) {
  uint32_t v[256];
  // ComputeT leaves t0 in [-4095, 4096], so the stored value is 0..8191 and fits 13 bits.
  for (int i = 0; i < 256; ++i) v[i] = static_cast<uint32_t>((1 << (kD - 1)) - a[i]);
  PackBits(v, kD, out);
  Wipe(v, sizeof(v));
}
void UnpackT0(const uint8_t* in, Poly& a) {
  uint32_t v[256];
  UnpackBits(in, kD, v);
  for (int i = 0; i < 256; ++i) a[i] = (1 << (kD - 1)) - static_cast<int32_t>(v[i]);
  Wipe(v, sizeof(v));
}
void PackZ(const Set& s, const Poly& a, uint8_t* out) {
  uint32_t v[256];
  // The value fits gamma1Bits + 1 bits only for a in (-gamma1, gamma1], which the signer's norm
  // check on z ensures.
  for (int i = 0; i < 256; ++i) v[i] = static_cast<uint32_t>(s.gamma1() - a[i]);
  PackBits(v, s.p.gamma1Bits + 1, out);
}
void UnpackZ(const Set& s, const uint8_t* in, Poly& a) {
  uint32_t v[256];
  UnpackBits(in, s.p.gamma1Bits + 1, v);
  for (int i = 0; i < 256; ++i) a[i] = s.gamma1() - static_cast<int32_t>(v[i]);
}

Bytes EncodeW1(const Set& s, const PolyVec& w1) {
  // 256 coefficients of w1Bits bits take 32 * w1Bits bytes.
  Bytes out(w1.size() * 32 * s.w1Bits());
  uint32_t v[256];
  for (size_t i = 0; i < w1.size(); ++i) {
    for (int c = 0; c < 256; ++c) v[c] = static_cast<uint32_t>(w1[i][c]);
    PackBits(v, s.w1Bits(), out.data() + i * 32 * s.w1Bits());
  }
  return out;
}

void SampleInBall(const Set& s, ByteView ctilde, Poly& c) {
  c.fill(0);
  Shake x = Shake256();
  x.Absorb(ctilde);
  uint8_t signBytes[8];
  x.Squeeze(signBytes);
  uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= static_cast<uint64_t>(signBytes[i]) << (8 * i);
  // An in-place shuffle that leaves exactly tau coefficients at 1 or -1: the value at j moves to
  // the new slot i and a fresh sign takes its place. One of the 64 sign bits is used per step, so
  // tau may not exceed 64.
  for (int i = 256 - s.p.tau; i < 256; ++i) {
    uint8_t j;
    // Positions above i are redrawn rather than reduced, which keeps the choice uniform.
    do {
      x.Squeeze({&j, 1});
    } while (j > i);
    c[i] = c[j];
    c[j] = 1 - 2 * static_cast<int32_t>(signs & 1);
    signs >>= 1;
  }
}

void ExpandMask(const Set& s, ByteView rhoPrime, int kappa, PolyVec& y) {
  const size_t len = 32 * static_cast<size_t>(s.p.gamma1Bits + 1);
  // Room for 20 bits per coefficient, that is gamma1Bits up to 19.
  uint8_t buf[32 * 20];
  for (size_t r = 0; r < y.size(); ++r) {
    // Each polynomial of each attempt needs its own nonce; the signer advances kappa by l per
    // attempt so that none repeats.
    uint16_t nonce = static_cast<uint16_t>(kappa + static_cast<int>(r));
    uint8_t nb[2] = {static_cast<uint8_t>(nonce), static_cast<uint8_t>(nonce >> 8)};
    Shake256Into({rhoPrime, nb}, {buf, len});
    UnpackZ(s, buf, y[r]);
  }
  Wipe(buf, sizeof(buf));
}

// t = A s1 + s2 split into (t1, t0).
void ComputeT(const Params& p, const std::vector<PolyVec>& a, const PolyVec& s1, const PolyVec& s2,
              PolyVec& t1, PolyVec& t0) {
  // Works on a copy, because KeyGen still has to pack s1 in its untransformed form.
  PolyVec s1h = s1;
  for (auto& x : s1h) Ntt(x);
  for (int i = 0; i < p.k; ++i) {
    Poly t{};
    for (int j = 0; j < p.l; ++j) PointwiseAcc(t, a[i][j], s1h[j]);
    for (auto& c : t) c = Reduce32(c);
    InvNttToMont(t);
    for (int c = 0; c < 256; ++c) {
      int32_t v = Freeze(t[c] + s2[i][c]);
      // Rounds so that the low part is centred: v = 4096 gives hi = 0 and low part 4096, v = 4097
      // gives hi = 1 and low part -4095.
      int32_t hi = (v + (1 << (kD - 1)) - 1) >> kD;
      t1[i][c] = hi;
      t0[i][c] = v - (hi << kD);
    }
  }
  for (auto& x : s1h) Wipe(x.data(), sizeof(x));
}

}  // namespace

// Fully determined by xi and the parameter set. The expanded seed splits into rho for the public
// matrix, rhoPrime for the secret vectors and key for the signer's mask.
KeyPair KeyGen(const Params& p, ByteView xi) {
  Set s{p};
  uint8_t seeds[128];
  // Hashing k and l in makes one xi give unrelated keys under different parameter sets.
  uint8_t kl[2] = {static_cast<uint8_t>(p.k), static_cast<uint8_t>(p.l)};
  Shake256Into({xi, kl}, seeds);
  ByteView rho(seeds, 32), rhoPrime(seeds + 32, 64), key(seeds + 96, 32);
  auto a = ExpandA(p, rho);
  PolyVec s1(p.l), s2(p.k), t1(p.k), t0(p.k);
  for (int i = 0; i < p.l; ++i) SampleEta(s1[i], p.eta, rhoPrime, static_cast<uint16_t>(i));
  // Nonces continue after those of s1, so the two vectors never share a stream.
  for (int i = 0; i < p.k; ++i) SampleEta(s2[i], p.eta, rhoPrime, static_cast<uint16_t>(p.l + i));
  ComputeT(p, a, s1, s2, t1, t0);

  KeyPair kp;
  kp.pk.resize(p.PublicKeySize());
  std::memcpy(kp.pk.data(), rho.data(), 32);
  uint32_t v[256];
  for (int i = 0; i < p.k; ++i) {
    for (int c = 0; c < 256; ++c) v[c] = static_cast<uint32_t>(t1[i][c]);
    // t1 is at most 1023, so 10 bits suffice and each polynomial takes 320 bytes.
    PackBits(v, 10, kp.pk.data() + 32 + 320 * i);
  }
  kp.sk.resize(p.PrivateKeySize());
  uint8_t* o = kp.sk.data();
  // Private key layout: rho, key and the 64-byte hash of the public key, then s1, s2 and t0 from
  // offset 128. SignInternal depends on this order.
  std::memcpy(o, rho.data(), 32);
  std::memcpy(o + 32, key.data(), 32);
  Shake256Into({kp.pk}, {o + 64, 64});
  o += 128;
  const size_t etaLen = 32 * static_cast<size_t>(s.etaBits());
  for (auto& x : s1) PackEta(s, x, o), o += etaLen;
  for (auto& x : s2) PackEta(s, x, o), o += etaLen;
  for (auto& x : t0) PackT0(x, o), o += 416;
  Wipe(seeds, sizeof(seeds));
  for (auto* vec : {&s1, &s2, &t0})
    for (auto& x : *vec) Wipe(x.data(), sizeof(x));
  return kp;
}

// sk must have exactly PrivateKeySize() bytes in KeyGen's layout, as its fields are taken by
// offset. The same rnd, key and message give the same signature.
Bytes SignInternal(const Params& p, ByteView sk, ByteView formatted, ByteView rnd) {
  Set s{p};
  ByteView rho = sk.first(32), key = sk.subspan(32, 32), tr = sk.subspan(64, 64);
  const uint8_t* in = sk.data() + 128;
  const size_t etaLen = 32 * static_cast<size_t>(s.etaBits());
  PolyVec s1(p.l), s2(p.k), t0(p.k);
  for (auto& x : s1) UnpackEta(s, in, x), in += etaLen;
  for (auto& x : s2) UnpackEta(s, in, x), in += etaLen;
  for (auto& x : t0) UnpackT0(in, x), in += 416;
  // Transformed once up front, since each attempt multiplies by all three.
  for (auto* vec : {&s1, &s2, &t0})
    for (auto& x : *vec) Ntt(x);
  auto a = ExpandA(p, rho);

  uint8_t mu[64], rhoPrime[64];
  // Hashing tr first ties the message digest to this public key.
  Shake256Into({tr, formatted}, mu);
  Shake256Into({key, rnd, ByteView(mu, 64)}, rhoPrime);

  Bytes sig(p.SignatureSize());
  PolyVec y(p.l), z(p.l), w1(p.k), w0(p.k), h(p.k);
  Poly c, tmp;
  const int32_t g1 = s.gamma1(), g2 = s.gamma2();
  for (int kappa = 0;; kappa += p.l) {
    ExpandMask(s, ByteView(rhoPrime, 64), kappa, y);
    // y itself stays untransformed, because z = y + c * s1 is formed outside the NTT domain.
    z = y;
    for (auto& x : z) Ntt(x);
    for (int i = 0; i < p.k; ++i) {
      Poly w{};
      for (int j = 0; j < p.l; ++j) PointwiseAcc(w, a[i][j], z[j]);
      for (auto& v : w) v = Reduce32(v);
      InvNttToMont(w);
      // Decompose needs its input in [0, q), hence Freeze.
      for (int cidx = 0; cidx < 256; ++cidx) w1[i][cidx] = Decompose(s, Freeze(w[cidx]), &w0[i][cidx]);
    }
    Bytes w1Enc = EncodeW1(s, w1);
    // The challenge hash goes straight to the front of the signature; a rejected attempt is simply
    // overwritten.
    Shake256Into({ByteView(mu, 64), w1Enc}, {sig.data(), s.ctildeSize()});
    SampleInBall(s, ByteView(sig.data(), s.ctildeSize()), c);
    Ntt(c);

    int32_t reject = 0;
    for (int i = 0; i < p.l; ++i) {
      Pointwise(tmp, c, s1[i]);
      InvNttToMont(tmp);
      for (int cidx = 0; cidx < 256; ++cidx) z[i][cidx] = Reduce32(y[i][cidx] + tmp[cidx]);
      // Results are gathered over all polynomials instead of stopping at the first failure. A z
      // beyond this bound would reveal something about s1.
      reject |= ExceedsNorm(z[i], g1 - p.beta);
    }
    for (int i = 0; i < p.k; ++i) {
      Pointwise(tmp, c, s2[i]);
      InvNttToMont(tmp);
      // A small enough w0 - c * s2 means that subtracting c * s2 did not change the high part w1.
      for (int cidx = 0; cidx < 256; ++cidx) w0[i][cidx] = Reduce32(w0[i][cidx] - tmp[cidx]);
      reject |= ExceedsNorm(w0[i], g2 - p.beta);
    }
    // The rejection outcome is the only thing that leaves this loop early;
    // it says nothing about the key that a signature does not.
    if (reject) continue;

    int32_t hints = 0;
    for (int i = 0; i < p.k; ++i) {
      Pointwise(tmp, c, t0[i]);
      InvNttToMont(tmp);
      for (auto& v : tmp) v = Reduce32(v);
      reject |= ExceedsNorm(tmp, g2);
      for (int cidx = 0; cidx < 256; ++cidx) {
        // The verifier can compute only w - c * s2 + c * t0, as t0 is not in the public key. A
        // hint marks each coefficient where that addition changes the high part.
        int32_t a0 = w0[i][cidx] + tmp[cidx];
        // Hint when a0 > g2, a0 < -g2, or a0 == -g2 with a nonzero high part.
        int32_t above = (g2 - a0) >> 31;
        int32_t below = (a0 + g2) >> 31;
        // x | -x has its sign bit clear only for x = 0, so the inverted mask is all ones exactly
        // at the edge.
        int32_t atEdge = ~(((a0 + g2) | -(a0 + g2)) >> 31) & -static_cast<int32_t>(w1[i][cidx] != 0);
        int32_t hint = (above | below | atEdge) & 1;
        h[i][cidx] = hint;
        hints += hint;
      }
    }
    // The signature has just omega position slots, so an attempt with more hints is dropped too.
    if (reject || hints > p.omega) continue;

    uint8_t* out = sig.data() + s.ctildeSize();
    const size_t zLen = 32 * static_cast<size_t>(p.gamma1Bits + 1);
    for (auto& x : z) PackZ(s, x, out), out += zLen;
    // VerifyInternal requires unused slots to be zero.
    std::memset(out, 0, static_cast<size_t>(p.omega + p.k));
    int idx = 0;
    for (int i = 0; i < p.k; ++i) {
      for (int cidx = 0; cidx < 256; ++cidx)
        if (h[i][cidx]) out[idx++] = static_cast<uint8_t>(cidx);
      // Stores the running total, not the count per polynomial: 3 hints followed by 2 are written
      // as 3 and 5.
      out[p.omega + i] = static_cast<uint8_t>(idx);
    }
    break;
  }
  Wipe(rhoPrime, sizeof(rhoPrime));
  for (auto* vec : {&s1, &s2, &t0, &y, &w0})
    for (auto& x : *vec) Wipe(x.data(), sizeof(x));
  Wipe(tmp.data(), sizeof(tmp));
  return sig;
}

bool VerifyInternal(const Params& p, ByteView pk, ByteView formatted, ByteView sig) {
  Set s{p};
  // Everything below reads by offset, so both lengths are settled first.
  if (pk.size() != p.PublicKeySize() || sig.size() != p.SignatureSize()) return false;
  ByteView ctilde = sig.first(s.ctildeSize());
  const uint8_t* in = sig.data() + s.ctildeSize();
  const size_t zLen = 32 * static_cast<size_t>(p.gamma1Bits + 1);
  PolyVec z(p.l), h(p.k, Poly{}), t1(p.k);
  for (auto& x : z) UnpackZ(s, in, x), in += zLen;
  // Same bound as the signer's; it has to be checked on z before the transform further down.
  for (auto& x : z)
    if (ExceedsNorm(x, s.gamma1() - p.beta)) return false;
  // Hints: strictly increasing positions per polynomial, counts in order,
  // unused slots zero.
  int idx = 0;
  for (int i = 0; i < p.k; ++i) {
    int end = in[p.omega + i];
    // Totals may not fall, and one above omega would make the loop read count bytes as positions.
    if (end < idx || end > p.omega) return false;
    for (int j = idx; j < end; ++j) {
      // Strict order leaves one encoding per hint set, so reordered or repeated positions cannot
      // yield a second valid signature.
      if (j > idx && in[j - 1] >= in[j]) return false;
      h[i][in[j]] = 1;
    }
    idx = end;
  }
  for (int j = idx; j < p.omega; ++j)
    if (in[j] != 0) return false;

  uint32_t v[256];
  for (int i = 0; i < p.k; ++i) {
    UnpackBits(pk.data() + 32 + 320 * i, 10, v);
    // Restores the scale of t1; 1023 * 8192 = q - 1, so the value stays below q as Ntt expects.
    for (int c = 0; c < 256; ++c) t1[i][c] = static_cast<int32_t>(v[c]) << kD;
    Ntt(t1[i]);
  }
  auto a = ExpandA(p, pk.first(32));
  uint8_t tr[64], mu[64];
  Shake256Into({pk}, tr);
  Shake256Into({ByteView(tr, 64), formatted}, mu);
  Poly c;
  SampleInBall(s, ctilde, c);
  Ntt(c);
  for (auto& x : z) Ntt(x);
  PolyVec w1(p.k);
  for (int i = 0; i < p.k; ++i) {
    Poly w{}, ct1;
    for (int j = 0; j < p.l; ++j) PointwiseAcc(w, a[i][j], z[j]);
    Pointwise(ct1, c, t1[i]);
    // Forms A * z - c * t1 * 2^13 and reduces it here, since InvNttToMont needs inputs below q in
    // magnitude.
    for (int cidx = 0; cidx < 256; ++cidx) w[cidx] = Reduce32(w[cidx] - ct1[cidx]);
    InvNttToMont(w);
    for (int cidx = 0; cidx < 256; ++cidx) w1[i][cidx] = UseHint(s, Freeze(w[cidx]), h[i][cidx]);
  }
  Bytes w1Enc = EncodeW1(s, w1);
  Bytes again(s.ctildeSize());
  Shake256Into({ByteView(mu, 64), w1Enc}, again);
  // Both sides are public values, so the comparison need not run in constant time.
  return std::memcmp(again.data(), ctilde.data(), again.size()) == 0;
}

namespace {
Bytes Formatted(ByteView message, ByteView context) {
  Bytes m;
  m.reserve(2 + context.size() + message.size());
  // The leading 0 marks a message signed directly rather than as a prehash. The length byte
  // separates context from message: "a" with "bc" and "ab" with "c" give different bytes.
  m.push_back(0);
  m.push_back(static_cast<uint8_t>(context.size()));
  m.insert(m.end(), context.begin(), context.end());
  m.insert(m.end(), message.begin(), message.end());
  return m;
}
}  // namespace

Bytes Sign(const Params& p, ByteView sk, ByteView message, ByteView context, ByteView rnd) {
  return SignInternal(p, sk, Formatted(message, context), rnd);
}

bool Verify(const Params& p, ByteView pk, ByteView message, ByteView context, ByteView sig) {
  // The length must fit the single byte that Formatted writes; 256 would be stored as 0.
  if (context.size() > 255) return false;
  return VerifyInternal(p, pk, Formatted(message, context), sig);
}

}  // namespace morvelin::crypto_ex::pq::mldsa
