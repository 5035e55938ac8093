// Dynamic-secret values a gateway produces itself: the producer of a dynamic
// secret from the gateway's registry, one value for a request the platform
// prepared, the dynamic secret's recorded failure kept up to date, and an
// audit report of every produced value, sent in the background.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "gateway/requests/base_producer.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/types/dynamic_secrets.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

// The registries the gateway's producer loading fills.
void RegisterProducer(int64_t itemId, std::shared_ptr<BaseProducer> p, bool active);
void RegisterProducerError(int64_t itemId, std::optional<Error> err);

struct ProducerLookup {
  std::shared_ptr<BaseProducer> producer;
  bool usable = false;
  bool found = false;
  std::optional<Error> err;
};
ProducerLookup GetProducerByDsId(int64_t itemId);

types::GetDynamicSecretValueOutput ResolveDynamicSecretWithProducer(sdk::Client* client, BaseProducer& producer,
                                                                    const duz::PrepareDynamicSecretValueReplyObj& prep);
types::GetDynamicSecretValueOutput createDsReply(BaseProducer& producer,
                                                 const duz::PrepareDynamicSecretValueReplyObj& prep);
Result<std::string> CreateDynamicSecretValue(BaseProducer& producer, const types::DSRequestInfo& req);
types::DynamicSecretReportReqParams buildDynamicSecertReportInput(const types::DSRequestInfo& req,
                                                                  const std::string& userId,
                                                                  const std::optional<Error>& err);
std::string extractTmpUserId(const std::string& userId);
void ReportGetDynamicSecretValueInVoduv(const types::DynamicSecretReportReqParams& report);
void UpdateDynamicSecretLastError(sdk::Client& client, int64_t itemId, const std::string& errText);
// Waits for the audit reports started so far (tests, shutdown).
void WaitDynamicSecretReports();

}  // namespace morvelin::gateway::requests
