// Key encodings shared by the RSA and ECDSA engines: PEM blocks, DER forms
// and the SSH private-key reader (OpenSSH and PEM forms).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "infra/crypto_ex/bigint.h"
#include "infra/crypto_ex/bytes.h"

struct evp_pkey_st;

namespace morvelin::crypto_ex::internal {

using Pkey = std::shared_ptr<evp_pkey_st>;
Pkey AdoptPkey(evp_pkey_st* p);

struct PemBlock {
  std::string Type;
  std::string Headers;
  Bytes Der;
};
// The first PEM block of the input, if any.
std::optional<PemBlock> DecodeFirstPem(ByteView in);
std::string EncodePem(std::string_view type, ByteView der);

// DER readers; null when the bytes are not of that form.
Pkey ParsePkcs8(ByteView der);
Pkey ParsePkcs1PrivateRsa(ByteView der);
Pkey ParseSec1Ec(ByteView der);
Pkey ParseSpki(ByteView der);
// The SSH private-key reader: PEM text holding an "OPENSSH PRIVATE KEY",
// "RSA PRIVATE KEY", "EC PRIVATE KEY" or "PRIVATE KEY" block. A key that
// needs a passphrase: "ssh: this private key is passphrase protected".
Result<Pkey> ParseSshPrivateKey(ByteView pemText);
// The same with a passphrase: an OpenSSH key is decrypted with it (a key
// stored in the clear is read as it is), any other PEM form is read by
// OpenSSL with it. A wrong passphrase: "x509: decryption password incorrect".
Result<Pkey> ParseSshPrivateKeyWithPassphrase(ByteView pemText, std::string_view passphrase);

// The reader of SSH wire encodings (big-endian uint32, length-prefixed
// strings); `ok` turns false at the first read past the end.
struct SshWireReader {
  ByteView in;
  bool ok = true;
  uint32_t U32();
  ByteView String();
  BigInt MpInt() { return BigInt::FromBytes(String()); }
};
// The writers of the same encodings.
void PutSshU32(Bytes& out, uint32_t v);
void PutSshString(Bytes& out, ByteView s);

// An Ed25519 key as an unencrypted "OPENSSH PRIVATE KEY" PEM block, with
// its SSH public-key blob; the form the SSH engine reads such keys from.
Result<std::string> EncodeOpenSshEd25519(evp_pkey_st* key, ByteView publicBlob);

Result<Bytes> EncodePkcs8(evp_pkey_st* key);
Result<Bytes> EncodeTypeSpecificPrivate(evp_pkey_st* key);  // PKCS#1 RSA, SEC 1 EC
Result<Bytes> EncodeSpki(evp_pkey_st* key);
Result<Bytes> EncodePkcs1Public(evp_pkey_st* key);

bool IsRsa(evp_pkey_st* key);
bool IsEc(evp_pkey_st* key);
std::string LastOpenSslError(std::string_view fallback);
inline Error SslError(std::string_view fallback) { return Error(LastOpenSslError(fallback)); }

// Keys from their numbers.
Result<Pkey> RsaFromNumbers(const BigInt& n, const BigInt& e, const BigInt* d,
                            const std::vector<BigInt>& primes);
Result<Pkey> EcFromPrivateScalar(std::string_view curve, const BigInt& d, ByteView publicPoint);

}  // namespace morvelin::crypto_ex::internal
