#include "certificate/certificate_discovery/sql_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "certificate/certificate_discovery/pq_driver.h"
#include "certificate/certificate_discovery/engine.h"
#include "infra/plugin/plugin.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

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

constexpr const char* kPagedQuery = R"SQL(
		WITH myconstants (include_expired, include_subdomains) as (
			values ($1::bool, $2::bool)
		),
		matching_certs AS (
			-- Find all certificates matching the domain
			SELECT DISTINCT 
				digest(cai.CERTIFICATE, 'sha256') as sha256,
				cai.CERTIFICATE as raw_cert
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
				-- Cursor-based pagination: only get certs after the cursor
				AND ($5::bytea IS NULL OR digest(cai.CERTIFICATE, 'sha256') > $5::bytea)
		)
		SELECT 
			mc.sha256,
			mc.raw_cert,
			string_agg(DISTINCT cai2.NAME_VALUE, ',') as domain_names
		FROM matching_certs mc
		LEFT JOIN certificate_and_identities cai2 
			ON digest(cai2.CERTIFICATE, 'sha256') = mc.sha256
			AND (cai2.NAME_TYPE = '2.5.4.3' OR cai2.NAME_TYPE = 'san:dNSName')
		GROUP BY mc.sha256, mc.raw_cert
		ORDER BY mc.sha256
		LIMIT $3;
)SQL";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return Fail("encoding/hex: odd length hex string");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      return Fail("encoding/hex: invalid byte: U+{:04X} '{}'", static_cast<unsigned char>(hi < 0 ? hex[i] : hex[i + 1]),
                  hi < 0 ? hex[i] : hex[i + 1]);
    }
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string EncodeHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

// A bytea column in the server's text form ("\x" and hex digits).
Result<std::string> Bytea(const std::optional<std::string>& text) {
  if (!text) return Fail("converting NULL to []byte is unsupported");
  if (!text->starts_with("\\x")) return Fail("unexpected bytea form");
  return DecodeHex(std::string_view(*text).substr(2));
}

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

Result<PqRows> Lustrel::runQuery(const http_ex::CancelContext& ctx, const char* sql,
                                 const std::vector<std::optional<std::string>>& params) {
  const SourceSettings& s = DiscoverySourceSettings();
  std::optional<Error> last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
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
    PqRows rows;
    std::function<bool()> cancelled = [&ctx] { return ctx.Done(); };
    bool ok = lease->conn->Query(sql, params, Ms(s.sqlWriteTimeout), Ms(s.sqlReadTimeout), cancelled, &rows, &err);
    pool_->Release(std::move(lease->conn), lease->created);
    if (ok) return rows;
    last = Error(err);
  }
  return Fail(queryError(ctx, *last));
}

Result<types::DomainList> Lustrel::DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx, const std::string& domain) {
  auto rows = runQuery(ctx, kNamesQuery,
                       {includeExpired_ ? "true" : "false", includeSubdomains_ ? "true" : "false",
                        std::to_string(queryLimit_), domain});
  if (!rows) return Fail(rows.error());
  types::DomainList list;
  list.BaseDomain = domain;
  std::set<std::string> seen;
  int64_t read = 0;
  for (const auto& row : rows->values) {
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

namespace {

types::CertResult BuildCertResult(const std::string& digest, const std::string& der, const std::optional<std::string>& names,
                                  bool save) {
  types::CertResult r;
  for (size_t i = 0; i < r.Fingerprint.bytes.size() && i < digest.size(); ++i) {
    r.Fingerprint.bytes[i] = static_cast<uint8_t>(digest[i]);
  }
  if (names) {
    size_t start = 0;
    for (;;) {
      size_t comma = names->find(',', start);
      r.Domains.push_back(names->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  auto cert = types::X509Cert::ParseDER(der);
  if (!cert) return r;
  types::CertificateInfo info;
  info.FromCertificate(*cert);
  r.ExpirationDate = info.NotAfter;
  r.CreatedDate = info.NotBefore;
  r.Subject = GoNameString(info.Subject);
  r.SignatureAlgorithm = info.SignatureAlgorithmName;
  const auto* pub = X509_get0_pubkey(static_cast<const X509*>(cert->Handle()));
  int id = pub != nullptr ? EVP_PKEY_get_base_id(pub) : 0;
  if (id == EVP_PKEY_ED25519) {
    r.KeyAlgorithm = "Ed25519";
    r.KeySize = 256;
  } else if (id == EVP_PKEY_EC || id == EVP_PKEY_RSA || id == EVP_PKEY_DSA) {
    r.KeyAlgorithm = id == EVP_PKEY_EC ? "ECDSA" : id == EVP_PKEY_RSA ? "RSA" : "DSA";
    r.KeySize = EVP_PKEY_get_bits(pub);
  } else {
    r.KeyAlgorithm = "Unknown (0)";
  }
  if (save) r.RawCert.assign(der.begin(), der.end());
  return r;
}

}  // namespace

Result<types::PaginatedCertResults> Lustrel::QueryDomainWithCertsPaginated(const http_ex::CancelContext& ctx,
                                                                           const std::string& domain,
                                                                           const types::PaginationOptions& opts) {
  int pageSize = opts.PageSize > 0 ? opts.PageSize : queryLimit_;
  std::optional<std::string> cursor;
  if (!opts.Cursor.empty()) {
    auto bytes = DecodeHex(opts.Cursor);
    if (!bytes) return Fail(Wrapf(bytes.error(), "invalid cursor: {}"));
    cursor = "\\x" + EncodeHex(*bytes);
  }
  auto rows = runQuery(ctx, kPagedQuery,
                       {includeExpired_ ? "true" : "false", includeSubdomains_ ? "true" : "false",
                        std::to_string(static_cast<int64_t>(pageSize) + 1), domain, cursor});
  if (!rows) return Fail(rows.error());
  types::PaginatedCertResults page;
  std::string lastDigest;
  for (const auto& row : rows->values) {
    if (static_cast<int>(page.Results.size()) >= pageSize) {
      page.HasMore = true;
      break;
    }
    auto digest = row.size() == 3 ? Bytea(row[0]) : Result<std::string>(Fail("expected 3 columns"));
    auto der = row.size() == 3 ? Bytea(row[1]) : Result<std::string>(Fail("expected 3 columns"));
    if (!digest || !der) {
      return Fail(queryError(ctx, Wrapf(!digest ? digest.error() : der.error(), "failed to scan row: {}")));
    }
    page.Results.push_back(BuildCertResult(*digest, *der, row[2], save_));
    lastDigest = *digest;
  }
  if (page.HasMore) page.NextCursor = EncodeHex(lastDigest);
  page.TotalReturned = static_cast<int>(page.Results.size());
  return page;
}

Result<types::DomainList> Lustrel::DiscoverSubDomainsWithPagination(const http_ex::CancelContext& ctx,
                                                                    const std::string& domain,
                                                                    const types::PaginationOptions& opts) {
  auto page = QueryDomainWithCertsPaginated(ctx, domain, opts);
  if (!page) return Fail(page.error());
  types::DomainList list;
  list.BaseDomain = domain;
  list.PaginatedCertResults = std::move(*page);
  return list;
}

}  // namespace morvelin::certificate::discovery
