// Data operations of classic keys on the client: AES encryption and
// decryption, RSA and ECDSA signatures of data, RSASSA-PSS signatures and
// RSA PKCS#1 v1.5 decryption. Each operation obtains the key value through a
// ClassicKeyFetcher (the client's cached retrieval unless the caller brings
// its own), checks that the key type suits the operation and runs the
// primitive through the process-wide crypto adapter.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/types/classic_keys.h"
#include "infra/types/item_lookup.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk {

// The source of classic-key values for the encryption operations. The
// client serves it with its cached retrieval; a caller may bring another
// (a pre-fetched value, a test double).
class ClassicKeyFetcher {
 public:
  virtual ~ClassicKeyFetcher() = default;
  virtual Result<types::GetClassicKeyValueOutput> GetClassicKeyValueWithCache(
      const types::GetClassicKeyValueInput& in) = 0;
};

}  // namespace morvelin::sdk

namespace morvelin::sdk::internal {

// The client as a ClassicKeyFetcher: its cached value retrieval.
class ClientClassicKeyFetcher final : public ClassicKeyFetcher {
 public:
  explicit ClientClassicKeyFetcher(ClientImpl& c) : c_(c) {}
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValueWithCache(
      const types::GetClassicKeyValueInput& in) override;

 private:
  ClientImpl& c_;
};

// ---- shared by the classic-key operations ----

// The key reference, then "Version must be specified in order to perform
// this operation on classic key %v" for a version below 1.
Result<std::string> keyReferenceWithVersion(const types::ClassicKeyActionsInput& in);
// A fetch of the action's key and version with no usage mark.
types::GetClassicKeyValueInput keyFetchInput(const types::ClassicKeyActionsInput& in);

// ---- encryption and decryption (AES types) ----

// Key reference, version (at least 1) and input data are checked before the
// fetch; the fetch error comes back unchanged.
Result<Bytes> encryptWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);
Result<Bytes> decryptWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);
// With a key value in hand; `keyId` names the key in messages. GCM output:
// 12-byte nonce | ciphertext | tag; SIV: synthetic IV | ciphertext; CBC: the
// ciphertext alone (IV and padding switch from CbcAad).
Result<Bytes> encryptWithClassicKeyValue(const types::GetClassicKeyValueOutput& key, const std::string& keyId,
                                         const types::ClassicKeyActionsInput& in);
Result<Bytes> decryptWithClassicKeyValue(const types::GetClassicKeyValueOutput& key, const std::string& keyId,
                                         const types::ClassicKeyActionsInput& in);

// ---- signatures of data (RSA PKCS#1 v1.5, ECDSA) ----

// Version 0 signs with the latest version. The fetch marks the use as a
// signature (with the action's accessibility and code-signing flag).
Result<Bytes> signDataWithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<Bytes> signDataWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);
// "key %v material shouldn't be empty" for a null key or empty material.
Result<Bytes> signDataWithClassicKeyMaterial(const types::GetClassicKeyValueOutput* key,
                                             const types::ClassicKeyActionsInput& in);
// Success means the signature verifies.
Result<void> verifyDataWithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<void> verifyDataWithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);

// ---- RSASSA-PSS (RSA types; hash identifiers kHashSHA256/384/512) ----

// Signs the digest (InputData when Hashed, else its hash) with the largest
// salt the key allows.
Result<Bytes> signRsaSsaPssWithClassicKey(ClientImpl& c, types::CryptoHash hash, types::ClassicKeyActionsInput in);
Result<Bytes> signRsaSsaPssWithClassicKey(ClassicKeyFetcher& fetcher, types::CryptoHash hash,
                                          types::ClassicKeyActionsInput in);
// Accepts any salt length.
Result<void> verifyRsaSsaPssWithClassicKey(ClientImpl& c, types::CryptoHash hash, types::ClassicKeyActionsInput in);
Result<void> verifyRsaSsaPssWithClassicKey(ClassicKeyFetcher& fetcher, types::CryptoHash hash,
                                           types::ClassicKeyActionsInput in);

// ---- RSA PKCS#1 v1.5 decryption ----

// The fetch carries the action's TDE instance id, else the encryption mark.
Result<Bytes> decryptPKCS1v15WithClassicKey(ClientImpl& c, types::ClassicKeyActionsInput in);
Result<Bytes> decryptPKCS1v15WithClassicKey(ClassicKeyFetcher& fetcher, types::ClassicKeyActionsInput in);

// ---- primitives ----

// "EC256" -> "SHA256", "EC384" -> "SHA384", "EC521" -> "SHA512"; anything
// else "unsupported key type %s".
Result<std::string> fillSigningMethodFromKeySize(const types::ClassicKeyType& keyType);
// RSASSA-PKCS1-v1_5 over InputData (hashed with SigningMethod unless Hashed).
Result<Bytes> signDataWithRSAKey(crypto_ex::ByteView material, const types::ClassicKeyActionsInput& in);
Result<void> verifyDataWithRSAKey(crypto_ex::ByteView material, const types::ClassicKeyActionsInput& in);
// ECDSA, DER signature; an empty SigningMethod follows the curve.
Result<Bytes> signDataWithECKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                const types::ClassicKeyActionsInput& in);
Result<void> verifyDataWithECKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                 const types::ClassicKeyActionsInput& in);
// Pure ML-DSA (empty context) over InputData; pre-hashed input refused:
// "pre-hashed signing is not supported for %v keys".
Result<Bytes> signDataWithMlDsaKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                   const types::ClassicKeyActionsInput& in);
Result<void> verifyDataWithMlDsaKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                    const types::ClassicKeyActionsInput& in);
// HPKE base mode with the key's suite, `aad` as the additional data; the
// ciphertext is the encapsulated key followed by the sealed data and tag.
Result<Bytes> encryptWithMlKemKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                  crypto_ex::ByteView plaintext, crypto_ex::ByteView aad);
Result<Bytes> decryptWithMlKemKey(crypto_ex::ByteView material, const types::ClassicKeyType& keyType,
                                  crypto_ex::ByteView ciphertext, crypto_ex::ByteView aad);

}  // namespace morvelin::sdk::internal
