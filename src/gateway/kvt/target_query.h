// The gateway's handler of one target query: the caller must hold
// "kvt_allow_access" on the secret; the secret's value and target are
// resolved; the policy validates the payload; it runs against the target
// (one more time with fresh credentials when a cached dynamic-secret value
// was refused); the rows pass the output rules. Every query that gets past
// client construction leaves one session record.
//
//   auto reply = executeTargetQuery(ctx, request, body);   // request: the HTTP request
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/records.h"
#include "gateway/kvt/remote_call.h"
#include "gateway/kvt/remote_host.h"
#include "gateway/kvt/service_executor.h"
#include "gateway/kvt/ssh_cert_login.h"
#include "gateway/kvt/static_mcp.h"
#include "gateway/requests/request.h"
#include "infra/http_ex/context.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/kovantis.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/targets.h"
#include "sdk/client.h"

namespace morvelin::kvt {

// The platform calls of a query: the caller's (permissions, its ids) and
// the gateway admin's (everything else). kvtPlatformOf answers them with
// the two clients.
struct kvtPlatform {
  std::function<Result<types::DescribePermissionsOutput>(const std::string& path)> describePermissions;
  std::function<Result<sdk::SubClaimsAndIds>()> callerIds;
  std::function<Result<types::DescribeItemOutput>(const std::string& name)> describeItem;
  std::function<Result<types::GetSecretValueOutput>(const std::string& name)> getSecretValue;
  std::function<Result<types::GetRotatedSecretValueOutput>(const std::string& name)> getRotatedSecretValue;
  std::function<Result<types::GetTargetDetailsOutput>(const std::string& name)> getTargetDetails;
  std::function<Result<types::GetTargetOutput>(const std::string& name)> getTarget;
  // resolveKVTDynamicSecret: (secret name, identifier, host).
  std::function<Result<types::GetDynamicSecretValueOutput>(const std::string&, const std::string&, const std::string&)>
      dynamicSecretValue;
  // The refresh-token persister of a static MCP secret.
  std::function<RefreshTokenPersister(const std::string& secretName)> persister;
  // The caller's access id and user id for a certificate signed on its
  // behalf (both empty when they cannot be read).
  std::function<std::pair<std::string, std::string>()> onBehalfIdentity;
  // Signs the SSH certificates of certificate issuer items.
  std::shared_ptr<CertSigner> certSigner;
};
// The platform seen by one request: every call runs in a scope of `ctx`.
kvtPlatform kvtPlatformOf(const http_ex::CancelContext& ctx, std::shared_ptr<sdk::Client> caller,
                          std::shared_ptr<sdk::Client> admin);

// A dynamic secret's value made for the caller: by this gateway's producer
// when it holds the secret's producer, else by the platform.
Result<types::GetDynamicSecretValueOutput> resolveKVTDynamicSecret(sdk::Client& admin, const std::string& name,
                                                                   const std::string& identifier,
                                                                   const std::string& host);

// The key of a dynamic-secret value in the value cache; empty when any of
// the five parts is blank.
std::string dsValueCacheKey(const std::string& accountId, const std::string& accessId, const std::string& secretName,
                            const std::string& identifier, const std::string& sessionId, const std::string& host);
// None without an agent id.
std::string dsValueCacheSessionID(const std::string& mcpId, const std::string& agentId);

// The linked target's parent, or the association's own target.
Result<std::string> resolveTargetName(const kvtPlatform& p, const types::ItemTargetAssociation* assoc);

// A remote call with what picking and reaching its host needs.
struct remoteQuery {
  RemoteCall call;
  std::string targetType;
  std::optional<types::GetTargetDetailsOutput> targetDetails;
  std::optional<types::RotatedSecretValue> rotatedValue;
  bool linked = false;                         // the first association is a linked target
  std::vector<std::string> linkedTargetHosts;  // that target's hosts (dynamic secrets only)
  std::vector<std::string> tvxHosts;           // the item's remote-access hosts
  bool windowsOverSSH = false;
  std::optional<CertIssuer> certIssuer;
  std::string sessionScope;  // key under which an SSH session may be reused
};
Result<remoteQuery> newRemoteQuery(const kvtPlatform& p, const types::Item& item, const std::string& targetType,
                                   const types::GetTargetDetailsOutput* targetDetails,
                                   const std::optional<types::RotatedSecretValue>& rotatedValue, RemoteCall call);
// The host names of a linked target, in no fixed order.
Result<std::vector<std::string>> linkedTargetHosts(const kvtPlatform& p, const std::string& name);
// Chooses the host on which an RDP dynamic secret creates its user, writes
// its "host:port" into the call and returns its entry.
Result<std::string> pinProducerHost(const http_ex::CancelContext& ctx, remoteQuery& q);
// The SSH session scope of a caller and an agent; empty without an agent id
// or a caller unique id.
std::string remoteSessionScope(const kvtPlatform& p, const std::string& secretName, const std::string& mcpId,
                               const std::string& agentId);
Result<RemoteHost> resolveRemoteHostForQuery(const http_ex::CancelContext& ctx, const remoteQuery& q,
                                             const std::string& credentials);

// The route the rows come from, replaceable in tests.
struct kvtExecutors {
  std::function<ExecutorOutcome(const http_ex::CancelContext&, const StaticMCPConfig&, const std::string& payload,
                                const std::string& code, const std::string& state, const RefreshTokenPersister&)>
      staticMCP;
  std::function<ExecutorOutcome(const http_ex::CancelContext&, std::string_view, const types::GetTargetDetailsOutput*,
                                std::string_view, const std::string&)>
      target;
};
kvtExecutors DefaultKVTExecutors();
kvtExecutors SetKVTExecutorsForTests(kvtExecutors e);

class targetQueryRun {
 public:
  targetQueryRun(http_ex::CancelContext ctx, TargetQueryRequest req, kvtPlatform platform,
                 std::shared_ptr<types::KVTSession> session)
      : ctx(std::move(ctx)), req(std::move(req)), platform(std::move(platform)), session(std::move(session)) {}

  Result<std::optional<TargetQueryResponse>> run();

  // The steps, in the order run takes them.
  Result<void> authorize();
  Result<void> describeItem();
  Result<void> resolveSecretValue();
  Result<void> resolveTarget();
  Result<void> prepareRemote();
  Result<void> resolveDynamicSecretValue();
  Result<void> resolveRemoteHost();
  Result<void> validate();
  Result<void> signCertificate();
  ExecutorOutcome dispatch();
  Result<std::vector<ResultRow>> applyOutputRules(const std::vector<ResultRow>& rows);
  Result<std::string> refreshDynamicSecretValue();

  http_ex::CancelContext ctx;
  TargetQueryRequest req;
  kvtPlatform platform;
  std::shared_ptr<types::KVTSession> session;
  types::Item item;
  std::string credentials;
  std::unique_ptr<StaticMCPConfig> staticMCP;
  std::optional<types::RotatedSecretValue> rotatedValue;
  std::string dsCacheKey;
  std::string identifier;
  std::string producerHost;
  std::string targetType;
  std::optional<types::GetTargetDetailsOutput> targetDetails;
  std::vector<types::AgenticRule> inputRules, outputRules;
  bool quorumEnabled = false;
  std::string payload;
  std::optional<remoteQuery> remote;
  std::optional<RemoteHost> remoteHost;
  std::string promptContext;

 private:
  Result<void> resolveStaticMCPConfig();
  Result<void> resolveRotatedSecretValue();
  Result<void> resolveAssociatedTarget();
  Result<void> fail(const std::string& status, const std::string& message, Error err);
  Result<void> failed(Error err) { return fail("failed", err.Message(), err); }
  ExecutorOutcome redispatch(const std::string& fresh);
};

// The target-query slot of the hook table: a 210-second deadline, the
// product header "kvt", the caller's and the admin's clients, then the run
// with its session record.
Result<std::optional<TargetQueryResponse>> executeTargetQuery(const http_ex::CancelContext& ctx,
                                                              const gateway::requests::Request& httpReq,
                                                              const TargetQueryRequest& req);

}  // namespace morvelin::kvt
