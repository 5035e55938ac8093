// SSH certificates signed by an SSH certificate issuer: the platform fixes
// every field and the message to sign; a QMX RSA signing key signs through
// the key-fragment servers here, a classic signing key at the customer's
// gateway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// The certificate request as both roads see it.
struct sshCertRequest {
  std::string issuerName;
  std::vector<std::string> userNames;
  Bytes clientPublicKey;
  int64_t ttl = 0;
  std::optional<bool> legacySigningAlgName;  // carried along; changes nothing
  std::string onBehalfAccessId;
  std::string onBehalfUniqueId;
};

// The signed certificate as one authorized-keys line ("<type> <base64>\n").
Result<Bytes> signSSHCert(ClientImpl& c, const sshCertRequest& req);

// The QMX road over an access-credentials reply already obtained.
Result<Bytes> signSSHCertificateWithQmxKey(ClientImpl& c, const sshCertRequest& req,
                                           const duz::CertIssuerAccessCredsReplyObj& reply);

}  // namespace morvelin::sdk::internal
