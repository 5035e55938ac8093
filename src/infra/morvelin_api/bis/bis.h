// The usage-metrics service client: a gateway's analytics report and the
// account's transaction usage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::bis {

struct ProducerAnalyticInfo {
  std::string Name, Type;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Type", Type, R"(json:"type")");
  }
};

struct CacheAnalyticInfo {
  bool Enabled = false;
  int Ttl = 0;
  bool ProactiveCacheEnabled = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Enabled", Enabled, R"(json:"enabled")");
    f("Ttl", Ttl, R"(json:"ttl")");
    f("ProactiveCacheEnabled", ProactiveCacheEnabled, R"(json:"proactive_cache_enabled")");
  }
};

struct LogForwardingAnalyticInfo {
  bool Enabled = false;
  std::string Type;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Enabled", Enabled, R"(json:"enabled")");
    f("Type", Type, R"(json:"type")");
  }
};

struct APIGatewayAnalyticInput {
  std::string ClusterId;
  std::string UUID;
  int64_t LastSeen = 0;
  std::string IP;
  std::string AccessID;
  std::string Customer;
  std::string Tier;
  std::string SLA;
  std::string Version;
  bool FIPSMode = false;
  std::vector<ProducerAnalyticInfo> DynamicProducerInfo;
  int CustomerFragmentCount = 0;
  CacheAnalyticInfo CacheInfo;
  LogForwardingAnalyticInfo LogForwardingInfo;
  std::string VoduvMigrationStatus;
  int64_t LastUpdated = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterId", ClusterId, R"(json:"cluster_id")");
    f("UUID", UUID, R"(json:"uuid")");
    f("LastSeen", LastSeen, R"(json:"last_seen")");
    f("IP", IP, R"(json:"ip")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("Customer", Customer, R"(json:"customer")");
    f("Tier", Tier, R"(json:"tier")");
    f("SLA", SLA, R"(json:"sla")");
    f("Version", Version, R"(json:"version")");
    f("FIPSMode", FIPSMode, R"(json:"fips_mode,omitempty")");
    f("DynamicProducerInfo", DynamicProducerInfo, R"(json:"producer_info,omitempty")");
    f("CustomerFragmentCount", CustomerFragmentCount, R"(json:"customer_fragements")");
    f("CacheInfo", CacheInfo, R"(json:"cache_info")");
    f("LogForwardingInfo", LogForwardingInfo, R"(json:"log_forwarding")");
    f("VoduvMigrationStatus", VoduvMigrationStatus, R"(json:"voduv_migration_status")");
    f("LastUpdated", LastUpdated, R"(json:"last_updated")");
  }
  // Reads the record from a stored column value, which must be bytes
  // (std::vector<uint8_t>): "value field must be a []byte, got %T instead".
  Result<void> Scan(const Any& value);
};

struct UsageMetrics {
  uint64_t TotalTransactionsLimit = 0;
  uint64_t CurrentTransactionsNumber = 0;
  int64_t GwAdminClientTransactions = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TotalTransactionsLimit", TotalTransactionsLimit, R"(json:"total_transactions_limit")");
    f("CurrentTransactionsNumber", CurrentTransactionsNumber, R"(json:"current_transactions_number")");
    f("GwAdminClientTransactions", GwAdminClientTransactions, R"(json:"gw_admin_client_transactions")");
  }
};

struct BisStatusReplyObj {
  std::string Version;
  void Reflect(reflect::DeferredFields auto& f) { f("Version", Version, R"(json:"version")"); }
};

class API {
 public:
  virtual ~API() = default;
  virtual Result<std::string> Health() = 0;
  virtual Result<void> RegisterApiGatewayAnalytic(const std::string& creds,
                                                  const APIGatewayAnalyticInput& in) = 0;
  // A reply that is not the usage record is an ApiError of code 1.
  virtual Result<UsageMetrics> RetrieveUsageAnalytic(const std::string& creds) = 0;
  virtual Result<BisStatusReplyObj> Status() = 0;
};

struct Config {
  common::APIConfig apiConfig;
  std::string Url;
  std::string Protocol = "https";
};
using Option = std::function<void(Config&)>;

// Never fails; an address that does not parse fails each request.
std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& opts = {});

}  // namespace morvelin::bis

// The type descriptions of these records are compiled once, in bis.cpp;
// every other unit calls them.
#define MORVELIN_BIS_RECORDS(X)               \
  X(morvelin::bis::ProducerAnalyticInfo)      \
  X(morvelin::bis::CacheAnalyticInfo)         \
  X(morvelin::bis::LogForwardingAnalyticInfo) \
  X(morvelin::bis::APIGatewayAnalyticInput)   \
  X(morvelin::bis::UsageMetrics)              \
  X(morvelin::bis::BisStatusReplyObj)
MORVELIN_BIS_RECORDS(MORVELIN_REFLECT_EXTERN)
