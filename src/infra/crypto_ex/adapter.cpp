/*
 * Builds the standard set of crypto engines and publishes one process-wide adapter that hands them
 * out. InitSharedCryptoAdapter reads the FIPS setting, builds an adapter and tries to install it;
 * SharedCryptoAdapter returns the installed one, or installs a fallback on first use. Both go
 * through one atomic pointer, so whichever gets there first decides the adapter for good.
 */
#include "infra/crypto_ex/adapter.h"

#include <atomic>
#include <cstdlib>
#include <ostream>

#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/internal/std_engines.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/crypto_ex/rsa.h"

#ifndef MORVELIN_FIPS_SETTING
#define MORVELIN_FIPS_SETTING ""
#endif

namespace morvelin::crypto_ex {
namespace {

// Owns each engine through a unique_ptr. The getters lend raw pointers, which are valid only as
// long as the adapter lives.
class StandardAdapter final : public CryptoAdapter {
 public:
  StandardAdapter()
      : rand_(NewRandEngine()),
        gcm_(internal::NewAesGcmEngine(std::shared_ptr<RandEngine>(NewRandEngine()))),
        siv_(internal::NewAesSivEngine()),
        cbc_(internal::NewAesCbcEngine()),
        hkdf_(internal::NewHkdfEngine()),
        hmac_(internal::NewHmacEngine()),
        rsa_(internal::NewRsaEngine()),
        ecdsa_(internal::NewECDSAEngine()),
        mldsa_(NewMlDsaEngine()),
        mlkem_(NewMlKemEngine()) {}

  Result<const AesCbcEngine*> AesCbc() const override { return cbc_.get(); }
  const AesGcmEngine* AesGcm() const override { return gcm_.get(); }
  Result<const AesSivEngine*> AesSiv() const override { return siv_.get(); }
  const ECDSAEngine* Ecdsa() const override { return ecdsa_.get(); }
  bool FipsMode() const override { return false; }
  const HkdfEngine* Hkdf() const override { return hkdf_.get(); }
  const HmacEngine* Hmac() const override { return hmac_.get(); }
  const MlDsaEngine* MlDsa() const override { return mldsa_.get(); }
  const MlKemEngine* MlKem() const override { return mlkem_.get(); }
  RandEngine* Rand() const override { return rand_.get(); }
  const RsaEngine* Rsa() const override { return rsa_.get(); }
  bool ValidateFipsMode() const override { return false; }

 private:
  std::unique_ptr<RandEngine> rand_;
  std::unique_ptr<AesGcmEngine> gcm_;
  std::unique_ptr<AesSivEngine> siv_;
  std::unique_ptr<AesCbcEngine> cbc_;
  std::unique_ptr<HkdfEngine> hkdf_;
  std::unique_ptr<HmacEngine> hmac_;
  std::unique_ptr<RsaEngine> rsa_;
  std::unique_ptr<ECDSAEngine> ecdsa_;
  std::unique_ptr<MlDsaEngine> mldsa_;
  std::unique_ptr<MlKemEngine> mlkem_;
};

// Null until an adapter is installed. It changes only by compare-exchange from null, so references
// already handed out stay on the same adapter.
std::atomic<const CryptoAdapter*> gShared{nullptr};

// Accepts "1" or "true" in any ASCII letter case: "TRUE" folds to "true" and matches, while "yes"
// fails on its length.
bool FipsRequested(std::string_view v) {
  if (v == "1") return true;
  if (v.size() != 4) return false;
  static constexpr std::string_view kTrue = "true";
  for (size_t i = 0; i < 4; ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<CryptoAdapter>> NewCryptoAdapter(bool fips) {
  if (fips) return Fail("Should not be called");
  return std::unique_ptr<CryptoAdapter>(std::make_unique<StandardAdapter>());
}

const Error& ErrPostQuantumNotSupportedInFips() {
  static const Error e("post-quantum algorithm not supported in FIPS mode");
  return e;
}

Result<void> InitSharedCryptoAdapter(std::ostream& out) {
  std::string setting = MORVELIN_FIPS_SETTING;
  // A non-empty build setting wins; the environment is read only without one.
  if (setting.empty()) {
    const char* env = std::getenv("FIPS");
    if (env != nullptr) setting = env;
  }
  if (!setting.empty()) out << "Morvelin Crypto Engine. FIPS mode: " << setting << "\n";
  MORVELIN_TRY(adapter, NewCryptoAdapter(FipsRequested(setting)));
  // The adapter lives for the whole process; it is never replaced once set.
  const CryptoAdapter* expected = nullptr;
  // If an adapter is already installed, the call still succeeds and the unique_ptr destroys the
  // new one. Ownership is released only after the exchange has worked.
  if (!gShared.compare_exchange_strong(expected, adapter.get())) return {};
  adapter.release();
  return {};
}

const CryptoAdapter& SharedCryptoAdapter() {
  const CryptoAdapter* a = gShared.load();
  if (a != nullptr) return *a;
  static const StandardAdapter fallback;
  const CryptoAdapter* expected = nullptr;
  gShared.compare_exchange_strong(expected, &fallback);
  // Loads again instead of returning the fallback, since another thread may have installed its
  // adapter after the first load.
  return *gShared.load();
}

}  // namespace morvelin::crypto_ex
