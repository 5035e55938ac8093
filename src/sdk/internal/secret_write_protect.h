// The client-side protection of item values on their way to the platform:
// upload credentials, encryption under a QMX key (or the plain value handed
// to the customer's gateway for a classic key), and the creation and update
// of protected items. Free functions over ClientImpl, shared by the secret
// writers (static, rotated and dynamic secrets).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infra/crypto_ex/derivation.h"
#include "infra/types/keys.h"
#include "sdk/internal/classic_key_gateway.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"  // joinTags

namespace morvelin::sdk::internal {

// The protection key type that sends a value to the customer's gateway
// (compared exactly).
inline constexpr std::string_view kClassicKeyProtection = "CLASSIC_KEY";

// A protection key name holding the default-key marker anywhere names the
// account's default protection key, which the service knows as "".
std::string withoutDefaultKeyMarker(const std::string& keyName);

// The create request of a secret item of no sub-type and size 0.
duz::CreateItemRequestParams newSecretCreateRequest(
    const std::string& name, std::string_view itemType, const std::string& metadata,
    const std::vector<std::string>& tags, std::optional<bool> deleteProtection,
    const std::vector<types::ItemCustomFieldsDetails>& fields);

// Upload credentials for an item value (GET /upload-secret-creds); errors of
// the credentials or of the service come back unchanged.
Result<duz::DerivationCredsReplyObj> obtainUploadSecretCreds(ClientImpl& c, const std::string& name,
                                                             const std::string& keyName,
                                                             types::ItemAccessibility accessibility);

// Encrypts the value under the reply's QMX key (an empty value stays an empty
// text) and creates the item: the encrypted value travels in the body's
// "secret_value" (in the request for dynamic-secret details).
Result<void> createItemProtectedWithQmxKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                           const std::string& value, const std::string& keyName,
                                           types::SetItemRequestBodyParams& body,
                                           duz::CreateItemRequestParams& req);

// Creates the item with its value protected as the upload credentials say:
// through the customer's gateway for a classic key, else encrypted here.
Result<void> createItemProtected(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                 const std::string& value, const std::string& keyName,
                                 types::SetItemRequestBodyParams& body, duz::CreateItemRequestParams& req);

// The same for an update; returns the summary of dynamic-secret details
// (base64 of the MD5 of the encrypted text), empty otherwise.
Result<std::string> updateItemProtectedWithQmxKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                  const std::string& value, const std::string& keyName,
                                                  types::SetItemRequestBodyParams& body,
                                                  duz::UpdateItemRequestParams& req,
                                                  std::string_view itemType);

// An update with the value protected as the upload credentials say (the
// classic-key or the QMX-key road below); returns that road's summary.
Result<std::string> updateItemProtected(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                        const std::string& value, const std::string& keyName,
                                        types::SetItemRequestBodyParams& body,
                                        duz::UpdateItemRequestParams& req, std::string_view itemType);

// An update whose value the customer's gateway protects with the classic key
// the reply names; returns the gateway's summary.
Result<std::string> updateItemProtectedWithClassicKey(ClientImpl& c,
                                                      const duz::DerivationCredsReplyObj& reply,
                                                      const std::string& value,
                                                      types::SetItemRequestBodyParams& body,
                                                      const duz::UpdateItemRequestParams& req,
                                                      std::string_view itemType);

// The key of a value's derivation credentials with the credentials' item
// version and type (for local file encryption and decryption).
Result<types::EncryptInfoOutput> SecretDecryptInfo(ClientImpl& c, const duz::FragmentsDerivationsCreds& creds,
                                                   const std::string& keyName, bool withoutGateway);

// The standard base64 of the MD5 digest of an encrypted text's characters.
std::string detailsSummary(std::string_view encrypted);

// ---- QMX key encryption ----

// One prepared encryption under a QMX key's current version.
struct encryptInfo {
  std::unique_ptr<crypto_ex::AesHandler> cryptoHandler;
  duz::DerivationCredsReplyObj derivationCredsObj;
  std::vector<std::string> derivationsData;
  Bytes derivedKey;
};

Result<encryptInfo> getEncryptInfo(ClientImpl& c, const std::string& keyName, const std::string& displayId,
                                   int64_t itemId, const std::string& tdeInstanceId,
                                   crypto_ex::ByteView plaintext,
                                   const crypto_ex::EncryptionContext& context);

// The version-1 ciphertext of the plaintext under the key's current version.
Result<Bytes> encrypt(ClientImpl& c, const std::string& keyName, const std::string& displayId, int64_t itemId,
                      const std::string& tdeInstanceId, crypto_ex::ByteView plaintext,
                      const crypto_ex::EncryptionContext& context);

}  // namespace morvelin::sdk::internal
