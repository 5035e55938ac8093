// The bastion configuration of a gateway cluster, kept beside the
// configuration document: global settings, the SSH bastion, the web (RDP)
// bastion with its recording storage, and the desktop application; and the
// request and reply bodies that carry its sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/log_forwarding.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

// Where recordings go: "none" by default; the commands offer "local", "aws", "azure".
struct RecordStorageType : types::TextType {
  using TextType::TextType;
};
// "low", "medium" or "high".
struct RecordingQuality : types::TextType {
  using TextType::TextType;
  bool IsValid() const;
};

}  // namespace morvelin::voduv

MORVELIN_TEXT_TYPE(morvelin::voduv::RecordStorageType)
MORVELIN_TEXT_TYPE(morvelin::voduv::RecordingQuality)

namespace morvelin::voduv {

struct AzureStorage {
  std::string StorageAccount, StorageContainerName, TenantID, ClientID, ClientSecret, AuthType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(StorageAccount, R"(json:"storage_account,omitempty")");
    MV_FIELD(StorageContainerName, R"(json:"storage_container_name,omitempty")");
    MV_FIELD(TenantID, R"(json:"tenant_id,omitempty")");
    MV_FIELD(ClientID, R"(json:"client_id,omitempty")");
    MV_FIELD(ClientSecret, R"(json:"client_secret,omitempty")");
    MV_FIELD(AuthType, R"(json:"auth_type,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

// S3 settings; the NetApp storage takes the same ones.
struct AwsStorage {
  std::string Region, Bucket, Prefix, EndpointURL, AccessKeyID, AccessKeySecret, AuthType;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Region, R"(json:"region,omitempty")");
    MV_FIELD(Bucket, R"(json:"bucket,omitempty")");
    MV_FIELD(Prefix, R"(json:"prefix,omitempty")");
    MV_FIELD(EndpointURL, R"(json:"endpoint_url,omitempty")");
    MV_FIELD(AccessKeyID, R"(json:"access_key_id,omitempty")");
    MV_FIELD(AccessKeySecret, R"(json:"access_key_secret,omitempty")");
    MV_FIELD(AuthType, R"(json:"auth_type,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

// Here the endpoint is a secret too. Endpoints stored before it was one are
// plain URLs, which Decrypt leaves as they are.
struct NetappStorage : AwsStorage {
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f);
  Result<void> Validate() const;
};

struct WebBastionRdpRecord {
  RecordStorageType StorageType;
  voduv::RecordingQuality RecordingQuality;
  bool Compress = false;
  std::string EncryptionKey;  // protects uploaded recordings: a secret field
  AzureStorage Azure;
  AwsStorage Aws;
  NetappStorage Netapp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(StorageType, R"(json:"storage_type")");
    MV_FIELD(RecordingQuality, R"(json:"recording_quality,omitempty")");
    MV_FIELD(Compress, R"(json:"compress,omitempty")");
    MV_FIELD(EncryptionKey, R"(json:"encryption_key,omitempty")");
    MV_FIELD(Azure, R"(json:"azure")");
    MV_FIELD(Aws, R"(json:"aws")");
    MV_FIELD(Netapp, R"(json:"netapp")");
  }
  // The AWS, Azure and NetApp storages, then the encryption key.
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f);
};

struct WebBastionGuacamole {
  std::string KeyboardLayout;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(KeyboardLayout, R"(json:"keyboard_layout")"); }
};

struct WebBastionConf {
  WebBastionRdpRecord RdpRecord;
  WebBastionGuacamole Guacamole;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RdpRecord, R"(json:"rdp_record")");
    MV_FIELD(Guacamole, R"(json:"guacamole")");
  }
  // An absent value gives the default section (storage type "none").
  Result<void> Scan(const Any& value);
  Result<void> Encrypt(const EncDecFunc& f) { return RdpRecord.Encrypt(f); }
  Result<void> Decrypt(const EncDecFunc& f) { return RdpRecord.Decrypt(f); }
  // Trims the keyboard layout in place and checks it.
  Result<void> Validate();
};

struct BastionGlobalConf {
  bool LegacySigningAlg = false;
  std::string RdpUsernameSubClaim, SSHUsernameSubClaim;
  std::vector<std::string> AllowedBastionUrls;
  std::string AllowedSSHURL;
  int DefaultSessionTTLMinutes = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LegacySigningAlg, R"(json:"legacy_signing_alg")");
    MV_FIELD(RdpUsernameSubClaim, R"(json:"rdp_username_sub_claim")");
    MV_FIELD(SSHUsernameSubClaim, R"(json:"ssh_username_sub_claim")");
    MV_FIELD(AllowedBastionUrls, R"(json:"allowed_bastion_urls")");
    MV_FIELD(AllowedSSHURL, R"(json:"allowed_ssh_url")");
    MV_FIELD(DefaultSessionTTLMinutes, R"(json:"default_session_ttl_minutes")");
  }
  // An absent value gives the default section (session TTL 60 minutes).
  Result<void> Scan(const Any& value);
};

struct TvxDesktopAppConf {
  int64_t DefaultCertIssuerId = 0;
  std::string SecureWebAccessUrl, SecureWebProxyUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DefaultCertIssuerId, R"(json:"default_cert_issuer_id,omitempty")");
    MV_FIELD(SecureWebAccessUrl, R"(json:"secure_web_access_url,omitempty")");
    MV_FIELD(SecureWebProxyUrl, R"(json:"secure_web_proxy_url,omitempty")");
  }
  // An absent value empties the section.
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this, ScanAbsent::Reset); }
};

// The outside API the bastion calls to terminate sessions.
struct SshBastionSessionTermination {
  bool Enabled = false;
  std::string ApiUrl, ApiToken, ApiUsername, ApiPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enabled, R"(json:"enabled,omitempty")");
    MV_FIELD(ApiUrl, R"(json:"api_url,omitempty")");
    MV_FIELD(ApiToken, R"(json:"api_token,omitempty")");
    MV_FIELD(ApiUsername, R"(json:"api_username,omitempty")");
    MV_FIELD(ApiPassword, R"(json:"api_password,omitempty")");
  }
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct SshBastionConf {
  SshBastionSessionTermination SessionTermination;
  LogForwardingConfigPart LogForwarding;
  bool HideSessionRecording = false;
  std::string Kexalgs;  // comma-separated key-exchange algorithms
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SessionTermination, R"(json:"session_termination")");
    MV_FIELD(LogForwarding, R"(json:"log_forwarding")");
    MV_FIELD(HideSessionRecording, R"(json:"hide_session_recording")");
    MV_FIELD(Kexalgs, R"(json:"kexalgs,omitempty")");
  }
  // An absent value empties the section.
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this, ScanAbsent::Reset); }
  // The log forwarding settings, then the session termination.
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f);
  // Checks each key-exchange name and rewrites the list without blanks.
  Result<void> Validate();
};

struct BastionConfig {
  BastionGlobalConf Global;
  SshBastionConf SshBastion;
  WebBastionConf WebBastion;
  TvxDesktopAppConf DesktopApp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Global, R"(json:"global")");
    MV_FIELD(SshBastion, R"(json:"ssh_bastion")");
    MV_FIELD(WebBastion, R"(json:"web_bastion")");
    MV_FIELD(DesktopApp, R"(json:"desktop_app")");
  }
  // The SSH section, then the web bastion's recording settings. Sections are
  // encrypted one by one, so there is no Encrypt of the whole.
  Result<void> Decrypt(const EncDecFunc& f);
};

// Empty except a session TTL of 60 minutes and recording storage "none".
BastionConfig DefaultBastionConfig();

struct BastionConfigReplyObj {
  std::string ClusterId;
  int64_t VoduvClusterId = 0;
  BastionConfig Config;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClusterId, R"(json:"cluster_id")");
    MV_FIELD(VoduvClusterId, R"(json:"voduv_cluster_id")");
    f.Embed("BastionConfig", Config);
  }
  Result<void> Decrypt(const EncDecFunc& f) { return Config.Decrypt(f); }
};

// A section that is absent (null) is not changed.
struct UpdateBastionConfigRequestBody {
  std::optional<BastionGlobalConf> Global;
  std::optional<SshBastionConf> SshBastion;
  std::optional<WebBastionConf> WebBastion;
  std::optional<TvxDesktopAppConf> DesktopApp;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Global, R"(json:"global")");
    MV_FIELD(SshBastion, R"(json:"ssh_bastion")");
    MV_FIELD(WebBastion, R"(json:"web_bastion")");
    MV_FIELD(DesktopApp, R"(json:"desktop_app")");
  }
  // The desktop application alone does not concern the gateway itself.
  bool HasChangeRelatedToUnifiedGateway() const { return Global || SshBastion || WebBastion; }
};

struct BastionConfigDesktopAppRequestBody {
  TvxDesktopAppConf DesktopApp;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("TvxDesktopAppConf", DesktopApp); }
  Result<void> Scan(const Any& value) { return DesktopApp.Scan(value); }
};

struct BastionConfigSessionLogsRequestBody {
  LogForwardingConfigPart LogForwarding;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("LogForwardingConfigPart", LogForwarding); }
  Result<void> Scan(const Any& value) { return LogForwarding.Scan(value); }
  Result<void> Encrypt(const EncDecFunc& f) { return LogForwarding.Encrypt(f); }
  Result<void> Decrypt(const EncDecFunc& f) { return LogForwarding.Decrypt(f); }
};

struct BastionConfigRdpRecordingRequestBody {
  WebBastionRdpRecord RdpRecord;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("WebBastionRdpRecord", RdpRecord); }
  Result<void> Encrypt(const EncDecFunc& f) { return RdpRecord.Encrypt(f); }
  Result<void> Decrypt(const EncDecFunc& f) { return RdpRecord.Decrypt(f); }
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in bastion.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_BASTION_RECORDS(X)          \
  X(morvelin::voduv::AzureStorage)                        \
  X(morvelin::voduv::AwsStorage)                          \
  X(morvelin::voduv::WebBastionRdpRecord)                 \
  X(morvelin::voduv::WebBastionGuacamole)                 \
  X(morvelin::voduv::WebBastionConf)                      \
  X(morvelin::voduv::BastionGlobalConf)                   \
  X(morvelin::voduv::TvxDesktopAppConf)                   \
  X(morvelin::voduv::SshBastionSessionTermination)        \
  X(morvelin::voduv::SshBastionConf)                      \
  X(morvelin::voduv::BastionConfig)                       \
  X(morvelin::voduv::BastionConfigReplyObj)               \
  X(morvelin::voduv::UpdateBastionConfigRequestBody)      \
  X(morvelin::voduv::BastionConfigDesktopAppRequestBody)  \
  X(morvelin::voduv::BastionConfigSessionLogsRequestBody) \
  X(morvelin::voduv::BastionConfigRdpRecordingRequestBody)
MORVELIN_VODUV_GWCONF_BASTION_RECORDS(MORVELIN_REFLECT_EXTERN)
