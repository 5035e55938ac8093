#include "classic_keys/targets/gcp/manager.h"

#include <algorithm>
#include <cctype>

namespace morvelin::kms::gcp {
namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool oneOf(const std::string& v, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* x) { return v == x; });
}

Result<std::string> getAttrValue(const KeyAttributes& attrs, const std::string& name) {
  auto v = FirstValue(attrs, name);
  if (!v) return Fail("cannot create gcp kms, missing {}", name);
  return *v;
}

Result<std::string> getPurpose(const std::string& purpose, const std::string& keyType) {
  const std::string p = upper(purpose);
  const bool aes = oneOf(keyType, {"AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV", "AES128CBC", "AES256CBC"});
  if (p == "ENCRYPT_DECRYPT" || p == "RAW_ENCRYPT_DECRYPT" || p == "MAC") {
    if (!aes) return Fail("{} only supported for AES keys", purpose);
    return p;
  }
  if (p == "ASYMMETRIC_SIGN") {
    if (!oneOf(keyType, {"RSA1024", "RSA2048", "RSA3072", "RSA4096", "EC224", "EC256", "EC384", "EC521"})) {
      return Fail("{} only supported for RSA or EC keys", purpose);
    }
    return p;
  }
  if (p == "ASYMMETRIC_DECRYPT") {
    if (!oneOf(keyType, {"RSA1024", "RSA2048", "RSA3072", "RSA4096"})) return Fail("{} only supported for RSA", purpose);
    return p;
  }
  return Fail("uknown purpose {}", purpose);
}

Result<std::string> getAlgorithm(const std::string& algorithm, const std::string& keyType) {
  static const std::vector<std::pair<const char*, const char*>> kTable{
      {"GOOGLE_SYMMETRIC_ENCRYPTION", "AES256GCM"},  {"AES_128_GCM", "AES128GCM"},
      {"AES_256_GCM", "AES256GCM"},                  {"HMAC_SHA256", "AES256GCM"},
      {"EC_SIGN_P256_SHA256", "EC256"},              {"EC_SIGN_P384_SHA384", "EC384"},
      {"RSA_SIGN_PSS_2048_SHA256", "RSA2048"},       {"RSA_SIGN_PSS_3072_SHA256", "RSA3072"},
      {"RSA_SIGN_PSS_4096_SHA256", "RSA4096"},       {"RSA_SIGN_PSS_4096_SHA512", "RSA4096"},
      {"RSA_SIGN_PKCS1_2048_SHA256", "RSA2048"},     {"RSA_SIGN_PKCS1_3072_SHA256", "RSA3072"},
      {"RSA_SIGN_PKCS1_4096_SHA256", "RSA4096"},     {"RSA_SIGN_PKCS1_4096_SHA512", "RSA4096"},
      {"RSA_SIGN_RAW_PKCS1_2048", "RSA2048"},        {"RSA_SIGN_RAW_PKCS1_3072", "RSA3072"},
      {"RSA_SIGN_RAW_PKCS1_4096", "RSA4096"},        {"RSA_DECRYPT_OAEP_2048_SHA256", "RSA2048"},
      {"RSA_DECRYPT_OAEP_3072_SHA256", "RSA3072"},   {"RSA_DECRYPT_OAEP_4096_SHA256", "RSA4096"},
      {"RSA_DECRYPT_OAEP_4096_SHA512", "RSA4096"},   {"RSA_DECRYPT_OAEP_2048_SHA1", "RSA2048"},
      {"RSA_DECRYPT_OAEP_3072_SHA1", "RSA3072"},     {"RSA_DECRYPT_OAEP_4096_SHA1", "RSA4096"},
  };
  const std::string a = upper(algorithm);
  for (const auto& [name, type] : kTable) {
    if (a == name) {
      if (keyType != type) return Fail("wrong key type for {} algorithm", algorithm);
      return a;
    }
  }
  return Fail("uknown algorithm {}", algorithm);
}

class gcpTargetKeyMng : public BaseTargetKeyMng {
 public:
  std::string ProjectId, LocationId, KeyringName, Purpose, Algorithm, ProtectionLevel;
  bool DisablePreviousKeyVersion = false;

  Result<void> ChangeKeyState(const std::string&, const std::string&, bool) override { return pending(); }
  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item&, ByteView) override { return pending(); }
  Result<void> DeleteKey(const std::string&, const std::string&, bool) override { return pending(); }
  Result<void> RollbackRotation(const types::Item&, ByteView, const std::optional<ExternalKMSKeyId>&,
                                const std::optional<ExternalKMSKeyId>&) override {
    return pending();
  }
  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item&, ByteView,
                                                    const std::optional<ExternalKMSKeyId>&) override {
    return pending();
  }
  Result<void> UpdateKey(const std::string&, const std::string&, const UpdateKeyInput&) override { return pending(); }
  void RemoveTargetAttributes(types::Item& item) override {
    auto& attrs = item.ItemGeneralInfo.ClassicKeyInfo.ClassicKeyAttributes;
    for (const char* n : {"project-id", "location-id", "keyring-name", "purpose", "algorithm"}) attrs.erase(n);
  }

 private:
  static std::unexpected<Error> pending() { return Fail("GCP Cloud KMS is not reachable from this build"); }
};

}  // namespace

Result<std::unique_ptr<TargetKMSI>> NewGCPTargetKMS(const types::GetTargetDetailsOutput& target,
                                                    const std::string& aliasHelper, const std::string& keyType,
                                                    const KeyAttributes& keyAttributes,
                                                    const AssocAttributes& assocAttributes) {
  MORVELIN_TRY(project, getAttrValue(keyAttributes, "project-id"));
  MORVELIN_TRY(location, getAttrValue(keyAttributes, "location-id"));
  MORVELIN_TRY(keyring, getAttrValue(keyAttributes, "keyring-name"));
  MORVELIN_TRY(purposeText, getAttrValue(keyAttributes, "purpose"));
  MORVELIN_TRY(algorithmText, getAttrValue(keyAttributes, "algorithm"));
  const std::string protection = FirstValue(keyAttributes, "protection-level").value_or("");
  MORVELIN_TRY(purpose, getPurpose(purposeText, keyType));
  MORVELIN_TRY(algorithm, getAlgorithm(algorithmText, keyType));
  auto m = std::make_unique<gcpTargetKeyMng>();
  m->TargetDetails = target;
  m->TargetAliasHelper = aliasHelper;
  m->ProjectId = project;
  m->LocationId = location;
  m->KeyringName = keyring;
  m->Purpose = purpose;
  m->Algorithm = algorithm;
  m->ProtectionLevel = upper(protection) == "HARDWARE" ? "HSM" : "SOFTWARE";
  m->DisablePreviousKeyVersion = AttrBool(assocAttributes, "auto_disable_prev_key_ver");
  m->CustomKeyName = AttrText(assocAttributes, "external_key_name");
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::gcp
