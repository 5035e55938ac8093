// Certificate-issuer settings in the forms that items carry them. The issuer
// detail records join this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "ssh_certificate" or "pki_certificate".
struct CertIssuerType : TextType {
  using TextType::TextType;
};

struct CAMode : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::CertIssuerType)
MORVELIN_TEXT_TYPE(morvelin::types::CAMode)

namespace morvelin::types {

// Details of an SSH and of a PKI issuer (not needed by the item records yet).
struct SSHCertificateIssueDetails {
  void Reflect(reflect::Fields&) {}
};
struct PKICertificateIssueDetails {
  void Reflect(reflect::Fields&) {}
};

struct CertificateIssueInfo {
  int64_t MaxTTL = 0;
  types::CertIssuerType CertIssuerType;
  std::optional<SSHCertificateIssueDetails> SSHCertIssueDetails;
  std::optional<PKICertificateIssueDetails> PKICertIssueDetails;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(MaxTTL, R"(json:"max_ttl,omitempty")");
    MV_FIELD(CertIssuerType, R"(json:"cert_issuer_type,omitempty")");
    MV_FIELD(SSHCertIssueDetails, R"(json:"ssh_cert_issuer_details,omitempty")");
    MV_FIELD(PKICertIssueDetails, R"(json:"pki_cert_issuer_details,omitempty")");
  }
};

struct CertificateTemplateInfo {
  bool SelfSignedEnabled = false;
  std::string DigestAlgo;
  std::string HashAlgorithm;
  int64_t TTL = 0;
  std::string CommonName;
  std::string Organization;
  std::string Country;
  std::string Locality;
  std::string Province;
  std::string CsrCNFBase64;
  void Reflect(reflect::Fields& f) {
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
  void Reflect(reflect::Fields& f) {
    MV_FIELD(CertificateAuthorityMode, R"(json:"certificate_authority_mode,omitempty")");
    MV_FIELD(KeyType, R"(json:"key_type,omitempty")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date,omitempty")");
  }
};

}  // namespace morvelin::types
