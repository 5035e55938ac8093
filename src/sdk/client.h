// The platform client: the `Client` interface through which every command
// reaches the platform, and `AdminClient`, which adds the account
// administration operations. The one implementation (`ClientImpl`,
// sdk/internal) is built by NewClient from a finished configuration:
//
//   auto cfg = sdk::NewConfig(url, {sdk::WithAPIKey(accessId, key)});
//   MORVELIN_TRY(client, sdk::NewClient(cfg));
//   MORVELIN_TRY(out, client->GetSecretValue({.Name = "/prod/db"}));
//
// Operations that only forward to the account service are rows of
// client_ops.def (one file per family under ops/); the others are declared
// there as hand-written rows or here by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/types/accounts.h"
#include "infra/types/cert_issuer_ops.h"
#include "infra/types/certificates.h"
#include "infra/types/dynamic_secret_ops.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/gateways.h"
#include "infra/types/item_lookup.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/key_derivation.h"
#include "infra/types/keys.h"
#include "infra/types/rotated_secret_ops.h"
#include "infra/types/secret_values.h"
#include "sdk/config/config.h"
#include "sdk/customer_fragment/customer_fragment.h"
#include "sdk/ops_records.h"

namespace morvelin::kfm {
class API;
}

namespace morvelin::sdk {

using DescribeItemInput = types::DescribeItemInput;
using GwClusterIdentity = types::GwClusterIdentity;
using TempTokenReply = auth::GetTempTokenOutput;
using CredsManager = auth::CredsManagerI;

using CertificateExpirationEventsSettings = types::CertificateExpirationEventsSettings;
using AccountGeneralSettings = types::AccountGeneralSettings;
using GetAccountDetailsOutput = types::GetAccountDetailsOutput;

struct AccessIdAndUid {
  std::string accessId;
  std::string uniqueId;
};
struct SubClaimsAndIds {
  std::map<std::string, std::vector<std::string>> subClaims;
  std::string accessId;
  std::string uniqueId;
};

// The payload of the error a read of a value fails with where the reply
// holds none for the item (an empty encrypted value, a certificate's
// private key missing where the item holds one): "the reply holds no value
// for <name>".
struct ReplyHoldsNoValue {};
Error NoValueInReply(std::string_view name);

// A request for a gateway that holds a customer fragment: the gateway's URL
// and the authorisation header in, any result out.
using RequestWithCfViaGatewayFunc = std::function<Result<Any>(
    const std::string& gatewayURL, const std::map<std::string, std::string>& headers)>;

// The outcome of reading several secrets at once. Failures are kept apart
// from the values (a secret may well be named "errors"):
//   - the credentials could not be had: Err only;
//   - every name failed: Errors, and Err = one of the failures;
//   - some names failed: the values read, Errors, Partial, and Err =
//     "Partial success: N successfully retrieved and M errors" (the command
//     prints it as a warning and exits non-zero);
//   - all read: Output only.
struct GetSecretsValueResult {
  types::GetSecretsValueOutput Output;
  std::map<std::string, std::string> Errors;
  std::optional<Error> Err;
  bool Partial = false;
};

class Client {
 public:
  virtual ~Client() = default;

  // ---- accessors (the objects as held) ----
  virtual std::shared_ptr<auth::API> GetAuthApi() = 0;
  virtual std::shared_ptr<Config> GetConfig() = 0;
  virtual std::shared_ptr<kfm::API> GetKfmApi() = 0;
  virtual std::shared_ptr<duz::API> GetDuzApi() = 0;
  // The credentials manager the client was built with (the authentication
  // client's; null without an access id).
  virtual std::shared_ptr<auth::CredsManagerI> GetCredsManager() = 0;

  // ---- platform credentials and identity ----
  virtual Result<AccessIdAndUid> GetAccessIdAndUidWithoutValidation() = 0;
  virtual Result<SubClaimsAndIds> GetSubClaims() = 0;
  virtual Result<SubClaimsAndIds> GetSubClaimsWithoutValidation() = 0;
  virtual Result<Credentials> GetTempCreds(const std::string& token) = 0;
  virtual Result<TempTokenReply> GetTempToken(const Credentials& creds) = 0;

  // ---- customer fragments and gateway-relayed requests ----
  virtual Result<Any> DoRequestWithCfViaGateway(const std::string& cfId,
                                                const RequestWithCfViaGatewayFunc& req) = 0;
  // The loaded fragment, null when not held.
  virtual std::shared_ptr<crypto_ex::CustomerFragment> GetCustomerFragment(const std::string& id) = 0;
  virtual std::shared_ptr<CustomerFragmentsConfigJson> GetCustomerFragments() = 0;
  virtual Result<void> SetCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson> fragments) = 0;

  // ---- secret values ----
  virtual Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) = 0;
  // Several secrets at once, one fetch per distinct name in parallel.
  virtual GetSecretsValueResult GetSecretsValue(const types::GetSecretsValueInput& in) = 0;
  // Several versions of one secret; what was read comes back together with
  // the error of a version that failed.
  virtual std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> GetSecretVersionsValue(
      const types::GetSecretVersionsValueInput& in) = 0;

  // ---- dynamic secrets ----
  // The producer details decrypted, with their summary and the item's state.
  virtual Result<types::GetDynamicSecretDetailsOutput> GetDynamicSecretDetails(
      const types::GetDynamicSecretDetailsInput& in) = 0;
  // The two steps of GetDynamicSecretValue: the platform prepares a value,
  // then the client pulls it (within in.Timeout) and decrypts it.
  virtual Result<duz::PrepareDynamicSecretValueReplyObj> PrepareDynamicSecretValue(
      const types::GetDynamicSecretValueInput& in) = 0;
  virtual Result<types::GetDynamicSecretValueOutput> PullDynamicSecretValue(
      const duz::PrepareDynamicSecretValueReplyObj& prepared,
      const types::GetDynamicSecretValueInput& in) = 0;

  // ---- items and account ----
  virtual Result<types::DescribeItemOutput> DescribeItem(const DescribeItemInput& in) = 0;
  virtual Result<GetAccountDetailsOutput> GetAccountDetails() = 0;

#define CLIENT_OP(Name, Ret, Params, Args, Op) virtual Result<Ret> Name Params = 0;
#define ADMIN_OP(Name, Ret, Params, Args, Op)
#define CLIENT_HAND(Name, Ret, Params) virtual Result<Ret> Name Params = 0;
#define ADMIN_HAND(Name, Ret, Params)
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND
};

// `Client` plus the account-administration operations.
class AdminClient : public Client {
 public:
  // The caller's T-token, "" when none can be had.
  virtual std::string ExtractTtoken() = 0;
  virtual Result<std::string> GetDUZCreds() = 0;

#define CLIENT_OP(Name, Ret, Params, Args, Op)
#define ADMIN_OP(Name, Ret, Params, Args, Op) virtual Result<Ret> Name Params = 0;
#define CLIENT_HAND(Name, Ret, Params)
#define ADMIN_HAND(Name, Ret, Params) virtual Result<Ret> Name Params = 0;
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND
};

// Builds the client from a finished configuration (completing its
// authentication URL from the account service when it is empty). The
// configuration is kept and returned by GetConfig.
Result<std::shared_ptr<AdminClient>> NewClient(std::shared_ptr<Config> cfg);

// Replaces the constructor NewClient uses (tests of the layers above use a
// double); null restores the real one.
using NewClientFunc = std::function<Result<std::shared_ptr<AdminClient>>(std::shared_ptr<Config> cfg)>;
void SetNewClient(NewClientFunc f);

}  // namespace morvelin::sdk
