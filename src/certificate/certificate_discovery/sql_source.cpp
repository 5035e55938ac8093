#include "certificate/certificate_discovery/sql_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "certificate/certificate_discovery/pq_driver.h"
#include "infra/plugin/plugin.h"

extern "C" __attribute__((weak)) morvelin::certificate::discovery::PqConn* morvelin_pq_connect_v1(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled, std::string* err);

namespace morvelin::certificate::discovery {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxOpen = 25;
constexpr size_t kMaxIdle = 5;
constexpr auto kMaxLife = std::chrono::minutes(30);
constexpr auto kMaxIdleTime = std::chrono::minutes(5);
constexpr int kAttempts = 5;

// The domain goes into the two ILIKE operands with its pattern characters
// escaped, so that it matches only itself.
constexpr const char* kNamesQuery = R"SQL(
		WITH myconstants (include_expired, include_subdomains) as (
			values ($1::bool, $2::bool)
		)
		SELECT DISTINCT cai.NAME_VALUE
		FROM certificate_and_identities cai, myconstants
		WHERE plainto_tsquery('certwatch', $4) @@ identities(cai.CERTIFICATE)
			AND (
				-- domain only
				(NOT myconstants.include_subdomains AND cai.NAME_VALUE ILIKE (replace(replace(replace($4, '\', '\\'), '%', '\%'), '_', '\_')))
				OR
				-- include sub-domains
				(myconstants.include_subdomains AND (cai.NAME_VALUE ILIKE (replace(replace(replace($4, '\', '\\'), '%', '\%'), '_', '\_')) OR cai.NAME_VALUE ILIKE ('%.' || replace(replace(replace($4, '\', '\\'), '%', '\%'), '_', '\_'))))
			)
			AND (
				cai.NAME_TYPE = '2.5.4.3' -- commonName
				OR
				cai.NAME_TYPE = 'san:dNSName' -- dNSName
			)
			AND
			-- include expired?
			(myconstants.include_expired OR (
				coalesce(x509_notAfter(cai.CERTIFICATE), 'infinity'::timestamp) >= date_trunc('year', now() AT TIME ZONE 'UTC')
				AND x509_notAfter(cai.CERTIFICATE) >= now() AT TIME ZONE 'UTC'
			))
		LIMIT $3;
)SQL";

Error queryError(const http_ex::CancelContext& ctx, const Error& cause) {
  return NewSourceError(ErrSourceUnavailable(), ctx.Done() ? "timeout" : "transport", 0, cause);
}

int64_t Ms(Duration d) { return d.ns / 1000000; }

}  // namespace

std::string LustrelConnectionString(const std::string& host) {
  return "postgresql://guest@" + host +
         "/certwatch?sslmode=disable&fallback_application_name=rozedOvaze&connect_timeout=10";
}

struct Lustrel::Pool {
  struct Idle {
    std::unique_ptr<PqConn> conn;
    Clock::time_point created, since;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Idle> idle;
  int open = 0;

  struct Lease {
    std::unique_ptr<PqConn> conn;
    Clock::time_point created;
  };

  Result<Lease> Acquire(const http_ex::CancelContext& ctx) {
    std::unique_lock lock(mu);
    for (;;) {
      auto now = Clock::now();
      while (!idle.empty()) {
        Idle one = std::move(idle.front());
        idle.pop_front();
        if (now - one.created < kMaxLife && now - one.since < kMaxIdleTime && one.conn->Usable()) {
          return Lease{std::move(one.conn), one.created};
        }
        --open;
      }
      if (open < kMaxOpen) break;
      if (auto ended = ctx.Err()) return Fail(*ended);
      cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    ++open;
    lock.unlock();
    static plugin::Module mod("morvelin_pq", "morvelin_pq_connect_v1", reinterpret_cast<void*>(&morvelin_pq_connect_v1));
    auto sym = mod.Symbol();
    const SourceSettings& s = DiscoverySourceSettings();
    std::string err = "no address is set for the search database";
    PqConn* conn = nullptr;
    if (sym && !s.sqlHost.empty()) {
      auto connect = reinterpret_cast<decltype(&morvelin_pq_connect_v1)>(*sym);
      std::string conninfo = LustrelConnectionString(s.sqlHost);
      std::function<bool()> cancelled = [&ctx] { return ctx.Done(); };
      conn = connect(&conninfo, Ms(s.sqlConnectTimeout), &cancelled, &err);
    } else if (!sym) {
      err = sym.error().Message();
    }
    if (conn == nullptr) {
      Release(nullptr, {});
      return Fail(Error(err));
    }
    return Lease{std::unique_ptr<PqConn>(conn), Clock::now()};
  }

  void Release(std::unique_ptr<PqConn> conn, Clock::time_point created) {
    std::lock_guard lock(mu);
    auto now = Clock::now();
    if (conn && conn->Usable() && idle.size() < kMaxIdle && now - created < kMaxLife) {
      idle.push_back(Idle{std::move(conn), created, now});
    } else {
      --open;
    }
    cv.notify_all();
  }
};

Result<std::shared_ptr<Lustrel>> Lustrel::Driver(int queryLimit, bool save, bool includeSubdomains,
                                                 bool includeExpired) {
  std::shared_ptr<Lustrel> l(new Lustrel());
  l->pool_ = std::make_unique<Pool>();
  l->queryLimit_ = queryLimit;
  l->save_ = save;
  l->includeSubdomains_ = includeSubdomains;
  l->includeExpired_ = includeExpired;
  return l;
}

Lustrel::~Lustrel() = default;

Result<types::DomainList> Lustrel::DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx, const std::string& domain) {
  const SourceSettings& s = DiscoverySourceSettings();
  std::vector<std::optional<std::string>> params = {includeExpired_ ? "true" : "false",
                                                    includeSubdomains_ ? "true" : "false",
                                                    std::to_string(queryLimit_), domain};
  PqRows rows;
  std::optional<Error> last;
  bool done = false;
  for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
    if (attempt > 0) {
      if (auto waited = Wait(ctx, Milliseconds(100LL << (attempt - 1))); !waited) {
        return Fail(queryError(ctx, JoinErrors({*last, waited.error()})));
      }
    }
    auto lease = pool_->Acquire(ctx);
    if (!lease) {
      last = lease.error();
      continue;
    }
    std::string err;
    rows = PqRows{};
    std::function<bool()> cancelled = [&ctx] { return ctx.Done(); };
    done = lease->conn->Query(kNamesQuery, params, Ms(s.sqlWriteTimeout), Ms(s.sqlReadTimeout), cancelled, &rows, &err);
    pool_->Release(std::move(lease->conn), lease->created);
    if (!done) last = Error(err);
  }
  if (!done) return Fail(queryError(ctx, *last));
  types::DomainList list;
  list.BaseDomain = domain;
  std::set<std::string> seen;
  int64_t read = 0;
  for (const auto& row : rows.values) {
    ++read;
    if (row.empty() || !row[0]) {
      return Fail(queryError(ctx, Errorf("failed to read domain names for {}: converting NULL to string is unsupported",
                                         domain)));
    }
    if (seen.insert(*row[0]).second) list.SubDomains.push_back(*row[0]);
  }
  list.Truncated = queryLimit_ > 0 && read >= queryLimit_;
  return list;
}

Result<types::DomainList> Lustrel::DiscoverSubDomainsWithPagination(const http_ex::CancelContext&, const std::string&,
                                                                    const types::PaginationOptions&) {
  return Fail("paged certificate queries of the search database are not available");
}

}  // namespace morvelin::certificate::discovery
