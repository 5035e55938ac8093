// The part common to every gateway producer of dynamic secrets: it keeps the
// stored definition, builds the concrete producer on first use, and runs the
// creation of one user (reload the definition, resolve and validate the
// target, create, register for revocation, and retry a failed registration
// in the background until the user's lifetime ends, then revoke it). The
// concrete producers, the revocation list, the materialising function and
// the per-kind target validators are supplied by the layers that own them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "core/error.h"
#include "core/gotime.h"
#include "gateway/requests/ds_producer_details.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/targets.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

using SubClaims = std::map<std::string, std::vector<std::string>>;

struct CreatedUser {
  std::string userId;
  std::string secret;
};

class ProducerI {
 public:
  virtual ~ProducerI() = default;
  virtual Result<CreatedUser> Create(const types::DSRequestInfo& req, const types::GetTargetDetailsOutput& target,
                                     bool linked) = 0;
  virtual Result<std::pair<std::string, std::string>> GenerateDynamicSecretNameAndPassword(
      const types::DSRequestInfo& req) = 0;
  virtual types::GetTargetDetailsOutput GetInlineTarget() = 0;
  virtual Result<void> Revoke(const std::string& userId, const std::string& host,
                              const types::GetTargetDetailsOutput& target) = 0;
  virtual Result<Any> RootCredsRenew() = 0;
};

// Producers that revoke with the secret kept at creation.
class ProducerExtendI {
 public:
  virtual ~ProducerExtendI() = default;
  virtual Result<void> RevokeWithSecret(const std::string& secret, const types::GetTargetDetailsOutput& target) = 0;
};

struct TmpUserData {
  Time CreationDate;
  std::string Host, ID, AccessID;
  SubClaims SubClaims_;
  int64_t CustomTTL = 0;
  std::string DynamicSecretType, EncryptedSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CreationDate", CreationDate, R"(json:"creation_date")");
    f("Host", Host, R"(json:"host,omitempty")");
    f("ID", ID, R"(json:"id")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("SubClaims", SubClaims_, R"(json:"sub_claims,omitempty")");
    f("CustomTTL", CustomTTL, R"(json:"custom_ttl")");
    f("DynamicSecretType", DynamicSecretType, R"(json:"dynamic_secret_type")");
    f("EncryptedSecret", EncryptedSecret, R"(json:"encrypted_secret")");
  }
};

struct RemoveList {
  std::string UserName, TargetHost;
};

class RevocationListI {
 public:
  virtual ~RevocationListI() = default;
  virtual Result<void> Add(const std::string& userId, const std::string& host, const std::string& accessId,
                           const std::string& encryptedSecret, const SubClaims& subClaims) = 0;
  virtual std::vector<TmpUserData> GetAll() = 0;
  virtual std::vector<TmpUserData> GetExpired(Duration d) = 0;
  virtual Result<void> Remove(const std::vector<RemoveList>& users) = 0;
  virtual Result<void> UpdateTTL(const std::string& a, const std::string& b, int64_t ttl) = 0;
};


using MaterializeFunc = std::function<Result<std::shared_ptr<ProducerI>>(DSProducerDetails& details)>;
using GetMrvClientFunc = std::function<Result<std::shared_ptr<sdk::AdminClient>>()>;
using AmILeaderFunc = std::function<bool()>;
using SecretFunc = std::function<Result<std::string>(const std::string&)>;

// The per-kind target checks of the target connectors, by check name
// ("AWSTargetValidateParams", ...); a kind whose check is not installed is
// only checked for its details.
using TargetValidator = std::function<Result<void>(const types::TargetTypeDetailsInput& details)>;
void SetTargetValidator(const std::string& checkName, TargetValidator fn);
// A target connecting through its parent, completed with the parent's
// credentials (GetTargetDetailsFromTargetWithParent unless replaced; null
// puts it back).
using TargetWithParentFunc =
    std::function<Result<types::GetTargetDetailsOutput>(sdk::Client&, const types::GetTargetDetailsOutput&)>;
void SetTargetWithParentResolver(TargetWithParentFunc fn);

Result<void> ValidateTargetType(const std::string& dsType, const std::string& targetName,
                                const types::GetTargetDetailsOutput* target);

class BaseProducer {
 public:
  struct Options {
    std::shared_ptr<DSProducerConfigI> cfg;
    std::shared_ptr<RevocationListI> revokeList;
    GetMrvClientFunc getMrvClient;
    AmILeaderFunc amILeader;
    MaterializeFunc materialize;
    SecretFunc encryptFunc, decryptFunc;
    bool sync = false;
    Duration revokeRetryInterval = Seconds(2);
  };
  explicit BaseProducer(Options o);
  ~BaseProducer();

  Result<void> EnsureMaterialized();
  Result<std::shared_ptr<ProducerI>> getProducer();
  void setProducer(std::shared_ptr<ProducerI> p);

  Result<CreatedUser> Create(types::DSRequestInfo req);
  Result<void> ReloadCfg(const std::string& summary);

  struct ResolvedTarget {
    types::GetTargetDetailsOutput target;
    bool linked = false;
  };
  Result<ResolvedTarget> getTarget(const std::string& name);

  bool IsSpecialSecretHandlingRequired() const;
  bool isGCPExternalAccess() const;
  Result<std::string> ProcessSecretForSpecialHandling(const std::string& secret);
  Result<std::string> extractAndEncryptGithubToken(const std::string& secret);
  Result<void> RevokeWithProcessedSecret(const std::string& processed, const types::GetTargetDetailsOutput& target);
  void handleRevokeRetry(const std::string& userId, const std::string& host, const std::string& processed,
                         const types::DynamicSecretClientInfo& client, const types::GetTargetDetailsOutput& target);

  Duration tmpUserTTL() const;
  // Waits for the background retries started so far (tests, shutdown).
  void WaitRetries();

 private:
  Options o_;
  struct producerBox {
    std::shared_ptr<ProducerI> p;
  };
  std::atomic<std::shared_ptr<const producerBox>> producerPtr_;
  std::atomic<bool> materialized_{false};
  std::mutex materializeMu_;
  std::shared_mutex lock_;
  std::atomic<int64_t> tmpUserTTL_{0};
  std::mutex retriesMu_;
  std::vector<std::thread> retries_;
  std::stop_source closing_;  // asked to stop when the producer ends
};

}  // namespace morvelin::gateway::requests
