// Certificate issuers: the issuer settings that items carry
// (CertificateIssueInfo with its SSH and PKI details), the CA mode, the
// self-signed certificate template of a key and the issuer overview. The
// create and update inputs are in cert_issuer_ops.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/box.h"
#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/certificates.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "ssh_certificate" or "pki_certificate".
struct CertIssuerType : TextType {
  using TextType::TextType;
};

// How a PKI issuer's certificates are signed; "private" (a platform key) is
// the default.
struct CAMode : TextType {
  using TextType::TextType;
  // The mode, or "private" when empty.
  CAMode GetMode() const { return empty() ? CAMode("private") : *this; }
};

// The kind of PKI issuer, as the account service reports it.
struct PkiIssuerType : TextType {
  using TextType::TextType;
};

// SSH certificate type number: 1 user, 2 host.
struct SSHCertificateType {
  uint32_t value = 0;
  friend constexpr bool operator==(SSHCertificateType a, SSHCertificateType b) = default;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::CertIssuerType)
MORVELIN_TEXT_TYPE(morvelin::types::CAMode)
MORVELIN_TEXT_TYPE(morvelin::types::PkiIssuerType)
MORVELIN_INT_TYPE(morvelin::types::SSHCertificateType)

namespace morvelin::types {

extern const CertIssuerType kSSHCertIssuer;
extern const CertIssuerType kPKICertIssuer;
extern const CAMode kCAModePrivate;
inline constexpr SSHCertificateType kSSHUserCert{1};
inline constexpr SSHCertificateType kSSHHostCert{2};

struct SSHCertificateIssueDetails {
  SSHCertificateType CertificateType;
  std::vector<std::string> Principals;
  std::map<std::string, std::string> CriticalOptions;
  std::map<std::string, std::string> Extensions;
  std::map<std::string, int64_t> AllowedUserKeyLengths;
  std::string StaticKeyID;
  std::vector<std::string> AllowedUsers;
  bool IsExternallyProvidedUser = false;
  std::string ExternallyProvidedUserSubClaimKey;
  std::vector<std::string> AllowedDomains;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificateType, R"(json:"cert_type,omitempty")");
    MV_FIELD(Principals, R"(json:"principals,omitempty")");
    MV_FIELD(CriticalOptions, R"(json:"critical_options,omitempty")");
    MV_FIELD(Extensions, R"(json:"extensions,omitempty")");
    MV_FIELD(AllowedUserKeyLengths, R"(json:"allowed_user_key_lengths,omitempty")");
    MV_FIELD(StaticKeyID, R"(json:"static_key_id,omitempty")");
    MV_FIELD(AllowedUsers, R"(json:"allowed_users,omitempty")");
    MV_FIELD(IsExternallyProvidedUser, R"(json:"is_externally_provided_user,omitempty")");
    MV_FIELD(ExternallyProvidedUserSubClaimKey, R"(json:"externally_provided_user_sub_claim_key,omitempty")");
    MV_FIELD(AllowedDomains, R"(json:"allowed_domains,omitempty")");
  }
};

// Extra X.509 extensions a request may carry: object identifier to the
// values allowed.
using AllowedExtraExtensions = std::map<std::string, std::vector<std::string>>;

struct PKICertificateIssueDetails {
  std::vector<std::string> AllowedDomains;
  std::vector<std::string> AllowedURISANs;
  std::vector<std::string> AllowedIPSANs;
  bool EnforceHostnames = false;
  bool AllowSubdomains = false;
  bool AllowAnyName = false;
  bool RequireCN = false;
  std::string KeyType;
  int64_t KeyBits = 0;
  std::vector<std::string> KeyUsage;
  bool ServerFlag = false;
  bool ClientFlag = false;
  bool CodeSigningFlag = false;
  std::vector<std::string> OrganizationalUnit;
  std::vector<std::string> Organization;
  std::vector<std::string> Country;
  std::vector<std::string> Locality;
  std::vector<std::string> Province;
  std::vector<std::string> StreetAddress;
  std::vector<std::string> PostalCode;
  Duration NotBeforeDuration;
  bool IsCA = false;
  std::string BasicConstraints;
  std::optional<bool> BasicConstraintsCritical;
  std::optional<int64_t> MaxPathLen;  // -1 for no limit
  bool BasicConstraintsValidForNonCA = false;
  bool AutoRenewCertificate = false;
  int64_t RenewBeforeExpirationInDays = 0;
  bool DisableWildcards = false;
  bool SplitCertificateChain = false;
  std::string DestinationPath;
  bool ProtectGeneratedCertificates = false;
  types::CAMode CAMode;
  std::string GWClusterURL;
  int64_t GwClusterID = 0;
  std::vector<CertificateExpirationEvent> ExpirationNotification;
  types::AllowedExtraExtensions AllowedExtraExtensions;
  bool AllowCopyExtFromCsr = false;
  bool CreatePublicCrl = false;
  bool CreatePrivateCrl = false;
  bool CreatePrivateOcsp = false;
  bool CreatePublicOcsp = false;
  bool NonCriticalKeyUsage = false;
  bool AcmeEnabled = false;
  bool ScepEnabled = false;
  std::string ScepChallengeMode;
  types::PkiIssuerType PkiIssuerType;
  int64_t OcspNextUpdate = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AllowedDomains, R"(json:"allowed_domains_list,omitempty")");
    MV_FIELD(AllowedURISANs, R"(json:"allowed_uri_sans,omitempty")");
    MV_FIELD(AllowedIPSANs, R"(json:"allowed_ip_sans,omitempty")");
    MV_FIELD(EnforceHostnames, R"(json:"enforce_hostnames,omitempty")");
    MV_FIELD(AllowSubdomains, R"(json:"allow_subdomains,omitempty")");
    MV_FIELD(AllowAnyName, R"(json:"allow_any_name,omitempty")");
    MV_FIELD(RequireCN, R"(json:"require_cn,omitempty")");
    MV_FIELD(KeyType, R"(json:"key_type,omitempty")");
    MV_FIELD(KeyBits, R"(json:"key_bits,omitempty")");
    MV_FIELD(KeyUsage, R"(json:"key_usage_list,omitempty")");
    MV_FIELD(ServerFlag, R"(json:"server_flag,omitempty")");
    MV_FIELD(ClientFlag, R"(json:"client_flag,omitempty")");
    MV_FIELD(CodeSigningFlag, R"(json:"code_signing_flag,omitempty")");
    MV_FIELD(OrganizationalUnit, R"(json:"organization_unit_list,omitempty")");
    MV_FIELD(Organization, R"(json:"organization_list,omitempty")");
    MV_FIELD(Country, R"(json:"country,omitempty")");
    MV_FIELD(Locality, R"(json:"locality,omitempty")");
    MV_FIELD(Province, R"(json:"province,omitempty")");
    MV_FIELD(StreetAddress, R"(json:"street_address,omitempty")");
    MV_FIELD(PostalCode, R"(json:"postal_code,omitempty")");
    MV_FIELD(NotBeforeDuration, R"(json:"not_before_duration,omitempty")");
    MV_FIELD(IsCA, R"(json:"is_ca,omitempty")");
    MV_FIELD(BasicConstraints, R"(json:"basic_constraints,omitempty")");
    MV_FIELD(BasicConstraintsCritical, R"(json:"basic_constraints_critical,omitempty")");
    MV_FIELD(MaxPathLen, R"(json:"max_path_len,omitempty")");
    MV_FIELD(BasicConstraintsValidForNonCA, R"(json:"basic_constraints_valid_for_non_ca,omitempty")");
    MV_FIELD(AutoRenewCertificate, R"(json:"auto_renew_certificate,omitempty")");
    MV_FIELD(RenewBeforeExpirationInDays, R"(json:"renew_before_expiration_in_days,omitempty")");
    MV_FIELD(DisableWildcards, R"(json:"disable_wildcards,omitempty")");
    MV_FIELD(SplitCertificateChain, R"(json:"split_certificate_chain,omitempty")");
    MV_FIELD(DestinationPath, R"(json:"destination_path,omitempty")");
    MV_FIELD(ProtectGeneratedCertificates, R"(json:"protect_generated_certificates,omitempty")");
    MV_FIELD(CAMode, R"(json:"certificate_authority_mode,omitempty")");
    MV_FIELD(GWClusterURL, R"(json:"gw_cluster_url,omitempty")");
    MV_FIELD(GwClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(ExpirationNotification, R"(json:"expiration_events,omitempty")");
    MV_FIELD(AllowedExtraExtensions, R"(json:"allowed_extra_extensions,omitempty")");
    MV_FIELD(AllowCopyExtFromCsr, R"(json:"allow_copy_ext_from_csr,omitempty")");
    MV_FIELD(CreatePublicCrl, R"(json:"create_public_crl,omitempty")");
    MV_FIELD(CreatePrivateCrl, R"(json:"create_private_crl,omitempty")");
    MV_FIELD(CreatePrivateOcsp, R"(json:"create_private_ocsp,omitempty")");
    MV_FIELD(CreatePublicOcsp, R"(json:"create_public_ocsp,omitempty")");
    MV_FIELD(NonCriticalKeyUsage, R"(json:"non_critical_key_usage")");
    MV_FIELD(AcmeEnabled, R"(json:"acme_enabled,omitempty")");
    MV_FIELD(ScepEnabled, R"(json:"scep_enabled,omitempty")");
    MV_FIELD(ScepChallengeMode, R"(json:"scep_challenge_mode,omitempty")");
    MV_FIELD(PkiIssuerType, R"(json:"pki_issuer_type,omitempty")");
    MV_FIELD(OcspNextUpdate, R"(json:"ocsp_next_update,omitempty")");
  }
};

struct CertificateIssueInfo {
  int64_t MaxTTL = 0;
  types::CertIssuerType CertIssuerType;
  Box<SSHCertificateIssueDetails> SSHCertIssueDetails;
  Box<PKICertificateIssueDetails> PKICertIssueDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MaxTTL, R"(json:"max_ttl,omitempty")");
    MV_FIELD(CertIssuerType, R"(json:"cert_issuer_type,omitempty")");
    MV_FIELD(SSHCertIssueDetails, R"(json:"ssh_cert_issuer_details,omitempty")");
    MV_FIELD(PKICertIssueDetails, R"(json:"pki_cert_issuer_details,omitempty")");
  }

  // Decodes a stored column value: it must be a byte list
  // (std::vector<uint8_t>), else "value field must be a []byte, got %T
  // instead".
  Result<void> Scan(const Any& value);
};

struct CertificateTemplateInfo {
  bool SelfSignedEnabled = false;
  std::string DigestAlgo;
  std::string HashAlgorithm;
  int64_t TTL = 0;  // days
  std::string CommonName;
  std::string Organization;
  std::string Country;
  std::string Locality;
  std::string Province;
  std::string CsrCNFBase64;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SelfSignedEnabled, R"(json:"self_signed_enabled")");
    MV_FIELD(DigestAlgo, R"(json:"digest_algo")");
    MV_FIELD(HashAlgorithm, R"(json:"hash_algorithm")");
    MV_FIELD(TTL, R"(json:"ttl")");
    MV_FIELD(CommonName, R"(json:"common_name")");
    MV_FIELD(Organization, R"(json:"organization")");
    MV_FIELD(Country, R"(json:"country")");
    MV_FIELD(Locality, R"(json:"locality")");
    MV_FIELD(Province, R"(json:"province")");
    MV_FIELD(CsrCNFBase64, R"(json:"csr_cnf_base_64,omitempty")");
  }
};

struct IssuerOverviewInfo {
  CAMode CertificateAuthorityMode;
  std::string KeyType;
  std::optional<Time> ExpirationDate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificateAuthorityMode, R"(json:"certificate_authority_mode,omitempty")");
    MV_FIELD(KeyType, R"(json:"key_type,omitempty")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in cert_issuers.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CERT_ISSUERS_RECORDS(X)   \
  X(morvelin::types::SSHCertificateIssueDetails) \
  X(morvelin::types::PKICertificateIssueDetails) \
  X(morvelin::types::CertificateIssueInfo)       \
  X(morvelin::types::CertificateTemplateInfo)    \
  X(morvelin::types::IssuerOverviewInfo)
MORVELIN_TYPES_CERT_ISSUERS_RECORDS(MORVELIN_REFLECT_EXTERN)
