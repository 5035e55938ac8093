// The client of the gateway-configuration service: a gateway cluster's
// configuration document, its parts and its cluster state.
//
//   auto api = voduv::NewAPI("https://voduv.example.com", {voduv::WithCustomHeaders(h)});
//   voduv::ClusterIdentity id{"acc-1", "p-abc", "cluster-a"};
//   MORVELIN_TRY(doc, api->GetGatewayConfiguration(creds, id, "key", "sqs"));
//
// Every operation is one row of ops.def. Operations that take credentials
// send them in "vuvazevuvov-accesscreds" with "sync-method" and
// "leadership-method", and the cluster as "account_id", "access_id" and
// "cluster_name" (also when empty). Failures are ApiErrors
// (As<common::ApiError>) with the request layer's codes, wrapped as each row
// says; code 10 when DENY_OBJECT_PREFIX refuses a name before anything is
// sent. The client never changes after NewAPI; any thread may use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/voduv/records.h"

namespace morvelin::voduv {

class API {
 public:
  virtual ~API() = default;
#define VODUV_OP(Name, Ret, Wire, Params, ...) virtual Result<Ret> Name Params = 0;
#define VODUV_HAND(Name, Ret, Wire, Params, ...) virtual Result<Ret> Name Params = 0;
#define VODUV_INNER(...)
#include "infra/morvelin_api/voduv/ops.def"
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER
};

struct Config {
  std::string Url;
  urlx::Values customHeaders;  // name to values; the first value is sent
};
using Option = std::function<void(Config&)>;

// Headers added to every request whose operation has not set one of the
// same name (names compared without regard to case).
Option WithCustomHeaders(urlx::Values headers);

// Never fails; the deny-list is read from DENY_OBJECT_PREFIX now.
std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& options = {});

// The three headers of every operation that takes credentials.
inline constexpr std::string_view kAccessCredsHeader = "vuvazevuvov-accesscreds";
inline constexpr std::string_view kSyncMethodHeader = "sync-method";
inline constexpr std::string_view kSyncMethod = "configPartVersion";
inline constexpr std::string_view kLeadershipMethodHeader = "leadership-method";
inline constexpr std::string_view kLeadershipMethod = "strict";

// One row of the operation table, as data.
struct OpInfo {
  enum class Road { Ex, Req, Bare, Probe };
  std::string_view name;
  std::string_view method;
  std::string_view path;
  std::vector<int> accepted;
  std::string_view description;
  Road road;
  bool inApi;                    // false for steps of other operations
  std::string (*sampleReply)();  // a reply body of the row's record ("" when none is read)
  // How a reply that does not decode is reported: an ApiError of code 1, or
  // the decoder's own error.
  enum class Decode { None, ApiError, Plain };
  Decode decode = Decode::ApiError;
};
const std::vector<OpInfo>& Operations();
const OpInfo* FindOperation(std::string_view name);

}  // namespace morvelin::voduv
