/*
 * Serves item descriptions through the active cache when it implements ItemMetadataCache, and by a
 * direct fetch otherwise. DescribeItemMetadataWithCache packs the caller, the input, the fetch and
 * a report callback into one request, which GetItemMetadata hands to the cache.
 */
#include "infra/cache_frontend/item_metadata.h"

#include "infra/cache_frontend/cache.h"
#include "infra/utils/utils.h"
#include "infra/log/log.h"

namespace morvelin::cache {

namespace {

Result<types::DescribeItemOutput> fetchOnly(const ItemMetadataFetch& fetch) {
  if (!fetch) return Fail("item metadata fetch is not set");
  return fetch();
}

}  // namespace

Result<types::DescribeItemOutput> DescribeItemMetadataWithCache(const ItemMetadataFamily& family,
                                                                const ItemMetadataFetch& fetch,
                                                                const ItemMetadataCallerFunc& caller,
                                                                const GatewayJWTFunc& gatewayJWT,
                                                                const ItemMetadataCacheHitReporter& reporter,
                                                                const types::DescribeItemInput& shape) {
  // Checked before the cache is considered, so a request without a fetch fails whatever the cache
  // holds.
  if (!fetch) return Fail("item metadata fetch is not set");
  // Each of these checks looks up the active cache anew, so it may be replaced before
  // GetItemMetadata runs; that function looks again and can still fall back to the fetch.
  if (!Enabled() || !ItemMetadataCacheEnabled()) return fetch();
  if (!caller) return fetch();
  auto who = caller();
  // Without a caller identity there is no CallerKey for the request, so the cache is bypassed and
  // the lookup error is not passed on.
  if (!who) return fetch();
  ItemMetadataRequest req;
  req.Family = family;
  req.CallerKey = who->first;
  req.Caller = who->second;
  req.Shape = shape;
  req.Fetch = fetch;
  req.Report = wrapItemMetadataCacheHitReport(gatewayJWT, reporter);
  return GetItemMetadata(req);
}

// Only an active cache that keeps item descriptions serves them; otherwise
// every request fetches (always so in the command-line program).
Result<types::DescribeItemOutput> GetItemMetadata(const ItemMetadataRequest& req) {
  // The shared pointer keeps the cache alive if it is replaced meanwhile, and the front-end lock
  // is already released, so a slow fetch does not hold up SetActiveCache.
  auto active = ActiveCache();
  if (auto* c = dynamic_cast<ItemMetadataCache*>(active.get())) return c->GetItemMetadata(req);
  return fetchOnly(req.Fetch);
}

void InvalidateItemMetadata(const std::vector<std::string>& names) {
  auto active = ActiveCache();
  if (auto* c = dynamic_cast<ItemMetadataCache*>(active.get())) c->InvalidateItemMetadata(names);
}

// The returned callback owns both functions, so it may outlive the arguments it was made from.
ItemMetadataReport wrapItemMetadataCacheHitReport(GatewayJWTFunc gatewayJWT,
                                                  ItemMetadataCacheHitReporter reporter) {
  return [gatewayJWT = std::move(gatewayJWT),
          reporter = std::move(reporter)](const types::DescribeItemOutput& reply) -> Result<void> {
    // The token is asked for at each report, not when wrapping. One made only of white space
    // counts as empty, and a skipped report still returns success.
    std::string jwt = gatewayJWT ? utils::TrimSpace(gatewayJWT()) : std::string();
    if (jwt.empty()) {
      log::Warn("skipping item metadata cache hit report: gateway JWT is empty");
      return {};
    }
    if (!reporter) return {};
    return reporter(reply, jwt);
  };
}

}  // namespace morvelin::cache
