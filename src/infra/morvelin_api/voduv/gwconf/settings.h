// The cluster's plain settings parts: general, cache, default, SAML
// service provider, message queue, LDAP and Kerberos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/certificates.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

struct GeneralConfigPart {
  std::string MorvelinUrl;
  std::string GwClusterUrl;
  std::string DisplayName;
  std::string ApiTokenTtl;
  std::string TcpPort;
  bool EnableTLS = false;
  bool EnableTLSHpv = false;
  bool EnableTLSCurl = false;
  bool EnableTLSConfig = false;
  bool EnableJSONBodyLimit = false;
  int JSONBodyLimitMB = 0;
  std::string TLSCert;
  std::string TLSKey;
  bool EnableSniProxy = false;
  bool NotifyOnStatusChange = false;
  int ZudRouteVersion = 0;
  std::vector<types::CertificateExpirationEvent> TlsCertExpirationEvents;
  std::string TlsCertCommonName;
  Time TlsCertExpirationDate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MorvelinUrl, R"(json:"morvelin_url,omitempty")");
    MV_FIELD(GwClusterUrl, R"(json:"gw_cluster_url")");
    MV_FIELD(DisplayName, R"(json:"display_name,omitempty")");
    MV_FIELD(ApiTokenTtl, R"(json:"api_token_ttl,omitempty")");
    MV_FIELD(TcpPort, R"(json:"tcp_port,omitempty")");
    MV_FIELD(EnableTLS, R"(json:"enable_tls,omitempty")");
    MV_FIELD(EnableTLSHpv, R"(json:"enable_tls_zud,omitempty")");
    MV_FIELD(EnableTLSCurl, R"(json:"enable_tls_curl,omitempty")");
    MV_FIELD(EnableTLSConfig, R"(json:"enable_tls_configure,omitempty")");
    MV_FIELD(EnableJSONBodyLimit, R"(json:"enable_json_body_limit,omitempty")");
    MV_FIELD(JSONBodyLimitMB, R"(json:"json_body_limit_mb,omitempty")");
    MV_FIELD(TLSCert, R"(json:"tls_cert,omitempty")");
    MV_FIELD(TLSKey, R"(json:"tls_key,omitempty")");
    MV_FIELD(EnableSniProxy, R"(json:"enable_sni_proxy,omitempty")");
    MV_FIELD(NotifyOnStatusChange, R"(json:"notify_on_status_change")");
    MV_FIELD(ZudRouteVersion, R"(json:"zud_route_version,omitempty")");
    MV_FIELD(TlsCertExpirationEvents, R"(json:"tls_cert_expiration_events,omitempty")");
    MV_FIELD(TlsCertCommonName, R"(json:"tls_cert_common_name,omitempty")");
    MV_FIELD(TlsCertExpirationDate, R"(json:"tls_cert_expiration_date")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(TLSCert), Ref(TLSKey)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
  bool IsTLSEnabled() const { return EnableTLS || EnableTLSConfig || EnableTLSCurl || EnableTLSHpv; }
  // The parser's error for a value that is not a decimal integer.
  Result<int64_t> GetApiTokenTtl() const;
};

struct CacheConfigPart {
  bool CacheEnable = false;
  std::string CacheTTL;
  bool ProActiveCacheEnable = false;
  bool NewProActiveCacheEnable = false;
  std::string ProActiveCacheMinimumFetchingTime;
  std::string ProActiveCacheDumpInterval;
  std::string CacheEncryptionKey;
  std::optional<bool> CacheItemMetadata;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CacheEnable, R"(json:"cache_enable")");
    MV_FIELD(CacheTTL, R"(json:"cache_ttl,omitempty")");
    MV_FIELD(ProActiveCacheEnable, R"(json:"proactive_cache_enable")");
    MV_FIELD(NewProActiveCacheEnable, R"(json:"new_proactive_cache_enable,omitempty")");
    MV_FIELD(ProActiveCacheMinimumFetchingTime, R"(json:"proactive_cache_minimum_fetching_time,omitempty")");
    MV_FIELD(ProActiveCacheDumpInterval, R"(json:"proactive_cache_dump_interval,omitempty")");
    MV_FIELD(CacheEncryptionKey, R"(json:"cache_encryption_key,omitempty")");
    MV_FIELD(CacheItemMetadata, R"(json:"cache_item_metadata,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(CacheEncryptionKey)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
  // Each falls back to its default when the text is not a decimal integer.
  int64_t GetCacheTtl() const;
  int64_t GetProActiveCacheMinimumFetchingTime() const;
  int64_t GetProActiveCacheDumpInterval() const;
  bool IsCacheItemMetadataEnabled() const { return CacheItemMetadata.value_or(true); }
  const std::string& GetCacheEncryptionKey() const { return CacheEncryptionKey; }
  // One line for logs; the encryption key never appears in it.
  std::string String() const;
};

struct DefaultConfigPart {
  std::string SamlAccessId;
  std::string CertificateAccessId;
  std::string OIDCAccessId;
  int64_t ProtectionKeyID = 0;
  std::string SecretLocation;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SamlAccessId, R"(json:"saml_access_id,omitempty")");
    MV_FIELD(CertificateAccessId, R"(json:"certificate_access_id,omitempty")");
    MV_FIELD(OIDCAccessId, R"(json:"oidc_access_id,omitempty")");
    MV_FIELD(ProtectionKeyID, R"(json:"default_protection_key_id,omitempty")");
    MV_FIELD(SecretLocation, R"(json:"default_secret_location,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
};

struct SamlSpConfigPart {
  std::string SamlSpCert;
  std::string SamlSpKey;
  std::string SamlSpCertCommonName;
  Time SamlSpCertExpirationDate;
  Time SamlSpKeyGeneratedAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SamlSpCert, R"(json:"saml_sp_cert,omitempty")");
    MV_FIELD(SamlSpKey, R"(json:"saml_sp_key,omitempty")");
    MV_FIELD(SamlSpCertCommonName, R"(json:"saml_sp_cert_common_name,omitempty")");
    MV_FIELD(SamlSpCertExpirationDate, R"(json:"saml_sp_cert_expiration_date")");
    MV_FIELD(SamlSpKeyGeneratedAt, R"(json:"saml_sp_key_generated_at")");
  }
  Result<void> Scan(const Any& value) {
    return ScanRecord(value, *this, ScanAbsent::Reset, ScanEmpty::Reset);
  }
  Result<void> Encrypt(const EncDecFunc& f) { return Process(f, {Ref(SamlSpCert), Ref(SamlSpKey)}); }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
  bool IsEmpty() const { return SamlSpKey.empty(); }
};

struct GatewayMessageQueueInfo {
  std::string MQType;
  std::string QueueURL;
  std::string QueueName;
  std::string BroadcastQueueName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MQType, R"(json:"mq_type")");
    MV_FIELD(QueueURL, R"(json:"queue_url")");
    MV_FIELD(QueueName, R"(json:"queue_name")");
    MV_FIELD(BroadcastQueueName, R"(json:"broadcast_queue_name_a")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
};

struct LdapConfigPart {
  bool LdapEnable = false;
  std::string LdapUrlAddress;
  std::string LdapAccessId;
  std::string LdapBindDn;
  std::string LdapBindPassword;
  std::string LdapUserDn;
  std::string LdapUserAttr;
  std::string LdapGroupDn;
  std::string LdapGroupAttr;
  std::string LdapGroupFilter;
  std::string LdapPrivateKey;
  std::string LdapCertificate;
  std::string LdapTokenExpiration;
  bool LdapAnonymousSearch = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(LdapEnable, R"(json:"ldap_enable")");
    MV_FIELD(LdapUrlAddress, R"(json:"ldap_url,omitempty")");
    MV_FIELD(LdapAccessId, R"(json:"ldap_access_id,omitempty")");
    MV_FIELD(LdapBindDn, R"(json:"ldap_bind_dn,omitempty")");
    MV_FIELD(LdapBindPassword, R"(json:"ldap_bind_password,omitempty")");
    MV_FIELD(LdapUserDn, R"(json:"ldap_user_dn,omitempty")");
    MV_FIELD(LdapUserAttr, R"(json:"ldap_user_attr,omitempty")");
    MV_FIELD(LdapGroupDn, R"(json:"ldap_group_dn,omitempty")");
    MV_FIELD(LdapGroupAttr, R"(json:"ldap_group_attr,omitempty")");
    MV_FIELD(LdapGroupFilter, R"(json:"ldap_group_filter,omitempty")");
    MV_FIELD(LdapPrivateKey, R"(json:"ldap_private_key,omitempty")");
    MV_FIELD(LdapCertificate, R"(json:"ldap_cert,omitempty")");
    MV_FIELD(LdapTokenExpiration, R"(json:"ldap_token_expiration,omitempty")");
    MV_FIELD(LdapAnonymousSearch, R"(json:"ldap_anonymous_search,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  Result<void> Encrypt(const EncDecFunc& f) {
    return Process(f, {Ref(LdapBindPassword), Ref(LdapPrivateKey), Ref(LdapCertificate)});
  }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

struct KerberosConfigPart {
  std::string KerberosAccessId;
  std::string KerberosKrb5Conf;
  std::string KerberosKeytab;
  std::string KerberosPrivateKey;
  std::string LdapUrlAddress;
  std::string LdapBindDn;
  std::string LdapBindPassword;
  std::string LdapUserDn;
  std::string LdapUserAttr;
  std::string LdapGroupDn;
  std::string LdapGroupAttr;
  std::string LdapGroupFilter;
  std::string LdapCertificate;  // not secret here, unlike in the LDAP part
  bool LdapAnonymousSearch = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KerberosAccessId, R"(json:"kerberos_access_id,omitempty")");
    MV_FIELD(KerberosKrb5Conf, R"(json:"kerberos_krb_5_conf,omitempty")");
    MV_FIELD(KerberosKeytab, R"(json:"kerberos_keytab,omitempty")");
    MV_FIELD(KerberosPrivateKey, R"(json:"kerberos_private_key,omitempty")");
    MV_FIELD(LdapUrlAddress, R"(json:"ldap_url,omitempty")");
    MV_FIELD(LdapBindDn, R"(json:"ldap_bind_dn,omitempty")");
    MV_FIELD(LdapBindPassword, R"(json:"ldap_bind_password,omitempty")");
    MV_FIELD(LdapUserDn, R"(json:"ldap_user_dn,omitempty")");
    MV_FIELD(LdapUserAttr, R"(json:"ldap_user_attr,omitempty")");
    MV_FIELD(LdapGroupDn, R"(json:"ldap_group_dn,omitempty")");
    MV_FIELD(LdapGroupAttr, R"(json:"ldap_group_attr,omitempty")");
    MV_FIELD(LdapGroupFilter, R"(json:"ldap_group_filter,omitempty")");
    MV_FIELD(LdapCertificate, R"(json:"ldap_cert,omitempty")");
    MV_FIELD(LdapAnonymousSearch, R"(json:"ldap_anonymous_search,omitempty")");
  }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this, ScanAbsent::Keep); }
  Result<void> Encrypt(const EncDecFunc& f) {
    return Process(f, {Ref(LdapBindPassword), Ref(KerberosKeytab), Ref(KerberosPrivateKey)});
  }
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in settings.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_SETTINGS_RECORDS(X) \
  X(morvelin::voduv::GeneralConfigPart)           \
  X(morvelin::voduv::CacheConfigPart)             \
  X(morvelin::voduv::DefaultConfigPart)           \
  X(morvelin::voduv::SamlSpConfigPart)            \
  X(morvelin::voduv::GatewayMessageQueueInfo)     \
  X(morvelin::voduv::LdapConfigPart)              \
  X(morvelin::voduv::KerberosConfigPart)
MORVELIN_VODUV_GWCONF_SETTINGS_RECORDS(MORVELIN_REFLECT_EXTERN)
