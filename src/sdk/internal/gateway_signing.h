// Certificates signed by a customer's gateway: SSH and X.509 certificates
// signed with a classic key the gateway holds, X.509 certificates obtained
// from a public certificate authority through the gateway, and the
// validation of that authority's HTTP-01 challenge.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/certificate_ops.h"
#include "infra/types/certificates.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// Gateway paths.
inline constexpr std::string_view kSignSSHCertWithClassicKeyPath = "/api/sign-ssh-cert-with-classic-key";
inline constexpr std::string_view kSignPKICertWithClassicKeyPath = "/api/sign-pki-cert-with-classic-key";
inline constexpr std::string_view kPKICertPublicCAPath = "/api/get-pki-certificate-public-ca";
inline constexpr std::string_view kValidateCertificateChallengePath = "/api/validate-certificate-challenge";

// The SSH certificate the gateway signed with the issuer's classic key (the
// decoded "cert_bytes").
Result<Bytes> GatewaySignSSHCertificateWithClassicKey(
    ClientImpl& c, const std::string& issuerName, const std::vector<std::string>& userNames,
    crypto_ex::ByteView publicKey, int64_t ttl, int64_t issuerItemId,
    const std::optional<types::ProtectionClassicKeyDetails>& signerKey);

// The X.509 certificate the gateway signed with the issuer's classic key.
struct gatewayPKICert {
  types::X509Cert cert;
  Bytes pem;               // the certificate's PEM, then the issuing certificate's
  std::string parentCert;  // "parent_cert_bytes" as received (base64 DER)
  int64_t certItemId = 0;
};

// The request of an X.509 certificate signed with a classic key.
struct gatewayPKIRequest {
  std::string issuerName;
  std::string commonName;
  std::vector<std::string> altNames;
  int64_t ttl = 0;
  std::vector<std::string> uriSANs;
  std::vector<std::string> ipAddrs;
  Bytes publicKey;
  Bytes privateKey;
  std::string extKeyUsage;
  int64_t issuerItemId = 0;
  std::optional<types::ProtectionClassicKeyDetails> signerKey;
  std::map<std::string, std::string> extraExtensions;
  bool extraExtensionsFromCsr = false;
};

Result<gatewayPKICert> GatewaySignPKICertificateWithClassicKey(ClientImpl& c, const gatewayPKIRequest& req);

// What the public-CA road returns: a certificate, a pending HTTP-01
// challenge, or (for an empty reply) neither.
struct publicCAResult {
  std::optional<types::X509Cert> cert;
  Bytes pem;         // the certificate's PEM, then the decoded parent
  Bytes parentCert;  // the decoded "parent_cert"
  std::optional<types::HTTPChallengeInfo> challenge;
};

// Asks the issuer's gateway for a certificate from the public certificate
// authority attached to the issuer (sent once, 10-minute client).
Result<publicCAResult> gatewaySignPKICertificateWithPublicCA(ClientImpl& c, const std::string& csrBase64,
                                                             int64_t ttl, const std::string& serialNumber,
                                                             crypto_ex::ByteView privateKey,
                                                             const duz::CertIssuerAccessCredsReplyObj& creds);

// Has the gateway of the certificate's issuer ask the authority to validate
// the pending challenge (sent once, 10-minute client).
Result<types::ValidateCertificateChallengeOutput> ValidateCertificateChallenge(ClientImpl& c,
                                                                               const std::string& name,
                                                                               const std::string& displayId,
                                                                               int64_t timeoutSeconds);

}  // namespace morvelin::sdk::internal
