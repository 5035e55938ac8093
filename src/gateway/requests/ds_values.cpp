#include "gateway/requests/ds_values.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/thread_start.h"
#include "gateway/requests/runtime_hooks.h"
#include "infra/log/log.h"
#include "infra/utils/utils.h"
#include "sdk/internal/secret_write_helpers.h"

namespace morvelin::gateway::requests {
namespace {

struct sdProducerStatus {
  std::shared_ptr<BaseProducer> p;
  bool active = false;
};
std::shared_mutex gRegMu;
std::map<int64_t, sdProducerStatus> gProducers;
std::map<int64_t, Error> gProducerErrors;

// Report tasks still running at exit are waited for.
struct reportTasks {
  std::vector<std::thread> v;
  ~reportTasks() {
    for (auto& t : v) {
      if (t.joinable()) t.join();
    }
  }
};
std::mutex gReportsMu;
reportTasks gReports;

std::optional<sdProducerStatus> lookup(int64_t id) {
  std::shared_lock lk(gRegMu);
  auto it = gProducers.find(id);
  if (it == gProducers.end()) return std::nullopt;
  return it->second;
}

// The user-id record of producers that return JSON user ids.
struct tmpUserId {
  std::string UserName, UserId, SecretName, SecretKeyId;
  void Reflect(reflect::Fields& f) {
    f("UserName", UserName, R"(json:"user_name")");
    f("UserId", UserId, R"(json:"user_id")");
    f("SecretName", SecretName, R"(json:"secret_name")");
    f("SecretKeyId", SecretKeyId, R"(json:"secret_key_id")");
  }
};

struct prepIdentifier {
  std::string Identifier;
  void Reflect(reflect::Fields& f) { f("Identifier", Identifier, R"(json:"identifier")"); }
};

}  // namespace

void RegisterProducer(int64_t itemId, std::shared_ptr<BaseProducer> p, bool active) {
  std::unique_lock lk(gRegMu);
  if (!p) gProducers.erase(itemId);
  else gProducers[itemId] = {std::move(p), active};
}

void RegisterProducerError(int64_t itemId, std::optional<Error> err) {
  std::unique_lock lk(gRegMu);
  if (err) gProducerErrors.insert_or_assign(itemId, *err);
  else gProducerErrors.erase(itemId);
}

ProducerLookup GetProducerByDsId(int64_t itemId) {
  auto entry = lookup(itemId);
  if (!entry) {
    // Covers a producer that is still being loaded.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    entry = lookup(itemId);
  }
  if (!entry) return {nullptr, false, false, Error("producer was not found")};
  if (!entry->active) return {entry->p, false, true, Errorf("is not active {}", itemId)};
  {
    std::shared_lock lk(gRegMu);
    if (auto it = gProducerErrors.find(itemId); it != gProducerErrors.end()) {
      return {entry->p, false, true,
              Errorf("producer is not active on this Gateway instance, Error: {}", it->second.Message())};
    }
  }
  if (auto ok = entry->p->EnsureMaterialized(); !ok) {
    return {entry->p, false, true,
            Errorf("producer is not active on this Gateway instance, Error: {}", ok.error().Message())};
  }
  return {entry->p, true, true, std::nullopt};
}

types::GetDynamicSecretValueOutput ResolveDynamicSecretWithProducer(sdk::Client* client, BaseProducer& producer,
                                                                    const duz::PrepareDynamicSecretValueReplyObj& prep) {
  auto reply = createDsReply(producer, prep);
  if (client == nullptr) return reply;
  const std::string& now = reply.Error;
  const std::string& last = prep.ProducerLastFailureMessage;
  // A successful value does not clear a recorded revocation failure.
  if (now.empty() && last.starts_with("Revocation failing: ")) return reply;
  if (now != last) UpdateDynamicSecretLastError(*client, prep.ItemId, now);
  return reply;
}

types::GetDynamicSecretValueOutput createDsReply(BaseProducer& producer,
                                                 const duz::PrepareDynamicSecretValueReplyObj& prep) {
  types::DSRequestInfo req;
  req.PreparationData = prep.PreparationData;
  req.ClientInfo = prep.ClientInfo;
  req.ReqDetailsSummery = prep.ProducerDetailsSummary;
  req.ItemName = prep.ItemName;
  types::GetDynamicSecretValueOutput out;
  auto value = CreateDynamicSecretValue(producer, req);
  if (!value) {
    out.Error = sdk::MaskPasswordInError(value.error().Message());
    log::Errorf("[createDsReply]: failed to create dynamic secret new value, error={}", out.Error);
    return out;
  }
  out.Value = *value;
  return out;
}

Result<std::string> CreateDynamicSecretValue(BaseProducer& producer, const types::DSRequestInfo& req) {
  auto created = producer.Create(req);
  std::optional<Error> err;
  if (!created) err = created.error();
  auto report = buildDynamicSecertReportInput(req, created ? created->userId : "", err);
  {
    std::lock_guard lk(gReportsMu);
    auto t = StartThread([report] { ReportGetDynamicSecretValueInVoduv(report); });
    // Without a thread of its own the report is sent here.
    if (t) gReports.v.push_back(std::move(*t));
    else ReportGetDynamicSecretValueInVoduv(report);
  }
  if (!created) return Fail(created.error());
  return created->secret;
}

types::DynamicSecretReportReqParams buildDynamicSecertReportInput(const types::DSRequestInfo& req,
                                                                  const std::string& userId,
                                                                  const std::optional<Error>& err) {
  types::DynamicSecretReportReqParams r;
  types::DynamicSecretClientInfo client = req.ClientInfo.value_or(types::DynamicSecretClientInfo{});
  r.ItemName = req.ItemName;
  r.DsUniqueIdentifier = client.UniqueIdentifier;
  prepIdentifier prep;
  if (!req.PreparationData.empty() && json::Unmarshal(req.PreparationData, prep)) r.TvxUniqueIdentifier = prep.Identifier;
  r.Host = client.Host;
  r.TempUserName = extractTmpUserId(userId);
  r.StatusCode = err ? 500 : 200;
  r.TvxClientIP = client.TvxClientIP;
  return r;
}

std::string extractTmpUserId(const std::string& userId) {
  tmpUserId id;
  if (!json::Unmarshal(userId, id)) return userId;
  if (!id.UserName.empty()) return id.UserName;
  if (!id.SecretName.empty()) return id.SecretName;
  return userId;
}

void ReportGetDynamicSecretValueInVoduv(const types::DynamicSecretReportReqParams& report) {
  RuntimeHooks hooks = Hooks();
  auto sent = hooks.ReportGetDynamicSecretValue ? hooks.ReportGetDynamicSecretValue(report)
                                                : Result<void>(Fail("no configuration service"));
  if (!sent && hooks.ExternalErrorLog) {
    hooks.ExternalErrorLog("failed to report audit log for get dynamic secret value", sent.error());
  }
}

void WaitDynamicSecretReports() {
  std::vector<std::thread> running;
  {
    std::lock_guard lk(gReportsMu);
    running.swap(gReports.v);
  }
  for (auto& t : running) t.join();
}

void UpdateDynamicSecretLastError(sdk::Client& client, int64_t itemId, const std::string& errText) {
  std::string message = errText.empty() ? "" : "Gateway ID: " + utils::GetUUID() + ", ERROR: " + errText;
  types::UpdateItemInput in;
  in.ItemID = itemId;
  in.Body = types::SetItemRequestBodyParams{};
  in.Body->UpdateOnlyInfo = true;
  in.Body->DynamicSecretProducerInfo.FailureMessage = message;
  auto updated = client.UpdateItem(in);
  if (!updated && updated.error().Message().find("401") != std::string::npos) {
    auto admin = Hooks().AdminAccountClient;
    auto c = admin ? admin() : Result<std::shared_ptr<sdk::AdminClient>>(Fail("no administrator client"));
    updated = c ? (*c)->UpdateItem(in) : Result<types::UpdateItemOutput>(Fail(c.error()));
  }
  if (!updated) {
    if (auto info = Hooks().ExternalInfoLog) {
      info("[UpdateDynamicSecretLastError] update failed  " + message + updated.error().Message());
    }
  }
}

}  // namespace morvelin::gateway::requests
