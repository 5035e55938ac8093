/*
 * Creates a user of a dynamic secret against a validated target and makes sure that a failed
 * registration for revocation does not leave the user behind. Create reloads the definition,
 * resolves the target, calls the concrete producer and then registers the user; if registering
 * fails, handleRevokeRetry takes over on a thread of its own. Target checks go through a table
 * from secret kind to check name, and from there to a replaceable validator map shared by the
 * whole process. The concrete producer is built once, on first need, and published atomically. The
 * retry threads use this object, so its destructor stops and joins them.
 */
#include "gateway/requests/base_producer.h"

#include <thread>

#include "core/json.h"
#include "core/reflect.h"
#include "core/thread_start.h"
#include "gateway/requests/parent_target.h"
#include "gateway/requests/target_lookup.h"
#include "infra/log/log.h"
#include "targets/validate_params.h"

namespace morvelin::gateway::requests {
namespace {

using Details = types::TargetTypeDetailsInput;

// Guards both the validator map and the parent resolver slot: shared for lookups, exclusive for
// replacements.
std::shared_mutex gValidatorsMu;

// The required-parameter checks of the target-type table, under the names
// the kind table below dispatches by: the same checks the target commands run.
std::map<std::string, TargetValidator> builtinValidators() {
  std::map<std::string, TargetValidator> m;
  for (const auto& row : targets::TargetTypeTable()) {
    // Rows without a check or without a gateway name have nothing to dispatch to. Where two rows
    // share a name, emplace keeps the first.
    if (row.check == nullptr || row.gatewayCheck.empty()) continue;
    auto check = row.check;
    m.emplace(std::string(row.gatewayCheck), [check](const Details& d) -> Result<void> {
      // The check gets its own copy, so anything it changes in the details stays out of the
      // caller's const record.
      Details copy = d;
      return check(copy);
    });
  }
  return m;
}

// Filled with the built-in checks on first use. The map is changed at run time by
// SetTargetValidator, so callers hold gValidatorsMu while they touch it.
std::map<std::string, TargetValidator>& validators() {
  static std::map<std::string, TargetValidator> m = builtinValidators();
  return m;
}
// The parent's credentials, from its LDAP details unless a test replaces it.
TargetWithParentFunc& withParentSlot() {
  static TargetWithParentFunc f = GetTargetDetailsFromTargetWithParent;
  return f;
}

// Copies the function out under the shared lock and runs it after the lock is released, so a slow
// check does not hold up a replacement. A name with no entry passes.
Result<void> runCheck(const std::string& check, const Details& d) {
  TargetValidator fn;
  {
    std::shared_lock lk(gValidatorsMu);
    auto it = validators().find(check);
    if (it != validators().end()) fn = it->second;
  }
  return fn ? fn(d) : Result<void>();
}

// One row of the dispatch: whether the kind's details are present, the check
// to run and the message when they are missing.
struct kindRow {
  std::vector<const char*> types;
  std::function<bool(const Details&)> has;
  const char* check;
  const char* missing;
};

// Builds the presence test for one member of the details; it captures nothing and is dropped again
// after the table.
#define HAS(Member) [](const Details& d) { return d.Member.has_value(); }
const std::vector<kindRow>& kindTable() {
  static const std::vector<kindRow> rows = {
      {{"aws"}, HAS(AWSTargetDetails), "AWSTargetValidateParams", "invalid target: missing aws target details"},
      {{"eks"}, HAS(EKSTargetDetails), "EKSValidateParams", "invalid target: missing eks target details"},
      {{"gke"}, HAS(GKETargetDetails), "GKEValidateParams", "invalid target: missing gke target details"},
      {{"gcp", "google_workspace"}, HAS(GcpTargetDetails), "GCPTargetValidateParams",
       "invalid target: missing gcp target details"},
      {{"k8s"}, HAS(NativeK8sTargetDetails), "NativeValidateParams", "invalid target: missing native k8s target details"},
      {{"chef"}, HAS(ChefTargetDetails), "ChefTargetValidateParams", "invalid target: missing chef target details"},
      {{"hana"}, HAS(DbTargetDetails), "DBTargetValidateParams", "invalid target: missing Hana db target details"},
      {{"ldap"}, HAS(LdapTargetDetails), "LdapValidateTargetParams", "invalid target: missing LDAP target details"},
      {{"ping"}, HAS(PingTargetDetails), "PingValidateTargetParams", "invalid target: missing ping target details"},
      {{"mssql"}, HAS(DbTargetDetails), "DBTargetValidateParams", "invalid target: missing MsSql db target details"},
      {{"mysql"}, HAS(DbTargetDetails), "DBTargetValidateParams", "invalid target: missing MySql db target details"},
      {{"redis"}, HAS(DbTargetDetails), "", "invalid target: missing redis target details"},
      {{"github"}, HAS(GithubTargetDetails), "GithubTargetValidateParams",
       "invalid target: missing github target details"},
      {{"gitlab"}, HAS(GitlabTargetDetails), "GitlabTargetValidateParams",
       "invalid target: missing gitlab target details"},
      {{"openai"}, HAS(OpenAITargetDetails), "OpenAITargetValidateParams",
       "invalid target: missing openai target details"},
      {{"oracle"}, HAS(DbTargetDetails), "DBTargetOracleValidateParams",
       "invalid target: missing Oracle db target details"},
      {{"venafi"}, HAS(VenafiTargetDetails), "VenafiValidateParams", "invalid target: missing venafi target details"},
      {{"azuread"}, HAS(AzureTargetDetails), "AzureTargetValidateParams",
       "invalid target: missing azure target details"},
      {{"mongodb"}, HAS(MongoDBTargetDetails), "MongoTargetValidateParams",
       "invalid target: missing mongo db target details"},
      {{"alicloud"}, HAS(AliCloudTargetDetails), "AliCloudTargetValidateParams",
       "invalid target: missing alicloud target details"},
      {{"postgres"}, HAS(DbTargetDetails), "DBTargetValidateParams",
       "invalid target: missing postgeSql db target details"},
      {{"rabbitmq"}, HAS(RabbitMQTargetDetails), "RabbitMQTargetValidateParams",
       "invalid target: missing rabbit MQ target details"},
      {{"redshift"}, HAS(DbTargetDetails), "DBTargetValidateParams",
       "invalid target: missing Redshift db target details"},
      {{"aerospike"}, HAS(AerospikeTargetDetails), "AerospikeTargetValidateParams",
       "invalid target: missing aerospike target details"},
      {{"cassandra"}, HAS(DbTargetDetails), "CassandraDBTargetValidateParams",
       "invalid target: missing Cassandra db target details"},
      {{"dockerhub"}, HAS(DockerhubTargetDetails), "DockerhubValidateTarget",
       "invalid target: missing dockerhub target details"},
      {{"snowflake"}, HAS(DbTargetDetails), "SnowflakeTargetValidateParams",
       "invalid target: missing snowflake db target details"},
      {{"artifactory"}, HAS(ArtifactoryTargetDetails), "ArtifactoryTargetValidateParams",
       "invalid target: missing artifactory target details"},
  };
  return rows;
}
#undef HAS

// Picks the check by the secret's kind, not by the target's own type. The kinds mock and custom
// accept any details, and a kind that is not in the table is an error.
Result<void> checkKind(const std::string& type, const Details& d) {
  if (type == "mock" || type == "custom") return {};
  // An rdp secret may sit on a Windows or an SSH target, so it has no single row in the table. If
  // both details are present, the Windows ones decide.
  if (type == "rdp") {
    if (d.WindowsTargetDetails) return runCheck("WindowsTargetValidateParams", d);
    if (d.SSHTargetDetails) return runCheck("SSHTargetValidateParams", d);
    return Fail("invalid target: missing ssh/windows target details");
  }
  for (const auto& row : kindTable()) {
    // The kind is a std::string, so it is compared with the row's C strings by text and not by
    // pointer.
    if (std::find(row.types.begin(), row.types.end(), type) == row.types.end()) continue;
    if (!row.has(d)) return Fail(Error(row.missing));
    // Redis calls its check directly, which is why its row has an empty check name. The presence
    // test above makes the dereference valid.
    if (type == "redis") return targets::redisChecks(*d.DbTargetDetails);
    return runCheck(row.check, d);
  }
  return Fail("invalid dynamic secret type [{}]", type);
}

// Since cfg is a reference to a polymorphic type, typeid gives the object's actual class, not the
// interface.
std::string typeNameOf(const DSProducerConfigI& cfg) { return reflect::GoTypeName(typeid(cfg)); }

}  // namespace

// Installs a check for the whole process, or with a null function puts the built-in one back.
void SetTargetValidator(const std::string& checkName, TargetValidator fn) {
  std::unique_lock lk(gValidatorsMu);
  if (fn) {
    validators()[checkName] = std::move(fn);
    return;
  }
  // The entry goes first, so a name that has no built-in check ends up absent. The built-ins are
  // computed afresh because the live map may hold replacements.
  validators().erase(checkName);
  auto builtin = builtinValidators();
  if (auto it = builtin.find(checkName); it != builtin.end()) validators()[checkName] = it->second;
}

void SetTargetWithParentResolver(TargetWithParentFunc fn) {
  std::unique_lock lk(gValidatorsMu);
  withParentSlot() = fn ? std::move(fn) : TargetWithParentFunc(GetTargetDetailsFromTargetWithParent);
}

// Runs the kind's check and adds the target's name to a failure, keeping the first error as the
// cause. A null target or one without a value is refused before the kind is looked at.
Result<void> ValidateTargetType(const std::string& dsType, const std::string& targetName,
                                const types::GetTargetDetailsOutput* target) {
  if (target == nullptr || !target->Value) return Fail("empty target details: {}", targetName);
  if (dsType.empty()) return Fail("empty dynamic secret type");
  auto ok = checkKind(dsType, *target->Value);
  if (!ok) {
    // An unknown kind says nothing about the target, so its message goes out unwrapped: "invalid
    // dynamic secret type [nope]". A failed check instead reads "error: ..., Target name: full".
    if (ok.error().Message().starts_with("invalid dynamic secret type [")) return ok;
    std::string msg = fmt::format("error: {}, Target name: {}", ok.error().Message(), targetName);
    return Fail(Error(std::move(msg), ok.error()));
  }
  return {};
}

// ---- BaseProducer ----

BaseProducer::BaseProducer(Options o) : o_(std::move(o)) {}

// A retry may have most of a user's TTL ahead of it: the producer's end
// cuts its wait short, and it revokes the user at once, since nothing else
// would (its registration for revocation never went through).
BaseProducer::~BaseProducer() {
  closing_.request_stop();
  // The threads call back into this object, so they must be joined before its members are
  // destroyed.
  WaitRetries();
}

// Takes the thread handles out under the lock and joins them outside it, so new retries can be
// added meanwhile. A retry started after the swap is not waited for here.
void BaseProducer::WaitRetries() {
  std::vector<std::thread> running;
  {
    std::lock_guard lk(retriesMu_);
    running.swap(retries_);
  }
  for (auto& t : running) t.join();
}

// Zero until a reload reports a change and its TTL can be read.
Duration BaseProducer::tmpUserTTL() const { return Duration(tmpUserTTL_.load()); }

// Swaps the producer in one atomic step; null clears it, after which getProducer fails. A caller
// that already holds the old producer keeps it alive through its shared pointer.
void BaseProducer::setProducer(std::shared_ptr<ProducerI> p) {
  producerPtr_.store(p ? std::make_shared<const producerBox>(producerBox{std::move(p)}) : nullptr);
}

// Builds the producer at most once with success. A failed build leaves the flag unset, so the next
// call tries again.
Result<void> BaseProducer::EnsureMaterialized() {
  if (materialized_.load()) return {};
  if (!o_.materialize) {
    // Without a materialising function the producer is expected to come through setProducer.
    materialized_.store(true);
    return {};
  }
  std::lock_guard lk(materializeMu_);
  // Another thread may have finished the build while this one waited for the mutex.
  if (materialized_.load()) return {};
  auto* details = dynamic_cast<DSProducerDetails*>(o_.cfg.get());
  if (details == nullptr) {
    return Fail("cannot materialize producer: unexpected cfg type {}", o_.cfg ? typeNameOf(*o_.cfg) : "<nil>");
  }
  MORVELIN_TRY(p, o_.materialize(*details));
  // The producer is stored before the flag, so a thread that sees the flag set also finds the
  // producer.
  setProducer(std::move(p));
  materialized_.store(true);
  return {};
}

Result<std::shared_ptr<ProducerI>> BaseProducer::getProducer() {
  MORVELIN_TRY_VOID(EnsureMaterialized());
  auto box = producerPtr_.load();
  if (!box || !box->p) return Fail("producer not initialized");
  return box->p;
}

// Refreshes the stored definition through a new client from the factory. The cached TTL is
// rewritten only when the definition changed, and a changed definition with an unreadable TTL
// fails the call.
Result<void> BaseProducer::ReloadCfg(const std::string& summary) {
  auto client = o_.getMrvClient ? o_.getMrvClient() : Result<std::shared_ptr<sdk::AdminClient>>(Fail("no client"));
  if (!client) return Fail("unable to get client, error={}", client.error().Message());
  MORVELIN_TRY(changed, o_.cfg->ReloadDynamicSecretDetails(**client, summary));
  if (changed) {
    auto ttl = o_.cfg->GetUserTTL();
    if (!ttl) return Fail("failed to extract ttl from config. error {}", ttl.error().Message());
    tmpUserTTL_.store(ttl->ns);
  }
  return {};
}

// A named target is fetched and completed from its parents; an empty name means the producer's own
// inline target. Both ways end in the same validation by the secret's kind.
Result<BaseProducer::ResolvedTarget> BaseProducer::getTarget(const std::string& name) {
  ResolvedTarget out;
  std::string shownName = name;
  if (!name.empty()) {
    auto client = o_.getMrvClient ? o_.getMrvClient() : Result<std::shared_ptr<sdk::AdminClient>>(Fail("no client"));
    if (!client) return Fail("unable to get client, error={}", client.error().Message());
    MORVELIN_TRY(target, GetTargetWithCacheConsideration(**client, name, true));
    // The linked step comes first because it replaces the target with its parent's details, and
    // the test for a parent connection below must look at that result.
    if (target.Target && target.Target->TargetType == "linked") {
      MORVELIN_TRY(parent, GetTargetDetailsFromLinkedTargetParent(**client, target, true));
      target = std::move(parent);
      out.linked = true;
    }
    if (target.Value && types::ConnectionIsParentTargetType(target)) {
      TargetWithParentFunc withParent;
      {
        // Copied under the lock and called without it, since completing a target uses the client.
        std::shared_lock lk(gValidatorsMu);
        withParent = withParentSlot();
      }
      if (withParent) {
        MORVELIN_TRY(completed, withParent(**client, target));
        target = std::move(completed);
      }
    }
    out.target = std::move(target);
  } else {
    MORVELIN_TRY(p, getProducer());
    out.target = p->GetInlineTarget();
    // The inline target has no name, so this label stands in its place in error messages.
    shownName = "Builtin Target";
  }
  MORVELIN_TRY_VOID(ValidateTargetType(o_.cfg->GetDynamicSecretType(), shownName, &out.target));
  return out;
}

bool BaseProducer::isGCPExternalAccess() const {
  // The access type is consulted for gcp secrets only; one that cannot be had counts as not
  // external.
  if (o_.cfg->GetDynamicSecretType() != "gcp") return false;
  auto access = o_.cfg->GetGCPAccessType();
  return access && *access == "external";
}

bool BaseProducer::IsSpecialSecretHandlingRequired() const {
  return o_.cfg->GetDynamicSecretType() == "github" || isGCPExternalAccess();
}

// Only the token inside the JSON credentials is encrypted, not the whole document, so decrypting
// later gives the bare token.
Result<std::string> BaseProducer::extractAndEncryptGithubToken(const std::string& secret) {
  common_util::GithubTokenCredentials creds;
  if (auto ok = json::Unmarshal(secret, creds); !ok) {
    return Fail("failed to unmarshal github token. error {}", ok.error().Message());
  }
  if (!o_.encryptFunc) return Fail("no encryption function");
  return o_.encryptFunc(creds.Token);
}

Result<std::string> BaseProducer::ProcessSecretForSpecialHandling(const std::string& secret) {
  if (o_.cfg->GetDynamicSecretType() == "github") return extractAndEncryptGithubToken(secret);
  // The revocation list keeps what it is given: the external-access secret is
  // encrypted like a GitHub token so that it is never stored in clear.
  if (isGCPExternalAccess()) {
    if (!o_.encryptFunc) return Fail("no encryption function");
    return o_.encryptFunc(secret);
  }
  return Fail("special secret handling is not supported for this producer type");
}

// Revokes with the secret kept at creation in place of a user id. It needs a producer that also
// implements ProducerExtendI, and the decrypted secret goes straight to it.
Result<void> BaseProducer::RevokeWithProcessedSecret(const std::string& processed,
                                                     const types::GetTargetDetailsOutput& target) {
  MORVELIN_TRY(p, getProducer());
  auto* ext = dynamic_cast<ProducerExtendI*>(p.get());
  if (ext == nullptr) return Fail("failed to revoke user, failed To convert producer to ProducerExtendI");
  // Checked before decrypting, so an entry without a secret gets a message of its own.
  if (isGCPExternalAccess() && processed.empty()) {
    return Fail("processedSecret is empty for GCP external access, cannot revoke");
  }
  if (!o_.decryptFunc) return Fail("failed to decrypt secret. error no decryption function");
  auto secret = o_.decryptFunc(processed);
  if (!secret) return Fail("failed to decrypt secret. error {}", secret.error().Message());
  return ext->RevokeWithSecret(*secret, target);
}

// The definition is reloaded before the target is resolved, because validation depends on the kind
// it holds. Errors up to and including the producer's own end the call; a failed registration does
// not.
Result<CreatedUser> BaseProducer::Create(types::DSRequestInfo req) {
  std::unique_lock<std::shared_mutex> serial(lock_, std::defer_lock);
  // In sync mode creations of this producer run one at a time, and the reload gets an empty
  // summary.
  if (o_.sync) {
    serial.lock();
    req.ReqDetailsSummery.clear();
  }
  MORVELIN_TRY_VOID(ReloadCfg(req.ReqDetailsSummery));
  // Without client info the target name is empty, so the inline target is used.
  types::DynamicSecretClientInfo client = req.ClientInfo.value_or(types::DynamicSecretClientInfo{});
  MORVELIN_TRY(resolved, getTarget(client.TargetName));
  MORVELIN_TRY(p, getProducer());
  auto created = p->Create(req, resolved.target, resolved.linked);
  if (!created) {
    log::Errorf("Error: {} in : {}", created.error().Message(), o_.cfg->GetDynamicSecretName());
    return Fail(created.error());
  }
  std::string processed;
  if (IsSpecialSecretHandlingRequired()) {
    MORVELIN_TRY(out, ProcessSecretForSpecialHandling(created->secret));
    processed = std::move(out);
  }
  // With no user id there is nothing to register for revocation, so only the secret is returned.
  if (created->userId.empty()) return CreatedUser{"", created->secret};

  SubClaims subClaims = client.SubClaims;
  // Assigned rather than appended, so a claim of the same name sent by the client is overwritten.
  subClaims["unique_identifier"] = {client.UniqueIdentifier};
  std::string targetId;
  if (!client.TargetName.empty()) {
    targetId = std::to_string(resolved.target.Target ? resolved.target.Target->TargetID : 0);
    subClaims["target_name"] = {client.TargetName};
    subClaims["target_id"] = {targetId};
  }
  std::string linkedHost;
  if (resolved.linked && resolved.target.Value) {
    auto [host, port, found] = resolved.target.Value->GetHostAndPort();
    if (found && !host.empty()) linkedHost = host;
  }
  if (!client.Host.empty()) subClaims["tag_host"] = {client.Host};
  else if (!linkedHost.empty()) subClaims["tag_host"] = {linkedHost};
  if (!client.DBName.empty()) subClaims["dbname"] = {client.DBName};

  // The host recorded for revocation is the client's, else the linked parent's, else the target
  // id. A target with id 42 and neither host is listed under "42" and gets no tag_host claim; with
  // the inline target the value is empty.
  std::string host = !client.Host.empty() ? client.Host : !linkedHost.empty() ? linkedHost : targetId;
  if (auto added = o_.revokeList->Add(created->userId, host, client.AccessID, processed, subClaims); !added) {
    log::Error(added.error().Message());
    // The retry registers from this copy, so it must carry the completed claims too.
    client.SubClaims = subClaims;
    handleRevokeRetry(created->userId, host, processed, client, resolved.target);
  }
  return CreatedUser{created->userId, created->secret};
}

void BaseProducer::handleRevokeRetry(const std::string& userId, const std::string& host,
                                     const std::string& processed, const types::DynamicSecretClientInfo& client,
                                     const types::GetTargetDetailsOutput& target) {
  // Retries last as long as the user's TTL; if that cannot be read, the window stays zero.
  Duration window(0);
  if (auto ttl = o_.cfg->GetUserTTL(); ttl) {
    window = *ttl;
  } else {
    log::Errorf("failed to extract ttl from config. error {}", ttl.error().Message());
  }
  // Everything but this is captured by value, because the thread outlives the call that started
  // it.
  auto revoke = [this, userId, processed, client, target] {
    Result<void> revoked = IsSpecialSecretHandlingRequired()
                               ? RevokeWithProcessedSecret(processed, target)
                               : [&]() -> Result<void> {
                                   MORVELIN_TRY(p, getProducer());
                                   return p->Revoke(userId, client.Host, target);
                                 }();
    if (!revoked) log::Errorf("[handleRevokeRetry]: failed revoke user: {}. ERROR: {}", userId, revoked.error().Message());
  };
  // Held until the handle is stored, so WaitRetries cannot take the list between the start of a
  // thread and its entry there.
  std::lock_guard lk(retriesMu_);
  auto t = StartThread([this, userId, host, processed, client, window, revoke] {
    auto ctx = http_ex::CancelContext::Background().WithTimeout(window).WithStop(closing_.get_token());
    log::Infof("[handleRevokeRetry], Start for userId={}", userId);
    // It waits before each try, as the first one has just failed. With a 2 second interval and a 3
    // second TTL there is one retry at 2 seconds, and the next wait is cut off at 3.
    while (ctx.SleepFor(o_.revokeRetryInterval)) {
      if (o_.revokeList->Add(userId, host, client.AccessID, processed, client.SubClaims)) return;
    }
    if (closing_.stop_requested()) log::Infof("[handleRevokeRetry], producer closing, userId={}", userId);
    log::Infof("[handleRevokeRetry], Stop userId={}", userId);
    // Reached when the window ends or the producer closes; a successful registration has returned
    // above.
    revoke();
  });
  if (t) {
    retries_.push_back(std::move(*t));
    return;
  }
  // Without a thread to retry the registration, the user is revoked now.
  log::Errorf("[handleRevokeRetry]: {}; userId={} is revoked now", t.error(), userId);
  revoke();
}

}  // namespace morvelin::gateway::requests
