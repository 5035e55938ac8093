// Classic keys: key types, hash functions, key details and targets, the
// create, update and rotate records, and the input of a classic-key
// operation with its JWT and certificate-template preparation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/account_details.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/certificates.h"
#include "infra/types/item_types.h"
#include "infra/types/jwt_claims.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct ClassicKeyType : TextType {
  using TextType::TextType;
  bool IsAes() const;
  bool IsAesGCM() const;
  bool IsAesSIV() const;
  bool IsAesCBC() const;
  bool IsRsa() const;
  bool IsEllipticCurve() const;
  bool IsGPG() const;
  bool IsGPGRSA() const;
  bool IsMlDsa() const;
  bool IsMlKem() const;
  bool IsPostQuantum() const;
};

// Hash identifiers as numbered by the signing side.
struct CryptoHash {
  int value = 0;
  friend constexpr bool operator==(CryptoHash a, CryptoHash b) = default;
};

// "sha-256", "sha-384", "sha-512".
struct HashFunction : TextType {
  using TextType::TextType;
  Result<CryptoHash> ToHash() const;  // "unknown hash algorithm %s"
  std::string ToSignMethod() const;   // "SHA256"...; other values unchanged
};

struct ClassicKeyTargetStatus : TextType {
  using TextType::TextType;
};

struct ClassicKeyPurpose : TextType {
  using TextType::TextType;
};

// X.509 signature algorithms, numbered as the signing side numbers them.
struct X509SignatureAlgorithm {
  int value = 0;
  friend constexpr bool operator==(X509SignatureAlgorithm a, X509SignatureAlgorithm b) = default;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::ClassicKeyType)
MORVELIN_INT_TYPE(morvelin::types::CryptoHash)
MORVELIN_TEXT_TYPE(morvelin::types::HashFunction)
MORVELIN_TEXT_TYPE(morvelin::types::ClassicKeyTargetStatus)
MORVELIN_TEXT_TYPE(morvelin::types::ClassicKeyPurpose)
MORVELIN_INT_TYPE(morvelin::types::X509SignatureAlgorithm)

namespace morvelin::types {

using Bytes = std::vector<uint8_t>;

inline constexpr CryptoHash kHashSHA256{5};
inline constexpr CryptoHash kHashSHA384{6};
inline constexpr CryptoHash kHashSHA512{7};

// Claims of a JWT produced or verified with a classic key.
struct JwtClaimsData {
  types::StandardClaims StandardClaims;
  Bytes JWTBody;
  std::string ExpectedAudience;
  std::string ExpectedIssuer;
  std::string ExpectedSubject;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(StandardClaims);
    MV_FIELD(JWTBody, R"(json:"jwt_body")");
    MV_FIELD(ExpectedAudience, R"(json:"-")");
    MV_FIELD(ExpectedIssuer, R"(json:"-")");
    MV_FIELD(ExpectedSubject, R"(json:"-")");
  }
  Result<void> Valid(int64_t nowUnix) const;
  Result<void> Valid() const;
  // Writes `body` as JSON into JWTBody; on failure JWTBody is unchanged.
  Result<void> SetJWTBody(const Any& body);
};

// X509Name and X509AttributeTypeAndValue live in certificates.h.

// An arbitrary-precision integer written as a bare JSON number.
struct BigInt {
  std::string decimal = "0";  // optional '-' and decimal digits
  Result<std::string> MarshalJSON() const { return decimal; }
  Result<void> UnmarshalJSON(std::string_view data);
  std::string GoString() const { return decimal; }
};

// A URI as the signing side's URL record writes it.
struct X509URL {
  std::string Scheme, Opaque;
  std::optional<std::map<std::string, std::string>> User;
  std::string Host, Path, RawPath;
  bool OmitHost = false, ForceQuery = false;
  std::string RawQuery, Fragment, RawFragment;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Scheme, "");
    MV_FIELD(Opaque, "");
    MV_FIELD(User, "");
    MV_FIELD(Host, "");
    MV_FIELD(Path, "");
    MV_FIELD(RawPath, "");
    MV_FIELD(OmitHost, "");
    MV_FIELD(ForceQuery, "");
    MV_FIELD(RawQuery, "");
    MV_FIELD(Fragment, "");
    MV_FIELD(RawFragment, "");
  }
  static X509URL Parse(std::string_view uri);
};

inline constexpr X509SignatureAlgorithm kUnknownSignatureAlgorithm{0};
inline constexpr X509SignatureAlgorithm kSHA256WithRSA{4};
inline constexpr X509SignatureAlgorithm kSHA384WithRSA{5};
inline constexpr X509SignatureAlgorithm kSHA512WithRSA{6};
inline constexpr X509SignatureAlgorithm kECDSAWithSHA256{10};
inline constexpr X509SignatureAlgorithm kECDSAWithSHA384{11};
inline constexpr X509SignatureAlgorithm kECDSAWithSHA512{12};
inline constexpr X509SignatureAlgorithm kMLDSA44{17};
inline constexpr X509SignatureAlgorithm kMLDSA65{18};
inline constexpr X509SignatureAlgorithm kMLDSA87{19};

// An X.509 certificate record in the JSON form that the signing side reads
// (every member under its record name). Only the template members are
// filled by this program; the others stay empty.
struct X509Certificate {
  Bytes Raw, RawTBSCertificate, RawSubjectPublicKeyInfo, RawSubject, RawIssuer, Signature;
  X509SignatureAlgorithm SignatureAlgorithm;
  int PublicKeyAlgorithm = 0;
  Any PublicKey;
  int Version = 0;
  std::optional<BigInt> SerialNumber;
  X509Name Issuer, Subject;
  Time NotBefore, NotAfter;
  int KeyUsage = 0;
  std::vector<Any> Extensions, ExtraExtensions, UnhandledCriticalExtensions, ExtKeyUsage, UnknownExtKeyUsage;
  bool BasicConstraintsValid = false, IsCA = false;
  int MaxPathLen = 0;
  bool MaxPathLenZero = false;
  Bytes SubjectKeyId, AuthorityKeyId;
  std::vector<std::string> OCSPServer, IssuingCertificateURL, DNSNames, EmailAddresses, IPAddresses;
  std::vector<std::optional<X509URL>> URIs;
  bool PermittedDNSDomainsCritical = false;
  std::vector<std::string> PermittedDNSDomains, ExcludedDNSDomains;
  std::vector<Any> PermittedIPRanges, ExcludedIPRanges;
  std::vector<std::string> PermittedEmailAddresses, ExcludedEmailAddresses, PermittedURIDomains,
      ExcludedURIDomains, CRLDistributionPoints;
  std::vector<Any> PolicyIdentifiers, Policies;
  void Reflect(reflect::Fields& f);
};

// A certificate template to be signed with a classic key.
struct CertTemplateInput {
  std::optional<std::string> Serial;  // decimal; generated when absent
  X509Name Subject;
  std::optional<Time> NotBefore;  // the present time when absent
  std::optional<Time> NotAfter;   // required
  std::vector<std::string> KeyUsage;
  std::vector<std::string> DnsNames;
  std::vector<std::string> EmailAddresses;
  std::vector<std::string> IpAddresses;
  std::vector<std::string> URIs;
  bool IsCA = false;
  bool BasicConstraintsValid = false;
  Bytes SubjKeyID;
  Bytes AuthorityKeyId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Serial, "");
    MV_FIELD(Subject, "");
    MV_FIELD(NotBefore, "");
    MV_FIELD(NotAfter, "");
    MV_FIELD(KeyUsage, "");
    MV_FIELD(DnsNames, "");
    MV_FIELD(EmailAddresses, "");
    MV_FIELD(IpAddresses, "");
    MV_FIELD(URIs, "");
    MV_FIELD(IsCA, "");
    MV_FIELD(BasicConstraintsValid, "");
    MV_FIELD(SubjKeyID, "");
    MV_FIELD(AuthorityKeyId, "");
  }
  // Requires NotAfter; fills NotBefore and Serial when absent.
  Result<void> Validate();
};

// X.509 key-usage bits of the names (trimmed, any case); unknown names add
// nothing.
int KeyUsageBits(const std::vector<std::string>& names);
// A random serial number below 2^159, in decimal.
Result<std::string> GenerateSerialNumber();

// A JWT ready to be signed by the caller.
struct UnsignedJWT {
  std::string Method;  // "RS256", "ES384", ...
  std::map<std::string, std::string> Header;
  JwtClaimsData Claims;
};

struct ClassicKeyActionsInput {
  int64_t ItemId = 0;
  std::string ItemName;
  std::string DisplayId;
  int32_t Version = 0;
  // Absent and empty differ: empty data is data (it encrypts, signs...).
  std::optional<Bytes> InputData;
  Bytes Signature;
  bool Hashed = false;
  std::string SigningMethod;
  Bytes PublicKeyPem;
  Bytes GcmAad;
  std::vector<Bytes> SivAad;
  std::vector<Bytes> CbcAad;
  JwtClaimsData JwtClaims;
  types::ItemAccessibility ItemAccessibility;
  bool ForCodeSigning = false;
  bool RejectPostQuantum = false;
  std::string TdeInstanceID;
  bool IsEncryptionOperation = false;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(InputData, R"(json:"input_data,omitempty")");
    MV_FIELD(Signature, R"(json:"signature,omitempty")");
    MV_FIELD(Hashed, R"(json:"hashed,omitempty")");
    MV_FIELD(SigningMethod, R"(json:"signing_method")");
    MV_FIELD(PublicKeyPem, R"(json:"public_key_pem,omitempty")");
    MV_FIELD(GcmAad, R"(json:"gcm_aad,omitempty")");
    MV_FIELD(SivAad, R"(json:"siv_aad,omitempty")");
    MV_FIELD(CbcAad, R"(json:"cbc_aad,omitempty")");
    MV_FIELD(JwtClaims, R"(json:"jwt_claims,omitempty")");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ForCodeSigning, R"(json:"-")");
    MV_FIELD(RejectPostQuantum, R"(json:"-")");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
    MV_FIELD(IsEncryptionOperation, R"(json:"-")");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
  // The input data, empty when absent.
  const Bytes& Input() const {
    static const Bytes kNone;
    return InputData ? *InputData : kNone;
  }
  // An unsigned JWT for an RSA or EC key; fills exp/iat defaults into
  // JwtClaims (relative to `nowUnix`).
  Result<UnsignedJWT> ProduceJWTToken(const ClassicKeyType& keyType, int64_t nowUnix);
  Result<UnsignedJWT> ProduceJWTToken(const ClassicKeyType& keyType);
  X509SignatureAlgorithm DefinePKISignatureAlgorithm(const ClassicKeyType& keyType) const;
  // Writes the template as an X.509 certificate record into InputData.
  Result<void> SetCertificateTemplateInput(const ClassicKeyType& keyType, const CertTemplateInput& tmpl);
  Result<void> SetCertificateTemplateInputWithoutSignatureAlgorithm(const CertTemplateInput& tmpl);
  Result<void> SetCertificateTemplateInputBasic(const ClassicKeyType& keyType, std::string_view commonName,
                                                std::string_view organization, const Time& notAfter);
};

struct ClassicKeyActionsOutput {
  Bytes Result;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Result, R"(json:"result,omitempty")"); }
};

struct ExternalKMSKeyId {
  std::string KeyId;
  std::string KeyReference;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KeyId, R"(json:"key_id,omitempty")");
    MV_FIELD(KeyReference, R"(json:"key_reference,omitempty")");
  }
};

struct ClassicKeyStatusInfo {
  std::optional<Time> ErrorDate;
  int64_t Version = 0;
  ClassicKeyTargetStatus LastStatus;
  std::string LastError;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ErrorDate, R"(json:"error_date,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(LastStatus, R"(json:"last_status,omitempty")");
    MV_FIELD(LastError, R"(json:"last_error,omitempty")");
  }
};

struct ClassicKeyTargetInfo {
  std::string TargetAssociationID;
  types::TargetType TargetType;
  std::optional<ExternalKMSKeyId> ExternalKMSId;
  std::vector<ClassicKeyPurpose> Purpose;
  std::optional<ClassicKeyStatusInfo> StatusInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(TargetAssociationID, R"(json:"target_assoc_id,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(ExternalKMSId, R"(json:"external_kms_id,omitempty")");
    MV_FIELD(Purpose, R"(json:"key_purpose,omitempty")");
    MV_FIELD(StatusInfo, R"(json:"key_status,omitempty")");
  }
};

struct ClassicKeyDetailsInfo {
  std::string ClassicKeyId;
  std::string TargetAliasHelper;
  std::vector<ClassicKeyTargetInfo> Targets;
  std::vector<std::string> TargetTypes;
  std::string LastError;
  bool IsProvidedByUser = false;
  ItemState KeyState;
  bool IsUnexportable = false;
  ClassicKeyType KeyType;
  std::string PublicKey;
  std::map<std::string, std::vector<std::string>> ClassicKeyAttributes;
  int64_t GWClusterID = 0;
  bool HasCertificate = false;
  std::string Username;
  std::vector<std::string> Websites;
  std::string CredentialId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClassicKeyId, R"(json:"classic_key_id,omitempty")");
    MV_FIELD(TargetAliasHelper, R"(json:"target_alias_helper,omitempty")");
    MV_FIELD(Targets, R"(json:"targets,omitempty")");
    MV_FIELD(TargetTypes, R"(json:"target_types,omitempty")");
    MV_FIELD(LastError, R"(json:"last_error,omitempty")");
    MV_FIELD(IsProvidedByUser, R"(json:"is_provided_by_user,omitempty")");
    MV_FIELD(KeyState, R"(json:"key_state,omitempty")");
    MV_FIELD(IsUnexportable, R"(json:"is_unexportable,omitempty")");
    MV_FIELD(KeyType, R"(json:"key_type,omitempty")");
    MV_FIELD(PublicKey, R"(json:"public_key,omitempty")");
    MV_FIELD(ClassicKeyAttributes, R"(json:"classic_key_attributes,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(HasCertificate, R"(json:"has_certificate,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Websites, R"(json:"websites,omitempty")");
    MV_FIELD(CredentialId, R"(json:"credential_id,omitempty")");
  }
  // The first target with that association id, or null.
  ClassicKeyTargetInfo* FindTargetInfo(std::string_view assocId);
  void CleanTargetStatuses(std::string_view assocId);
  void UpdateExternalKMSIdForTarget(std::string_view assocId, const std::optional<ExternalKMSKeyId>& id);
  void RemoveTarget(std::string_view assocId);
  // Records (or, with an empty status, clears) the status of a target.
  bool AddStatusToTarget(std::string_view assocId, int64_t version, std::string_view status,
                         const Error* err);
};

struct ClassicKeyTarget {
  std::string ClassicKeyName;
  std::string TargetName;
  types::TargetType TargetType;
  int32_t Version = 0;
  bool MultiRegion = false;
  std::vector<std::string> Regions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClassicKeyName, R"(json:"key_name,omitempty")");
    MV_FIELD(TargetName, R"(json:"target_name,omitempty")");
    MV_FIELD(TargetType, R"(json:"target_type,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(MultiRegion, R"(json:"multi_region")");
    MV_FIELD(Regions, R"(json:"regions")");
  }
  // {"multi_region": "true"/"false", "regions": regions joined with ","}
  std::map<std::string, std::string> Attributes() const;
};

struct SetClassicKeyDetailsInfo {
  std::vector<ClassicKeyTargetInfo> Targets;
  int32_t RotationInterval = 0;
  bool AutoRotate = false;
  ItemState KeyState;
  std::map<std::string, std::vector<std::string>> ClassicKeyAttributes;
  bool SetClassicKeyAttributes = false;
  int64_t GWClusterID = 0;
  bool SetNextRotation = false;
  std::optional<Time> NotAfter;
  std::string SerialNumber;
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  bool SetRotationEvents = false;
  types::CertificateFormat CertificateFormat;
  std::string Username;
  std::vector<std::string> Websites;
  std::string CredentialId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Targets, R"(json:"targets,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
    MV_FIELD(KeyState, R"(json:"key_state,omitempty")");
    MV_FIELD(ClassicKeyAttributes, R"(json:"attributes")");
    MV_FIELD(SetClassicKeyAttributes, R"(json:"set_attributes")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(SetNextRotation, R"(json:"set_next_rotation,omitempty")");
    MV_FIELD(NotAfter, R"(json:"not_after,omitempty")");
    MV_FIELD(SerialNumber, R"(json:"serial_number,omitempty")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(SetRotationEvents, R"(json:"set_rotation_events,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Websites, R"(json:"websites,omitempty")");
    MV_FIELD(CredentialId, R"(json:"credential_id,omitempty")");
  }
};

struct GetClassicKeyValueOutput {
  Bytes Value;
  ClassicKeyType KeyType;
  std::optional<X509Certificate> KeyCertificate;
  std::map<std::string, std::vector<std::string>> Attributes;
  types::CertificateFormat CertificateFormat;
  std::string Certificate;
  std::vector<std::string> Tags;
  int32_t Version = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, R"(json:"value,omitempty")");
    MV_FIELD(KeyType, R"(json:"key_type,omitempty")");
    MV_FIELD(KeyCertificate, R"(json:"key_certificate,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(Version, R"(json:"-")");
  }
};

struct CreateClassicKeyInput {
  std::string Name;
  std::string ValueBase64;
  std::string Metadata;
  std::string ProtectionKey;
  std::vector<std::string> Tags;
  bool IsUnexportable = false;
  ClassicKeyType KeyType;
  int32_t RotationInterval = 0;
  bool AutoRotate = false;
  std::string Certificate;
  std::map<std::string, std::vector<std::string>> Attributes;
  int64_t GWClusterID = 0;
  std::optional<bool> ItemProtected;
  types::ItemAccessibility ItemAccessibility;
  std::optional<types::CertificateTemplateInfo> CertificateTemplateInfo;
  types::CertificateFormat CertificateFormat;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  ItemSubType Subtype;
  std::string Username;
  std::vector<std::string> Websites;
  std::string CredentialId;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(ValueBase64, R"(json:"value_base64,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(IsUnexportable, R"(json:"is_unexportable,omitempty")");
    MV_FIELD(KeyType, R"(json:"key_type,omitempty")");
    MV_FIELD(RotationInterval, R"(json:"rotation_interval,omitempty")");
    MV_FIELD(AutoRotate, R"(json:"auto_rotate,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection,omitempty")");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(CertificateTemplateInfo, R"(json:"certificate_template_info,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(Subtype, R"(json:"subtype,omitempty")");
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Websites, R"(json:"websites,omitempty")");
    MV_FIELD(CredentialId, R"(json:"credential_id,omitempty")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
};

struct CreateClassicKeyOutput {
  int64_t ItemID = 0;
  std::string DisplayId;
  std::string TargetAliasHelper;
  std::string PublicKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(TargetAliasHelper, R"(json:"target_alias_helper,omitempty")");
    MV_FIELD(PublicKey, R"(json:"public_key,omitempty")");
  }
};

struct UpdateClassicKeyInput {
  int64_t ItemID = 0;
  int32_t ItemVersion = 0;
  std::string Name;
  std::string NewName;
  std::string Metadata;
  std::string ProtectionKey;
  bool CreateNewVersion = false;
  std::optional<SetClassicKeyDetailsInfo> Details;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<bool> ItemProtected;
  std::vector<CertificateExpirationEvent> KeyCertificateExpirationEvent;
  bool SetKeyCertificateEvents = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemVersion, R"(json:"item_version")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(NewName, R"(json:"new_name,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protection_key,omitempty")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version,omitempty")");
    MV_FIELD(Details, R"(json:"classic_key_details,omitempty")");
    MV_FIELD(AddTags, R"(json:"add_tags,omitempty")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection,omitempty")");
    MV_FIELD(KeyCertificateExpirationEvent, R"(json:"expiration_events,omitempty")");
    MV_FIELD(SetKeyCertificateEvents, R"(json:"set_events,omitempty")");
  }
};

struct UpdateClassicKeyTargetsAssociation {
  std::string ClassicKeyName;
  int32_t Version = 0;
  std::vector<ClassicKeyTargetInfo> Targets;
  std::map<std::string, std::vector<std::string>> ClassicKeyAttributes;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClassicKeyName, R"(json:"classic_key_name,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(Targets, R"(json:"targets,omitempty")");
    MV_FIELD(ClassicKeyAttributes, R"(json:"classicKeyAttributes,omitempty")");
  }
};

struct UpdateClassicKeyWithRotatedValueInput {
  std::string Name;
  std::string RotatedKeyValueBase64;
  std::string RotatedCertificateBase64;
  bool SetNextRotation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(RotatedKeyValueBase64, R"(json:"rotated_key_value_base64,omitempty")");
    MV_FIELD(RotatedCertificateBase64, R"(json:"rotated_certificate_base64,omitempty")");
    MV_FIELD(SetNextRotation, R"(json:"set_next_rotation,omitempty")");
  }
};

struct RotateClassicKeyInput {
  std::string Name;
  std::string NewUserKeyValueBase64;
  std::optional<X509Certificate> Certificate;
  bool SetNextRotation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(NewUserKeyValueBase64, R"(json:"new_user_key_value_base64,omitempty")");
    MV_FIELD(Certificate, R"(json:"certificate,omitempty")");
    MV_FIELD(SetNextRotation, R"(json:"set_next_rotation,omitempty")");
  }
};

struct RotateClassicKeyOutput {
  int32_t NewKeyVersion = 0;
  std::string RotatedKeyValueBase64;
  std::string RotatedCertificateBase64;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(NewKeyVersion, R"(json:"new_item_version,omitempty")");
    MV_FIELD(RotatedKeyValueBase64, R"(json:"rotated_key_value_base64,omitempty")");
    MV_FIELD(RotatedCertificateBase64, R"(json:"rotated_certificate_base64,omitempty")");
  }
};

// The error of using a post-quantum key as a protection key.
struct PostQuantumProtectionKeyError {
  ClassicKeyType KeyType;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(KeyType, ""); }
  std::string Message() const;  // "%v keys cannot be used as a protection key"
  Error ToError() const;        // carries this record as its payload
};

struct UpdateClassicKeyOutput {
  void Reflect(reflect::Fields&) {}
};
struct UpdateClassicKeyTargetsAssociationOutput {
  void Reflect(reflect::Fields&) {}
};
struct ClassicKeyTargetOutput {
  void Reflect(reflect::Fields&) {}
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in classic_keys.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CLASSIC_KEYS_RECORDS(X)                 \
  X(morvelin::types::JwtClaimsData)                            \
  X(morvelin::types::X509URL)                                  \
  X(morvelin::types::X509Certificate)                          \
  X(morvelin::types::CertTemplateInput)                        \
  X(morvelin::types::ClassicKeyActionsInput)                   \
  X(morvelin::types::ClassicKeyActionsOutput)                  \
  X(morvelin::types::ExternalKMSKeyId)                         \
  X(morvelin::types::ClassicKeyStatusInfo)                     \
  X(morvelin::types::ClassicKeyTargetInfo)                     \
  X(morvelin::types::ClassicKeyDetailsInfo)                    \
  X(morvelin::types::ClassicKeyTarget)                         \
  X(morvelin::types::SetClassicKeyDetailsInfo)                 \
  X(morvelin::types::GetClassicKeyValueOutput)                 \
  X(morvelin::types::CreateClassicKeyInput)                    \
  X(morvelin::types::CreateClassicKeyOutput)                   \
  X(morvelin::types::UpdateClassicKeyInput)                    \
  X(morvelin::types::UpdateClassicKeyTargetsAssociation)       \
  X(morvelin::types::UpdateClassicKeyWithRotatedValueInput)    \
  X(morvelin::types::RotateClassicKeyInput)                    \
  X(morvelin::types::RotateClassicKeyOutput)                   \
  X(morvelin::types::PostQuantumProtectionKeyError)            \
  X(morvelin::types::UpdateClassicKeyOutput)                   \
  X(morvelin::types::UpdateClassicKeyTargetsAssociationOutput) \
  X(morvelin::types::ClassicKeyTargetOutput)
MORVELIN_TYPES_CLASSIC_KEYS_RECORDS(MORVELIN_REFLECT_EXTERN)
