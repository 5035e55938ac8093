// The SQL source: the names of a domain read from the search service's
// PostgreSQL database (guest login), through a small pool of libpq
// connections opened on first use.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "certificate/certificate_discovery/sources.h"
#include "remote/sqldb/postgres/pq_driver.h"

namespace morvelin::certificate::discovery {

using sqldb::PqConn;
using sqldb::PqRows;

class Lustrel;

// Fingerprints filed by domain.
struct FingerprintMap {
  std::map<std::string, std::vector<types::CertFingerprint>> byDomain;
  void Add(const std::string& key, const types::CertFingerprint& fp) { byDomain[key].push_back(fp); }
};

// What QueryDomain found: the fingerprints of the domain's certificates,
// and the source to ask for each certificate's details.
struct LustrelCertDriverResult {
  std::string host;
  FingerprintMap fingerprints;
  std::shared_ptr<Lustrel> driver;
  Result<FingerprintMap> GetFingerprints() const { return fingerprints; }
  std::pair<std::optional<types::CertResult>, std::optional<Error>> QueryCert(const http_ex::CancelContext& ctx,
                                                                              const types::CertFingerprint& fp) const;
};

class Lustrel : public DiscoveryService, public std::enable_shared_from_this<Lustrel> {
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
  // Every matching certificate, up to the row limit, ordered by digest.
  Result<std::vector<types::CertResult>> QueryDomainWithCerts(const http_ex::CancelContext& ctx,
                                                              const std::string& domain);
  // The fingerprints of the matching certificates, filed under the domain;
  // the result is returned beside an error too, with what was read.
  std::pair<LustrelCertDriverResult, std::optional<Error>> QueryDomain(const http_ex::CancelContext& ctx,
                                                                       const std::string& domain);
  // The names and details of one certificate; on most failures the result
  // holds what was read so far (none when a name cannot be read).
  std::pair<std::optional<types::CertResult>, std::optional<Error>> QueryCert(const http_ex::CancelContext& ctx,
                                                                              const types::CertFingerprint& fp);
  // Whether the database answers (whatever the caller's deadlines).
  Result<void> Ping();
  // Closes the pool: idle connections now, the others when they come back;
  // later queries fail with "sql: database is closed".
  Result<void> Close();

  struct Pool;

 private:
  Lustrel() = default;
  // How a query's retries pause: `kWait` ends early with the context and
  // wraps every failure as a source error; `kSleep` sleeps the whole pause
  // and returns the last error as it came.
  enum class Pause { kWait, kSleep };
  // The query under the retries (five attempts, 100 to 800 ms apart).
  Result<PqRows> runQuery(const http_ex::CancelContext& ctx, const char* sql,
                          const std::vector<std::optional<std::string>>& params, Pause pause = Pause::kWait);
  std::vector<std::optional<std::string>> domainParams(const std::string& domain, int64_t limit) const;
  std::unique_ptr<Pool> pool_;
  int queryLimit_ = 0;
  bool save_ = false, includeSubdomains_ = false, includeExpired_ = false;
};

// The connection string of the search database on `host` ("name" or
// "name:port").
std::string LustrelConnectionString(const std::string& host);

}  // namespace morvelin::certificate::discovery
