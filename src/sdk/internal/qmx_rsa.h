// QMX RSA keys: RSA keys whose private exponent lives only as additive
// fragments on the key-fragment servers (and, where the key has one, in a
// customer fragment on the customer's side). Creation and upload split the
// key and prove by a test signature that the fragments add up; decryption
// and signing pad here, let every server raise the padded value to its
// fragment, and combine and check the partial results here. The SCEP
// variants make one bounded attempt per exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/types/keys.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// ---- key types --------------------------------------------------------------

// "RSA1024", "RSA2048", "RSA3072", "RSA4096", compared exactly.
bool isQmxRsaKeyType(std::string_view itemType);
// The key size in bytes of a QMX RSA key type (128 ... 512), 0 for others.
int64_t qmxRsaKeySize(std::string_view itemType);

// The key as a "PUBLIC KEY" PEM block (SubjectPublicKeyInfo).
Result<std::string> publicKeyPem(const crypto_ex::RsaPublicKey& pub);

// The hash a caller's identifier names (numbered as the signing side numbers
// them: 1 MD4 ... 5 SHA-256, 6 SHA-384, 7 SHA-512 ... 15 SHA-512/256); 0 and
// unknown numbers name none.
std::optional<crypto_ex::Hash> hashOfCryptoHash(types::CryptoHash h);

// ---- creation and upload ------------------------------------------------------

// What a key creation carries besides name, metadata, tags and split level.
struct CreateRSAKeySettings {
  std::string KeyType;  // "RSA1024" ... "RSA4096"
  std::string CustomerFragmentId;
  std::optional<bool> DeleteProtection;
  std::optional<types::CertificateTemplateInfo> CertificateTemplate;
  types::CertificateFormat CertificateFormat;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  std::vector<types::ItemCustomFieldsDetails> CustomFields;
};

// An upload carries the key itself besides.
struct RSAKeyUploadSettings : CreateRSAKeySettings {
  crypto_ex::RsaPrivateKey PrivateKey;
  Bytes CertDER;  // empty: no certificate
  bool Overwrite = false;
};

struct PKCS12UploadSettings {
  std::string CustomerFragmentId;
  Bytes CertPem;  // empty: the bundle's certificate
  std::vector<std::string> Tags;
  int64_t SplitLevel = 0;
  std::optional<bool> DeleteProtection;
  std::vector<types::ItemCustomFieldsDetails> CustomFields;
};

// Generates a key of the settings' type and uploads it (no certificate unless
// the template makes a self-signed one).
Result<types::CreateKeyOutput> createRSAKey(ClientImpl& c, const std::string& name,
                                            const std::string& metadata, const std::vector<std::string>& tags,
                                            int64_t splitLevel, const CreateRSAKeySettings& s);
// Splits the key, uploads one fragment to each key-fragment server, proves
// the upload by a test signature, and only then creates the item (or, with
// Overwrite, a new version of it). Returns the item id and display id.
Result<types::CreateKeyOutput> uploadRSAKeyFragments(ClientImpl& c, const std::string& name,
                                                     const std::string& metadata,
                                                     const std::vector<std::string>& tags, int64_t splitLevel,
                                                     const RSAKeyUploadSettings& s);
// Uploads the RSA key (and certificate) of a PKCS#12 bundle.
Result<void> uploadPKCS12(ClientImpl& c, const Bytes& bundle, const std::string& password,
                          const std::string& name, const std::string& metadata,
                          const PKCS12UploadSettings& s);

// The PKCS#1 v1.5 encoding (k bytes) of the SHA-256 digest of the fixed test
// message.
Result<Bytes> getMsgForSigTest(const crypto_ex::RsaPrivateKey& key);
// Multiplies the servers' test signatures (and the customer partial) and
// compares with the whole key's own signature of the test message.
Result<void> validateUploadRSAKeyResults(crypto_ex::ByteView em,
                                         const kfm::UploadRSAFragmentsResults& results,
                                         const Bytes* customerFragment, const crypto_ex::RsaPrivateKey& key);
// input^cf mod n, blinded.
Result<crypto_ex::BigInt> customerFrgDecrypt(crypto_ex::ByteView input, crypto_ex::ByteView customerFragment,
                                             const crypto_ex::BigInt& n, int64_t e);
// "RSA1024" ... "RSA4096" by the modulus bit length; "unsupported key size %v".
Result<std::string> getRsaAlgByKeySize(const crypto_ex::RsaPrivateKey& key);

// ---- the fragment exchange --------------------------------------------------

// Yields a new operation credential for the same key (after a server
// reported "InvalidActiveFragment").
using RSADecryptCredsRefresh = std::function<Result<std::string>()>;

// Has every key-fragment server of the credentials raise `input` to its
// fragment; returns the partial results in ascending server-id order, the
// customer fragment's partial (when the credentials name one) last: ready
// for MpcPostSignPKCS1v15 / MpcPostDecryptPKCS1v15. Up to four attempts,
// with a new operation credential from `refresh` between them when a server
// reports "InvalidActiveFragment"; an empty `refresh` means one attempt.
Result<std::vector<crypto_ex::BigInt>> rsaFragmentsDecrypt(ClientImpl& c, crypto_ex::ByteView input,
                                                           const crypto_ex::RsaPublicKey& pub,
                                                           const RSADecryptCredsRefresh& refresh,
                                                           duz::RSAFragmentsDecryptCreds creds);

// Decryption credentials of a QMX RSA key (GET /rsa-decrypt-creds).
Result<duz::RSADecryptCredsReplyObj> obtainRSADecryptCreds(ClientImpl& c, const std::string& keyName,
                                                           const std::string& displayId, int64_t itemId,
                                                           int32_t keyVersion, bool forCodeSigning,
                                                           bool isSignOperation,
                                                           const std::string& tdeInstanceId,
                                                           bool isEncryptionOperation);
// The refresh function of an operation: new credentials for the same key,
// version 0 and the same switches; returns their operation credential.
RSADecryptCredsRefresh rsaDecryptCredsRefresher(ClientImpl& c, const std::string& keyName,
                                                const std::string& displayId, int64_t itemId,
                                                bool forCodeSigning, bool isSignOperation,
                                                const std::string& tdeInstanceId, bool isEncryptionOperation);

// The partial results in host order. "failed to obtain RSA fragment decrypt
// result. Error: %v" / "failed to decode the RSA fragment decrypt result.
// Error: %v".
Result<std::vector<crypto_ex::BigInt>> extractDecryptRes(const std::vector<std::string>& hosts,
                                                         const kfm::RSAFragmentsDecryptResults& results);
// The RSA key of a standard-base64 SubjectPublicKeyInfo DER.
Result<crypto_ex::RsaPublicKey> extractRSAPubKey(const std::string& publicValueB64);

// ---- decryption, signatures, verification ---------------------------------

Result<Bytes> encryptPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                              int64_t itemId, crypto_ex::ByteView message);
Result<Bytes> decryptPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                              int64_t itemId, crypto_ex::ByteView cipher, const std::string& tdeInstanceId);
Result<Bytes> signPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                           int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                           bool forCodeSigning, crypto_ex::ByteView digest);
Result<void> verifyPKCS1v15(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                            crypto_ex::ByteView digest, crypto_ex::ByteView signature);
Result<Bytes> signRsaSsaPss(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                            int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                            bool forCodeSigning, crypto_ex::ByteView digest);
Result<void> verifyRsaSsaPss(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                             int64_t itemId, int32_t keyVersion, std::optional<crypto_ex::Hash> hash,
                             crypto_ex::ByteView digest, crypto_ex::ByteView signature);
// The public key of a QMX RSA key item ("invalid asymmetric key" for any
// other item).
Result<crypto_ex::RsaPublicKey> obtainRSAPubKey(ClientImpl& c, const std::string& keyName,
                                                const std::string& displayId, int64_t itemId,
                                                int32_t keyVersion, bool isSignOperation);

// ---- certificate-issuer credentials -------------------------------------------

Result<std::optional<duz::CertIssuerAccessCredsReplyObj>> obtainSSHCertificateCreds(
    ClientImpl& c, const std::string& issuerName, const std::vector<std::string>& usernames,
    crypto_ex::ByteView clientPubKey, int64_t ttl, const std::string& onBehalfAccessId,
    const std::string& onBehalfUniqueId);

struct PKICertificateCredsSettings {
  std::vector<std::string> URIs;
  std::vector<std::string> IPs;
  Bytes ClientPubKey;
  std::optional<int64_t> MaxPathLen;
  std::string ExtKeyUsage;
  std::map<std::string, std::string> ExtraExtensions;
  bool ExtraExtensionsFromCsr = false;
  bool SubordinateCA = false;
  bool ScepSubordinate = false;
  std::string ScepSignerKeyName;
  std::string ScepIssuerName;
};
Result<std::optional<duz::CertIssuerAccessCredsReplyObj>> obtainPKICertificateCreds(
    ClientImpl& c, const std::string& issuerName, const std::string& commonName,
    const std::vector<std::string>& altNames, int64_t ttl, const PKICertificateCredsSettings& s);

// ---- SCEP: one bounded attempt per exchange ---------------------------------

// Like obtainRSADecryptCreds with the restricted cipher set and every switch
// off.
Result<duz::RSADecryptCredsReplyObj> ObtainRSADecryptCredsWithRestrictedCipher(
    ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
    int32_t keyVersion, const std::string& restrictedCipher);
// One exchange through a key-fragment client of one attempt and 5 s.
Result<std::vector<crypto_ex::BigInt>> RSAFragmentsDecryptOnce(ClientImpl& c, crypto_ex::ByteView input,
                                                               const crypto_ex::RsaPublicKey& pub,
                                                               const duz::RSAFragmentsDecryptCreds& creds);
Result<std::vector<crypto_ex::BigInt>> RSAFragmentsDecryptOnceFromReply(
    ClientImpl& c, const duz::RSADecryptCredsReplyObj* reply, crypto_ex::ByteView input);
// A 16-byte session key; the (padded) fallback on any failure, never an error.
Bytes DecryptPKCS1v15SessionKey(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                int64_t itemId, crypto_ex::ByteView cipher, crypto_ex::ByteView fallback);
// A certificate for a SCEP enrolment, signed by the issuer's QMX RSA key.
struct SCEPSignInput {
  std::string IssuerName;
  std::string CommonName;
  std::vector<std::string> DNSNames;
  std::vector<std::string> URIs;
  std::vector<std::string> IPAddresses;
  std::string ExtKeyUsage;
  std::map<std::string, std::string> ExtraExtensions;
  Bytes ClientPubKeyPEM;  // PEM, or bare SubjectPublicKeyInfo DER
  std::string Challenge;
  std::string TransactionID;
};
struct SCEPSignResult {
  std::optional<types::X509Cert> Cert;
  Bytes CertPEM;
  Bytes ParentCert;  // the reply's parent certificate text as received
  duz::CertIssuerAccessCredsReplyObj Creds;
};
// Up to four attempts, a new one (with new credentials) only after a server
// reported "InvalidActiveFragment".
Result<SCEPSignResult> SignSCEPCertificate(ClientImpl& c, const SCEPSignInput& in);

// PKCS#1 v1.5 signature with a QMX RSA key, one bounded attempt.
Result<types::SignAsymmetricOutput> SignSCEPPKCS1v15(ClientImpl& c, const std::string& keyName,
                                                     const std::string& displayId, int64_t itemId,
                                                     int32_t keyVersion, const std::string& hashName,
                                                     std::optional<crypto_ex::Hash> hash,
                                                     crypto_ex::ByteView digest, bool forCodeSigning);

}  // namespace morvelin::sdk::internal
