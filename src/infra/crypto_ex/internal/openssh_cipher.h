// The encryption of passphrase-protected OpenSSH private keys: the key and
// IV come from the passphrase through bcrypt_pbkdf, and the cipher the file
// names decrypts its private section. Used by the SSH private-key reader.
#pragma once

#include <string_view>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::internal {

// The private section in the clear. `cipherName`, `kdfName` and
// `kdfOptions` are the file's header fields, `encrypted` its private
// section and `trailer` the bytes after it (where the AEAD ciphers keep
// their tag). Errors: "ssh: unknown KDF %q, only supports \"bcrypt\"",
// "ssh: unknown cipher %q, only supports ...", "ssh: invalid encrypted
// private key length, not a multiple of the block size", and
// "x509: decryption password incorrect" when an AEAD tag does not match
// (for the other ciphers the caller sees a wrong passphrase in the
// check words of the result).
Result<Bytes> DecryptOpenSshPrivateSection(std::string_view cipherName, std::string_view kdfName,
                                           ByteView kdfOptions, ByteView encrypted, ByteView trailer,
                                           std::string_view passphrase);

// The text of a wrong passphrase.
inline constexpr std::string_view kIncorrectPassphrase = "x509: decryption password incorrect";

}  // namespace morvelin::crypto_ex::internal
