// Package functions of the platform client around item values: reports that
// a gateway served an item from its cache, and direct access to an item's
// upload and access credentials with the local encryption or decryption
// information derived from them (for files encrypted on this machine).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/types/keys.h"
#include "sdk/client.h"

namespace morvelin::sdk {

// A client that wraps another one hands it out here (cache-hit reports look
// through wrappers for the client that can report).
class ClientUnwrapper {
 public:
  virtual ~ClientUnwrapper() = default;
  virtual std::shared_ptr<Client> UnwrapClient() = 0;
};

// The two modes of an item-metadata cache-hit report.
inline constexpr const char* kCacheHitReportDescribeItem = "cache_hit_report_describe_item";
inline constexpr const char* kCacheHitReportClassicKeyDetails = "cache_hit_report_classic_key_details";

Result<void> ReportSecretCacheHit(Client& client, const std::string& itemName, int64_t itemId,
                                  int32_t version, const std::string& gwJWT);
Result<void> ReportClassicKeyCacheHit(Client& client, const std::string& itemName, int64_t itemId,
                                      const std::string& gwJWT, bool isKmip);
Result<void> ReportItemMetadataCacheHit(Client& client, const std::string& mode, const std::string& itemName,
                                        int32_t version, types::ItemAccessibility accessibility,
                                        const std::string& gwJWT);

Result<duz::SecretAccessCredsReplyObj> GetSecretAccessCredentials(Client& client, const std::string& itemName,
                                                                  int64_t itemId, int32_t version,
                                                                  types::ItemAccessibility accessibility,
                                                                  const std::string& requestedHttpMethod);
Result<duz::DerivationCredsReplyObj> GetSecretUploadCredentials(
    Client& client, const duz::GetUploadSecretCredsReqParams& req);

// The version-1 ciphertext of the bytes under the upload credentials' AES
// key, and the credentials' item version.
Result<std::pair<crypto_ex::Bytes, int32_t>> encryptSecretBytesWithUploadCreds(
    Client& client, const duz::DerivationCredsReplyObj* creds, crypto_ex::ByteView plain,
    const std::string& keyName, bool withoutGateway);
// A version-1 ciphertext as its header and its encrypted data: joined, the
// bytes encryptSecretBytesWithUploadCreds gives.
struct EncryptedParts {
  crypto_ex::Bytes header;
  crypto_ex::Bytes encrypted;
  int32_t keyVersion = 0;
};
// The two parts as one ciphertext.
inline crypto_ex::Bytes joinedCiphertext(EncryptedParts parts) {
  crypto_ex::Bytes joined = std::move(parts.header);
  joined.insert(joined.end(), parts.encrypted.begin(), parts.encrypted.end());
  return joined;
}
// The same encryption, its result left in two parts (a large value is then
// not copied to join them).
Result<EncryptedParts> encryptSecretBytesWithUploadCredsParts(Client& client,
                                                              const duz::DerivationCredsReplyObj* creds,
                                                              crypto_ex::ByteView plain, const std::string& keyName,
                                                              bool withoutGateway);
// A version-1 ciphertext made piece by piece: its header, for a plaintext
// of the given size, and the AES-GCM handler whose one message (nonce,
// encrypted data, tag) follows it; joined, the bytes
// encryptSecretBytesWithUploadCreds gives.
struct SecretEncryption {
  crypto_ex::Bytes header;
  std::unique_ptr<crypto_ex::AesHandler> handler;
  int32_t keyVersion = 0;
};
Result<SecretEncryption> beginSecretEncryptionWithUploadCreds(Client& client,
                                                              const duz::DerivationCredsReplyObj* creds,
                                                              size_t plainSize, const std::string& keyName,
                                                              bool withoutGateway);
// The key (with item version and type) that decrypts the value the access
// credentials describe.
Result<types::EncryptInfoOutput> secretDecryptInfoFromAccessCreds(Client& client,
                                                                  const duz::SecretAccessCredsReplyObj* creds,
                                                                  const std::string& keyName,
                                                                  bool withoutGateway);

// The text with every word of 12 to 16 letters, digits or ~=+%^*/[]{}!@#$?
// that begins and ends with a letter or digit and stands between two
// white-space characters replaced, together with those two characters, by
// "*******". For error texts a gateway returns to its callers.
std::string MaskPasswordInError(const std::string& text);

}  // namespace morvelin::sdk
