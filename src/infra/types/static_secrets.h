// Static-secret details, file records and the bodies that carry
// client-encrypted or classic-key-protected values. The read and write
// records of secret values are in secret_values.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/box.h"
#include "core/gotime.h"
#include "infra/types/item_types.h"
#include "infra/types/password_policy.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "text", "json" or "key-value".
struct StaticSecretFormat : TextType {
  using TextType::TextType;
};
// Upload state of a stored file.
struct FileStatus : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::StaticSecretFormat)
MORVELIN_TEXT_TYPE(morvelin::types::FileStatus)

namespace morvelin::types {

// A stored file of a file secret; nests the file it replaced.
struct FileInfo {
  std::string FileName;
  int64_t PlainSizeBytes = 0;
  int64_t EncryptedSizeBytes = 0;
  std::string FileId;
  std::string ProtectionKeyName;
  int32_t ProtectionKeyVersion = 0;
  std::string TransactionOwner;
  std::string ClientFileSha256;
  std::string EncryptedBlobSha256;
  std::string DerivationData;
  std::string BlobStorageKey;
  std::string PreviousBlobStorageKey;
  std::shared_ptr<FileInfo> PreviousActiveFileInfo;
  std::string ETagAtComplete;
  FileStatus Status;
  std::string Extension;
  std::string ContentType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FileName, R"(json:"filename,omitempty")");
    MV_FIELD(PlainSizeBytes, R"(json:"plain_size_bytes,omitempty")");
    MV_FIELD(EncryptedSizeBytes, R"(json:"encrypted_size_bytes,omitempty")");
    MV_FIELD(FileId, R"(json:"file_id,omitempty")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name,omitempty")");
    MV_FIELD(ProtectionKeyVersion, R"(json:"protection_key_version,omitempty")");
    MV_FIELD(TransactionOwner, R"(json:"transaction_owner,omitempty")");
    MV_FIELD(ClientFileSha256, R"(json:"client_file_sha256,omitempty")");
    MV_FIELD(EncryptedBlobSha256, R"(json:"encrypted_blob_sha256,omitempty")");
    MV_FIELD(DerivationData, R"(json:"derivation_data,omitempty")");
    MV_FIELD(BlobStorageKey, R"(json:"blob_storage_key,omitempty")");
    MV_FIELD(PreviousBlobStorageKey, R"(json:"previous_blob_storage_key,omitempty")");
    MV_FIELD(PreviousActiveFileInfo, R"(json:"previous_active_file_info,omitempty")");
    MV_FIELD(ETagAtComplete, R"(json:"etag_at_complete,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(Extension, R"(json:"extension,omitempty")");
    MV_FIELD(ContentType, R"(json:"content_type,omitempty")");
  }
};

struct StaticSecretDetailsInfo {
  std::string Username;
  std::string Website;
  std::vector<std::string> Websites;
  std::optional<bool> NotifyOnChangeEvent;
  StaticSecretFormat Format;
  std::optional<int64_t> MaxVersions;
  Box<types::PasswordSecurityInfo> PasswordSecurityInfo;
  Box<types::FileInfo> FileInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Website, R"(json:"website,omitempty")");
    MV_FIELD(Websites, R"(json:"websites,omitempty")");
    MV_FIELD(NotifyOnChangeEvent, R"(json:"notify_on_change_event,omitempty")");
    MV_FIELD(Format, R"(json:"format,omitempty")");
    MV_FIELD(MaxVersions, R"(json:"max_versions,omitempty")");
    MV_FIELD(PasswordSecurityInfo, R"(json:"password_security_info,omitempty")");
    MV_FIELD(FileInfo, R"(json:"file_info,omitempty")");
  }
  // MaxVersions, or 0 when absent.
  int64_t GetMaxVersions() const { return MaxVersions.value_or(0); }
};

// The classic key that protects an item's value.
struct ProtectionClassicKeyDetails {
  int64_t ClassicKeyItemId = 0;
  std::string ClassicKeyDisplayId;
  int32_t ClassicKeyVersion = 0;
  std::string ProtectionKeyFragmentId;
  std::string GatewayUrl;
  ItemType ProtectedItemType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClassicKeyItemId, R"(json:"classic_key_item_id,omitempty")");
    MV_FIELD(ClassicKeyDisplayId, R"(json:"classic_key_display_id,omitempty")");
    MV_FIELD(ClassicKeyVersion, R"(json:"classic_key_version,omitempty")");
    MV_FIELD(ProtectionKeyFragmentId, R"(json:"protection_key_fragment_id,omitempty")");
    MV_FIELD(GatewayUrl, R"(json:"gateway_url,omitempty")");
    MV_FIELD(ProtectedItemType, R"(json:"item_type,omitempty")");
  }
};

// A value the client encrypted before upload.
struct BodySecretValue {
  std::string UploadSecretCreds;
  std::string SecretEncVal;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UploadSecretCreds, R"(json:"upload_secret_creds")");
    MV_FIELD(SecretEncVal, R"(json:"secret_enc_val")");
  }
};

// Plain values to be protected with a classic key.
struct BodySecretWithClassicKeyValue {
  std::optional<types::ProtectionClassicKeyDetails> ProtectionClassicKeyDetails;
  std::map<std::string, std::string> SecretPlainVals;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProtectionClassicKeyDetails, R"(json:"protection_classic_key_details,omitempty")");
    MV_FIELD(SecretPlainVals, R"(json:"secret_plain_vals,omitempty")");
  }
};

struct SerializableFileInfo {
  std::string Name;
  int64_t Size = 0;
  uint32_t Mode = 0;
  Time ModTime;
  bool IsDir = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Size, R"(json:"size")");
    MV_FIELD(Mode, R"(json:"mode")");
    MV_FIELD(ModTime, R"(json:"mod_time")");
    MV_FIELD(IsDir, R"(json:"is_dir")");
  }
};

struct FileUploadInstructions {
  std::string UploadURL;
  std::string FileID;
  std::string BlobStorageKey;
  std::string ProtectionKeyName;
  std::map<std::string, std::string> RequiredHeaders;
  std::string StorageBackend;
  std::optional<Time> ExpiresAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(UploadURL, R"(json:"upload_url,omitempty")");
    MV_FIELD(FileID, R"(json:"file_id,omitempty")");
    MV_FIELD(BlobStorageKey, R"(json:"blob_storage_key,omitempty")");
    MV_FIELD(ProtectionKeyName, R"(json:"protection_key_name,omitempty")");
    MV_FIELD(RequiredHeaders, R"(json:"required_headers,omitempty")");
    MV_FIELD(StorageBackend, R"(json:"storage_backend,omitempty")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at,omitempty")");
  }
};

struct FileDownloadInstructions {
  std::string URL;
  std::optional<Time> ExpiresAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(URL, R"(json:"url,omitempty")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in static_secrets_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_STATIC_SECRETS_RECORDS(X)    \
  X(morvelin::types::FileInfo)                      \
  X(morvelin::types::StaticSecretDetailsInfo)       \
  X(morvelin::types::ProtectionClassicKeyDetails)   \
  X(morvelin::types::BodySecretValue)               \
  X(morvelin::types::BodySecretWithClassicKeyValue) \
  X(morvelin::types::SerializableFileInfo)          \
  X(morvelin::types::FileUploadInstructions)        \
  X(morvelin::types::FileDownloadInstructions)
MORVELIN_TYPES_STATIC_SECRETS_RECORDS(MORVELIN_REFLECT_EXTERN)
