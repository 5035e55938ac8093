// Certificates: formats and statuses, the parsed form of one certificate
// (CertificateInfo) and the chain record that items carry, expiry
// notifications, and the readers of PEM chains, private keys and serial
// numbers. The inputs and outputs of the certificate operations are in
// certificate_ops.h.
//
// OpenSSL stays in the .cpp files: a parsed certificate or key is an opaque
// handle here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// File format of a certificate: "cer", "crt", "pem", "pfx", "p12", "der" are
// valid; "pem", "pfx" and "jks" can be downloaded.
struct CertificateFormat : TextType {
  using TextType::TextType;
  bool IsPem() const { return *this == "pem"; }
  bool IsDer() const { return *this == "der"; }
  bool IsValid() const;
  bool IsDownloadable() const;
  bool RequiresPassword() const;  // "pfx" and "jks"
};

// State of a certificate item: "issued", "pending_validation",
// "validation_failed" are valid; "issued" and "valid" count as issued.
struct CertificateStatus : TextType {
  using TextType::TextType;
  bool IsValid() const;
  bool IsIssued() const;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::CertificateFormat)
MORVELIN_TEXT_TYPE(morvelin::types::CertificateStatus)

namespace morvelin::types {

using Bytes = std::vector<uint8_t>;

// An X.509 distinguished-name attribute: an OID and its value.
struct X509AttributeTypeAndValue {
  std::vector<int> Type;
  Any Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Type, "");
    MV_FIELD(Value, "");
  }
};

// An X.509 distinguished name. Names holds every attribute read from a
// certificate; ExtraNames is for attributes to add when building one.
struct X509Name {
  std::vector<std::string> Country, Organization, OrganizationalUnit, Locality, Province, StreetAddress,
      PostalCode;
  std::string SerialNumber, CommonName;
  std::vector<X509AttributeTypeAndValue> Names, ExtraNames;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Country, "");
    MV_FIELD(Organization, "");
    MV_FIELD(OrganizationalUnit, "");
    MV_FIELD(Locality, "");
    MV_FIELD(Province, "");
    MV_FIELD(StreetAddress, "");
    MV_FIELD(PostalCode, "");
    MV_FIELD(SerialNumber, "");
    MV_FIELD(CommonName, "");
    MV_FIELD(Names, "");
    MV_FIELD(ExtraNames, "");
  }
};

// Key-usage bits, from bit 0.
enum KeyUsageBit : int {
  kKeyUsageDigitalSignature = 1 << 0,
  kKeyUsageContentCommitment = 1 << 1,
  kKeyUsageKeyEncipherment = 1 << 2,
  kKeyUsageDataEncipherment = 1 << 3,
  kKeyUsageKeyAgreement = 1 << 4,
  kKeyUsageCertSign = 1 << 5,
  kKeyUsageCRLSign = 1 << 6,
  kKeyUsageEncipherOnly = 1 << 7,
  kKeyUsageDecipherOnly = 1 << 8,
};

// Extended key usages, as numbered in the JSON form.
enum ExtKeyUsageCode : int {
  kExtKeyUsageAny = 0,
  kExtKeyUsageServerAuth = 1,
  kExtKeyUsageClientAuth = 2,
  kExtKeyUsageCodeSigning = 3,
  kExtKeyUsageEmailProtection = 4,
  kExtKeyUsageIPSECEndSystem = 5,
  kExtKeyUsageIPSECTunnel = 6,
  kExtKeyUsageIPSECUser = 7,
  kExtKeyUsageTimeStamping = 8,
  kExtKeyUsageOCSPSigning = 9,
  kExtKeyUsageMicrosoftServerGatedCrypto = 10,
  kExtKeyUsageNetscapeServerGatedCrypto = 11,
  kExtKeyUsageMicrosoftCommercialCodeSigning = 12,
  kExtKeyUsageMicrosoftKernelCodeSigning = 13,
};

// A certificate extension whose value is an ASN.1 text.
struct Extension {
  std::string Name;  // dotted object identifier
  bool Critical = false;
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(Critical, "");
    MV_FIELD(Value, "");
  }
};

class X509Cert;

// The parsed form of one certificate.
struct CertificateInfo {
  std::string SignatureAlgorithmName;
  std::string PublicKeyAlgorithmName;
  int64_t KeySize = 0;
  int64_t Version = 0;
  std::string SerialNumber;
  X509Name Issuer;
  X509Name Subject;
  Time NotBefore;
  Time NotAfter;
  std::string Signature;
  std::string Sha1Fingerprint;
  std::string Sha256Fingerprint;
  std::string SubjectPublicKey;
  int KeyUsage = 0;
  std::vector<int> ExtKeyUsage;
  bool IsCA = false;
  std::vector<std::optional<types::Extension>> Extensions;
  std::vector<std::string> OCSPServer;
  std::vector<std::string> IssuingCertificateURL;
  std::vector<std::string> DNSNames;
  std::vector<std::string> EmailAddresses;
  std::vector<std::string> IPAddresses;
  std::vector<std::string> URIs;
  std::vector<std::string> CrlDistributionPoints;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SignatureAlgorithmName, R"(json:"signature_algorithm_name,omitempty")");
    MV_FIELD(PublicKeyAlgorithmName, R"(json:"public_key_algorithm_name,omitempty")");
    MV_FIELD(KeySize, R"(json:"key_size,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(SerialNumber, R"(json:"serial_number,omitempty")");
    MV_FIELD(Issuer, R"(json:"issuer")");
    MV_FIELD(Subject, R"(json:"subject")");
    MV_FIELD(NotBefore, R"(json:"not_before")");
    MV_FIELD(NotAfter, R"(json:"not_after")");
    MV_FIELD(Signature, R"(json:"signature")");
    MV_FIELD(Sha1Fingerprint, R"(json:"sha_1_fingerprint")");
    MV_FIELD(Sha256Fingerprint, R"(json:"sha_256_fingerprint")");
    MV_FIELD(SubjectPublicKey, R"(json:"subject_public_key")");
    MV_FIELD(KeyUsage, "");
    MV_FIELD(ExtKeyUsage, "");
    MV_FIELD(IsCA, R"(json:"is_ca,omitempty")");
    MV_FIELD(Extensions, R"(json:"extensions,omitempty")");
    MV_FIELD(OCSPServer, R"(json:"ocsp_server,omitempty")");
    MV_FIELD(IssuingCertificateURL, R"(json:"issuing_certificate_url,omitempty")");
    MV_FIELD(DNSNames, R"(json:"dns_names,omitempty")");
    MV_FIELD(EmailAddresses, R"(json:"email_addresses,omitempty")");
    MV_FIELD(IPAddresses, R"(json:"ip_addresses,omitempty")");
    MV_FIELD(URIs, R"(json:"uris,omitempty")");
    MV_FIELD(CrlDistributionPoints, R"(json:"crl_distribution_points")");
  }
  // Fills the record from a parsed certificate (IsCA is left as it is).
  void FromCertificate(const X509Cert& cert);
};

// A certificate-expiry notification point.
struct CertificateExpirationEvent {
  int64_t SecondsBefore = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecondsBefore, R"(json:"seconds_before,omitempty")");
  }
};

// At most 3 events, each at least one second before expiry.
Result<void> ValidateExpirationEvents(const std::vector<CertificateExpirationEvent>& events);

struct CertificateVersionInfo {
  CertificateStatus Status;
  Time NotBefore;
  Time NotAfter;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(NotBefore, R"(json:"not_before,omitempty")");
    MV_FIELD(NotAfter, R"(json:"not_after,omitempty")");
  }
};

// A nullable text written as {"String": ..., "Valid": ...}.
struct NullString {
  std::string String;
  bool Valid = false;
  void Reflect(reflect::DeferredFields auto& f) {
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
  void Reflect(reflect::DeferredFields auto& f) {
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
  void Reflect(reflect::DeferredFields auto& f) {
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
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(KeyAuth, R"(json:"key_auth")");
    MV_FIELD(FilePath, R"(json:"file_path")");
    MV_FIELD(FileContent, R"(json:"file_content")");
    MV_FIELD(Instructions, R"(json:"instructions")");
  }
};

// ---- parsing ----

// A parsed X.509 certificate.
class X509Cert {
 public:
  // One DER certificate, nothing after it. Errors: "x509: malformed
  // certificate", "x509: trailing data".
  static Result<X509Cert> ParseDER(std::string_view der);
  const Bytes& Raw() const { return raw_; }
  const void* Handle() const { return handle_.get(); }  // the library's certificate

 private:
  std::shared_ptr<void> handle_;
  Bytes raw_;
};

// A parsed private key.
class PrivateKey {
 public:
  // "RSA", "ECDSA", "Ed25519", or the library's name of another kind.
  std::string Kind() const;
  const void* Handle() const { return handle_.get(); }  // the library's key
  // The key in PKCS#8 DER.
  Result<Bytes> MarshalPKCS8() const;

 private:
  friend Result<PrivateKey> ParsePrivateKeyDER(std::string_view der);
  std::shared_ptr<void> handle_;
};

// The key of a DER text read as PKCS#1 RSA, then SEC 1 EC, then PKCS#8;
// "error parsing private key: %w" with the PKCS#8 error when all fail.
Result<PrivateKey> ParsePrivateKeyDER(std::string_view der);
// The private key of the first PEM block (its label is not checked):
// "failed to decode private key PEM" without a block.
Result<PrivateKey> ParsePrivateKeyPem(std::string_view pem);
// No error when the DER private key belongs to the certificate; else
// "private key does not match certificate", "unknown private key type" or
// the parse error.
Result<void> KeyMatchCertificate(const X509Cert& cert, std::string_view derKey);

// Every PEM block of the text parsed as a certificate, in order (labels are
// not checked); "no certificates found in PEM data" without a block.
Result<std::vector<X509Cert>> ParseCertificateChainToX509(std::string_view pem);
// The certificates of the PEM text in their parsed form; no PEM block gives
// an empty list and no error.
Result<std::vector<CertificateInfo>> ParseCertificateChain(std::string_view pem);

// One PEM block, read the way the signing side's reader reads it: the next
// block of `data` (text before it is skipped), with `*rest` set to what
// follows it; none (and *rest = data) when no further block is found.
struct DecodedPem {
  std::string Type;
  std::string Bytes;
};
std::optional<DecodedPem> DecodePem(std::string_view data, std::string_view* rest);
// A PEM block without headers: base64 lines of 64 characters between the
// BEGIN and END lines, each line ending in "\n".
std::string EncodePem(std::string_view type, std::string_view bytes);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Fingerprint(std::string_view data);

// A certificate serial number as a big integer.
struct CertificateSerial {
  bool Negative = false;
  Bytes Magnitude;  // big-endian, no leading zero bytes (empty for 0)
  std::string Decimal() const;
  std::string Hex() const;  // lower case, no leading zeros ("0" for 0)
};
// A decimal integer, else hexadecimal bytes (colons allowed) of 1 to 20
// bytes.
Result<CertificateSerial> ParseCertificateSN(std::string_view text);

// The item name under which an issuer stores a certificate it issued:
// folder/common name with every "*" made "~", or folder/fallback.
std::string GetAutoGeneratedCertificateName(std::string_view folder, std::string_view commonName,
                                            std::string_view fallback);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in certificates.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CERTIFICATES_RECORDS(X)   \
  X(morvelin::types::X509AttributeTypeAndValue)  \
  X(morvelin::types::X509Name)                   \
  X(morvelin::types::Extension)                  \
  X(morvelin::types::CertificateInfo)            \
  X(morvelin::types::CertificateExpirationEvent) \
  X(morvelin::types::CertificateVersionInfo)     \
  X(morvelin::types::NullString)                 \
  X(morvelin::types::CertificateChainInfo)       \
  X(morvelin::types::SetCertificateInfo)         \
  X(morvelin::types::HTTPChallengeInfo)
MORVELIN_TYPES_CERTIFICATES_RECORDS(MORVELIN_REFLECT_EXTERN)
