// Classic key material: generating fresh material for a classic key type,
// checking material a user uploads for a type, and deriving the public part
// of stored material. Stored material is, per family: raw AES key bytes,
// PKCS#1 RSAPrivateKey DER, SEC 1 ECPrivateKey DER (named curve), or the
// ASCII-armored OpenPGP key text. The family predicates live on
// types::ClassicKeyType; type names are compared exactly.
//
// ML-DSA material is stored as PKCS#8 DER in seed form, ML-KEM material as
// the HPKE KEM's private-key seed; both go through the shared adapter's
// engines, whose FIPS-mode refusal becomes "%v keys are not supported in
// FIPS mode".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/types/classic_keys.h"

namespace morvelin::sdk::internal {

// "ML-DSA-44", "ML-DSA-65", "ML-DSA-87"; other types: "key type %v is not
// an ML-DSA key type".
Result<std::string> mlDsaParamsFromKeyType(const types::ClassicKeyType& keyType);
// The suite name of an ML-KEM type (the type name itself); other types:
// "key type %v is not an ML-KEM key type".
Result<std::string> mlKemSuiteFromKeyType(const types::ClassicKeyType& keyType);
// The engine set's post-quantum refusal (matched through any wrapping)
// becomes "%v keys are not supported in FIPS mode"; other errors pass.
Error mlDsaError(const types::ClassicKeyType& keyType, const Error& err);
Error mlKemError(const types::ClassicKeyType& keyType, const Error& err);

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

Result<GeneratedClassicKey> generateBase64EncodedMlDsaKey(const types::ClassicKeyType& keyType);
Result<GeneratedClassicKey> generateBase64EncodedMlKemKey(const types::ClassicKeyType& keyType);

// An uploaded ML-DSA key (DER or PEM "PRIVATE KEY", seed or seed with
// expanded key) re-encoded as PKCS#8 DER in seed form: "Specified key is
// not a valid %v key: %v", "Specified key is not of type %v".
Result<crypto_ex::Bytes> validateMlDsaKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);

// The SubjectPublicKeyInfo DER of stored ML-DSA material; the serialised
// HPKE public key of stored ML-KEM material.
Result<crypto_ex::Bytes> mlDsaPublicKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);
Result<crypto_ex::Bytes> mlKemPublicKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);
// A certificate signer over stored ML-DSA material.
Result<std::unique_ptr<crypto_ex::MlDsaSigner>> mlDsaSigner(crypto_ex::ByteView material,
                                                            const types::ClassicKeyType& keyType);

// Checks uploaded material (already base64-decoded) against the type and
// returns the bytes to store (the given ones; for ML-DSA the seed form). The family must be the
// type's, not the size or curve (an RSA-2048 key passes as "RSA4096", a P-256
// key as "EC521"; any loadable OpenPGP block for a GPG type): "Specified key
// is not of type %v". ML-KEM: "import is not supported for %v keys"; unknown
// types: "Key of type %v not supported and cannot be validated".
Result<crypto_ex::Bytes> validateKeyByType(crypto_ex::ByteView material,
                                           const types::ClassicKeyType& keyType);

// True when the type is an RSA type and the material an RSA private key
// (PEM, OpenSSH, PKCS#1 DER or PKCS#8 DER) of any size.
bool validateRSAKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);
// True when the type is an EC type and the material an EC private key (SEC 1
// DER, PKCS#8 DER, PEM or OpenSSH) on one of the four curves that signs a
// test text verifiable with its public key.
bool validateECKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType);

// The public part of stored material: SubjectPublicKeyInfo DER for RSA and
// EC keys (and for an Ed25519 key held as OpenSSH text), the armored OpenPGP
// public key text for the GPG types. "exporting public key is not supported
// for AES keys", "exporting public key is not supported for key %s",
// "unknown parsed key type", "MarshalPKIXPublicKey failed: %v",
// "extractPublicKeyGPG failed: %v"; ML-DSA and ML-KEM types: their
// mlDsaPublicKey / mlKemPublicKey.
Result<crypto_ex::Bytes> extractPublicKeyFromPrivate(crypto_ex::ByteView material,
                                                     const types::ClassicKeyType& keyType);

}  // namespace morvelin::sdk::internal
