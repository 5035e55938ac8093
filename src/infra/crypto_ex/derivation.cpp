/*
 * Picks derivation data for new encryptions, packs the servers' derivation data into a record, and
 * turns key fragments into a key and an AES handler. In extractDerivedKeyAndDerivationsData the
 * record from combineDerivationsData feeds both the customer fragment and the final HKDF, so it
 * must be complete before either runs. For CBC, generateDerivationData and cryptoHandlerByKeyType
 * both read the IV from the context through getIvAndPadFromAad, so the same context gives the same
 * IV in both.
 */
#include "infra/crypto_ex/derivation.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

namespace morvelin::crypto_ex {
namespace {

// The three type tests compare whole names, so AES128CBC_HMACSHA2 matches none of them, although
// the size table lists it.
bool IsCbc(std::string_view t) { return t == "AES128CBC" || t == "AES256CBC"; }
bool IsSiv(std::string_view t) { return t == "AES128SIV" || t == "AES256SIV"; }
bool IsGcm(std::string_view t) { return t == "AES128GCM" || t == "AES256GCM"; }

Result<Bytes> DecodeDD(const std::string& s) {
  auto d = Base64Decode(s);
  if (!d) return Fail("failed to decode derivation data. Error: {}", d.error().Message());
  return d;
}

}  // namespace

// Names are matched exactly, case included. RSA sizes are the modulus bits divided by 8, so
// RSA3072 gives 384.
int64_t KeySizeOfType(std::string_view t) {
  static constexpr std::pair<std::string_view, int64_t> kTable[] = {
      {"AES128CBC_HMACSHA2", 32}, {"AES256CBC_HMACSHA2", 64}, {"AES128SIV", 32}, {"AES256SIV", 64},
      {"AES128GCM", 16},          {"AES256GCM", 32},          {"AES128CBC", 16}, {"AES256CBC", 32},
      {"HMACSHA256", 32},         {"HMACSHA512", 64},         {"RSA1024", 128},  {"RSA2048", 256},
      {"RSA3072", 384},           {"RSA4096", 512},
  };
  for (const auto& [name, size] : kTable)
    if (name == t) return size;
  return 0;
}

Result<Bytes> generateDerivationData(std::string_view keyType, ByteView plaintext, const CustomerFragment* cf,
                                     const EncryptionContext& ctx) {
  // SIV data is computed from the plaintext alone or with the customer fragment, so equal
  // plaintexts repeat it. It is 8 bytes with a customer fragment and the 32-byte SHA-256 digest
  // without one.
  if (IsSiv(keyType)) {
    if (cf != nullptr) {
      auto dd = cf->HmacWithStaticVal(KeySizeOfType(keyType), 8, plaintext);
      if (!dd) return Fail("failed to create derivation data. Error: {}", dd.error().Message());
      return dd;
    }
    Bytes d(SHA256_DIGEST_LENGTH);
    SHA256(plaintext.data(), plaintext.size(), d.data());
    return d;
  }
  if (IsCbc(keyType)) {
    MORVELIN_TRY(ivp, getIvAndPadFromAad(ctx));
    return ivp.Iv;
  }
  return SharedCryptoAdapter().Rand()->GenerateRandomBytes(8);
}

// The elements may come in either order, and an unknown one is ignored as long as an iv element is
// present. If two elements start with "iv", the later one wins.
Result<IvAndPad> getIvAndPadFromAad(const EncryptionContext& ctx) {
  if (ctx.empty()) return Fail("iv not supplied");
  if (ctx.size() > 2) return Fail("only iv and padding is supported in context");
  IvAndPad r;
  const std::string* ivElem = nullptr;
  for (const auto& e : ctx) {
    if (e == "paddedfalse") r.Padded = false;
    if (e.size() >= 2 && e.compare(0, 2, "iv") == 0) ivElem = &e;
  }
  if (ivElem == nullptr) return Fail("must supply iv in the format iv=<base64encoded value>");
  // The base64 text starts right after the two letters, with no separator skipped.
  auto iv = Base64Decode(std::string_view(*ivElem).substr(2));
  if (!iv) return Fail("error decoding iv: {}", iv.error().Message());
  if (iv->size() != 16) return Fail("iv must have length of 16");
  r.Iv = std::move(*iv);
  return r;
}

// All servers must have returned the same string, so one copy stands for them all and the count
// byte is 1. Two equal 8-byte entries give 08 01 and the 8 bytes, 10 bytes in total.
Result<CombinedDerivationsData> combineDDForProbabilisticAlg(const std::vector<std::string>& dd) {
  if (dd.size() < 2) return Fail("invalid derivations data");
  for (const auto& s : dd)
    if (s != dd[0]) return Fail("invalid derivations data");
  MORVELIN_TRY(entry, DecodeDD(dd[0]));
  CombinedDerivationsData c;
  c.Record.push_back(static_cast<uint8_t>(entry.size()));
  c.Record.push_back(1);
  c.Record.insert(c.Record.end(), entry.begin(), entry.end());
  c.Entries.push_back(std::move(entry));
  return c;
}

// Keeps each server's own entry, in the order given. Three 32-byte entries give 20 03 and 96
// bytes, 98 in total. Changing the order changes the record and with it the key.
Result<CombinedDerivationsData> combineDDForDeterministicAlg(const std::vector<std::string>& dd) {
  if (dd.size() < 2) return Fail("invalid derivations data");
  CombinedDerivationsData c;
  for (const auto& s : dd) {
    MORVELIN_TRY(entry, DecodeDD(s));
    // The record has a single size byte for all entries, so entries of mixed length could not be
    // split apart again.
    if (!c.Entries.empty() && entry.size() != c.Entries[0].size()) return Fail("invalid derivation data");
    c.Entries.push_back(std::move(entry));
  }
  c.Record.push_back(static_cast<uint8_t>(c.Entries[0].size()));
  c.Record.push_back(static_cast<uint8_t>(c.Entries.size()));
  for (const auto& e : c.Entries) c.Record.insert(c.Record.end(), e.begin(), e.end());
  return c;
}

Result<CombinedDerivationsData> combineDerivationsData(std::string_view keyType, std::string_view mode,
                                                       const std::vector<std::string>& dd) {
  // CBC is tested first, so the "Hmac" mode has no effect on it.
  if (IsCbc(keyType)) return combineDDForProbabilisticAlg(dd);
  if (IsSiv(keyType) || mode == "Hmac") return combineDDForDeterministicAlg(dd);
  return combineDDForProbabilisticAlg(dd);
}

Result<DerivedKey> extractDerivedKeyAndDerivationsData(std::string_view itemType, int64_t itemSize,
                                                       const std::vector<DerivedFragmentResult>& results,
                                                       const CustomerFragment* cf, std::string_view mode) {
  std::vector<Bytes> fragments;
  DerivedKey out;
  for (const auto& r : results) {
    auto f = Base64Decode(r.DerivedFragment);
    if (!f) return Fail("failed to decoding a derived fragment result. Error: {}", f.error().Message());
    fragments.push_back(std::move(*f));
    out.DerivationsData.push_back(r.DerivationData);
  }
  auto combined = combineDerivationsData(itemType, mode, out.DerivationsData);
  if (!combined) return Fail("failed to combine derivation data . Error: {}", combined.error().Message());
  if (cf != nullptr) {
    // The size comes from the type table and not from itemSize. It has to equal the length of the
    // server fragments, 32 bytes for AES256GCM, or the XOR below fails.
    auto extra = cf->Derive(KeySizeOfType(itemType), combined->Record);
    if (!extra) return Fail("failed to derive customer fragment . Error: {}", extra.error().Message());
    fragments.push_back(std::move(*extra));
  }
  auto secret = XorFragments(fragments);
  // Wiping comes before the error check so that the fragments are also cleared when the XOR fails.
  for (auto& f : fragments) OPENSSL_cleanse(f.data(), f.size());
  if (!secret) return Fail("failed to xor fragments. Error: {}", secret.error().Message());
  auto key = SharedCryptoAdapter().Hkdf()->Derive(*secret, combined->Record, itemSize, {});
  // The XORed secret is likewise cleared before the HKDF result is examined.
  OPENSSL_cleanse(secret->data(), secret->size());
  if (!key) return Fail("failed to create final derived key . Error: {}", key.error().Message());
  out.Key = std::move(*key);
  return out;
}

Result<std::unique_ptr<AesHandler>> cryptoHandlerByKeyType(std::string_view keyType, ByteView key,
                                                           const EncryptionContext& ctx) {
  const CryptoAdapter& a = SharedCryptoAdapter();
  if (IsCbc(keyType)) {
    MORVELIN_TRY(ivp, getIvAndPadFromAad(ctx));
    MORVELIN_TRY(cbc, a.AesCbc());
    return cbc->NewHandler(key, ivp.Iv, ivp.Padded);
  }
  if (IsGcm(keyType)) {
    std::string aad;
    // Elements are joined in order with no separator, so the associated data is their plain
    // concatenation.
    for (const auto& e : ctx) aad += e;
    return a.AesGcm()->NewHandler(key, AsBytes(aad));
  }
  if (IsSiv(keyType)) {
    // Unlike GCM, each element stays a vector of its own, so where one element ends and the next
    // begins matters.
    std::vector<Bytes> vectors;
    for (const auto& e : ctx) vectors.push_back(ToBytes(e));
    MORVELIN_TRY(siv, a.AesSiv());
    return siv->NewHandler(key, std::move(vectors));
  }
  return Fail("unsupported key type");
}

// No fragments give an empty result rather than an error, and a single fragment comes back
// unchanged.
Result<Bytes> XorFragments(const std::vector<Bytes>& fragments) {
  if (fragments.empty()) return Bytes{};
  Bytes out = fragments[0];
  for (size_t i = 1; i < fragments.size(); ++i) {
    if (fragments[i].size() != out.size()) {
      // At this point out holds a fragment or a partial XOR, so it is cleared before leaving.
      OPENSSL_cleanse(out.data(), out.size());
      return Fail("Invalid operation, the fragments are not in the same size");
    }
    fastXORBytes(out, out, fragments[i]);
  }
  return out;
}

size_t fastXORBytes(std::span<uint8_t> dst, ByteView a, ByteView b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Going through memcpy avoids unaligned access. Both words are loaded before the store, which
    // is what lets dst be one of the operands. A 19-byte input takes two rounds here and three in
    // the byte loop.
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    x ^= y;
    std::memcpy(dst.data() + i, &x, 8);
  }
  for (; i < n; ++i) dst[i] = a[i] ^ b[i];
  return n;
}

}  // namespace morvelin::crypto_ex
