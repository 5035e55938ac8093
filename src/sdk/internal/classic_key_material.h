// Classic key material: generating fresh material for a classic key type,
// checking material a user uploads for a type, and deriving the public part
// of stored material. Stored material is, per family: raw AES key bytes,
// PKCS#1 RSAPrivateKey DER, SEC 1 ECPrivateKey DER (named curve), or the
// ASCII-armored OpenPGP key text. The family predicates live on
// types::ClassicKeyType; type names are compared exactly.
//
// The post-quantum families (ML-DSA, ML-KEM) are not available in this
// build: every primitive refuses them with PostQuantumNotSupported().
#pragma once

#include <string>
#include <string_view>

#include "infra/crypto_ex/bytes.h"
#include "infra/types/classic_keys.h"

namespace morvelin::sdk::internal {

// The one refusal of every post-quantum classic key type:
// "post-quantum algorithms are not supported". Compared by identity (Is).
const Error& PostQuantumNotSupported();

// Generated material: standard base64 of the stored bytes, and the
// standard base64 of the SubjectPublicKeyInfo DER (empty for the AES and
// GPG families).
struct GeneratedClassicKey {
  std::string ValueBase64;
  std::string PublicKeyBase64;
};

// Fresh material for the type. Unknown types (names are case-sensitive):
// "Key of type %v not supported and won't be generated".
Result<GeneratedClassicKey> generateKeyBase64ByType(const types::ClassicKeyType& keyType);

// RSA: "%v is not a RSA classic key type", "Failed to generate RSA key: %v",
// "failed to MarshalPKIXPublicKey RSA public key: %v".
Result<GeneratedClassicKey> generateBase64EncodedRsaKey(const types::ClassicKeyType& keyType);
// EC (P-224, P-256, P-384, P-521): "Key type %v not supported",
// "Failed to generate EC key: %v", "Failed to marshal EC key: %v",
// "failed to marshal public EC key: %v".
Result<GeneratedClassicKey> generateBase64EncodedECKey(const types::ClassicKeyType& keyType);
// The armored OpenPGP private key as standard base64: "%v is not a GPG
// classic key type"; "failed to generate GPG key: %v" (the bare "GPG" type
// included: "invalid GPG algorithm"); "failed to armor GPG key: %v".
Result<std::string> generateBase64EncodedGPGKey(const types::ClassicKeyType& keyType);

// Checks uploaded material (already base64-decoded) against the type and
// returns the bytes to store (the given ones). The family, and for RSA and
// EC keys the modulus size or curve, must be the type's: "Specified key is
// not of type %v". ML-KEM: "import is not supported for %v keys"; other
// post-quantum types: PostQuantumNotSupported(); unknown types: "Key of type
// %v not supported and cannot be validated".
Result<crypto_ex::Bytes> validateKeyByType(crypto_ex::ByteView material,
                                           const types::ClassicKeyType& keyType);

// True when the material is an RSA private key (PEM, OpenSSH, PKCS#1 DER or
// PKCS#8 DER) whose modulus has the size of the RSA type.
bool validateRSAKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);
// True when the material is an EC private key (SEC 1 DER, PKCS#8 DER, PEM or
// OpenSSH) on the type's curve that signs a test text verifiable with its
// public key.
bool validateECKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);

// The public part of stored material: SubjectPublicKeyInfo DER for RSA and
// EC keys (and for an Ed25519 key held as OpenSSH text), the armored OpenPGP
// public key text for the GPG types. "exporting public key is not supported
// for AES keys", "exporting public key is not supported for key %s",
// "unknown parsed key type", "MarshalPKIXPublicKey failed: %v",
// "extractPublicKeyGPG failed: %v"; post-quantum types:
// PostQuantumNotSupported().
Result<crypto_ex::Bytes> extractPublicKeyFromPrivate(crypto_ex::ByteView material,
                                                     const types::ClassicKeyType& keyType);

}  // namespace morvelin::sdk::internal
