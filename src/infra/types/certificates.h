// Certificate records in the forms that items, keys and targets carry them.
// The certificate record itself (CertificateInfo) and the certificate
// operations join this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// File format of a certificate ("pem", "der", "pfx", ...).
struct CertificateFormat : TextType {
  using TextType::TextType;
};

struct CertificateStatus : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::CertificateFormat)
MORVELIN_TEXT_TYPE(morvelin::types::CertificateStatus)

namespace morvelin::types {

// A certificate-expiry notification point.
struct CertificateExpirationEvent {
  int64_t SecondsBefore = 0;
  void Reflect(reflect::Fields& f) { MV_FIELD(SecondsBefore, R"(json:"seconds_before,omitempty")"); }
};

struct CertificateVersionInfo {
  CertificateStatus Status;
  Time NotBefore;
  Time NotAfter;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(NotBefore, R"(json:"not_before,omitempty")");
    MV_FIELD(NotAfter, R"(json:"not_after,omitempty")");
  }
};

// A parsed certificate. Its fields are not needed by the item records yet.
struct CertificateInfo {
  void Reflect(reflect::Fields&) {}
};

// A nullable text written as {"String": ..., "Valid": ...}.
struct NullString {
  std::string String;
  bool Valid = false;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(String, "");
    MV_FIELD(Valid, "");
  }
};

struct CertificateChainInfo {
  std::string CertificatePem;
  std::vector<CertificateInfo> CertificateChain;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  std::string CertificateIssuerName;
  int64_t CertificateIssuerID = 0;
  std::string CertificateIssuerGwClusterUrl;
  int64_t CertificateIssuerGwClusterId = 0;
  CertificateStatus Status;
  std::string ErrorMessage;
  std::string CertificateFormat;
  bool CertificateHasPrivateKey = false;
  bool AutoRenewCertificate = false;
  int64_t RenewBeforeExpirationInDays = 0;
  Time ExpirationDate;
  std::string CommonName;
  Time NotBefore;
  std::string IssuanceStatus;
  NullString ExternalCaId;
  std::string CSRPEM;
  bool SplitCertificateChain = false;
  std::string LeafCertificatePem;
  Time NextAutoRenewalDate;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(CertificatePem, R"(json:"certificate_pem,omitempty")");
    MV_FIELD(CertificateChain, R"(json:"certificate_chain")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(CertificateIssuerName, R"(json:"certificate_issuer_name,omitempty")");
    MV_FIELD(CertificateIssuerID, R"(json:"certificate_issuer_item_id,omitempty")");
    MV_FIELD(CertificateIssuerGwClusterUrl, R"(json:"certificate_issuer_gw_cluster_url,omitempty")");
    MV_FIELD(CertificateIssuerGwClusterId, R"(json:"certificate_issuer_gw_cluster_id,omitempty")");
    MV_FIELD(Status, R"(json:"certificate_status,omitempty")");
    MV_FIELD(ErrorMessage, R"(json:"error_message,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(CertificateHasPrivateKey, R"(json:"certificate_has_private_key,omitempty")");
    MV_FIELD(AutoRenewCertificate, R"(json:"auto_renew_certificate,omitempty")");
    MV_FIELD(RenewBeforeExpirationInDays, R"(json:"renew_before_expiration_in_days,omitempty")");
    MV_FIELD(ExpirationDate, R"(json:"expiration_date,omitempty")");
    MV_FIELD(CommonName, R"(json:"common_name,omitempty")");
    MV_FIELD(NotBefore, R"(json:"not_before,omitempty")");
    MV_FIELD(IssuanceStatus, R"(json:"issuance_status,omitempty")");
    MV_FIELD(ExternalCaId, R"(json:"external_ca_id,omitempty")");
    MV_FIELD(CSRPEM, R"(json:"csr_pem,omitempty")");
    MV_FIELD(SplitCertificateChain, R"(json:"split_certificate_chain,omitempty")");
    MV_FIELD(LeafCertificatePem, R"(json:"leaf_certificate_pem,omitempty")");
    MV_FIELD(NextAutoRenewalDate, R"(json:"next_auto_renewal_date,omitzero")");
  }
};

struct SetCertificateInfo {
  std::vector<CertificateInfo> CertificateChain;
  std::vector<CertificateExpirationEvent> ExpirationEvents;
  std::string CertificatePem;
  bool SetCertificate = false;
  bool SetOnlyPrivateKey = false;
  bool SetEvents = false;
  types::CertificateFormat CertificateFormat;
  std::string Password;
  std::string ExternalCaId;
  std::string Token;
  CertificateStatus Status;
  std::string ErrorMessage;
  std::string CertIssuerName;
  std::string CSRPEM;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(CertificateChain, R"(json:"certificate_chain")");
    MV_FIELD(ExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(CertificatePem, R"(json:"certificate_pem")");
    MV_FIELD(SetCertificate, R"(json:"set_certificate,omitempty")");
    MV_FIELD(SetOnlyPrivateKey, R"(json:"set_only_private_key,omitempty")");
    MV_FIELD(SetEvents, R"(json:"set_events,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(ExternalCaId, R"(json:"external_ca_id,omitempty")");
    MV_FIELD(Token, R"(json:"token,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(ErrorMessage, R"(json:"error_message,omitempty")");
    MV_FIELD(CertIssuerName, R"(json:"cert_issuer_name,omitempty")");
    MV_FIELD(CSRPEM, R"(json:"csr_pem,omitempty")");
  }
};

// A pending ACME HTTP-01 challenge of a public CA.
struct HTTPChallengeInfo {
  std::string Token;
  std::string KeyAuth;
  std::string FilePath;
  std::string FileContent;
  std::string Instructions;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(KeyAuth, R"(json:"key_auth")");
    MV_FIELD(FilePath, R"(json:"file_path")");
    MV_FIELD(FileContent, R"(json:"file_content")");
    MV_FIELD(Instructions, R"(json:"instructions")");
  }
};

}  // namespace morvelin::types
