// Inputs and outputs of the cryptographic operations with the platform's
// keys: encryption, decryption, signatures, HMACs, certificate issuing, key
// creation, upload, rotation and customer fragments.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/access_types.h"
#include "infra/types/account_details.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/item_operations.h"
#include "infra/types/item_types.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Customer-fragment type: "standard", "hsm_wrap_hmac", "hsm_wrap_encrypt",
// "hsm_secured".
struct CfType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::CfType)

namespace morvelin::types {

// Which key an operation uses (one of the three suffices). Embedded in the
// single-key inputs: its fields appear at their level.
struct KeySelectionInput {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KeyName, "");
    MV_FIELD(DisplayId, "");
    MV_FIELD(ItemId, "");
  }
};

// An RSA key in PEM form, as handed between the command layer and the client.
struct RSAKeyPEM {
  std::string PEM;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(PEM, ""); }
};

// One revoked certificate of a revocation-list template.
struct X509RevocationListEntry {
  std::optional<BigInt> SerialNumber;
  Time RevocationTime;
  int ReasonCode = 0;  // 0: no reason code extension
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SerialNumber, "");
    MV_FIELD(RevocationTime, "");
    MV_FIELD(ReasonCode, "");
  }
};

// A revocation-list template, in the JSON form of the signing side's
// revocation-list record (members under their record names).
struct X509RevocationListTemplate {
  X509SignatureAlgorithm SignatureAlgorithm;
  std::vector<X509RevocationListEntry> RevokedCertificateEntries;
  std::optional<BigInt> Number;
  Time ThisUpdate;
  Time NextUpdate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SignatureAlgorithm, "");
    MV_FIELD(RevokedCertificateEntries, "");
    MV_FIELD(Number, "");
    MV_FIELD(ThisUpdate, "");
    MV_FIELD(NextUpdate, "");
  }
};

struct EncryptInput {
  types::KeySelectionInput KeySelectionInput;
  Bytes PlainText;
  int32_t Version = 0;
  std::vector<Bytes> AAD;
  std::string TdeInstanceID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(PlainText, "");
    MV_FIELD(Version, "");
    MV_FIELD(AAD, "");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
  }
};

struct EncryptOutput {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, R"(json:"result")"); }
};

struct DecryptInput {
  types::KeySelectionInput KeySelectionInput;
  Bytes CipherBytes;
  std::vector<Bytes> AAD;
  std::string TdeInstanceID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(CipherBytes, "");
    MV_FIELD(AAD, "");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
  }
};

struct DecryptOutput {
  // Absent where the reply held no plaintext; an empty one is a plaintext.
  std::optional<Bytes> Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, R"(json:"result")"); }
};

struct EncryptPKCS1v15Input {
  types::KeySelectionInput KeySelectionInput;
  Bytes Message;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Message, "");
  }
};

struct EncryptPKCS1v15Output {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, ""); }
};

struct DecryptPKCS1v15Input {
  types::KeySelectionInput KeySelectionInput;
  int32_t Version = 0;
  Bytes Cipher;
  std::string TdeInstanceID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Version, "");
    MV_FIELD(Cipher, "");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
  }
};

struct DecryptPKCS1v15Output {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, ""); }
};

// Streams are in-process only and take no part in any encoding.
struct EncryptStreamingInput {
  types::KeySelectionInput KeySelectionInput;
  std::istream* Reader = nullptr;
  std::ostream* Writer = nullptr;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(KeySelectionInput); }
};

struct DecryptStreamingInput {
  types::KeySelectionInput KeySelectionInput;
  std::istream* Reader = nullptr;
  std::ostream* Writer = nullptr;
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(KeySelectionInput); }
};

struct DecryptGPGInput {
  types::KeySelectionInput KeySelectionInput;
  Bytes Cipher;
  Bytes Passphrase;
  int32_t Version = 0;
  std::vector<Bytes> AAD;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Cipher, "");
    MV_FIELD(Passphrase, "");
    MV_FIELD(Version, "");
    MV_FIELD(AAD, "");
  }
};

struct SignAsymmetricInput {
  types::KeySelectionInput KeySelectionInput;
  int32_t Version = 0;
  HashFunction HashFunc;
  CryptoHash Hash;
  Bytes Hashed;
  bool ForCodeSigning = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Version, "");
    MV_FIELD(HashFunc, "");
    MV_FIELD(Hash, "");
    MV_FIELD(Hashed, "");
    MV_FIELD(ForCodeSigning, R"(json:"-")");
  }
};

struct SignAsymmetricOutput {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, ""); }
};

struct VerifyAsymmetricInput {
  types::KeySelectionInput KeySelectionInput;
  int32_t Version = 0;
  HashFunction HashFunc;
  CryptoHash Hash;
  Bytes Hashed;
  Bytes Signature;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Version, "");
    MV_FIELD(HashFunc, "");
    MV_FIELD(Hash, "");
    MV_FIELD(Hashed, "");
    MV_FIELD(Signature, "");
  }
};

struct SignGPGInput {
  types::KeySelectionInput KeySelectionInput;
  Bytes Message;
  Bytes Passphrase;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Message, "");
    MV_FIELD(Passphrase, "");
  }
};

struct VerifyGPGInput {
  types::KeySelectionInput KeySelectionInput;
  Bytes Signature;
  Bytes Passphrase;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(Signature, "");
    MV_FIELD(Passphrase, "");
  }
};

struct HmacInput {
  types::KeySelectionInput KeySelectionInput;
  Bytes PlainText;
  HashFunction Function;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(KeySelectionInput);
    MV_FIELD(PlainText, "");
    MV_FIELD(Function, "");
  }
};

struct HmacOutput {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, R"(json:"result")"); }
};

struct SignPKICertInput {
  std::string IssuerName;
  std::string SerialNumber;
  std::string CommonName;
  std::vector<std::string> AltNames;
  std::vector<std::string> URISANs;
  std::vector<std::string> IpAddrs;
  Bytes ClientPublicKey;
  Bytes ClientPrivateKey;
  int64_t Ttl = 0;
  std::optional<int64_t> MaxPathLen;
  std::string ExtKeyUsage;
  std::string CSRBase64;
  std::map<std::string, std::string> ExtraExtensions;
  bool ExtraExtensionsFromCsr = false;
  bool SubordinateCA = false;
  bool ScepSubordinate = false;
  std::string ScepSignerKeyName;
  std::string ScepIssuerName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IssuerName, "");
    MV_FIELD(SerialNumber, "");
    MV_FIELD(CommonName, "");
    MV_FIELD(AltNames, "");
    MV_FIELD(URISANs, "");
    MV_FIELD(IpAddrs, "");
    MV_FIELD(ClientPublicKey, "");
    MV_FIELD(ClientPrivateKey, "");
    MV_FIELD(Ttl, "");
    MV_FIELD(MaxPathLen, "");
    MV_FIELD(ExtKeyUsage, "");
    MV_FIELD(CSRBase64, "");
    MV_FIELD(ExtraExtensions, "");
    MV_FIELD(ExtraExtensionsFromCsr, "");
    MV_FIELD(SubordinateCA, "");
    MV_FIELD(ScepSubordinate, "");
    MV_FIELD(ScepSignerKeyName, "");
    MV_FIELD(ScepIssuerName, "");
  }
};

struct SignPKICertOutput {
  std::optional<X509Certificate> Cert;
  Bytes CertPEM;
  Bytes ParentPEM;
  std::string PrivateKey;
  int64_t CertItemID = 0;
  std::string ReadingToken;
  std::string CertDisplayID;
  bool IsPublicCa = false;
  std::optional<types::HTTPChallengeInfo> HTTPChallengeInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Cert, "");
    MV_FIELD(CertPEM, "");
    MV_FIELD(ParentPEM, "");
    MV_FIELD(PrivateKey, "");
    MV_FIELD(CertItemID, "");
    MV_FIELD(ReadingToken, "");
    MV_FIELD(CertDisplayID, "");
    MV_FIELD(IsPublicCa, "");
    MV_FIELD(HTTPChallengeInfo, "");
  }
};

struct SignSSHCertInput {
  std::string IssuerName;
  std::string Username;
  Bytes ClientPublicKey;
  std::optional<bool> LegacySigningAlgName;
  int64_t Ttl = 0;
  types::OnBehalfIdentity OnBehalfIdentity;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(IssuerName, "");
    MV_FIELD(Username, "");
    MV_FIELD(ClientPublicKey, "");
    MV_FIELD(LegacySigningAlgName, "");
    MV_FIELD(Ttl, "");
    MV_EMBED(OnBehalfIdentity);
  }
};

struct SignSSHCertOutput {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, ""); }
};

struct SignCrlInput {
  std::optional<X509RevocationListTemplate> Template;
  std::optional<X509Certificate> SignerCert;
  bool IsQmxKey = false;
  std::string SigningKeyName;
  ClassicKeyType KeyType;
  Bytes KeyValue;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Template, "");
    MV_FIELD(SignerCert, "");
    MV_FIELD(IsQmxKey, "");
    MV_FIELD(SigningKeyName, "");
    MV_FIELD(KeyType, "");
    MV_FIELD(KeyValue, "");
  }
};

struct EncryptInfoOutput {
  int32_t ItemVersion = 0;
  types::ItemType ItemType;
  types::ClassicKeyType ClassicKeyType;
  Bytes DerivedKey;
  std::vector<std::string> DerivationsData;
  Bytes EncKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(ClassicKeyType, R"(json:"classic_key_type")");
    MV_FIELD(DerivedKey, R"(json:"derived_key")");
    MV_FIELD(DerivationsData, R"(json:"derivations_data")");
    MV_FIELD(EncKey, R"(json:"enc_key,omitempty")");
  }
};

struct CreateKeyInput {
  std::string Name;
  Algorithm Alg;
  std::string Metadata;
  std::vector<std::string> Tags;
  std::string CustomerFragmentID;
  int64_t SplitLevel = 0;
  std::optional<bool> ItemProtected;
  std::optional<types::CertificateTemplateInfo> CertificateTemplateInfo;
  types::CertificateFormat CertificateFormat;
  std::vector<CertificateExpirationEvent> ExpirationEvent;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  bool AutoRotate = false;
  int32_t RotationInterval = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Alg, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(Tags, "");
    MV_FIELD(CustomerFragmentID, "");
    MV_FIELD(SplitLevel, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(CertificateTemplateInfo, "");
    MV_FIELD(CertificateFormat, "");
    MV_FIELD(ExpirationEvent, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
    MV_FIELD(AutoRotate, "");
    MV_FIELD(RotationInterval, "");
  }
};

struct CreateKeyOutput {
  int64_t ItemId = 0;
  std::string DisplayId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(DisplayId, R"(json:"display_id")");
  }
};

struct CreateQmxKeyReqParam {
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  int32_t RotationInterval = 0;
  bool AutoRotate = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
  }
};

struct RotateKeyInput {
  std::string ItemName;
  std::optional<bool> AutoRotate;
  std::optional<int64_t> RotationInterval;
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  bool SetRotationEvents = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, "");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(SetRotationEvents, R"(json:"set_rotation_events,omitempty")");
  }
};

struct RotateKeyOutput {
  std::optional<int32_t> NewKeyVersion;
  std::optional<Time> NextRotationDate;
  types::ItemType ItemType;
  std::string ClassicKeyGWUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewKeyVersion, R"(json:"new_item_version,omitempty")");
    MV_FIELD(NextRotationDate, R"(json:"next_rotation_date,omitempty")");
    MV_FIELD(ItemType, R"(json:"item_type,omitempty")");
    MV_FIELD(ClassicKeyGWUrl, R"(json:"classic_key_gw_url,omitempty")");
  }
};

struct RotateKeyBodyParams {
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  bool SetRotationEvents = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(SetRotationEvents, R"(json:"set_rotation_events,omitempty")");
  }
};

struct RefreshKeyInput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Name, ""); }
};

struct UploadRSAKeyInput {
  std::string Name;
  std::string Metadata;
  std::vector<std::string> Tags;
  types::Algorithm Algorithm;
  std::string CustomerFragmentID;
  int64_t SplitLevel = 0;
  std::optional<RSAKeyPEM> RSAPrivateKey;
  std::optional<X509Certificate> Certificate;
  std::optional<bool> ItemProtected;
  bool Overwrite = false;
  Bytes CertByte;
  types::CertificateFormat CertificateFormat;
  std::vector<CertificateExpirationEvent> ExpirationEvent;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(Tags, "");
    MV_FIELD(Algorithm, "");
    MV_FIELD(CustomerFragmentID, "");
    MV_FIELD(SplitLevel, "");
    MV_FIELD(RSAPrivateKey, "");
    MV_FIELD(Certificate, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(Overwrite, "");
    MV_FIELD(CertByte, "");
    MV_FIELD(CertificateFormat, "");
    MV_FIELD(ExpirationEvent, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

// The bundle and the certificate travel as their contents: the caller reads
// its own files, and no path chosen by a caller is opened here.
struct UploadPKCS12Input {
  Bytes PKCS12Data;
  std::string Password;
  std::string Name;
  std::string Metadata;
  std::vector<std::string> Tags;
  std::string CustomerFragmentID;
  Bytes CertPem;  // empty: the bundle's certificate
  int64_t SplitLevel = 0;
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(PKCS12Data, "");
    MV_FIELD(Password, "");
    MV_FIELD(Name, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(Tags, "");
    MV_FIELD(CustomerFragmentID, "");
    MV_FIELD(CertPem, "");
    MV_FIELD(SplitLevel, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

struct ObtainRSAPubKeyInput {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  int32_t Version = 0;
  bool IsSignOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KeyName, "");
    MV_FIELD(DisplayId, "");
    MV_FIELD(ItemId, "");
    MV_FIELD(Version, "");
    MV_FIELD(IsSignOperation, R"(json:"-")");
  }
};

struct ObtainRSAPubKeyOutput {
  std::optional<RSAKeyPEM> Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, ""); }
};

struct CustomerFragmentInfo {
  std::string Id;
  std::string Description;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Id, R"(json:"id")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
  }
};

struct GenCustomerFragmentInput {
  std::string Name;
  std::string Description;
  CfType FragmentType;
  std::string HsmKeyLabel;
  std::string WrapAlg;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Description, R"(json:"description,omitempty")");
    MV_FIELD(FragmentType, R"(json:"cf_type,omitempty")");
    MV_FIELD(HsmKeyLabel, R"(json:"hsm_key_label")");
    MV_FIELD(WrapAlg, R"(json:"wrap_alg,omitempty")");
  }
};

struct RewrapCustomerFragmentInput {
  std::string CfId;
  std::string CfName;
  std::string OldKekRef;
  std::string NewKekRef;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CfId, R"(json:"cf_id,omitempty")");
    MV_FIELD(CfName, R"(json:"cf_name,omitempty")");
    MV_FIELD(OldKekRef, R"(json:"old_kek_ref,omitempty")");
    MV_FIELD(NewKekRef, R"(json:"new_kek_ref")");
  }
};

MORVELIN_EMPTY_RECORD(UploadRSAKeyOutput)
MORVELIN_EMPTY_RECORD(UploadPKCS12Output)
MORVELIN_EMPTY_RECORD(RefreshKeyOutput)
MORVELIN_EMPTY_RECORD(EncryptStreamingOutput)
MORVELIN_EMPTY_RECORD(DecryptStreamingOutput)
MORVELIN_EMPTY_RECORD(VerifyAsymmetricOutput)
MORVELIN_EMPTY_RECORD(VerifyGPGOutput)

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in keys_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_KEYS_RECORDS(X)           \
  X(morvelin::types::KeySelectionInput)          \
  X(morvelin::types::RSAKeyPEM)                  \
  X(morvelin::types::X509RevocationListEntry)    \
  X(morvelin::types::X509RevocationListTemplate) \
  X(morvelin::types::EncryptInput)               \
  X(morvelin::types::EncryptOutput)              \
  X(morvelin::types::DecryptInput)               \
  X(morvelin::types::DecryptOutput)              \
  X(morvelin::types::EncryptPKCS1v15Input)       \
  X(morvelin::types::EncryptPKCS1v15Output)      \
  X(morvelin::types::DecryptPKCS1v15Input)       \
  X(morvelin::types::DecryptPKCS1v15Output)      \
  X(morvelin::types::EncryptStreamingInput)      \
  X(morvelin::types::DecryptStreamingInput)      \
  X(morvelin::types::DecryptGPGInput)            \
  X(morvelin::types::SignAsymmetricInput)        \
  X(morvelin::types::SignAsymmetricOutput)       \
  X(morvelin::types::VerifyAsymmetricInput)      \
  X(morvelin::types::SignGPGInput)               \
  X(morvelin::types::VerifyGPGInput)             \
  X(morvelin::types::HmacInput)                  \
  X(morvelin::types::HmacOutput)                 \
  X(morvelin::types::SignPKICertInput)           \
  X(morvelin::types::SignPKICertOutput)          \
  X(morvelin::types::SignSSHCertInput)           \
  X(morvelin::types::SignSSHCertOutput)          \
  X(morvelin::types::SignCrlInput)               \
  X(morvelin::types::EncryptInfoOutput)          \
  X(morvelin::types::CreateKeyInput)             \
  X(morvelin::types::CreateKeyOutput)            \
  X(morvelin::types::CreateQmxKeyReqParam)       \
  X(morvelin::types::RotateKeyInput)             \
  X(morvelin::types::RotateKeyOutput)            \
  X(morvelin::types::RotateKeyBodyParams)        \
  X(morvelin::types::RefreshKeyInput)            \
  X(morvelin::types::UploadRSAKeyInput)          \
  X(morvelin::types::UploadPKCS12Input)          \
  X(morvelin::types::ObtainRSAPubKeyInput)       \
  X(morvelin::types::ObtainRSAPubKeyOutput)      \
  X(morvelin::types::CustomerFragmentInfo)       \
  X(morvelin::types::GenCustomerFragmentInput)   \
  X(morvelin::types::RewrapCustomerFragmentInput)
MORVELIN_TYPES_KEYS_RECORDS(MORVELIN_REFLECT_EXTERN)
