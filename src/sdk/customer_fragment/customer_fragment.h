// Customer fragments: the customer-fragments document (the JSON of the
// customer fragments file), the fragment types, loading a document into
// usable fragments, the optional HSM that protects some kinds, and the
// process-wide holders of the HSM instance and of a stored fragment set.
//
//   MORVELIN_TRY(doc, config::LoadCustomerFragmentsFromFile(path));
//   MORVELIN_TRY(frags, customer_fragment::InitCustomerFragments(doc.Fragments, GetHsmInstance()));
//   frags.at("cf-1")->Derive(32, record);
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/customer_fragment.h"

namespace morvelin::customer_fragment {

using crypto_ex::Bytes;
using crypto_ex::ByteView;
using crypto_ex::CustomerFragment;

// The fragment type ("standard", "hsm_secured", "hsm_wrapped",
// "hsm_wrap_hmac", "hsm_wrap_encrypt"); "hsm_wrapped" is another name of
// "hsm_wrap_hmac".
struct CfType : std::string {
  using std::string::string;
  CfType() = default;
  CfType(const std::string& s) : std::string(s) {}
  CfType(std::string_view s) : std::string(s) {}
  // "%s is not a valid customer fragment type"; the empty type is not valid.
  Result<void> Valid() const;
  CfType Canonical() const;
  bool IsHsm() const;
};

inline constexpr std::string_view kCfStandard = "standard";
inline constexpr std::string_view kCfHsmSecured = "hsm_secured";
inline constexpr std::string_view kCfHsmWrapped = "hsm_wrapped";
inline constexpr std::string_view kCfHsmWrapHmac = "hsm_wrap_hmac";
inline constexpr std::string_view kCfHsmWrapEncrypt = "hsm_wrap_encrypt";
// The wrapping algorithm used when a fragment names none.
inline constexpr std::string_view kDefaultWrapAlg = "rsa-oaep-sha256";

struct CustomerFragmentConfig {
  std::string Id;
  std::string Value;
  std::string Description;
  std::string Name;
  std::string FragmentType;
  std::string HsmKeyLabel;
  std::string WrapAlg;
  std::string WrapIV;
  std::string WrapTag;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Id", Id, R"(json:"id")");
    f("Value", Value, R"(json:"value")");
    f("Description", Description, R"(json:"description,omitempty")");
    f("Name", Name, R"(json:"name,omitempty")");
    f("FragmentType", FragmentType, R"(json:"fragment_type,omitempty")");
    f("HsmKeyLabel", HsmKeyLabel, R"(json:"key_label,omitempty")");
    f("WrapAlg", WrapAlg, R"(json:"wrap_alg,omitempty")");
    f("WrapIV", WrapIV, R"(json:"wrap_iv,omitempty")");
    f("WrapTag", WrapTag, R"(json:"wrap_tag,omitempty")");
  }
};

// The customer-fragments document.
struct CustomerFragmentsConfigJson {
  std::vector<CustomerFragmentConfig> Fragments;
  void Reflect(reflect::DeferredFields auto& f) { f("Fragments", Fragments, R"(json:"customer_fragments")"); }
  // The document as JSON indented by four spaces.
  std::string String() const;
};

// The loaded fragments by id.
class CFMap {
 public:
  CFMap() = default;
  explicit CFMap(std::map<std::string, std::shared_ptr<CustomerFragment>> m) : innerData_(std::move(m)) {}
  // The fragment, or null when the id is not loaded.
  std::shared_ptr<CustomerFragment> Get(const std::string& id) const;
  size_t Size() const { return innerData_.size(); }

 private:
  std::map<std::string, std::shared_ptr<CustomerFragment>> innerData_;
};

// ---- the HSM ---------------------------------------------------------------

struct WrapParams {
  Bytes IV;
  Bytes Tag;
};
struct WrapResult {
  Bytes Wrapped;
  std::optional<WrapParams> Params;
};

// A hardware security module as the fragment code uses it: the PKCS#11
// binding (pkcs11_hsm.h), or another installed with SetHsmInstance.
class Hsm {
 public:
  virtual ~Hsm() = default;
  virtual Result<Bytes> Hkdf(std::string_view keyLabel, ByteView data, int64_t length) = 0;
  virtual Result<Bytes> Unwrap(std::string_view keyLabel, std::string_view alg, ByteView wrapped,
                               const std::optional<WrapParams>& params) = 0;
  virtual Result<WrapResult> Wrap(std::string_view keyLabel, std::string_view alg, ByteView plain,
                                  const std::optional<WrapParams>& params) = 0;
  virtual Result<void> Close() { return {}; }
};

// The process HSM instance (null when none), read under the holder's lock.
std::shared_ptr<Hsm> GetHsmInstance();
void SetHsmInstance(std::shared_ptr<Hsm> hsm);
// Clears the holder and closes the instance it held (no error without one).
Result<void> CloseHsmInstance();
// None without PKCS11_LIB_PATH; else its PKCS#11 module (pkcs11_hsm.h); a
// build without HSM support: "HSM not supported on windows/FIPS".
Result<std::shared_ptr<Hsm>> InitHsmFromEnv();

// "aes-cbc", "aes-gcm", "aes-cbc-pad", "rsa-oaep-sha256"; otherwise
// "unsupported hsm wrap algorithm %q".
Result<void> ValidateWrapAlg(std::string_view alg);
// The wrap parameters of a fragment (IV and tag as standard base64), checked
// against the algorithm; none when both are empty.
Result<std::optional<WrapParams>> DecodeWrapParams(std::string_view alg, std::string_view ivB64,
                                                   std::string_view tagB64);

// ---- loading ---------------------------------------------------------------

Result<std::shared_ptr<CustomerFragment>> InitCustomerFragment(const CustomerFragmentConfig& cfg,
                                                               const std::shared_ptr<Hsm>& hsm);
// Records in order; the first failure is returned; a later id replaces an
// earlier one.
Result<std::map<std::string, std::shared_ptr<CustomerFragment>>> InitCustomerFragments(
    const std::vector<CustomerFragmentConfig>& cfgs, const std::shared_ptr<Hsm>& hsm);

// SHA-256 over id ":" value of every record, in order.
Bytes CalcCFHash(const std::vector<CustomerFragmentConfig>& cfgs);

// The process-wide stored fragment set and the hash of the document it came
// from (empty until something stores one).
struct StoredCustomerFragments {
  std::map<std::string, std::shared_ptr<CustomerFragment>> Fragments;
  Bytes Hash;
};
StoredCustomerFragments GetStoredCustomerFragments();
void SetStoredCustomerFragments(StoredCustomerFragments stored);

// Ephemeral-value sizes by key type (the key-size table); 0 for others.
int64_t KeySizeOfType(std::string_view keyType);

}  // namespace morvelin::customer_fragment
