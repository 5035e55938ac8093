// Conversions between the stored forms of classic keys and certificates and
// the forms shown to users or handed to other packages: PEM blocks per key
// type, OpenSSH authorized-keys lines, DER and PEM certificates, certificate
// chains with their check, and the not-after date and serial number of a
// stored certificate.
//
// OpenSSL stays in the .cpp: keys cross this header as the library's key
// handle (evp_pkey_st), certificates as types::X509Cert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/pki_utils/x509_types.h"

struct evp_pkey_st;

namespace morvelin::pki_utils {

// The text forms of a classic key value: the key and, when the value holds a
// certificate, that certificate.
struct EncodedClassicKey {
  std::string Key;
  std::string Certificate;
};

// The key text (its public form when exportPublic is set and the value holds
// bytes) and the certificate text of a key value.
Result<EncodedClassicKey> EncodeClassicKeyValue(const types::GetClassicKeyValueOutput& value, bool exportPublic);

// Whether the standard base64 text decodes to one DER certificate.
bool isValidDERCertificate(std::string_view text);

// A stored certificate (standard base64 of its DER or PEM) in the given
// format: "der" gives base64 DER, "pem" the PEM text, anything else "".
Result<std::string> getCertByFormat(std::string_view certificate, std::string_view format);

// The public form of a key's public bytes by key type ("" for AES and
// unknown types).
std::string PemEncodePublicKey(std::string_view publicKey, std::string_view keyType);

// The SSH authorized-keys line of a public key given as PEM (RSA and EC
// types) or as an armored OpenPGP key (GPG types); "" for other types.
Result<std::string> ConvertPublicKeyToSSH(std::string_view publicKey, std::string_view keyType);

// "<type> <base64 of the SSH wire form>", no comment, no line break: RSA,
// DSA, ECDSA on P-256/P-384/P-521 and Ed25519 keys; else "failed to create
// SSH key: %w".
Result<std::string> ConvertRawKeyToSshKey(const evp_pkey_st* publicKey);

// SHA-256 of the key's DER SubjectPublicKeyInfo (any key kind).
Result<Bytes> hashRsaPublicKey(const evp_pkey_st* publicKey);

// The type name messages give for a signer ("*rsa.PrivateKey",
// "*ecdsa.PrivateKey", "ed25519.PrivateKey" for a key held in memory,
// "<nil>" for none, "*pki_utils.Signer" for a signer whose private key lives
// elsewhere).
std::string SignerTypeName(const Signer* signer);

// The private key of a signer holding it in memory as a PEM block: "EC
// PRIVATE KEY" (SEC 1) or "RSA PRIVATE KEY" (PKCS#1); "unsupported key type:
// %T" for other signers.
Result<std::string> getPEMFromSigner(const Signer& signer);

// No error when the PEM public key belongs to the PEM private key (RSA or
// EC).
Result<void> VerifyPemKeyPair(std::string_view privatePem, std::string_view publicPem);

// The PEM bytes of an RSA or EC private key given as standard base64 of its
// PEM, checked to be such a key.
Result<std::string> ExtractPrivateKeyBytes(std::string_view base64Pem);

// Parses a chain (PEM blocks, one raw DER certificate, or base64 of one DER
// certificate) and checks it: the first certificate must be within its
// validity period and must chain, through the certificates between, to the
// last one, which is taken as the trusted root. anyUsage accepts every
// extended key usage; otherwise server authentication is required.
Result<void> ValidateCertificateChain(std::string_view chain, bool anyUsage);
Result<std::vector<types::X509Cert>> parseCertificateChain(std::string_view chain);
Result<void> verifyCertificateChain(const std::vector<types::X509Cert>& certs, bool anyUsage);

// A "CERTIFICATE" PEM block around the bytes (not checked).
Result<std::string> DerToPem(std::string_view der);
// Standard base64 of a PEM certificate -> standard base64 of its DER; ""
// gives "".
Result<std::string> PemToDer(std::string_view base64Pem);

// The not-after time (absent for empty input) and decimal serial number of
// the first certificate of a text given as PEM, base64 of PEM, base64 of
// base64 of PEM or base64 of DER.
struct NotAfterAndSerial {
  std::optional<Time> NotAfter;
  std::string SerialNumber;
};
Result<NotAfterAndSerial> GetNotAfterAndSerialFromCertificate(std::string_view certificate);

// Once-decoded text when it holds a PEM block, else twice-decoded when that
// works, else once-decoded; the text itself when it is not base64.
std::string decodeBase64(std::string_view text);

}  // namespace morvelin::pki_utils
