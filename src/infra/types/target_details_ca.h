// Target details of certificate authorities and DNS providers: members of
// the target-details union, the ACME enumerations, the directory choice of
// the ACME targets, their default wait and the tolerant reading of the wait
// of Google Trust and DigiCert targets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/duration.h"
#include "core/error.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "production" or "staging".
struct ACMEEnvironment : TextType {
  using TextType::TextType;
};

// "http" or "dns".
struct ACMEChallengeType : TextType {
  using TextType::TextType;
};

// "us-production", "eu-production", "us-demo" or "eu-demo".
struct DigiCertDirectoryType : TextType {
  using TextType::TextType;
};

// A validation wait that reads, besides the usual integer of nanoseconds, a
// duration text ("5m"). The two kinds differ in their errors and in whether
// an all-blank text counts as empty.
struct GoogleTrustTimeout : Duration {
  using Duration::Duration;
  GoogleTrustTimeout() = default;
  GoogleTrustTimeout(Duration d) : Duration(d) {}
  Result<void> UnmarshalJSON(std::string_view data);
};
struct DigiCertTimeout : Duration {
  using Duration::Duration;
  DigiCertTimeout() = default;
  DigiCertTimeout(Duration d) : Duration(d) {}
  Result<void> UnmarshalJSON(std::string_view data);
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::ACMEEnvironment)
MORVELIN_TEXT_TYPE(morvelin::types::ACMEChallengeType)
MORVELIN_TEXT_TYPE(morvelin::types::DigiCertDirectoryType)

namespace morvelin::types {

// The wait of the ACME records when none is set: 5 minutes.
inline constexpr Duration kDefaultACMETimeout = Minutes(5);

// ---- certificate authorities without ACME ----

struct VenafiTargetDetails {
  std::string VenafiApiKey;
  std::string VenafiZone;
  std::string VenafiBaseURL;
  std::string VenafiAccessToken;
  std::string VenafiRefreshToken;
  std::string VenafiTPPClientID;
  std::string VenafiTPPUserName;
  std::string VenafiTPPPassword;
  bool VenafiUseTPP = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(VenafiApiKey, R"(json:"venafi_api_key,omitempty")");
    MV_FIELD(VenafiZone, R"(json:"venafi_zone,omitempty")");
    MV_FIELD(VenafiBaseURL, R"(json:"venafi_base_url,omitempty")");
    MV_FIELD(VenafiAccessToken, R"(json:"venafi_tpp_access_token,omitempty")");
    MV_FIELD(VenafiRefreshToken, R"(json:"venafi_tpp_refresh_token,omitempty")");
    MV_FIELD(VenafiTPPClientID, R"(json:"venafi_tpp_client_id,omitempty")");
    MV_FIELD(VenafiTPPUserName, R"(json:"venafi_tpp_username,omitempty")");
    MV_FIELD(VenafiTPPPassword, R"(json:"venafi_tpp_password,omitempty")");
    MV_FIELD(VenafiUseTPP, R"(json:"venafi_use_tpp,omitempty")");
  }
};

// The IMAP mailbox in which a domain-validation e-mail arrives.
struct EmailValidationDetails {
  std::string User;
  std::string Password;
  std::string FQDN;
  std::string ValidationEmail;
  std::string Port;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(User, R"(json:"imap_user")");
    MV_FIELD(Password, R"(json:"imap_password")");
    MV_FIELD(FQDN, R"(json:"imap_fqdn")");
    MV_FIELD(ValidationEmail, R"(json:"validation_email,omitempty")");
    MV_FIELD(Port, R"(json:"imap_port,omitempty")");
  }
  // ValidationEmail when set, else the IMAP user.
  const std::string& GetValidatingEmail() const { return ValidationEmail.empty() ? User : ValidationEmail; }
};

struct ZeroSSLTargetDetails {
  std::string APIKey;
  Duration Timeout;
  types::EmailValidationDetails EmailValidationDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(APIKey, R"(json:"api_key")");
    MV_FIELD(Timeout, R"(json:"timeout")");
    MV_EMBED(EmailValidationDetails);
  }
};

struct GlobalSignGCCTargetDetails {
  std::string Username;
  std::string Password;
  std::string ProfileID;
  std::string ContactFirstName;
  std::string ContactLastName;
  std::string ContactPhone;
  std::string ContactEmail;
  Duration Timeout;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Username, R"(json:"username,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(ProfileID, R"(json:"profile_id,omitempty")");
    MV_FIELD(ContactFirstName, R"(json:"first_name,omitempty")");
    MV_FIELD(ContactLastName, R"(json:"last_name,omitempty")");
    MV_FIELD(ContactPhone, R"(json:"phone,omitempty")");
    MV_FIELD(ContactEmail, R"(json:"email,omitempty")");
    MV_FIELD(Timeout, R"(json:"timeout")");
  }
};

struct GlobalSignAtlasTargetDetails {
  std::string APIKey;
  std::string APISecret;
  std::string MutualTLSCert;
  std::string MutualTLSKey;
  Duration Timeout;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(APIKey, R"(json:"api_key,omitempty")");
    MV_FIELD(APISecret, R"(json:"api_secret,omitempty")");
    MV_FIELD(MutualTLSCert, R"(json:"mtls_cert,omitempty")");
    MV_FIELD(MutualTLSKey, R"(json:"mtls_key,omitempty")");
    MV_FIELD(Timeout, R"(json:"timeout")");
  }
};

struct GodaddyTargetDetails {
  std::string Key;
  std::string Secret;
  Duration Timeout;
  types::EmailValidationDetails EmailValidationDetails;
  std::string ShopperID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Key, R"(json:"key")");
    MV_FIELD(Secret, R"(json:"secret")");
    MV_FIELD(Timeout, R"(json:"timeout")");
    MV_EMBED(EmailValidationDetails);
    MV_FIELD(ShopperID, R"(json:"shopper_id,omitempty")");
  }
};

struct SectigoTargetDetails {
  std::string Username;
  std::string Password;
  std::string CustomerUri;
  int64_t OrgId = 0;
  int64_t CertificateProfileID = 0;
  std::string ExternalRequester;
  Duration Timeout;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Username, R"(json:"username")");
    MV_FIELD(Password, R"(json:"password")");
    MV_FIELD(CustomerUri, R"(json:"customer_uri")");
    MV_FIELD(OrgId, R"(json:"org_id")");
    MV_FIELD(CertificateProfileID, R"(json:"certificate_profile_id")");
    MV_FIELD(ExternalRequester, R"(json:"external_requester")");
    MV_FIELD(Timeout, R"(json:"timeout")");
  }
};

// ---- ACME authorities ----

struct LetsEncryptTargetDetails {
  ACMEEnvironment Environment;
  ACMEChallengeType ChallengeType;
  std::string Email;
  std::string DNSTargetName;
  TargetType DNSTargetType;
  std::string HostedZone;
  std::string DNSZone;
  std::string ResourceGroup;
  std::string GCPProject;
  Duration Timeout;
  types::ACMEDNSPropagationSettings ACMEDNSPropagationSettings;
  std::string AccountKeyPEM;
  std::string AccountURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Environment, R"(json:"acme_environment")");
    MV_FIELD(ChallengeType, R"(json:"challenge_type")");
    MV_FIELD(Email, R"(json:"email")");
    MV_FIELD(DNSTargetName, R"(json:"dns_target_name,omitempty")");
    MV_FIELD(DNSTargetType, R"(json:"dns_target_type,omitempty")");
    MV_FIELD(HostedZone, R"(json:"hosted_zone,omitempty")");
    MV_FIELD(DNSZone, R"(json:"dns_zone,omitempty")");
    MV_FIELD(ResourceGroup, R"(json:"resource_group,omitempty")");
    MV_FIELD(GCPProject, R"(json:"gcp_project,omitempty")");
    MV_FIELD(Timeout, R"(json:"timeout")");
    MV_EMBED(ACMEDNSPropagationSettings);
    MV_FIELD(AccountKeyPEM, R"(json:"account_key_pem,omitempty")");
    MV_FIELD(AccountURL, R"(json:"account_url,omitempty")");
  }
  bool IsDNSChallenge() const { return ChallengeType == "dns" && !DNSTargetName.empty(); }
  bool IsHTTPChallenge() const { return ChallengeType == "http"; }
  Duration GetDefaultTimeout() const { return Timeout.ns > 0 ? Timeout : kDefaultACMETimeout; }
  // The staging directory for "staging", the production one otherwise.
  const std::string& GetAcmeDirectoryURL() const;
};

struct GoogleTrustTargetDetails {
  ACMEEnvironment Environment;
  ACMEChallengeType ChallengeType;
  std::string Email;
  std::string EABKeyID;
  std::string EABHMACKey;
  std::string DNSTargetName;
  TargetType DNSTargetType;
  std::string HostedZone;
  std::string DNSZone;
  std::string ResourceGroup;
  std::string GCPProject;
  GoogleTrustTimeout Timeout;
  types::ACMEDNSPropagationSettings ACMEDNSPropagationSettings;
  std::string AccountKeyPEM;
  std::string AccountURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Environment, R"(json:"acme_environment")");
    MV_FIELD(ChallengeType, R"(json:"challenge_type")");
    MV_FIELD(Email, R"(json:"email")");
    MV_FIELD(EABKeyID, R"(json:"eab_key_id")");
    MV_FIELD(EABHMACKey, R"(json:"eab_hmac_key")");
    MV_FIELD(DNSTargetName, R"(json:"dns_target_name,omitempty")");
    MV_FIELD(DNSTargetType, R"(json:"dns_target_type,omitempty")");
    MV_FIELD(HostedZone, R"(json:"hosted_zone,omitempty")");
    MV_FIELD(DNSZone, R"(json:"dns_zone,omitempty")");
    MV_FIELD(ResourceGroup, R"(json:"resource_group,omitempty")");
    MV_FIELD(GCPProject, R"(json:"gcp_project,omitempty")");
    MV_FIELD(Timeout, R"(json:"timeout,omitempty")");
    MV_EMBED(ACMEDNSPropagationSettings);
    MV_FIELD(AccountKeyPEM, R"(json:"account_key_pem,omitempty")");
    MV_FIELD(AccountURL, R"(json:"account_url,omitempty")");
  }
  bool IsDNSChallenge() const { return ChallengeType == "dns" && !DNSTargetName.empty(); }
  Duration GetDefaultTimeout() const { return Timeout.ns > 0 ? Duration(Timeout) : kDefaultACMETimeout; }
  // The staging directory for "staging", the production one otherwise.
  const std::string& GetAcmeDirectoryURL() const;
};

struct DigiCertTargetDetails {
  DigiCertDirectoryType DirectoryType;
  ACMEChallengeType ChallengeType;
  std::string Email;
  std::string EABKeyID;
  std::string EABHMACKey;
  std::string CertCentralAPIKey;
  std::string DNSTargetName;
  TargetType DNSTargetType;
  std::string HostedZone;
  std::string DNSZone;
  std::string ResourceGroup;
  std::string GCPProject;
  DigiCertTimeout Timeout;
  types::ACMEDNSPropagationSettings ACMEDNSPropagationSettings;
  std::string AccountKeyPEM;
  std::string AccountURL;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(DirectoryType, R"(json:"digicert_directory_type")");
    MV_FIELD(ChallengeType, R"(json:"challenge_type")");
    MV_FIELD(Email, R"(json:"email")");
    MV_FIELD(EABKeyID, R"(json:"eab_key_id")");
    MV_FIELD(EABHMACKey, R"(json:"eab_hmac_key")");
    MV_FIELD(CertCentralAPIKey, R"(json:"cert_central_api_key,omitempty")");
    MV_FIELD(DNSTargetName, R"(json:"dns_target_name,omitempty")");
    MV_FIELD(DNSTargetType, R"(json:"dns_target_type,omitempty")");
    MV_FIELD(HostedZone, R"(json:"hosted_zone,omitempty")");
    MV_FIELD(DNSZone, R"(json:"dns_zone,omitempty")");
    MV_FIELD(ResourceGroup, R"(json:"resource_group,omitempty")");
    MV_FIELD(GCPProject, R"(json:"gcp_project,omitempty")");
    MV_FIELD(Timeout, R"(json:"timeout,omitempty")");
    MV_EMBED(ACMEDNSPropagationSettings);
    MV_FIELD(AccountKeyPEM, R"(json:"account_key_pem,omitempty")");
    MV_FIELD(AccountURL, R"(json:"account_url,omitempty")");
  }
  bool IsDNSChallenge() const { return ChallengeType == "dns" && !DNSTargetName.empty(); }
  Duration GetDefaultTimeout() const { return Timeout.ns > 0 ? Duration(Timeout) : kDefaultACMETimeout; }
  // The ACME directory of the directory type (US production by default).
  const std::string& GetAcmeDirectoryURL() const;
  // The CertCentral API of the directory type; empty for the demo
  // environments and unknown types.
  const std::string& GetCertCentralAPIURL() const;
};

// ---- DNS providers ----

struct CloudflareTargetDetails {
  std::string AccountID;
  std::string ApiToken;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountID, R"(json:"account_id,omitempty")");
    MV_FIELD(ApiToken, R"(json:"api_token,omitempty")");
  }
};

struct CustomDnsTargetDetails {
  std::string ProviderType;
  std::map<std::string, std::string> Parameters;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProviderType, R"(json:"provider_type,omitempty")");
    MV_FIELD(Parameters, R"(json:"parameters,omitempty")");
  }
};

// The checks of the ACME authorities' details, which may be absent: one
// message at the first failed rule. The Google Trust and DigiCert checks
// write their defaults (endpoint, challenge type, timeout) into the record,
// also when a later rule fails.
Result<void> validateLetsEncryptTargetDetails(LetsEncryptTargetDetails* d);
Result<void> validateGoogleTrustTargetDetails(GoogleTrustTargetDetails* d);
Result<void> validateDigiCertTargetDetails(DigiCertTargetDetails* d);

// Shared by every check of an ACME authority's details. The time-out bounds,
// 1m0s and 1h0m0s, both allowed: "timeout must be at least %v" / "at most".
Result<void> CheckACMETimeout(Duration t);
// The fields a DNS-01 challenge needs by the DNS target's type: aws a hosted
// zone, azure a resource group, cloudflare a zone; gcp and custom-dns
// nothing; any other type is unsupported.
Result<void> CheckACMEDNSTargetFields(const std::string& type, const std::string& hostedZone,
                                      const std::string& resourceGroup, const std::string& dnsZone);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in target_details_ca.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_TARGET_DETAILS_CA_RECORDS(X) \
  X(morvelin::types::VenafiTargetDetails)           \
  X(morvelin::types::EmailValidationDetails)        \
  X(morvelin::types::ZeroSSLTargetDetails)          \
  X(morvelin::types::GlobalSignGCCTargetDetails)    \
  X(morvelin::types::GlobalSignAtlasTargetDetails)  \
  X(morvelin::types::GodaddyTargetDetails)          \
  X(morvelin::types::SectigoTargetDetails)          \
  X(morvelin::types::LetsEncryptTargetDetails)      \
  X(morvelin::types::GoogleTrustTargetDetails)      \
  X(morvelin::types::DigiCertTargetDetails)         \
  X(morvelin::types::CloudflareTargetDetails)       \
  X(morvelin::types::CustomDnsTargetDetails)
MORVELIN_TYPES_TARGET_DETAILS_CA_RECORDS(MORVELIN_REFLECT_EXTERN)
