// The SQL source: the names of a domain read from the search service's
// PostgreSQL database (guest login), through a small pool of libpq
// connections opened on first use.
#pragma once

#include <memory>
#include <string>

#include "certificate/certificate_discovery/pq_driver.h"
#include "certificate/certificate_discovery/sources.h"

namespace morvelin::certificate::discovery {

class Lustrel : public DiscoveryService {
 public:
  // Nothing connects yet; the first query opens the pool's first
  // connection.
  static Result<std::shared_ptr<Lustrel>> Driver(int queryLimit, bool save, bool includeSubdomains,
                                                 bool includeExpired);
  ~Lustrel() override;
  Result<types::DomainList> DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx, const std::string& domain) override;
  // One page of the domain's certificates, in the list's page fields.
  Result<types::DomainList> DiscoverSubDomainsWithPagination(const http_ex::CancelContext& ctx,
                                                             const std::string& domain,
                                                             const types::PaginationOptions& page) override;
  // Pages ordered by the certificates' SHA-256; the cursor is the last
  // digest of the previous page in hexadecimal.
  Result<types::PaginatedCertResults> QueryDomainWithCertsPaginated(const http_ex::CancelContext& ctx,
                                                                    const std::string& domain,
                                                                    const types::PaginationOptions& opts);

  struct Pool;

 private:
  Lustrel() = default;
  // The query under the retries (five attempts, 100 to 800 ms apart).
  Result<PqRows> runQuery(const http_ex::CancelContext& ctx, const char* sql,
                                 const std::vector<std::optional<std::string>>& params);
  std::unique_ptr<Pool> pool_;
  int queryLimit_ = 0;
  bool save_ = false, includeSubdomains_ = false, includeExpired_ = false;
};

// The connection string of the search database on `host` ("name" or
// "name:port").
std::string LustrelConnectionString(const std::string& host);

}  // namespace morvelin::certificate::discovery
