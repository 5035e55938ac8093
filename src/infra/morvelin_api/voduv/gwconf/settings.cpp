#include "infra/morvelin_api/voduv/gwconf/settings.h"

#include <fmt/format.h>

#include "core/strconv.h"

namespace morvelin::voduv {

namespace {

int64_t IntOr(const std::string& text, int64_t fallback) {
  auto v = strconv::ParseInt(text, 10, 64);
  return v ? *v : fallback;
}

}  // namespace

Result<int64_t> GeneralConfigPart::GetApiTokenTtl() const { return strconv::ParseInt(ApiTokenTtl, 10, 64); }

int64_t CacheConfigPart::GetCacheTtl() const { return IntOr(CacheTTL, 60); }
int64_t CacheConfigPart::GetProActiveCacheMinimumFetchingTime() const {
  return IntOr(ProActiveCacheMinimumFetchingTime, 5);
}
int64_t CacheConfigPart::GetProActiveCacheDumpInterval() const {
  return IntOr(ProActiveCacheDumpInterval, 1);
}

std::string CacheConfigPart::String() const {
  return fmt::format(
      "CacheEnable: {}, CacheTTL: {}, ProActiveCacheEnable: {}, NewProActiveCacheEnable: {}, "
      "ProActiveCacheMinimumFetchingTime: {}, ProActiveCacheDumpInterval: {}, CacheItemMetadata: {}",
      CacheEnable, CacheTTL, ProActiveCacheEnable, NewProActiveCacheEnable, ProActiveCacheMinimumFetchingTime,
      ProActiveCacheDumpInterval, IsCacheItemMetadataEnabled());
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_SETTINGS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
