// SSH keys and certificates the SSH client and its callers share: signers
// from PEM private keys, the authorized-keys line and algorithm name of a
// private key, an OpenSSH certificate that presents itself as a public key,
// and checks of PEM X.509 certificates. OpenSSL stays in the .cpp file; no
// libssh here, so callers that only need key facts never load it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/pki_utils/pem_certificate.h"
#include "infra/pki_utils/ssh_cert.h"

struct evp_pkey_st;
struct x509_st;

namespace morvelin::remote::ssh {

using pki_utils::ParseBase64PublicSSHKey;

// A private key able to sign, with its SSH public key.
struct Signer {
  std::shared_ptr<evp_pkey_st> Key;
  pki_utils::SshPublicKey PublicKey;
};

// A PEM private key (OpenSSH, PKCS#1, SEC 1, PKCS#8) as a signer. With a
// passphrase an encrypted key is decrypted (OpenSSH keys as ssh-keygen
// writes them, PEM and PKCS#8 encryption); a wrong one gives "x509:
// decryption password incorrect". Without a passphrase a key the reader
// refuses is tried once more as an ECDSA key: "<first error> (ecdsa
// fallback also failed: <reason>)".
Result<Signer> SignerFromPEM(std::string_view pem, std::string_view passphrase);

// "<type> <base64>" without a line feed; "failed to parse private key: %w".
Result<std::string> AuthorizedKeyFromPrivateKey(std::string_view pem, std::string_view passphrase);
// "RSA2048" ... "ECDSA521"; "failed to parse existing private key to detect
// algorithm: %w", "unsupported ssh key type %q".
Result<std::string> KeyAlgorithmFromPrivateKey(std::string_view pem, std::string_view passphrase);
// The name of an RSA public key by its modulus size; "cannot read rsa modulus
// from key type %q" for another kind.
Result<std::string> rsaKeyAlgorithm(const pki_utils::SshPublicKey& key);

// An OpenSSH certificate with the caller's signing preference, presenting
// itself as a public key. Its operations pass to the certificate.
struct Certificate {
  pki_utils::SshCertificate Cert;
  std::optional<bool> LegacySigningAlgName;  // carried, not read here

  Result<std::string> Type() const { return Cert.Type(); }
  Result<pki_utils::SshBytes> Marshal() const { return Cert.Marshal(); }
  // Checks a signature made by the certified key.
  Result<void> Verify(std::span<const uint8_t> data, const pki_utils::SshSignature& sig) const;
  // Signs with the authority: a fresh nonce, its key as signature key, then
  // the signature over the certificate's wire form.
  Result<void> SignCert(const Signer& authority);
};

// An SSH signature of `data` ("rsa-sha2-512" for RSA keys, the key's type
// for ECDSA and Ed25519).
Result<pki_utils::SshSignature> Sign(const Signer& signer, std::span<const uint8_t> data);
// "ssh: signature did not verify" when the signature does not match.
Result<void> VerifySignature(const pki_utils::SshPublicKey& key, std::span<const uint8_t> data,
                             const pki_utils::SshSignature& sig);

// Trusted roots.
class CertPool {
 public:
  // Adds every certificate of the PEM text; whether any was added.
  bool AppendCertsFromPEM(std::string_view pem);
  const std::vector<std::shared_ptr<x509_st>>& certs() const { return certs_; }

 private:
  std::vector<std::shared_ptr<x509_st>> certs_;
};

// The first certificate of the PEM text must parse and verify against the
// roots (the system's when null) now. Errors: "Error while parsing
// certificate", "Error while verifying certificate: %w".
Result<void> CertificateExpirationValidation(const CertPool* roots, std::string_view pem);

// The PEM certificate check lives in pki_utils; the names stay here.
using pki_utils::ErrNotPEMCertificate;
using pki_utils::ValidatePEMCertificate;

}  // namespace morvelin::remote::ssh
