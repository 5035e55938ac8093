// The records the X.509 builders of this package read and write: extensions,
// certificate and certificate-request templates, key handles and signers.
// OpenSSL stays in the .cpp files: a key is an opaque shared handle here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/pki_utils/der.h"
#include "infra/types/certificates.h"

struct evp_pkey_st;

namespace morvelin::crypto_ex {
enum class Hash;
class BigInt;
class RsaPublicKey;
class EcdsaPublicKey;
}  // namespace morvelin::crypto_ex

namespace morvelin::pki_utils {

// An X.509 extension (RFC 5280): OID, critical flag and the DER encoding of
// its content. An extension without OID stands for "none".
struct Extension {
  Oid Id;
  bool Critical = false;
  Bytes Value;
  friend bool operator==(const Extension&, const Extension&) = default;
};

// Signature algorithms, numbered as certificate templates carry them.
enum SignatureAlgorithm : int {
  kUnknownSignatureAlgorithm = 0,
  kMD2WithRSA = 1,
  kMD5WithRSA = 2,
  kSHA1WithRSA = 3,
  kSHA256WithRSA = 4,
  kSHA384WithRSA = 5,
  kSHA512WithRSA = 6,
  kDSAWithSHA1 = 7,
  kDSAWithSHA256 = 8,
  kECDSAWithSHA1 = 9,
  kECDSAWithSHA256 = 10,
  kECDSAWithSHA384 = 11,
  kECDSAWithSHA512 = 12,
  kSHA256WithRSAPSS = 13,
  kSHA384WithRSAPSS = 14,
  kSHA512WithRSAPSS = 15,
  kPureEd25519 = 16,
};

// An IP range of a name constraint: address and mask, 4 or 16 bytes each.
struct IPNet {
  Bytes IP;
  Bytes Mask;
};

// A certificate template: the fields the certificate builder writes. A
// parent (issuer) certificate uses only RawSubject/Subject and SubjectKeyId.
struct CertificateTemplate {
  // Big-endian magnitude of the serial number; absent: none given.
  std::optional<Bytes> SerialNumber;
  bool SerialNegative = false;
  int SignatureAlgorithm = kUnknownSignatureAlgorithm;
  Bytes RawSubject;  // used instead of Subject when not empty
  types::X509Name Subject;
  Time NotBefore, NotAfter;
  int KeyUsage = 0;                    // key-usage bits (1 digitalSignature ... 256 decipherOnly)
  std::vector<int> ExtKeyUsage;        // types::ExtKeyUsageCode values
  std::vector<Oid> UnknownExtKeyUsage;  // usage OIDs outside that list
  bool BasicConstraintsValid = false;
  bool IsCA = false;
  int MaxPathLen = 0;
  bool MaxPathLenZero = false;
  Bytes SubjectKeyId, AuthorityKeyId;
  std::vector<std::string> OCSPServer, IssuingCertificateURL;
  std::vector<std::string> DNSNames, EmailAddresses;
  std::vector<Bytes> IPAddresses;  // 4 or 16 bytes each
  std::vector<std::string> URIs;   // in their text form
  std::vector<Oid> PolicyIdentifiers;
  bool PermittedDNSDomainsCritical = false;
  std::vector<std::string> PermittedDNSDomains, ExcludedDNSDomains;
  std::vector<IPNet> PermittedIPRanges, ExcludedIPRanges;
  std::vector<std::string> PermittedEmailAddresses, ExcludedEmailAddresses;
  std::vector<std::string> PermittedURIDomains, ExcludedURIDomains;
  std::vector<std::string> CRLDistributionPoints;
  std::vector<Extension> ExtraExtensions;  // written after the built ones
};

// The parent fields of a DER certificate: its raw subject, subject key
// identifier and key usage.
Result<CertificateTemplate> ParentFromDER(ByteView der);

// A certificate-request template: what a CSR is built from.
struct CertificateRequestTemplate {
  int SignatureAlgorithm = kUnknownSignatureAlgorithm;
  Bytes RawSubject;  // not used by the request builders
  types::X509Name Subject;
  std::vector<Extension> ExtraExtensions;
  std::vector<std::string> DNSNames, EmailAddresses;
  std::vector<Bytes> IPAddresses;  // 4 or 16 bytes each
  std::vector<std::string> URIs;   // in their text form
};

// An IP address in text form (dotted IPv4 or IPv6) as 4 or 16 bytes.
std::optional<Bytes> ParseIP(std::string_view text);
// The last four bytes of an IPv4-mapped 16-byte address; other addresses
// unchanged.
ByteView UnmapIPv4(ByteView ip);
// The usual text form of a 4- or 16-byte address (IPv4-mapped addresses in
// dotted form, IPv6 compressed).
std::string IPString(ByteView ip);

// A key: a shared OpenSSL key object (public, or private with its public
// part).
using KeyHandle = std::shared_ptr<evp_pkey_st>;
// Shares an OpenSSL key object (takes a reference of its own).
KeyHandle ShareKey(evp_pkey_st* pkey);
KeyHandle KeyOf(const crypto_ex::RsaPublicKey& key);
KeyHandle KeyOf(const crypto_ex::EcdsaPublicKey& key);
// A public key from its DER SubjectPublicKeyInfo.
Result<KeyHandle> ParsePKIXPublicKey(ByteView der);
// The DER SubjectPublicKeyInfo of a key.
Result<Bytes> MarshalPKIXPublicKey(const KeyHandle& key);

// How a signer is asked to sign: the hash that made the digest (none: the
// message itself is signed, as Ed25519 does) and whether RSA signs with PSS
// (salt as long as the digest).
struct SignerOpts {
  std::optional<crypto_ex::Hash> HashFunc;
  bool PSS = false;
};

// Anything that gives its public key and signs a digest: a private key in
// memory, or a key whose private part lives elsewhere.
class Signer {
 public:
  virtual ~Signer() = default;
  virtual KeyHandle Public() const = 0;
  virtual Result<Bytes> Sign(ByteView digest, const SignerOpts& opts) const = 0;
};

// A signer over a private key held in memory (RSA, ECDSA or Ed25519);
// ECDSA signatures are DER, RSA ones PKCS #1 v1.5 or PSS.
class KeySigner : public Signer {
 public:
  explicit KeySigner(KeyHandle privateKey) : key_(std::move(privateKey)) {}
  KeyHandle Public() const override { return key_; }
  Result<Bytes> Sign(ByteView digest, const SignerOpts& opts) const override;
  const KeyHandle& PrivateKey() const { return key_; }

 private:
  KeyHandle key_;
};

// Digest of `data` with the hash of a signature algorithm (none: the data
// itself).
Bytes DigestFor(const std::optional<crypto_ex::Hash>& hash, ByteView data);

}  // namespace morvelin::pki_utils
