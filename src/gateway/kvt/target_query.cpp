#include "gateway/kvt/target_query.h"

#include <tuple>
#include <utility>

#include "core/json.h"
#include "gateway/kvt/db_dispatch.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/gcp_bigquery.h"
#include "gateway/kvt/kvt_session.h"
#include "gateway/kvt/kvt_wiring_slot.h"
#include "gateway/kvt/output_rules.h"
#include "gateway/kvt/prompt.h"
#include "gateway/kvt/quorum_switch.h"
#include "gateway/kvt/remote_exec.h"
#include "gateway/kvt/remote_transfer.h"
#include "gateway/kvt/schema_tools.h"
#include "gateway/kvt/validate.h"
#include "gateway/requests/ds_values.h"
#include "gateway/requests/per_request_client.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/gateway_config.h"
#include "infra/utils/utils.h"

namespace morvelin::kvt {

namespace {

constexpr const char* kAllowAccess = "kvt_allow_access";

replaceableSlot<kvtExecutors>& executors() {
  static replaceableSlot<kvtExecutors> slot(DefaultKVTExecutors());
  return slot;
}

bool blank(const std::string& s) { return utils::TrimSpace(s).empty(); }

void appendVotes(types::KVTSession& s, const std::optional<QuorumDecision>& d) {
  if (d) s.QuorumVotes.insert(s.QuorumVotes.end(), d->Votes.begin(), d->Votes.end());
}

ExecutorOutcome remoteOutcome(Result<std::vector<ResultRow>> r) {
  if (!r) return ExecutorOutcome{{}, r.error()};
  return ExecutorOutcome{std::move(*r), std::nullopt};
}

bool isRDPDynamicSecret(const types::Item& item) {
  return item.ItemType == "DYNAMIC_SECRET" && item.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType == "rdp";
}

// The gateway admin's client signs the certificates of issuer items.
class adminCertSigner final : public CertSigner {
 public:
  adminCertSigner(http_ex::CancelContext ctx, std::shared_ptr<sdk::Client> admin)
      : ctx_(std::move(ctx)), admin_(std::move(admin)) {}
  Result<types::SignSSHCertOutput> SignSSHCert(const types::SignSSHCertInput& in) override {
    http_ex::ThreadCallScope scope(ctx_);
    return admin_->SignSSHCert(in);
  }

 private:
  http_ex::CancelContext ctx_;
  std::shared_ptr<sdk::Client> admin_;
};

RemoteHostInput remoteHostInput(const remoteQuery& q, const std::string& credentials) {
  RemoteHostInput in;
  in.Call = q.call;
  in.TargetType = q.targetType;
  if (q.targetDetails) in.TargetDetails = *q.targetDetails;
  in.SecretValue = credentials;
  in.RotatedValue = q.rotatedValue;
  in.Linked = q.linked;
  in.WindowsOverSSH = q.windowsOverSSH;
  in.LinkedTargetHosts = q.linkedTargetHosts;
  in.TVXHosts = q.tvxHosts;
  in.CertIssuer = q.certIssuer;
  return in;
}

}  // namespace

kvtExecutors DefaultKVTExecutors() {
  kvtExecutors e;
  e.staticMCP = ExecuteStaticMCPAction;
  e.target = DispatchTargetQuery;
  return e;
}

kvtExecutors SetKVTExecutorsForTests(kvtExecutors e) { return executors().Set(std::move(e)); }

Result<types::GetDynamicSecretValueOutput> resolveKVTDynamicSecret(sdk::Client& admin, const std::string& name,
                                                                   const std::string& identifier,
                                                                   const std::string& host) {
  types::GetDynamicSecretValueInput in;
  in.Name = name;
  in.Host = host;
  in.Arguments = {{"identifier", Any::Of(identifier)}};
  in.IsDirect = true;
  MORVELIN_TRY(prepared, admin.PrepareDynamicSecretValue(in));
  auto found = gateway::requests::GetProducerByDsId(prepared.ItemId);
  if (found.found && !found.err && found.producer)
    return gateway::requests::ResolveDynamicSecretWithProducer(&admin, *found.producer, prepared);
  in.IsDirect = false;
  return admin.GetDynamicSecretValue(in);
}

// The platform's operations take no context: each call runs in a scope of
// the request's, so that it ends with the request (its deadline, or the
// caller going away) rather than at the client's own time-out.
template <class F>
auto inScope(const http_ex::CancelContext& ctx, F f) {
  return [ctx, f = std::move(f)](auto&&... args) {
    http_ex::ThreadCallScope scope(ctx);
    return f(std::forward<decltype(args)>(args)...);
  };
}

kvtPlatform kvtPlatformOf(const http_ex::CancelContext& ctx, std::shared_ptr<sdk::Client> caller,
                          std::shared_ptr<sdk::Client> admin) {
  kvtPlatform p;
  p.describePermissions = inScope(ctx, [caller](const std::string& path) {
    return caller->DescribePermissions(path, "kvt-rule", types::ItemAccessibility{}, "");
  });
  p.callerIds = inScope(ctx, [caller] { return caller->GetSubClaimsWithoutValidation(); });
  p.describeItem = inScope(ctx, [admin](const std::string& name) {
    sdk::DescribeItemInput in;
    in.Name = name;
    return admin->DescribeItem(in);
  });
  p.getSecretValue = inScope(ctx, [admin](const std::string& name) { return admin->GetSecretValue({.Name = name}); });
  p.getRotatedSecretValue = inScope(ctx, [admin](const std::string& name) {
    types::GetRotatedSecretValueInput in;
    in.Name = name;
    return admin->GetRotatedSecretValue(in);
  });
  p.getTargetDetails = inScope(ctx, [admin](const std::string& name) {
    types::GetTargetDetailsInput in;
    in.Name = name;
    return admin->GetTargetDetails(in);
  });
  p.getTarget = inScope(ctx, [admin](const std::string& name) {
    types::GetTargetInput in;
    in.Name = name;
    return admin->GetTarget(in);
  });
  p.dynamicSecretValue =
      inScope(ctx, [admin](const std::string& name, const std::string& identifier, const std::string& host) {
        return resolveKVTDynamicSecret(*admin, name, identifier, host);
      });
  p.persister = [admin](const std::string& secretName) { return buildRefreshTokenPersister(secretName, admin); };
  p.onBehalfIdentity = inScope(ctx, [caller] { return gateway::requests::newOnBehalfIdentity(*caller); });
  p.certSigner = std::make_shared<adminCertSigner>(ctx, admin);
  return p;
}

std::string dsValueCacheKey(const std::string& accountId, const std::string& accessId, const std::string& secretName,
                            const std::string& identifier, const std::string& sessionId, const std::string& host) {
  std::string key;
  for (const std::string* part : {&accountId, &accessId, &secretName, &identifier, &sessionId}) {
    if (blank(*part)) return "";
    key += std::to_string(part->size()) + ":" + *part + "|";
  }
  if (!host.empty()) key += "host=" + std::to_string(host.size()) + ":" + host + "|";
  return key;
}

std::string dsValueCacheSessionID(const std::string& mcpId, const std::string& agentId) {
  if (blank(agentId)) return "";
  return DeriveKVTSessionID(mcpId, agentId);
}

Result<std::string> resolveTargetName(const kvtPlatform& p, const types::ItemTargetAssociation* assoc) {
  if (assoc == nullptr) return Fail("nil target association");
  if (assoc->TargetType != "linked") return assoc->TargetName;
  auto linked = p.getTarget(assoc->TargetName);
  if (!linked) return Fail(Wrapf(linked.error(), "failed to get linked target {}: {}", assoc->TargetName));
  if (!linked->Target) return Fail("linked target {} returned empty response", assoc->TargetName);
  for (const auto& a : linked->Target->TargetItemsAssoc) {
    if (a.ItemRelationship == "parent" && a.ItemType == "target") {
      if (a.ItemName.empty()) break;
      return a.ItemName;
    }
  }
  return Fail("linked target {} has no parent target", assoc->TargetName);
}

Result<std::vector<std::string>> linkedTargetHosts(const kvtPlatform& p, const std::string& name) {
  auto details = p.getTargetDetails(name);
  if (!details) return Fail(Wrapf(details.error(), "failed to get linked target {}: {}", name));
  if (!details->Value || !details->Value->LinkedTargetDetails) return Fail("linked target {} has no host list", name);
  std::vector<std::string> hosts;
  if (const auto& m = details->Value->LinkedTargetDetails->Hosts)
    for (const auto& [host, _] : *m) hosts.push_back(host);
  return hosts;
}

Result<remoteQuery> newRemoteQuery(const kvtPlatform& p, const types::Item& item, const std::string& targetType,
                                   const types::GetTargetDetailsOutput* targetDetails,
                                   const std::optional<types::RotatedSecretValue>& rotatedValue, RemoteCall call) {
  remoteQuery q;
  if (const auto& tvx = item.ItemGeneralInfo->TrellantInfo) {
    q.tvxHosts = tvx->Host;
    for (const auto& t : tvx->TargetNameWithHosts) q.tvxHosts.insert(q.tvxHosts.end(), t.TargetHosts.begin(), t.TargetHosts.end());
  }
  q.windowsOverSSH = isRDPDynamicSecret(item) && targetType == "ssh";
  q.call = std::move(call);
  q.targetType = targetType;
  if (targetDetails != nullptr) q.targetDetails = *targetDetails;
  q.rotatedValue = rotatedValue;
  if (item.ItemType == "SSH_CERT_ISSUER") {
    CertIssuer issuer;
    issuer.Name = item.ItemName;
    issuer.MaxTTL = item.CertificateIssueInfo.MaxTTL;
    if (const auto& ssh = item.CertificateIssueInfo.SSHCertIssueDetails) {
      issuer.AllowedUsers = ssh->AllowedUsers;
      issuer.ExternallyProvidedUser = ssh->IsExternallyProvidedUser;
    }
    q.certIssuer = std::move(issuer);
    return q;
  }
  if (!item.ItemTargetsAssoc.empty() && item.ItemTargetsAssoc.front() &&
      item.ItemTargetsAssoc.front()->TargetType == "linked") {
    q.linked = true;
    if (item.ItemType == "DYNAMIC_SECRET") {
      MORVELIN_TRY(hosts, linkedTargetHosts(p, item.ItemTargetsAssoc.front()->TargetName));
      q.linkedTargetHosts = std::move(hosts);
    }
  }
  return q;
}

Result<std::string> pinProducerHost(const http_ex::CancelContext& ctx, remoteQuery& q) {
  MORVELIN_TRY(choice, ProducerHost(ctx, remoteHostInput(q, "")));
  q.call.Host = choice.address;
  return choice.entry;
}

std::string remoteSessionScope(const kvtPlatform& p, const std::string& secretName, const std::string& mcpId,
                               const std::string& agentId) {
  const std::string sid = dsValueCacheSessionID(mcpId, agentId);
  if (sid.empty()) return "";
  std::string accessId, uniqueId;
  if (p.callerIds) {
    if (auto ids = p.callerIds()) {
      accessId = ids->accessId;
      uniqueId = ids->uniqueId;
    }
  }
  return dsValueCacheKey(gateway::GetAdminAccountId(), accessId, secretName, uniqueId, sid, "");
}

Result<RemoteHost> resolveRemoteHostForQuery(const http_ex::CancelContext& ctx, const remoteQuery& q,
                                             const std::string& credentials) {
  MORVELIN_TRY(host, ResolveRemoteHost(ctx, remoteHostInput(q, credentials)));
  host.SessionScope = q.sessionScope;
  return host;
}

Result<void> targetQueryRun::fail(const std::string& status, const std::string& message, Error err) {
  session->Status = types::KVTSessionStatus(status);
  session->ErrorMessage = message;
  return Fail(std::move(err));
}

Result<void> targetQueryRun::authorize() {
  auto perms = platform.describePermissions(req.SecretName);
  if (!perms) return fail("failed", perms.error().Message(), Wrapf(perms.error(), "failed to describe permissions: {}"));
  if (perms->ClientPermissions.empty()) {
    Error empty("empty permissions response");
    return fail("failed", empty.Message(), Wrapf(empty, "failed to describe permissions: {}"));
  }
  for (const auto& p : perms->ClientPermissions)
    if (p == kAllowAccess) return {};
  return fail("blocked", "access denied: missing allow_access capability on kvt-rule",
              Errorf("access denied: missing allow_access capability on kvt-rule for {}", req.SecretName));
}

Result<void> targetQueryRun::describeItem() {
  auto out = platform.describeItem(req.SecretName);
  if (!out) return fail("failed", out.error().Message(), Wrapf(out.error(), "failed to describe secret: {}"));
  if (!out->Item) return fail("failed", "secret not found", Errorf("secret not found: {}", req.SecretName));
  item = std::move(*out->Item);
  session->SecretItemID = item.ItemID;
  const auto& rules = item.ItemGeneralInfo->AgenticRules;
  session->RulesEnabled = types::RulesEnabledForUsage(rules ? &*rules : nullptr);
  return {};
}

Result<void> targetQueryRun::resolveSecretValue() {
  const std::string type = item.ItemType;
  if (type == "STATIC_SECRET") {
    session->SecretType = "static-secret";
    return resolveStaticMCPConfig();
  }
  if (type == "DYNAMIC_SECRET") {
    session->SecretType = "dynamic-secret";
    return {};
  }
  if (type == "ROTATED_SECRET") {
    session->SecretType = "rotated-secret";
    return resolveRotatedSecretValue();
  }
  if (type == "SSH_CERT_ISSUER") {
    session->SecretType = "ssh-cert-issuer";
    return {};
  }
  return fail("failed", fmt::format("unsupported secret type: {}", type),
              Errorf("unsupported secret type: {} (expected dynamic-secret, rotated-secret, or static-secret)", type));
}

Result<void> targetQueryRun::resolveStaticMCPConfig() {
  auto value = platform.getSecretValue(req.SecretName);
  if (!value) return fail("failed", value.error().Message(), Wrapf(value.error(), "failed to get static secret value: {}"));
  auto cfg = ParseStaticMCPConfig(value->Value);
  if (!cfg) return fail("failed", cfg.error().Message(), cfg.error());
  (*cfg)->TenantScope = gateway::GetAdminAccountId() + "|" + std::to_string(item.ItemID);
  (*cfg)->SecretName = req.SecretName;
  staticMCP = std::move(*cfg);
  return {};
}

Result<void> targetQueryRun::resolveRotatedSecretValue() {
  auto value = platform.getRotatedSecretValue(req.SecretName);
  if (!value) return fail("failed", value.error().Message(), Wrapf(value.error(), "failed to get rotated secret value: {}"));
  rotatedValue = value->Value;
  auto creds = RotatedSecretValueToCredentialsJSON(*rotatedValue);
  if (!creds)
    return fail("failed", creds.error().Message(), Wrapf(creds.error(), "failed to convert rotated secret credentials: {}"));
  credentials = *creds;
  return {};
}

Result<void> targetQueryRun::resolveTarget() {
  if (staticMCP) {
    targetType = "custom-mcp";
    const std::string kind = DeriveMCPType(staticMCP.get());
    session->TargetType = kind.empty() ? "custom-mcp" : "custom-mcp-" + kind;
    return {};
  }
  if (item.ItemType == "SSH_CERT_ISSUER") {
    targetType = "ssh";
    session->TargetType = "ssh";
    return {};
  }
  return resolveAssociatedTarget();
}

Result<void> targetQueryRun::resolveAssociatedTarget() {
  const types::ItemTargetAssociation* first = nullptr;
  if (!item.ItemTargetsAssoc.empty()) {
    if (!item.ItemTargetsAssoc.front()) {
      auto name = resolveTargetName(platform, nullptr);
      return fail("failed", name.error().Message(), Wrapf(name.error(), "failed to resolve target: {}"));
    }
    first = &*item.ItemTargetsAssoc.front();
  }
  if (first == nullptr)
    return fail("failed", "secret has no associated target", Errorf("secret has no associated target"));
  auto name = resolveTargetName(platform, first);
  if (!name) return fail("failed", name.error().Message(), Wrapf(name.error(), "failed to resolve target: {}"));
  auto details = platform.getTargetDetails(*name);
  if (!details) return fail("failed", details.error().Message(), Wrapf(details.error(), "failed to get target details: {}"));
  if (!details->Target) {
    const std::string text = fmt::format("empty target details for {}", *name);
    return fail("failed", text, Errorf(text));
  }
  targetDetails = std::move(*details);
  targetType = targetDetails->Target->TargetType;
  session->TargetType = targetType;
  session->TargetItemID = targetDetails->Target->TargetID;
  return {};
}

Result<void> targetQueryRun::prepareRemote() {
  if (targetType != "ssh" && targetType != "ldap" && targetType != "windows") return {};
  auto call = ParseRemoteCall(req.Payload);
  if (!call) {
    session->Payload = cutKVTSessionText(RedactRemotePayload(req.Payload));
    return failed(call.error());
  }
  if (call->Tool == "upload")
    session->Payload = cutKVTSessionText("upload " + call->RemotePath);
  else if (call->Tool == "download")
    session->Payload = cutKVTSessionText("download " + call->RemotePath);
  else
    session->Payload = cutKVTSessionText(call->Command);
  const types::GetTargetDetailsOutput* details = targetDetails ? &*targetDetails : nullptr;
  auto q = newRemoteQuery(platform, item, targetType, details, rotatedValue, std::move(*call));
  if (!q) return failed(q.error());
  remote = std::move(*q);
  if (isRDPDynamicSecret(item)) {
    auto entry = pinProducerHost(ctx, *remote);
    if (!entry) return failed(entry.error());
    producerHost = *entry;
  }
  return {};
}

Result<void> targetQueryRun::resolveRemoteHost() {
  if (!remote) return {};
  remote->sessionScope = remoteSessionScope(platform, req.SecretName, req.McpId, req.AgentId);
  auto host = resolveRemoteHostForQuery(ctx, *remote, credentials);
  if (!host) return failed(host.error());
  remoteHost = std::move(*host);
  auto texts = RemoteValidationPayload(!inputRules.empty(), remote->call);
  if (!texts) return failed(texts.error());
  payload = texts->ruleText;
  session->Payload = cutKVTSessionText(remoteHost->SessionRecord(remote->call, texts->summary));
  return {};
}

Result<void> targetQueryRun::signCertificate() {
  if (!remote || !remote->certIssuer) return {};
  if (!platform.certSigner) return failed(Error("no ssh certificate signer"));
  auto [accessId, uniqueId] = platform.onBehalfIdentity ? platform.onBehalfIdentity()
                                                        : std::pair<std::string, std::string>();
  auto signed_ = SignForRemoteHost(*platform.certSigner, *remote->certIssuer, accessId, uniqueId, *remoteHost);
  if (!signed_) return failed(signed_.error());
  return {};
}

Result<void> targetQueryRun::resolveDynamicSecretValue() {
  if (item.ItemType != "DYNAMIC_SECRET") return {};
  std::string accessId, uniqueId;
  if (auto ids = platform.callerIds()) {
    accessId = ids->accessId;
    uniqueId = ids->uniqueId;
  }
  identifier = uniqueId.empty() ? "kvt-unknown" : uniqueId;
  if (std::string sid = dsValueCacheSessionID(req.McpId, req.AgentId); !sid.empty())
    dsCacheKey = dsValueCacheKey(gateway::GetAdminAccountId(), accessId, req.SecretName, identifier, sid, producerHost);
  if (!dsCacheKey.empty()) {
    if (auto hit = gateway::AiDynamicSecretStore().Get(dsCacheKey); hit.found) credentials = hit.value;
  }
  if (!credentials.empty()) return {};
  auto out = platform.dynamicSecretValue(req.SecretName, identifier, producerHost);
  if (!out) return fail("failed", out.error().Message(), Wrapf(out.error(), "failed to get dynamic secret value: {}"));
  if (!out->Error.empty())
    return fail("failed", out->Error, Errorf("dynamic secret returned error: {}", out->Error));
  credentials = out->Value;
  if (!dsCacheKey.empty()) gateway::AiDynamicSecretStore().Set(dsCacheKey, credentials);
  return {};
}

Result<std::string> targetQueryRun::refreshDynamicSecretValue() {
  MORVELIN_TRY(out, platform.dynamicSecretValue(req.SecretName, identifier, producerHost));
  if (!out.Error.empty()) return Fail(Errorf(out.Error));
  if (!dsCacheKey.empty()) gateway::AiDynamicSecretStore().Set(dsCacheKey, out.Value);
  return out.Value;
}

Result<void> targetQueryRun::validate() {
  const types::GetTargetDetailsOutput* details = targetDetails ? &*targetDetails : nullptr;
  ValidationTools tools;
  if (!inputRules.empty() && classifyTarget(targetType) != TargetKind::Service) {
    tools.tools = SchemaTools(ctx, targetType, details, credentials);
    auto list = tools.tools;
    tools.schemaRoundTripsUsed = [list] { return schemaRoundTripsUsed(list); };
  }
  if (!staticMCP && !remoteHost) {
    const types::GcpTargetDetails* gcp =
        details != nullptr && details->Value && details->Value->GcpTargetDetails ? &*details->Value->GcpTargetDetails
                                                                                 : nullptr;
    promptContext = ServicePromptContext(targetType, gcp, credentials);
  }
  const std::string context = remoteHost ? remoteHost->PromptContext(remote->call.Cwd) : promptContext;
  auto r = ValidateQuery(ctx, payload, targetType, inputRules, tools, quorumEnabled, context);
  appendVotes(*session, r.decision);
  if (r.err) {
    const bool overruled = r.decision && r.decision->Overruled;
    return fail(overruled ? "overruled" : "blocked", r.err->Message(), *r.err);
  }
  return {};
}

ExecutorOutcome targetQueryRun::dispatch() {
  const kvtExecutors ex = executors().Get();
  if (staticMCP) {
    RefreshTokenPersister persist = platform.persister ? platform.persister(req.SecretName) : RefreshTokenPersister();
    return ex.staticMCP(ctx, *staticMCP, req.Payload, req.AuthCode, req.State, persist);
  }
  ExecutorOutcome out;
  if (remoteHost) {
    out = remoteOutcome(ExecuteRemoteCommand(ctx, &*remoteHost, remote->call));
  } else {
    const types::GetTargetDetailsOutput* details = targetDetails ? &*targetDetails : nullptr;
    out = ex.target(ctx, targetType, details, credentials, req.Payload);
  }
  // A remote host that refused the login is retried; other remote errors
  // are not about the credentials.
  const bool credentialError =
      out.err && (remote ? out.err->Is(ErrRemoteCredentialsRejected()) : IsCredentialError(out.err));
  if (out.err && out.rows.empty() && !dsCacheKey.empty() && credentialError) {
    gateway::AiDynamicSecretStore().InvalidateKey(dsCacheKey);
    auto fresh = refreshDynamicSecretValue();
    if (fresh) out = redispatch(*fresh);
  }
  if (!out.err && !out.rows.empty() && remoteHost && !outputRules.empty()) {
    if (auto checked = RejectUncheckedDownload(out.rows); !checked) return ExecutorOutcome{{}, checked.error()};
  }
  return out;
}

ExecutorOutcome targetQueryRun::redispatch(const std::string& fresh) {
  if (!remote) {
    const types::GetTargetDetailsOutput* details = targetDetails ? &*targetDetails : nullptr;
    return executors().Get().target(ctx, targetType, details, fresh, req.Payload);
  }
  // The host is found again for the new login, neither signed again nor kept.
  auto host = resolveRemoteHostForQuery(ctx, *remote, fresh);
  if (!host) return ExecutorOutcome{{}, host.error()};
  return remoteOutcome(ExecuteRemoteCommand(ctx, &*host, remote->call));
}

Result<std::vector<ResultRow>> targetQueryRun::applyOutputRules(const std::vector<ResultRow>& rows) {
  auto r = ApplyOutputRules(ctx, rows, targetType, outputRules, quorumEnabled, promptContext);
  appendVotes(*session, r.decision);
  if (r.err) {
    session->Status = types::KVTSessionStatus("failed");
    session->ErrorMessage = r.err->Message();
    return Fail(*r.err);
  }
  return std::move(r.rows);
}

Result<std::optional<TargetQueryResponse>> targetQueryRun::run() {
  MORVELIN_TRY_VOID(authorize());
  MORVELIN_TRY_VOID(describeItem());
  MORVELIN_TRY_VOID(resolveSecretValue());
  MORVELIN_TRY_VOID(resolveTarget());
  const types::AgenticRules* rules =
      item.ItemGeneralInfo->AgenticRules ? &*item.ItemGeneralInfo->AgenticRules : nullptr;
  std::tie(inputRules, outputRules) = types::EffectiveRules(rules);
  payload = req.Payload;
  MORVELIN_TRY_VOID(prepareRemote());
  MORVELIN_TRY_VOID(resolveDynamicSecretValue());
  MORVELIN_TRY_VOID(resolveRemoteHost());
  // The account is asked only when the item asks for a quorum.
  quorumEnabled = types::IsQuorumEnabled(rules) && isAiQuorumEnabledForAccount();
  MORVELIN_TRY_VOID(validate());
  MORVELIN_TRY_VOID(signCertificate());
  ExecutorOutcome out = dispatch();
  if (out.err) {
    // Rows that come with an error may be partial: the query failed, and the
    // caller is told so.
    session->Status = types::KVTSessionStatus("failed");
    session->ErrorMessage = out.err->Message();
    return Fail(*out.err);
  }
  MORVELIN_TRY(rows, applyOutputRules(out.rows));
  session->Status = types::KVTSessionStatus("approved");
  session->ErrorMessage.clear();
  return std::optional<TargetQueryResponse>(TargetQueryResponse{.TargetType = targetType, .Results = std::move(rows)});
}

Result<std::optional<TargetQueryResponse>> executeTargetQuery(const http_ex::CancelContext& parent,
                                                              const gateway::requests::Request& httpReq,
                                                              const TargetQueryRequest& req) {
  const http_ex::CancelContext ctx = parent.WithTimeout(Seconds(210));
  gateway::requests::Request withProduct = httpReq;
  withProduct.Headers["Morvelin-Product"] = {"kvt"};
  MORVELIN_TRY(client, gateway::requests::GetMorvelinClient(withProduct));
  auto admin = gateway::adminAccountClient();
  if (!admin) return Fail(Wrapf(admin.error(), "internal error: {}"));
  auto session = std::make_shared<types::KVTSession>(buildKVTSession(withProduct, client.get(), req));
  auto run = std::make_shared<targetQueryRun>(ctx, req, kvtPlatformOf(ctx, client, *admin), session);
  return runAndSaveKVTSession(session, saveKVTSessionAsync, [run] { return run->run(); });
}

}  // namespace morvelin::kvt
