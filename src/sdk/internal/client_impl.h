// ClientImpl: the one implementation of `Client` and `AdminClient`. It holds
// the account, authentication and key-fragment service clients, the
// caller's credentials manager, the customer fragments, the configuration
// and the caches and funnels. It never changes its service clients after
// construction; caches and funnels guard themselves, so one client may serve
// many tasks at once (SetCustomerFragments excepted).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/ciphertext.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/morvelin_api/kfm/kfm.h"
#include "sdk/client.h"
#include "sdk/internal/secret_write_helpers.h"
#include "sdk/gateway/auth_header.h"
#include "infra/routines/routines.h"
#include "sdk/internal/caches.h"

namespace morvelin::sdk::internal {

using crypto_ex::Bytes;

// The per-client caches and funnels (each built on first use).
struct clientCaches {
  LazyValueCache<std::string> decryptSecret{Duration()};
  LazyValueCache<Any> classicKeyValue{Minutes(60)};
  LazyValueCache<Any> tokenizerKeyValue{Minutes(60)};
  std::once_flag classicKeyValueFnlOnce;
  std::unique_ptr<Funnel<Any>> classicKeyValueFnl;
  std::once_flag tokenizerKeyValueFnlOnce;
  std::unique_ptr<Funnel<Any>> tokenizerKeyValueFnl;
  std::once_flag defKeyDerivationCredsFnlOnce;
  std::unique_ptr<Funnel<duz::DerivationCredsReplyObj>> defKeyDerivationCredsFnl;
  // Usage reports of classic-key cache hits: one thread, a bounded queue
  // (reports beyond it are dropped). Last, so that it stops before anything
  // a report uses goes away.
  static constexpr size_t kUsagePingQueue = 256;
  routines::BoundedWorker usagePings{kUsagePingQueue};
};

// A derived key and the derivation data the servers returned, in server order.
struct FetchedKey {
  Bytes Key;
  std::vector<std::string> DerivationsData;
};

// The results of a batch read, by requested name.
struct SecretsBatch {
  std::map<std::string, std::string> values;
  std::map<std::string, int32_t> versions;
  std::map<std::string, std::string> errors;
  std::map<std::string, bool> lockOnRead;
  std::map<std::string, int64_t> itemIds;
  // Set only when no value was read and some name failed (or the
  // credentials could not be had, then without maps).
  std::optional<Error> err;
  bool credsFailed = false;
};

struct SingleSecret {
  std::string value;
  int32_t version = 0;
  bool lockOnRead = false;
  int64_t itemId = 0;
};

class ClientImpl final : public AdminClient, public std::enable_shared_from_this<ClientImpl> {
 public:
  ClientImpl(std::shared_ptr<auth::API> authApi, std::shared_ptr<kfm::API> kfmApi,
             std::shared_ptr<duz::API> duzApi, std::shared_ptr<auth::CredsManagerI> credsManager,
             std::shared_ptr<Config> cnf);

  // ---- accessors ----
  std::shared_ptr<auth::API> GetAuthApi() override { return authApi_; }
  std::shared_ptr<Config> GetConfig() override { return cnf_; }
  std::shared_ptr<kfm::API> GetKfmApi() override { return kfmApi_; }
  std::shared_ptr<duz::API> GetDuzApi() override { return duzApi_; }
  std::shared_ptr<auth::CredsManagerI> GetCredsManager() override { return credsManager_; }

  // ---- platform credentials ----
  Result<std::string> GetDUZCreds() override;
  Result<std::string> GetKFMCreds();
  std::string ExtractTtoken() override;
  Result<TempTokenReply> GetTempToken(const Credentials& creds) override;
  Result<Credentials> GetTempCreds(const std::string& token) override;
  Result<SubClaimsAndIds> GetSubClaims() override;
  Result<SubClaimsAndIds> GetSubClaimsWithoutValidation() override;
  Result<AccessIdAndUid> GetAccessIdAndUidWithoutValidation() override;
  Result<duz::DerivationCredsReplyObj> GetDefKeyDerivationCreds(bool originalAccountDefaultKey);
  // Hosts in ascending numeric id order and the key-fragment credentials.
  Result<std::pair<std::vector<std::string>, std::string>> extractKFMHostsDNS(
      const std::map<std::string, std::string>& hosts);

  // ---- caches and funnels ----
  clientCaches& caches() { return caches_; }
  Funnel<Any>& getClassicKeyValueFnlCache();
  Funnel<Any>& getTokenizerKeyValueFnlCache();
  Funnel<duz::DerivationCredsReplyObj>& getDefKeyDerivationCredsFnlCache();

  // ---- customer fragments ----
  Result<Any> DoRequestWithCfViaGateway(const std::string& cfId,
                                        const RequestWithCfViaGatewayFunc& req) override;
  std::shared_ptr<crypto_ex::CustomerFragment> GetCustomerFragment(const std::string& id) override;
  std::shared_ptr<CustomerFragmentsConfigJson> GetCustomerFragments() override { return customerFrgsJson_; }
  Result<void> SetCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments) override;
  Result<void> initCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments);
  Result<void> verifyCustomerFragmentAvailable(const std::string& id) const;
  Result<Bytes> extractCFEphemeralVal(const std::string& id, const std::string& keyType) const;
  Result<types::GatewayBasicInfoReplyObj> getGatewayBasicInfo(
      const duz::GetGatewayBasicInfoReqParams& params);

  // ---- gateway requests ----
  // "invalid creds manager" / "failed to get credentials. error: %v".
  Result<gateway::HeaderMap> createAuthHeader();
  Result<std::map<std::string, std::string>> GatewayDecryptItemWithClassicKeyProtection(
      int64_t itemId, const std::string& itemName, int32_t version, const std::string& itemType,
      const types::ProtectionClassicKeyDetails& details);
  Result<std::string> GatewayDecryptItemWithClassicKeyProtectionSecret(
      int64_t itemId, const std::string& itemName, int32_t version, const std::string& itemType,
      const types::ProtectionClassicKeyDetails& details);

  // ---- the gateway's access restriction ----
  // The refusal (first) or the failure to tell the caller (second).
  std::pair<std::optional<Error>, std::optional<Error>> isAllowedClient();

  // ---- QMX keys ----
  Result<duz::DerivationCredsReplyObj> obtainDerivationCreds(const std::string& keyName,
                                                             const std::string& displayId, int64_t itemId,
                                                             int32_t keyVersion, bool isEncryption,
                                                             const std::string& tdeInstanceId);
  Result<std::vector<kfm::KFMsDerivationParams>> getKFMHostDataForDecryption(
      const duz::DerivationCredsReplyObj& creds, const crypto_ex::Ciphertext& ct);
  Result<FetchedKey> deriveFragments(std::vector<kfm::KFMsDerivationParams>& params,
                                     const duz::FragmentsDerivationsCreds& creds, bool doubleDerivation,
                                     const std::string& mode);
  Result<FetchedKey> fetchDerivedKey(std::vector<kfm::KFMsDerivationParams>& params,
                                     duz::FragmentsDerivationsCreds& creds, bool doubleDerivation,
                                     const std::string& mode, const std::string& keyName,
                                     const std::string& displayId, int64_t itemId,
                                     const std::string& tdeInstanceId);
  Result<Bytes> decrypt(const std::string& keyName, const std::string& displayId, int64_t itemId,
                        const std::string& tdeInstanceId, crypto_ex::ByteView ciphertext,
                        const std::vector<std::string>& context);

  // ---- value protection ----
  Result<FetchedKey> FetchSecretEncryptionKey(const duz::FragmentsDerivationsCreds& creds,
                                              const std::string& keyName, const std::string& displayId,
                                              int64_t itemId);
  Result<FetchedKey> FetchSecretEncryptionKeyWithoutGatway(const duz::FragmentsDerivationsCreds& creds,
                                                           const std::string& keyName,
                                                           const std::string& displayId, int64_t itemId);
  Result<FetchedKey> fetchDerivedKeyFromGateway(const duz::FragmentsDerivationsCreds& creds,
                                                const std::string& keyName, const std::string& displayId,
                                                int64_t itemId);
  Result<FetchedKey> deriveKeyViaGateway(const std::string& gatewayURL, const std::string& body);
  // The header of the versioned ciphertext of a plaintext of plainSize
  // bytes and the handler that encrypts it as the one message after it.
  Result<SecretEncryption> BeginSecretBytesEncryption(const duz::FragmentsDerivationsCreds& creds,
                                                      size_t plainSize, const std::string& keyName,
                                                      bool withoutGateway);
  // The versioned ciphertext in its two parts (header, encrypted data), so
  // that a large value need not be copied to join them.
  Result<EncryptedParts> EncryptSecretBytesParts(const duz::FragmentsDerivationsCreds& creds,
                                                 crypto_ex::ByteView plain, const std::string& keyName,
                                                 bool withoutGateway);
  // The versioned ciphertext and the credentials' item version.
  Result<std::pair<Bytes, int32_t>> EncryptSecretBytes(const duz::FragmentsDerivationsCreds& creds,
                                                       crypto_ex::ByteView plain, const std::string& keyName,
                                                       bool withoutGateway);
  Result<std::string> encryptSecret(const duz::FragmentsDerivationsCreds& creds, const std::string& plain,
                                    const std::string& keyName);
  Result<std::string> decryptSecret(const duz::FragmentsDerivationsCreds& creds, const std::string& encrypted,
                                    const std::string& keyName);
  // The one read of a secret's value from the access credentials the
  // platform gave for it: through the gateway for a classic key, else
  // decrypted with its QMX key. A reply that holds no value (an absent, null
  // or empty encrypted value; an empty answer of the gateway for a classic
  // key) fails with "the reply holds no value for <name>"
  // (ReplyHoldsNoValue); an encrypted value that decrypts to "" is the
  // empty value.
  Result<std::string> readSecretValue(const duz::SecretAccessCredsReplyObj& r, const std::string& name,
                                      int32_t version);
  // Dynamic-secret values and producer details, protected like any secret
  // value (details under no key name).
  Result<std::string> EncryptDynamicSecretValue(const duz::FragmentsDerivationsCreds& creds,
                                                const std::string& value, const std::string& keyName) {
    return encryptSecret(creds, value, keyName);
  }
  Result<std::string> EncryptDetails(const duz::FragmentsDerivationsCreds& creds, crypto_ex::ByteView details) {
    return encryptSecret(creds, crypto_ex::ToString(details), "");
  }
  Result<std::string> DecryptDetails(const duz::FragmentsDerivationsCreds& creds, crypto_ex::ByteView encrypted) {
    return decryptSecret(creds, crypto_ex::ToString(encrypted), "");
  }

  // ---- static secret values ----
  Result<SingleSecret> getSecretValue(const types::GetSecretValueInput& in);
  SecretsBatch getSecretsValue(const std::vector<std::string>& names, int32_t version,
                               types::ItemAccessibility accessibility, const std::string& method);
  std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> getSecretVersionsValue(
      const types::GetSecretVersionsValueInput& in);

  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override;
  GetSecretsValueResult GetSecretsValue(const types::GetSecretsValueInput& in) override;
  std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> GetSecretVersionsValue(
      const types::GetSecretVersionsValueInput& in) override;

  // ---- dynamic secrets ----
  Result<types::GetDynamicSecretDetailsOutput> GetDynamicSecretDetails(
      const types::GetDynamicSecretDetailsInput& in) override;
  Result<duz::PrepareDynamicSecretValueReplyObj> PrepareDynamicSecretValue(
      const types::GetDynamicSecretValueInput& in) override;
  Result<types::GetDynamicSecretValueOutput> PullDynamicSecretValue(
      const duz::PrepareDynamicSecretValueReplyObj& prepared,
      const types::GetDynamicSecretValueInput& in) override;

  // ---- items and account ----
  Result<types::DescribeItemOutput> DescribeItem(const DescribeItemInput& in) override;
  Result<GetAccountDetailsOutput> GetAccountDetails() override;

#define CLIENT_OP(Name, Ret, Params, Args, Op) Result<Ret> Name Params override;
#define ADMIN_OP(Name, Ret, Params, Args, Op) Result<Ret> Name Params override;
#define CLIENT_HAND(Name, Ret, Params) Result<Ret> Name Params override;
#define ADMIN_HAND CLIENT_HAND
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND

 private:
  std::shared_ptr<auth::API> authApi_;
  std::shared_ptr<kfm::API> kfmApi_;
  std::shared_ptr<duz::API> duzApi_;
  std::shared_ptr<auth::CredsManagerI> credsManager_;
  customer_fragment::CFMap customerFrgs_;
  std::shared_ptr<CustomerFragmentsConfigJson> customerFrgsJson_;
  std::shared_ptr<Config> cnf_;
  clientCaches caches_;
  bool scepRPCBounded_ = false;
};

// ---- shared helpers ----

// A service error keeps its code under the new description ("Desc: %v,
// Error: %v"); any other error becomes "%v, error: %v".
Error newApiErr(const Error& cause, std::string_view description);
// The key-fragment ids in ascending numeric order, or the first parse error.
Result<std::vector<int64_t>> getSortedKFMsIds(const std::map<std::string, std::string>& hosts);
// The certificate bytes followed by the decoded parent (standard base64).
Result<Bytes> getAppendParentToCert(const std::string& parentB64, crypto_ex::ByteView cert);
// Verifies a DER certificate against its parent (DER) as the only trust
// anchor, now, for server authentication; returns the certificate's bytes.
// "failed to parse certificate. error: %v" / "Failed to verify certificate: %v".
Result<Bytes> verifyPKI(crypto_ex::ByteView cert, crypto_ex::ByteView parent);
// verifyPKI for a parent whose key the X.509 library cannot use (ML-DSA):
// `checkSignature` gets the TBSCertificate DER, the DER signature algorithm
// and the signature; names, validity and extended key usage are checked as
// verifyPKI does, with the same texts.
using CertSignatureCheck =
    std::function<Result<void>(crypto_ex::ByteView tbs, crypto_ex::ByteView algorithm, crypto_ex::ByteView sig)>;
Result<Bytes> verifyPKIWithSignatureCheck(crypto_ex::ByteView cert, crypto_ex::ByteView parent,
                                          const CertSignatureCheck& checkSignature);
// The value with "username" set, when it is a JSON object; unchanged otherwise.
std::string addUsernameToSecretValue(const std::string& value, const std::string& username);
// The failures as one JSON object (name to error text).
std::string formatErrorMap(const std::map<std::string, std::string>& errs);

// A JSON request to a customer gateway's REST API (3 attempts 1 s apart; a
// client of its own with a 120 s time-out for a gateway on localhost).
struct GatewayReply {
  std::string body;
  int status = 0;
  std::optional<Error> err;
};
GatewayReply doMorvelinReq(const std::string& method, const std::string& gatewayURL, const std::string& path,
                           const std::string& description, const urlx::Values* query,
                           const std::string* jsonBody, const gateway::HeaderMap* headers,
                           const std::vector<int>& accepted);
GatewayReply doMorvelinReqWithRetryAndClient(const std::string& method, const std::string& gatewayURL,
                                             const std::string& path, const std::string& description,
                                             const urlx::Values* query, const std::string* jsonBody,
                                             const gateway::HeaderMap* headers, int attempts, Duration delay,
                                             std::shared_ptr<http_ex::HttpClient> client,
                                             const std::vector<int>& accepted);
// The process-wide default gateway URL ("" in the command-line program).
std::string GetGatewayURL();
void SetGatewayURL(std::string url);

// The restriction lists, read once from the environment (InitRestrictClient).
void InitRestrictClient();
// Tests only: re-reads the environment.
void ResetRestrictClientForTesting();
// The shared refusal "access for this gateway is restricted".
const Error& ErrRestrictedClient();

}  // namespace morvelin::sdk::internal
