// The entry points through which commands reach the item-metadata cache:
// describe-item asks for descriptions here, commands that change or delete
// items invalidate them here. Only a gateway's multi-layer cache serves
// descriptions; without it (always in the command-line program) a describe
// goes straight to the platform and an invalidation does nothing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/types/item_lookup.h"
#include "infra/types/items.h"

namespace morvelin::cache {

// "DESCRIBE" (describe-item replies) or "CLASSIC".
using ItemMetadataFamily = std::string;
inline constexpr const char* kItemMetadataFamilyDescribe = "DESCRIBE";
inline constexpr const char* kItemMetadataFamilyClassic = "CLASSIC";

struct ItemMetadataCaller {
  std::string AccessID;
  std::map<std::string, std::vector<std::string>> SubClaims;
};

using ItemMetadataFetch = std::function<Result<types::DescribeItemOutput>()>;
using ItemMetadataReport = std::function<Result<void>(const types::DescribeItemOutput&)>;
// The caller's secret cache key and identity.
using ItemMetadataCallerFunc = std::function<Result<std::pair<std::string, ItemMetadataCaller>>()>;
using GatewayJWTFunc = std::function<std::string()>;
using ItemMetadataCacheHitReporter =
    std::function<Result<void>(const types::DescribeItemOutput&, const std::string& gatewayJWT)>;

struct ItemMetadataRequest {
  ItemMetadataFamily Family;
  std::string CallerKey;
  ItemMetadataCaller Caller;
  types::DescribeItemInput Shape;
  ItemMetadataFetch Fetch;
  ItemMetadataReport Report;  // may be empty
};

// A cache that also keeps item descriptions (the gateway's). The front-end
// hands requests to the active cache when it is one.
class ItemMetadataCache {
 public:
  virtual ~ItemMetadataCache() = default;
  virtual bool ItemMetadataCacheEnabled() const = 0;
  virtual Result<types::DescribeItemOutput> GetItemMetadata(const ItemMetadataRequest& req) = 0;
  virtual void InvalidateItemMetadata(const std::vector<std::string>& names) = 0;
};

// The description of shape: from the item-metadata cache when the active
// cache serves one, else from fetch (called once, its reply and error
// returned unchanged). Fails "item metadata fetch is not set" without fetch.
Result<types::DescribeItemOutput> DescribeItemMetadataWithCache(const ItemMetadataFamily& family,
                                                                const ItemMetadataFetch& fetch,
                                                                const ItemMetadataCallerFunc& caller,
                                                                const GatewayJWTFunc& gatewayJWT,
                                                                const ItemMetadataCacheHitReporter& reporter,
                                                                const types::DescribeItemInput& shape);
Result<types::DescribeItemOutput> GetItemMetadata(const ItemMetadataRequest& req);
// Drops cached descriptions of the items.
void InvalidateItemMetadata(const std::vector<std::string>& names);
// The report function of a request: skips (with a warning) when the gateway
// JWT is empty, else hands the reply and the JWT to the reporter.
ItemMetadataReport wrapItemMetadataCacheHitReport(GatewayJWTFunc gatewayJWT,
                                                  ItemMetadataCacheHitReporter reporter);

}  // namespace morvelin::cache
