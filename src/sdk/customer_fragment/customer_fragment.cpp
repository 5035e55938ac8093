/*
 * Turns customer fragment records into objects that derive keys, and holds the process-wide HSM
 * and stored fragment set. A record's value is base64-decoded, its type is reduced to one
 * canonical name, and the bytes are then used directly, run through the HSM's HKDF or unwrapped by
 * the HSM. The result is split at byte 32 into a static and an ephemeral half, which Derive
 * combines by XORing a keyed derivation with the ephemeral bytes. The HSM and the stored set sit
 * in function-local statics, each guarded by its own shared mutex. Loading takes the HSM as an
 * argument and does not read the holder.
 */
#include "sdk/customer_fragment/customer_fragment.h"
#include "sdk/customer_fragment/pkcs11_hsm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/log/log.h"

namespace morvelin::customer_fragment {

// ---- types -----------------------------------------------------------------

Result<void> CfType::Valid() const {
  // Both names of the wrap-hmac kind pass, as this compares the raw text and not the canonical
  // form. Matching is case-sensitive.
  const std::string& s = *this;
  if (s == kCfStandard || s == kCfHsmSecured || s == kCfHsmWrapped || s == kCfHsmWrapHmac ||
      s == kCfHsmWrapEncrypt) {
    return {};
  }
  return Fail("{} is not a valid customer fragment type", s);
}

// Only the alias changes; unknown and empty types come back as they are, so callers still have to
// handle them.
CfType CfType::Canonical() const {
  if (*this == kCfHsmWrapped) return CfType(kCfHsmWrapHmac);
  return *this;
}

// Going through Canonical makes "hsm_wrapped" count as an HSM type. Empty and unknown types give
// false.
bool CfType::IsHsm() const {
  CfType c = Canonical();
  return c == kCfHsmSecured || c == kCfHsmWrapHmac || c == kCfHsmWrapEncrypt;
}

// A marshalling failure is reported only as an empty string.
std::string CustomerFragmentsConfigJson::String() const {
  auto out = json::MarshalIndent(*this, "", "    ");
  return out ? *out : std::string();
}

std::shared_ptr<CustomerFragment> CFMap::Get(const std::string& id) const {
  auto it = innerData_.find(id);
  return it == innerData_.end() ? nullptr : it->second;
}

int64_t KeySizeOfType(std::string_view keyType) { return crypto_ex::KeySizeOfType(keyType); }

// ---- HSM holder ------------------------------------------------------------

namespace {

std::shared_mutex gHsmMu;
// The slot is built on first use, so it does not depend on the initialization order of other
// globals. The reference may be used only while gHsmMu is held.
std::shared_ptr<Hsm>& hsmSlot() {
  static std::shared_ptr<Hsm> h;
  return h;
}

// Guards storedSlot the same way: shared for copying out, exclusive for replacing.
std::shared_mutex gStoredMu;
StoredCustomerFragments& storedSlot() {
  static StoredCustomerFragments s;
  return s;
}

}  // namespace

// Returns a shared pointer copied under the lock, so the object stays alive for the caller even if
// the holder is cleared right after.
std::shared_ptr<Hsm> GetHsmInstance() {
  std::shared_lock lock(gHsmMu);
  return hsmSlot();
}

// Replacing an instance only drops the holder's reference to the old one; Close is not called on
// it here.
void SetHsmInstance(std::shared_ptr<Hsm> hsm) {
  std::unique_lock lock(gHsmMu);
  hsmSlot() = std::move(hsm);
}

Result<void> CloseHsmInstance() {
  // The lock is held until Close returns, so other users of the holder wait for it. An Hsm's Close
  // must therefore not call back into these holder functions.
  std::unique_lock lock(gHsmMu);
  auto h = std::move(hsmSlot());
  // The slot is emptied before Close runs, so a failing Close still leaves no instance behind and
  // a second call succeeds with nothing to do.
  hsmSlot().reset();
  if (!h) {
    log::Info("hsm close requested but no instance is set");
    return {};
  }
  log::Info("closing hsm context");
  auto r = h->Close();
  if (!r) return r;
  log::Info("hsm context closed");
  return {};
}

bool HsmSupported() {
#if MORVELIN_PKCS11
  return true;
#else
  return false;
#endif
}

Result<std::shared_ptr<Hsm>> InitHsmFromEnv() {
  // An unset variable is success with a null pointer, checked before build support, so a build
  // without HSM support also succeeds here. A variable set to an empty string counts as set. The
  // result is only returned; installing it takes a separate SetHsmInstance call.
  if (std::getenv("PKCS11_LIB_PATH") == nullptr) return std::shared_ptr<Hsm>();
#if MORVELIN_PKCS11
  MORVELIN_TRY(hsm, Pkcs11Hsm::Open(Pkcs11Settings::FromEnv()));
  return std::shared_ptr<Hsm>(std::move(hsm));
#else
  return Fail("HSM not supported on windows/FIPS");
#endif
}

// Fragments and hash are copied under one lock, so they come from the same store. The copied map
// still shares the fragment objects with the holder.
StoredCustomerFragments GetStoredCustomerFragments() {
  std::shared_lock lock(gStoredMu);
  return storedSlot();
}

void SetStoredCustomerFragments(StoredCustomerFragments stored) {
  std::unique_lock lock(gStoredMu);
  storedSlot() = std::move(stored);
}

// ---- wrap parameters -------------------------------------------------------

Result<void> ValidateWrapAlg(std::string_view alg) {
  if (alg == "aes-cbc" || alg == "aes-gcm" || alg == "aes-cbc-pad" || alg == "rsa-oaep-sha256") return {};
  return Fail("unsupported hsm wrap algorithm {}", QuoteReceived(alg));
}

// Run ValidateWrapAlg first: an unknown name is treated here like an algorithm without parameters.
// Both texts are decoded before the algorithm is looked at, so malformed base64 is reported ahead
// of a parameter that the algorithm does not use.
Result<std::optional<WrapParams>> DecodeWrapParams(std::string_view alg, std::string_view ivB64,
                                                   std::string_view tagB64) {
  WrapParams p;
  if (!ivB64.empty()) {
    auto iv = crypto_ex::Base64Decode(ivB64);
    if (!iv) return Fail(Wrapf(iv.error(), "invalid wrap_iv: {}"));
    p.IV = std::move(*iv);
  }
  if (!tagB64.empty()) {
    auto tag = crypto_ex::Base64Decode(tagB64);
    if (!tag) return Fail(Wrapf(tag.error(), "invalid wrap_tag: {}"));
    p.Tag = std::move(*tag);
  }
  const bool hasIV = !ivB64.empty(), hasTag = !tagB64.empty();
  if (alg == "aes-gcm") {
    if (!hasIV || !hasTag) return Fail("wrap_alg {} requires wrap_iv and wrap_tag", alg);
    if (p.IV.size() != 12)
      return Fail("wrap_alg {} requires wrap_iv length {} bytes, got {}", alg, 12, p.IV.size());
    if (p.Tag.size() != 16)
      return Fail("wrap_alg {} requires wrap_tag length {} bytes, got {}", alg, 16, p.Tag.size());
  } else if (alg == "aes-cbc" || alg == "aes-cbc-pad") {
    if (!hasIV) return Fail("wrap_alg {} requires wrap_iv", alg);
    if (p.IV.size() != 16)
      return Fail("wrap_alg {} requires wrap_iv length {} bytes, got {}", alg, 16, p.IV.size());
    if (hasTag) return Fail("wrap_alg {} does not use wrap_tag", alg);
  } else if (hasIV || hasTag) {
    return Fail("wrap_alg {} does not use wrap_iv or wrap_tag", alg);
  }
  // The AES modes have already failed without an IV, so this empty result is reached only by
  // algorithms that take no parameters.
  if (!hasIV && !hasTag) return std::optional<WrapParams>();
  return std::optional<WrapParams>(std::move(p));
}

// ---- fragment kinds --------------------------------------------------------

namespace {

Result<Bytes> tablePrefix(const Bytes& table, int64_t size, std::string_view which) {
  // The sign is tested first because a negative size would become a huge number in the cast. A
  // request for 33 bytes from a 32-byte table fails instead of returning fewer bytes.
  if (size < 0 || static_cast<size_t>(size) > table.size()) {
    return Fail("the customer fragment {} length does not match the size required. want {}, got: {}", which,
                size, table.size());
  }
  return Bytes(table.begin(), table.begin() + size);
}

// The kinds that hold both tables in memory.
class TableCf : public CustomerFragment {
 public:
  TableCf(Bytes staticBytes, Bytes ephemeralBytes)
      : staticBytes_(std::move(staticBytes)), ephemeralBytes_(std::move(ephemeralBytes)) {}
  // Wipes both secrets while the vectors still own their memory; OPENSSL_cleanse is used because a
  // plain memset before a free may be optimized away.
  ~TableCf() override {
    OPENSSL_cleanse(staticBytes_.data(), staticBytes_.size());
    OPENSSL_cleanse(ephemeralBytes_.data(), ephemeralBytes_.size());
  }
  Result<Bytes> Derive(int64_t size, ByteView data) const override { return deriveWith(*this, size, data); }
  Result<Bytes> GetEphemeralVal(int64_t size) const override {
    return tablePrefix(ephemeralBytes_, size, "ephemeral");
  }
  // staticLen picks how much of the static table becomes the HKDF key, while outLen sets the
  // output length. Derive passes the same size for both, so Derive(32) keys with the first 32
  // static bytes.
  Result<Bytes> HmacWithStaticVal(int64_t staticLen, int64_t outLen, ByteView data) const override {
    MORVELIN_TRY(key, tablePrefix(staticBytes_, staticLen, "static"));
    return crypto_ex::SharedCryptoAdapter().Hkdf()->Derive(key, data, outLen, {});
  }

  // Takes the interface and not the tables, so HsmSecuredCf can share the same formula while its
  // keyed step runs in the HSM.
  static Result<Bytes> deriveWith(const CustomerFragment& cf, int64_t size, ByteView data) {
    MORVELIN_TRY(eph, cf.GetEphemeralVal(size));
    if (static_cast<int64_t>(eph.size()) < size) {
      return Fail("the customer fragment length does not match the size required. want {}, got: {}", size,
                  eph.size());
    }
    auto mask = cf.HmacWithStaticVal(size, size, data);
    if (!mask) return Fail("failed to derive. Error: {}", mask.error().Message());
    // The cast is sound because tablePrefix has already refused a negative size.
    Bytes out(static_cast<size_t>(size));
    crypto_ex::fastXORBytes(out, *mask, eph);
    return out;
  }

 private:
  Bytes staticBytes_;
  Bytes ephemeralBytes_;
};

// The static secret stays in the HSM; keyed derivations are the HSM's HKDF.
class HsmSecuredCf final : public CustomerFragment {
 public:
  HsmSecuredCf(std::string keyLabel, std::shared_ptr<Hsm> hsm, Bytes seed, Bytes ephemeral)
      : keyLabel_(std::move(keyLabel)),
        hsm_(std::move(hsm)),
        frgSeedBytes_(std::move(seed)),
        ephemeralBytes_(std::move(ephemeral)) {}
  ~HsmSecuredCf() override {
    OPENSSL_cleanse(frgSeedBytes_.data(), frgSeedBytes_.size());
    OPENSSL_cleanse(ephemeralBytes_.data(), ephemeralBytes_.size());
  }
  Result<Bytes> Derive(int64_t size, ByteView data) const override {
    return TableCf::deriveWith(*this, size, data);
  }
  Result<Bytes> GetEphemeralVal(int64_t size) const override {
    return tablePrefix(ephemeralBytes_, size, "ephemeral");
  }
  // The static length is ignored: the key is named by its label and its bytes are not held here.
  Result<Bytes> HmacWithStaticVal(int64_t, int64_t outLen, ByteView data) const override {
    return hsm_->Hkdf(keyLabel_, data, outLen);
  }

 private:
  std::string keyLabel_;
  // Shared ownership keeps the HSM object alive as long as the fragment, even after the process
  // holder lets go of it.
  std::shared_ptr<Hsm> hsm_;
  Bytes frgSeedBytes_;
  Bytes ephemeralBytes_;
};

// Checks the HSM before the label, so a record lacking both reports the missing HSM. The 64 bytes
// requested cover two 32-byte halves.
Result<Bytes> hsmHkdf(const std::shared_ptr<Hsm>& hsm, const std::string& label, ByteView value) {
  if (!hsm) return Fail("HSM not initialized");
  if (label.empty()) return Fail("missing key label");
  auto out = hsm->Hkdf(label, value, 64);
  if (!out) return Fail(Wrapf(out.error(), "failed to dereive customer fragment from hsm: {}"));
  return out;
}

// Expands bytes from..to of b, clipped to its end. For 64 bytes, (32, 64) takes bytes 32 to 63;
// for 20 bytes, the early return expands an empty view and keeps the subtraction below from
// wrapping around.
Bytes expandFrom(ByteView b, size_t from, size_t to) {
  if (from >= b.size()) return crypto_ex::ExpandFragmentHalf({});
  return crypto_ex::ExpandFragmentHalf(b.subspan(from, std::min(to, b.size()) - from));
}

}  // namespace

Result<std::shared_ptr<CustomerFragment>> InitCustomerFragment(const CustomerFragmentConfig& cfg,
                                                               const std::shared_ptr<Hsm>& hsm) {
  auto decoded = crypto_ex::Base64Decode(cfg.Value);
  if (!decoded)
    return Fail("the value of customer fragment {} is invalid. err: {}", CutReceived(cfg.Id),
                decoded.error().Message());
  const CfType type = CfType(cfg.FragmentType).Canonical();
  // A wrapped value has a size set by its algorithm, for example 80 bytes for 64 under
  // aes-cbc-pad, so that kind is measured after unwrapping instead. As this comes before the type
  // is matched, an unknown type with a wrong length gets the length error.
  if (type != kCfHsmWrapEncrypt && decoded->size() != 64) {
    return Fail("the value of customer fragment {} is invalid  err: invalid length", CutReceived(cfg.Id));
  }
  // An empty type loads as standard here, although CfType::Valid rejects it.
  if (type.empty() || type == kCfStandard) {
    return std::shared_ptr<CustomerFragment>(crypto_ex::InitRegular(cfg.Value, *decoded));
  }
  if (type == kCfHsmSecured) {
    MORVELIN_TRY(out, hsmHkdf(hsm, cfg.HsmKeyLabel, *decoded));
    // Only bytes 32 to 63 of the HSM output are used, as the ephemeral half; the static role is
    // played by the key behind the label.
    return std::shared_ptr<CustomerFragment>(
        std::make_shared<HsmSecuredCf>(cfg.HsmKeyLabel, hsm, *decoded, expandFrom(out, 32, out.size())));
  }
  if (type == kCfHsmWrapHmac) {
    MORVELIN_TRY(out, hsmHkdf(hsm, cfg.HsmKeyLabel, *decoded));
    return std::shared_ptr<CustomerFragment>(
        std::make_shared<TableCf>(expandFrom(out, 0, 32), expandFrom(out, 32, out.size())));
  }
  if (type == kCfHsmWrapEncrypt) {
    if (!hsm) return Fail("HSM not initialized");
    if (cfg.HsmKeyLabel.empty()) return Fail("missing key label");
    // The default must be filled in before validation, which refuses an empty name.
    std::string alg = cfg.WrapAlg.empty() ? std::string(kDefaultWrapAlg) : cfg.WrapAlg;
    MORVELIN_TRY_VOID(ValidateWrapAlg(alg));
    MORVELIN_TRY(params, DecodeWrapParams(alg, cfg.WrapIV, cfg.WrapTag));
    auto plain = hsm->Unwrap(cfg.HsmKeyLabel, alg, *decoded, params);
    if (!plain) return Fail(Wrapf(plain.error(), "failed to decrypt customer fragment with hsm: {}"));
    if (plain->size() != 64) {
      return Fail("the decrypted customer fragment value is invalid. want length {}, got: {}", 64,
                  plain->size());
    }
    auto cf = std::make_shared<TableCf>(expandFrom(*plain, 0, 32), expandFrom(*plain, 32, 64));
    // The halves have been expanded into their own buffers by now, so the plaintext can be wiped;
    // doing it earlier would build the tables from zeros.
    OPENSSL_cleanse(plain->data(), plain->size());
    return std::shared_ptr<CustomerFragment>(cf);
  }
  return Fail("unknown customer fragment type {}", CutReceived(cfg.FragmentType));
}

Result<std::map<std::string, std::shared_ptr<CustomerFragment>>> InitCustomerFragments(
    const std::vector<CustomerFragmentConfig>& cfgs, const std::shared_ptr<Hsm>& hsm) {
  std::map<std::string, std::shared_ptr<CustomerFragment>> out;
  for (const auto& c : cfgs) {
    // Returns on the first failure, releasing the fragments built so far, so callers get the whole
    // set or none.
    MORVELIN_TRY(cf, InitCustomerFragment(c, hsm));
    out[c.Id] = std::move(cf);
  }
  return out;
}

// Records a/b and c/d are hashed as the text "a:bc:d". Only id and value count: a changed key
// label, type or description leaves the hash as it was.
Bytes CalcCFHash(const std::vector<CustomerFragmentConfig>& cfgs) {
  std::string input;
  for (const auto& c : cfgs) {
    input += c.Id;
    input += ':';
    input += c.Value;
  }
  Bytes out(SHA256_DIGEST_LENGTH);
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), out.data(), &len, EVP_sha256(), nullptr);
  // The joined text holds the fragment values, so it is wiped before its memory is released.
  OPENSSL_cleanse(input.data(), input.size());
  return out;
}

}  // namespace morvelin::customer_fragment
