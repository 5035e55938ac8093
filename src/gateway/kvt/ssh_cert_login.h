// SSH certificate logins for remote calls through an SSH certificate issuer
// item: the login name the issuer allows, the certificate lifetime, and a
// fresh Ed25519 key that the issuer certifies for one query. The private key
// never leaves the process.
//
//   MORVELIN_TRY(user, pickRemoteUser(call.RemoteUser, issuer.AllowedUsers));
//   ... after the AI validation:
//   MORVELIN_TRY_VOID(SignForRemoteHost(signer, issuer, accessID, uniqueID, host));
//   // host.CertSigner now logs in with the certificate
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/remote_host.h"
#include "infra/types/keys.h"

namespace morvelin::kvt {

// The signing service: the gateway's platform client.
class CertSigner {
 public:
  virtual ~CertSigner() = default;
  virtual Result<types::SignSSHCertOutput> SignSSHCert(const types::SignSSHCertInput& in) = 0;
};

// The login name: the requested one when an entry allows it ("dev*" allows
// every name beginning with "dev"), else the only entry when there is one
// without "*". Client-input errors otherwise.
Result<std::string> pickRemoteUser(const std::string& requested, const std::vector<std::string>& allowed);
// The issuer's max TTL when it lies between 1 and 299 seconds, else 300; a
// negative (unbounded) one is a client-input error.
Result<int64_t> remoteCertTTL(int64_t maxTTL);

// resolveRemoteHostFromCertIssuer (remote_host.h) is defined here: the
// issuer's checks in order, then one of the item's remote-access hosts.

// Signs a new key through the issuer and sets host.CertSigner; the host is
// left unchanged on failure.
Result<void> SignForRemoteHost(CertSigner& signer, const CertIssuer& issuer, const std::string& onBehalfAccessID,
                               const std::string& onBehalfUniqueID, RemoteHost& host);
// The certificate of an authorized-key line, which must certify `sent`.
Result<pki_utils::SshCertificate> parseSignedCert(const std::string& text, const pki_utils::SshPublicKey& sent);

}  // namespace morvelin::kvt
