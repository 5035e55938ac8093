// The HSM behind a PKCS#11 module: the module named by PKCS11_LIB_PATH is
// loaded when a command asks for the HSM (never at start-up), the token is
// found by its label (PKCS11_TOKEN_LABEL) and logged in with PKCS11_PIN; keys
// are found by their label. Wrapping encrypts inside the module: "aes-gcm"
// (12-byte IV, 16-byte tag), "aes-cbc" and "aes-cbc-pad" (16-byte IV) under a
// secret key, "rsa-oaep-sha256" under a public key, unwrapped with the
// private key of the same label.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sdk/customer_fragment/customer_fragment.h"

namespace morvelin::customer_fragment {

// Whether this build carries the binding (the PKCS#11 headers were there);
// without it InitHsmFromEnv refuses a module path.
bool HsmSupported();

struct Pkcs11Settings {
  std::string libPath;
  std::string tokenLabel;
  std::string pin;
  // PKCS11_LIB_PATH, PKCS11_TOKEN_LABEL, PKCS11_PIN.
  static Pkcs11Settings FromEnv();
};

class Pkcs11Hsm : public Hsm {
 public:
  static Result<std::shared_ptr<Pkcs11Hsm>> Open(const Pkcs11Settings& s);
  ~Pkcs11Hsm() override;
  Pkcs11Hsm(const Pkcs11Hsm&) = delete;
  Pkcs11Hsm& operator=(const Pkcs11Hsm&) = delete;

  Result<Bytes> Hkdf(std::string_view keyLabel, ByteView data, int64_t length) override;
  Result<Bytes> Unwrap(std::string_view keyLabel, std::string_view alg, ByteView wrapped,
                       const std::optional<WrapParams>& params) override;
  Result<WrapResult> Wrap(std::string_view keyLabel, std::string_view alg, ByteView plain,
                          const std::optional<WrapParams>& params) override;
  Result<void> Close() override;

  // Key creation on the token, for setting a token up (tests).
  Result<void> CreateAesKey(const std::string& label, int bytes);
  Result<void> CreateRsaKeyPair(const std::string& label, int bits);

 private:
  Pkcs11Hsm() = default;
  struct State;
  std::unique_ptr<State> st_;
  std::mutex mu_;
};

}  // namespace morvelin::customer_fragment
