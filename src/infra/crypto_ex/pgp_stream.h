// OpenPGP streams for classic GPG keys: one binary, unsigned, uncompressed
// OpenPGP message per stream.
//
// The OpenPGP library (libgpgme, which drives the gpg program) is opened on
// first use, so commands that never touch an OpenPGP key do not load it. Each
// call works in its own private key home (a fresh 0700 temporary folder),
// which is removed, with any agent started for it, before the call returns.
// No passphrase is ever asked for: a protected private key fails to decrypt.
#pragma once

#include "infra/crypto_ex/stream.h"

namespace morvelin::crypto_ex {

// Encrypts the whole input to the armored public key(s) in info.DerivedKey.
Result<void> EncryptStreamWithPGP(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out);

// Decrypts one OpenPGP message with the armored private key in
// info.DerivedKey and writes its literal data; signatures are not verified.
Result<void> DecryptStreamWithGPG(const StreamKeyInfo& info, ByteReader& in, ByteWriter& out);

}  // namespace morvelin::crypto_ex
