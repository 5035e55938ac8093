// The client of the account service, the platform's main management API.
//
//   auto api = duz::NewAPI("https://duz.example.com", {duz::WithMaxAttempts(1)});
//   duz::GetSecretAccessCredsReqParams req{.ItemName = "/prod/db"};
//   MORVELIN_TRY(reply, api->GetSecretAccessCredentials(creds, req));
//
// Every operation is one row of ops.def: its method, path, query values,
// body, credentials header, accepted statuses and reply. A failure is an
// ApiError (As<common::ApiError>) unless the operation's row says otherwise:
// code 10 when DENY_OBJECT_PREFIX refuses a name before anything is sent,
// code 2 when a body cannot be encoded, code 1 when a reply cannot be read,
// and the request layer's codes for everything the service answers.
//
// Operations that return std::optional<T> give no record when the service
// answers the JSON literal null; the others give an empty record then.
// The client never changes after NewAPI; any thread may use it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/common/request.h"
#include "infra/morvelin_api/duz/records.h"

namespace morvelin::duz {

// The account service's host used when NewAPI is given no address.
inline constexpr std::string_view kDefaultAccountServiceHost = "duz.morvelin.io";

class API {
 public:
  virtual ~API() = default;
#define DUZ_OP(Name, Ret, Wire, Params, ...) virtual Result<Ret> Name Params = 0;
#define DUZ_HAND(Name, Ret, Wire, Params, ...) virtual Result<Ret> Name Params = 0;
#include "infra/morvelin_api/duz/ops.def"
#undef DUZ_OP
#undef DUZ_HAND
  // The configured address, as stored.
  virtual std::string GetUrl() const = 0;
};

// The client's settings; options change them in order, a later one winning.
struct Config {
  common::APIConfig apiConfig;
  std::string Url;
  std::string Protocol = "https";
  std::string ClientId;
  int64_t DynamicSecretPullRetries = 12;
  Duration DynamicSecretPullLatency = Milliseconds(500);
  std::optional<urlx::Values> extraURLValues;
  std::optional<urlx::Values> customHeaders;
  std::function<bool()> saasHealthFn;
};
using Option = std::function<void(Config&)>;

Option WithOptimiseDnsDisable(bool disable);
Option WithRunAfterRequest(std::function<void(const common::RequestInfo&)> fn);
Option WithClientId(std::string clientId);
Option WithDynamicSecretConfig(Duration pullLatency);
Option WithExtraURLValues(urlx::Values values);
Option WithHTTPClient(std::shared_ptr<http_ex::HttpClient> client);
Option WithMaxAttempts(int attempts);
Option WithOrigin404Fallback(bool enable);
Option WithCustomHeaders(urlx::Values headers);
Option WithSaasHealthCheck(std::function<bool()> fn);

// Never fails; the deny-list is read from DENY_OBJECT_PREFIX now.
std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& options = {});

// Where an operation's credentials travel (the fake service checks them).
enum class Auth { Duz, None, ProxyJwt, CreateAccount, ResetAccount, SetAuthMethod };
// The header name of an Auth ("" for None).
std::string_view AuthHeader(Auth a);

// One row of the operation table, as data.
struct OpInfo {
  std::string_view name;
  std::string_view method;
  std::string_view path;
  std::vector<int> accepted;
  std::string_view description;
  Auth auth;
  // A sample reply body of the operation's record ("" when none is read).
  std::string (*sampleReply)();
  // How a reply that does not decode is reported.
  enum class Decode { None, ApiError, Plain, Format, Json };
  Decode decode = Decode::None;
  std::string_view decodeText;  // the ApiError text, or the plain error's format
};
const std::vector<OpInfo>& Operations();
const OpInfo* FindOperation(std::string_view name);

// The headers of an access-credentials request: the credentials and at most
// one transaction kind (KMIP, else TDE instance, else signing with its
// code-signing flag, else encryption, else tokenization).
common::Headers BuildAccessCredsHeaders(const std::string& creds, AccessCredsHeaderOptions opts);
// The account-service, authentication and key-fragment credentials of a
// whole credentials record (a "t-" token stands for the first).
common::Headers GetSystemAccessCredsHeaderMap(const SystemAccessCredentialsReplyObj& creds);

}  // namespace morvelin::duz
