// Inputs and outputs of the certificate operations: create, update, get,
// renew, revoke, a classic key's certificate, ACME challenge validation, and
// the parameters of a certificate signing request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// Everything needed to create a certificate item. The fields up to the custom fields form the
// request; the last five stay with the caller, which uses them for the provisioning step that
// follows.
struct CreateCertificateInput {
  std::string Name;
  std::string ProtectionKey;
  std::string Metadata;
  std::vector<std::string> Tags;
  std::string PrivateKeyPem;
  // The certificate itself, with its expiry events and status, travels in this nested record;
  // empty means the request brings none.
  std::optional<SetCertificateInfo> Body;
  // Three states: not given, explicitly off, explicitly on. Reading it as a plain bool would merge
  // the first two.
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  // Provisioning right after creation (not sent).
  std::string ParentTargetName;
  std::string HostName;
  TargetSubType HostType;
  std::string CertificatePath;
  std::string PrivateKeyPath;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protectionKey")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(PrivateKeyPem, R"(json:"private_key_pem,omitempty")");
    MV_FIELD(Body, R"(json:"body,omitempty")");
    // The key differs from the member name and has no omitempty, so an unset choice still gets its
    // key here, while UpdateCertificateValueInput drops the key in that case.
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    // These five members are excluded from the JSON in both directions. A receiver that rebuilds
    // the input finds them at their defaults and must not base a decision on them.
    MV_FIELD(ParentTargetName, R"(json:"-")");
    MV_FIELD(HostName, R"(json:"-")");
    MV_FIELD(HostType, R"(json:"-")");
    MV_FIELD(CertificatePath, R"(json:"-")");
    MV_FIELD(PrivateKeyPath, R"(json:"-")");
  }
};

struct CreateCertificateOutput {
  // The keys of this answer use hyphens, "item-id" and "display-id", where the other certificate
  // records have "item_id" and "display_id". A reader written for those does not find the ids
  // here.
  int64_t ItemId = 0;
  std::string DisplayId;
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item-id")");
    MV_FIELD(DisplayId, R"(json:"display-id")");
    MV_FIELD(Token, R"(json:"token,omitempty")");
  }
};

// Replaces the value of an existing certificate item and edits its metadata and tags. Tags are
// changed by separate lists of additions and removals, so the caller does not have to send the
// full set; a tag placed in both lists is not caught here.
struct UpdateCertificateValueInput {
  std::string Name;
  std::string ProtectionKey;
  std::string PrivateKeyPem;
  std::optional<SetCertificateInfo> Body;
  // Unset is different from false, and without omitempty the key is written in all three states,
  // leaving it to the receiver to choose what unset means.
  std::optional<bool> CreateNewVersion;
  std::string Metadata;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<bool> ItemProtected;
  std::string ExpectedCertificateFingerprint;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(ProtectionKey, R"(json:"protectionKey")");
    MV_FIELD(PrivateKeyPem, R"(json:"private_key_pem,omitempty")");
    MV_FIELD(Body, R"(json:"body,omitempty")");
    MV_FIELD(CreateNewVersion, R"(json:"create_new_version")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(AddTags, R"(json:"add_tags,omitempty")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags_tags,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection,omitempty")");
    MV_FIELD(ExpectedCertificateFingerprint, R"(json:"expected_certificate_fingerprint,omitempty")");
  }
};

// Selects a certificate by id, name or display id and says in which form to return it. The two
// switches default to false, so the private key and a leaf-only answer have to be asked for
// explicitly.
struct GetCertificateValueInput {
  int64_t ItemId = 0;
  std::string ItemName;
  std::string DisplayId;
  // Version 0 is left out of the JSON, so it means that no particular version was requested.
  int32_t Version = 0;
  std::string InternalUse;
  // Sent under the key "format". The type accepts any text: callers that want to refuse a bad
  // request early use IsDownloadable, and RequiresPassword tells whether the password below has to
  // be filled.
  CertificateFormat DownloadFormat;
  std::string Password;
  bool IncludePrivateKey = false;
  bool LeafOnly = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    // With an empty tag the key is "InternalUse", and the field is written even when the text is
    // empty.
    MV_FIELD(InternalUse, "");
    MV_FIELD(DownloadFormat, R"(json:"format,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(IncludePrivateKey, R"(json:"include_private_key,omitempty")");
    MV_FIELD(LeafOnly, R"(json:"leaf_only,omitempty")");
  }
};

// The certificate as text or in an encoded form, with the format that was used. The format key is
// written even when empty; the PEM texts and the encoded form appear only when filled.
struct GetCertificateValueOutput {
  std::string CertificatePem;
  std::string PrivateKeyPem;
  std::string Format;
  int32_t Version = 0;
  std::string EncodedCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificatePem, R"(json:"certificate_pem,omitempty")");
    MV_FIELD(PrivateKeyPem, R"(json:"private_key_pem,omitempty")");
    MV_FIELD(Format, R"(json:"format")");
    // The version does not pass through the JSON, so after decoding an answer it is 0 until the
    // caller sets it.
    MV_FIELD(Version, R"(json:"-")");
    MV_FIELD(EncodedCertificate, R"(json:"encoded_certificate,omitempty")");
  }
};

// Fetches a certificate by display id and token. The tags are empty, so the keys are the exact
// member names, capitals included.
struct GetCertificateWithTokenInput {
  std::string DisplayId;
  std::string Token;
  std::string PKICertIssuerName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DisplayId, "");
    MV_FIELD(Token, "");
    MV_FIELD(PKICertIssuerName, "");
  }
};

struct GetCertificatesToRenewInput {
  // A number here, while GatewayCertificateEventDetails holds its cluster id as text under
  // "gateway_cluster_id"; moving a value between them needs a conversion.
  int64_t GatewayClusterId = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(GatewayClusterId, R"(json:"gw_cluster_id")"); }
};

struct GetCertificatesToRenewOutput {
  std::vector<int64_t> ItemIds;
  // No omitempty, so an answer without due certificates still has its "item_ids" key.
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemIds, R"(json:"item_ids")"); }
};

// Renews one certificate, with a named key or a newly generated one. Nothing here prevents both
// from being given, so the code that handles the request decides which of them counts.
struct RenewCertificateInput {
  int64_t ItemId = 0;
  std::string ItemName;
  std::string DisplayId;
  std::string KeyName;
  bool GenerateKey = false;
  std::string CertIssuerName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    // The item name is sent as "name" here but as "item_name" in the get and revoke requests;
    // copying a tag between these records would lose the value.
    MV_FIELD(ItemName, R"(json:"name,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(KeyName, R"(json:"key_name,omitempty")");
    MV_FIELD(GenerateKey, R"(json:"generate_key,omitempty")");
    MV_FIELD(CertIssuerName, R"(json:"cert_issuer_name,omitempty")");
  }
};

struct RevokeCertificateRequest {
  // ParseCertificateSN tries decimal first, so "10" is ten, while "0a" falls through to
  // hexadecimal and is also ten. A colon forces the hexadecimal reading: "10:00" is 4096.
  std::string SerialNumber;  // decimal or hexadecimal, colons allowed
  int64_t ItemId = 0;
  std::string ItemName;
  int32_t ItemVersion = 0;
  // Written even when false, so the receiver always gets an explicit statement, unlike the
  // optional fields above.
  bool RevokedInCa = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SerialNumber, R"(json:"serial_number,omitempty")");
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(ItemVersion, R"(json:"item_version,omitempty")");
    MV_FIELD(RevokedInCa, R"(json:"revoked_in_ca")");
  }
};

// Attaches a certificate to a classic key. The content is base64 text, and the format beside it
// describes the decoded bytes, not the encoding.
struct UpdateClassicKeyCertificateInput {
  std::string Name;
  std::string CertificateBase64;
  types::CertificateFormat CertificateFormat;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(CertificateBase64, R"(json:"certificate_base_64,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
  }
};

struct ValidateCertificateChallengeInput {
  std::string Name;
  std::string CertDisplayID;
  // A bare number whose unit is not part of the type, in contrast to the Duration members of the
  // scan input; 0 is left out of the JSON.
  int64_t Timeout = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(CertDisplayID, R"(json:"cert_display_id,omitempty")");
    MV_FIELD(Timeout, R"(json:"timeout,omitempty")");
  }
};

struct ValidateCertificateChallengeOutput {
  // Sent as "cert", and like the other three fields it is present even when empty, so test the
  // content rather than the key.
  std::string CertBytes;
  std::string Status;
  std::string CertDisplayID;
  int64_t CertItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertBytes, R"(json:"cert")");
    MV_FIELD(Status, R"(json:"status")");
    MV_FIELD(CertDisplayID, R"(json:"cert_display_id")");
    MV_FIELD(CertItemID, R"(json:"cert_item_id")");
  }
};

// The parameters of a certificate signing request; keyed by field name.
struct CreateCsrInfo {
  // Values of KeyUsageBit combined with a bitwise or: digital signature (1) and key encipherment
  // (4) give 5, certificate signing (32) and CRL signing (64) give 96.
  int KeyUsage = 0;  // key-usage bits
  std::string CommonName;
  std::string Organization;
  std::string Department;
  std::string City;
  std::string State;
  std::string Country;
  std::string KeyName;
  std::string HashAlgorithm;
  bool IsQmxKey = false;
  ClassicKeyType KeyType;
  Bytes KeyValue;
  std::vector<std::string> DNSNames;
  std::vector<std::string> EmailAddresses;
  std::vector<std::string> IpAddresses;  // addresses in text form
  // An element may be empty, so check each one before reading the URL.
  std::vector<std::optional<X509URL>> URISANs;
  bool Critical = false;
  bool ExportPrivateKey = false;
  // Names in one text, whereas CertificateInfo stores its extended usages as a list of
  // ExtKeyUsageCode numbers; the two need translating, not copying.
  std::string ExtKeyUsage;  // comma-separated names
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KeyUsage, "");
    MV_FIELD(CommonName, "");
    MV_FIELD(Organization, "");
    MV_FIELD(Department, "");
    MV_FIELD(City, "");
    MV_FIELD(State, "");
    MV_FIELD(Country, "");
    MV_FIELD(KeyName, "");
    MV_FIELD(HashAlgorithm, "");
    MV_FIELD(IsQmxKey, "");
    MV_FIELD(KeyType, "");
    MV_FIELD(KeyValue, "");
    MV_FIELD(DNSNames, "");
    MV_FIELD(EmailAddresses, "");
    MV_FIELD(IpAddresses, "");
    MV_FIELD(URISANs, "");
    MV_FIELD(Critical, "");
    MV_FIELD(ExportPrivateKey, "");
    MV_FIELD(ExtKeyUsage, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in certificate_ops_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CERTIFICATE_OPS_RECORDS(X)        \
  X(morvelin::types::CreateCertificateInput)             \
  X(morvelin::types::CreateCertificateOutput)            \
  X(morvelin::types::UpdateCertificateValueInput)        \
  X(morvelin::types::GetCertificateValueInput)           \
  X(morvelin::types::GetCertificateValueOutput)          \
  X(morvelin::types::GetCertificateWithTokenInput)       \
  X(morvelin::types::GetCertificatesToRenewInput)        \
  X(morvelin::types::GetCertificatesToRenewOutput)       \
  X(morvelin::types::RenewCertificateInput)              \
  X(morvelin::types::RevokeCertificateRequest)           \
  X(morvelin::types::UpdateClassicKeyCertificateInput)   \
  X(morvelin::types::ValidateCertificateChallengeInput)  \
  X(morvelin::types::ValidateCertificateChallengeOutput) \
  X(morvelin::types::CreateCsrInfo)
// Declares the descriptions for every unit that includes this header. A record added above belongs
// in the list too, which the instantiating unit expands as well.
MORVELIN_TYPES_CERTIFICATE_OPS_RECORDS(MORVELIN_REFLECT_EXTERN)
