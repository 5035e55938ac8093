// OpenPGP keys of the GPG classic key types and the operations made with
// them: key generation, the public key of a private key, the check of
// supplied material, and encryption, decryption, signatures (inline and
// clear-text) and their verification, all with armored texts.
//
// Like the streams (pgp_stream.h) every call loads the OpenPGP library on
// first use and works in its own private key home, removed before the call
// returns. A pass phrase is handed over directly, never asked for; without
// one a protected private key cannot be used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex {

// The payload of every failure to read key text as an OpenPGP key (found
// with Error::As); such errors read "failed to create key object from
// armored GPG key <reason>".
struct PgpKeyUnreadable {};

// A fresh OpenPGP key, unprotected, as an armored private-key block
// ("-----BEGIN PGP PRIVATE KEY BLOCK-----"). `alg` is the GPG key type name
// without its "GPG" prefix: "RSA1024", "RSA2048", "RSA3072", "RSA4096" (an
// RSA primary key with an RSA encryption subkey of that size) or "Ed25519"
// (an EdDSA primary key with a Curve25519 encryption subkey). Any other name
// fails with "invalid GPG algorithm".
Result<std::string> generateGPGKeyByAlg(std::string_view alg);

// The armored public-key block ("-----BEGIN PGP PUBLIC KEY BLOCK-----", no
// armor headers) of an armored OpenPGP key. Material that holds no armored
// key fails with the PgpKeyUnreadable error.
Result<std::string> extractPublicKeyGPG(ByteView armoredKey);

// Checks material supplied for a GPG classic key type: an armored OpenPGP
// private-key block that the library loads. For the typed names the primary
// key must also be what the type says (an RSA key of that size for
// "GPGRSA1024".."GPGRSA4096", an Ed25519 key for "GPGEd25519"); "GPG" takes
// any algorithm. The error tells what was wrong; callers report their own
// message.
Result<void> validateGPGKey(ByteView material, std::string_view keyType);

// ---- operations with an armored key ----
// `key` is the armored private key of a classic key (its public part serves
// where only that is needed). `passphrase` unlocks a protected key; none
// means no pass phrase. Key text that is no OpenPGP key (or, where a private
// key is used, holds none) fails with the PgpKeyUnreadable error; other
// errors carry the library's reason.

// Encrypts the text to the key; the armored message.
Result<std::string> pgpEncrypt(ByteView key, ByteView plain);

// Decrypts an armored message with the private key; the plain bytes.
Result<Bytes> pgpDecrypt(ByteView key, std::string_view armoredMessage,
                         const std::optional<std::string>& passphrase);

// Armors a binary OpenPGP message ("-----BEGIN PGP MESSAGE-----", no armor
// headers, checksum line).
std::string pgpArmorMessage(ByteView binary);

// Encrypts the text to the public key and signs it with the private key; the
// armored message.
Result<std::string> pgpEncryptAndSign(ByteView key, ByteView plain,
                                      const std::optional<std::string>& passphrase);

// Decrypts an armored message with the private key and checks that it
// carries a valid signature made by that key; the plain bytes.
Result<Bytes> pgpDecryptAndVerify(ByteView key, std::string_view armoredMessage,
                                  const std::optional<std::string>& passphrase);

// The text signed as an armored clear-text signature
// ("-----BEGIN PGP SIGNED MESSAGE-----").
Result<std::string> pgpSignClearText(ByteView key, ByteView text,
                                     const std::optional<std::string>& passphrase);

// Checks an armored clear-text signature against the key; no error when a
// signature of that key is valid.
Result<void> pgpVerifyClearText(ByteView key, std::string_view clearSigned);

// Whether the private key is protected by a pass phrase.
Result<bool> pgpIsLocked(ByteView key);

}  // namespace morvelin::crypto_ex
