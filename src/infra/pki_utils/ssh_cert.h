// SSH public keys and OpenSSH certificates in their wire form (RFC 4253
// strings and the OpenSSH certificate format): parsing a public key from its
// wire bytes or its authorized-keys line, and assembling a certificate around
// a signature made elsewhere (the signed bytes are exactly the certificate's
// wire form up to its signature field).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::pki_utils {

using SshBytes = std::vector<uint8_t>;

// Key type names of the public keys understood here.
inline constexpr std::string_view kSshRsa = "ssh-rsa";
inline constexpr std::string_view kSshEd25519 = "ssh-ed25519";
inline constexpr std::string_view kSshEcdsaP256 = "ecdsa-sha2-nistp256";
inline constexpr std::string_view kSshEcdsaP384 = "ecdsa-sha2-nistp384";
inline constexpr std::string_view kSshEcdsaP521 = "ecdsa-sha2-nistp521";
inline constexpr std::string_view kSshSkEcdsaP256 = "sk-ecdsa-sha2-nistp256@openssh.com";
inline constexpr std::string_view kSshSkEd25519 = "sk-ssh-ed25519@openssh.com";
inline constexpr std::string_view kSshDss = "ssh-dss";

// Signature format of an RSA signature over SHA-256.
inline constexpr std::string_view kSshSigRsaSha256 = "rsa-sha2-256";

// Certificate types.
inline constexpr uint32_t kSshUserCert = 1;
inline constexpr uint32_t kSshHostCert = 2;

// A public key: its type name and its whole wire blob (the type name string
// first, then the key's own fields).
struct SshPublicKey {
  std::string Type;
  SshBytes Blob;
  // The key's fields after the type name, as a certificate embeds them.
  std::span<const uint8_t> Fields() const;
};

// A key from its wire blob. Errors: "ssh: short read", "ssh: unknown key
// algorithm: %v", "ssh: trailing junk in public key".
Result<SshPublicKey> ParsePublicKey(std::span<const uint8_t> blob);
// A key from the standard base64 of its wire blob; the decoding error or the
// parse error.
Result<SshPublicKey> ParseBase64PublicSSHKey(std::string_view b64);
// A key from an authorized-keys line ("<type> <base64> [comment]"), the
// form of a public key file; leading options are not accepted. "ssh: no key
// found" when the line holds no key.
Result<SshPublicKey> ParseAuthorizedKey(std::string_view line);
// "<type> <base64>\n".
std::string MarshalAuthorizedKey(const SshPublicKey& key);

// The public exponent and modulus of an "ssh-rsa" key, unsigned big-endian
// (an mpint's sign byte dropped); "ssh: not an RSA key: %v" for another kind.
struct SshRsaNumbers {
  SshBytes E;
  SshBytes N;
};
Result<SshRsaNumbers> RsaNumbers(const SshPublicKey& key);

struct SshSignature {
  std::string Format;
  SshBytes Blob;
};

// An OpenSSH certificate (fields in wire order).
struct SshCertificate {
  SshBytes Nonce;
  SshPublicKey Key;
  uint64_t Serial = 0;
  uint32_t CertType = 0;
  std::string KeyId;
  std::vector<std::string> ValidPrincipals;
  uint64_t ValidAfter = 0;
  uint64_t ValidBefore = 0;
  std::map<std::string, std::string> CriticalOptions;
  std::map<std::string, std::string> Extensions;
  SshBytes Reserved;
  SshPublicKey SignatureKey;
  std::optional<SshSignature> Signature;

  // The certificate's type name: the certified key's type with
  // "-cert-v01@openssh.com" (an sk- type keeps its "@openssh.com" suffix
  // after the certificate marker).
  Result<std::string> Type() const;
  // The wire form without the signature field: what the signer signs.
  Result<SshBytes> SignedBytes() const;
  // The whole wire form; "ssh: certificate has no signature" without one.
  Result<SshBytes> Marshal() const;
};

// A certificate from its wire form (the certificate's own signature is not
// checked here).
Result<SshCertificate> ParseCertificate(std::span<const uint8_t> blob);

// The certificate as one authorized-keys line: "<cert type> <base64>\n".
Result<std::string> MarshalAuthorizedCertificate(const SshCertificate& cert);

}  // namespace morvelin::pki_utils
