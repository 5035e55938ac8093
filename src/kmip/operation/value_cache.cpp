/*
 * Reaches the host's cache through one process-wide set of hooks, to drop changed keys and to
 * report cache hits to the platform. A background report goes through a bounded pool to the
 * synchronous one, which fetches the JWT and then calls the report hook. Failures end as log
 * warnings, so the operation that caused the report does not see them. The hooks are read without
 * a lock and must be filled before concurrent use.
 */
#include "kmip/operation/value_cache.h"

#include <set>

#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/routines/routines.h"
#include "infra/types/text_ops.h"

namespace morvelin::kmip::operation {

ValueCacheHooks& valueCacheHooks() {
  static ValueCacheHooks hooks;
  return hooks;
}

void invalidateClassicKeyValueCache(const std::vector<std::string>& names) {
  const auto& invalidate = valueCacheHooks().classicKeyValueCacheInvalidator;
  if (!invalidate) return;
  std::set<std::string> seen;
  for (const auto& name : names) {
    // insert reports whether the name is new, so {k, k, k.old.5} invalidates k once and then
    // k.old.5.
    if (name.empty() || !seen.insert(name).second) continue;
    invalidate(name);
  }
}

std::string gatewayJWTForCacheHitReport() {
  const auto& provider = valueCacheHooks().gatewayJWTProvider;
  if (!provider) return "";
  return std::string(types::textops::TrimSpace(provider()));
}

void reportClassicKeyValueCacheHit(const std::shared_ptr<Platform>& client, const std::string& itemName,
                                   int64_t itemId) {
  // Fetched anew for each report, so a token the provider has since replaced is not reused.
  const std::string jwt = gatewayJWTForCacheHitReport();
  if (jwt.empty()) {
    log::Warnf("skipping classic key cache hit report: gateway JWT is empty");
    return;
  }
  const auto& report = valueCacheHooks().reportClassicKeyCacheHit;
  if (!report) return;
  auto r = report(*client, itemName, itemId, jwt, true);
  if (!r) log::Warnf("failed to report classic key cache hit for {}: {}", itemName, r.error().Message());
}

namespace {

// The reports run on one bounded pool: a report whose peer never answers
// holds a worker until its limit, never a thread of its own. The pool is
// never destroyed.
routines::TaskPool& cacheHitReports() {
  static auto* pool =
      new routines::TaskPool("KMIP classic key cache hit reports", kCacheHitReportThreads, kCacheHitReportsQueued);
  return *pool;
}

}  // namespace

void reportClassicKeyValueCacheHitInBackground(const std::shared_ptr<Platform>& client, const std::string& itemName,
                                               int64_t itemId) {
  // The lambda copies the client pointer and the name, as it may run after the caller's references
  // are gone.
  auto task = cacheHitReports().TrySubmit(http_ex::CancelContext::Background().WithTimeout(kCacheHitReportLimit),
                                          "classic key cache hit report",
                                          [client, itemName, itemId](const http_ex::CancelContext& c) {
                                            http_ex::ThreadCallScope scope(c);
                                            reportClassicKeyValueCacheHit(client, itemName, itemId);
                                          });
  if (!task) log::Warnf("failed to report classic key cache hit for {}: too many reports in flight", itemName);
}

// Drains the same pool that serves the process, so it also waits for reports queued by earlier
// tests.
void waitForCacheHitReportsForTests() { cacheHitReports().Drain(); }

}  // namespace morvelin::kmip::operation
