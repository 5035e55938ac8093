#include "certificate/certificate_discovery/sql_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "certificate/certificate_discovery/engine.h"
#include "infra/plugin/plugin.h"
#include "remote/sqldb/postgres/pq_driver.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

extern "C" __attribute__((weak)) morvelin::sqldb::PqConn* morvelin_pq_connect_v5(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled,
    const morvelin::sqldb::PqProgram* program, std::string* err);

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

constexpr const char* kCertsQuery = R"SQL(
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
			LIMIT $3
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
		ORDER BY mc.sha256;
)SQL";

constexpr const char* kFingerprintQuery = R"SQL(WITH myconstants (include_expired, include_subdomains) as (
		values ($1::bool, $2::bool)
	 ),
	 ci AS (
		 SELECT digest(sub.CERTIFICATE, 'sha256') sha256, -- added
				min(sub.CERTIFICATE_ID) ID,
				min(sub.ISSUER_CA_ID) ISSUER_CA_ID,
				array_agg(DISTINCT sub.NAME_VALUE) NAME_VALUES
			 FROM (SELECT *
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
							   -- added
							   cai.NAME_TYPE = '2.5.4.3' -- commonName
							   OR
								 cai.NAME_TYPE = 'san:dNSName' -- dNSName
							   )
						   AND
							   -- include expired?
							   (myconstants.include_expired OR (coalesce(x509_notAfter(cai.CERTIFICATE), 'infinity'::timestamp) >= date_trunc('year', now() AT TIME ZONE 'UTC')
							   AND x509_notAfter(cai.CERTIFICATE) >= now() AT TIME ZONE 'UTC'))
					   LIMIT $3
				  ) sub
			 GROUP BY sub.CERTIFICATE
	 )
	 SELECT
		 ci.sha256 -- added
		 --array_to_string(ci.name_values, chr(10)) name_value,
		 --ci.id id
		 FROM ci;)SQL";

constexpr const char* kCertNamesQuery =
    "SELECT DISTINCT NAME_VALUE FROM certificate_and_identities WHERE digest(certificate, 'sha256') = $1 AND "
    "(NAME_TYPE = '2.5.4.3' OR NAME_TYPE = 'san:dNSName');";
constexpr const char* kCertQuery = "SELECT certificate FROM certificate_and_identities WHERE digest(certificate, 'sha256') = $1;";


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
  bool closed = false;

  struct Lease {
    std::unique_ptr<PqConn> conn;
    Clock::time_point created;
  };

  Result<Lease> Acquire(const http_ex::CancelContext& ctx) {
    std::unique_lock lock(mu);
    for (;;) {
      if (closed) return Fail("sql: database is closed");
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
    static plugin::Module mod("morvelin_pq", "morvelin_pq_connect_v5", reinterpret_cast<void*>(&morvelin_pq_connect_v5));
    auto sym = mod.Symbol();
    const SourceSettings& s = DiscoverySourceSettings();
    std::string err = "no address is set for the search database";
    PqConn* conn = nullptr;
    if (sym && !s.sqlHost.empty()) {
      auto connect = reinterpret_cast<decltype(&morvelin_pq_connect_v5)>(*sym);
      std::string conninfo = LustrelConnectionString(s.sqlHost);
      std::function<bool()> cancelled = [&ctx] { return ctx.Done(); };
      conn = connect(&conninfo, Ms(s.sqlConnectTimeout), &cancelled, &sqldb::PqProgramSide(), &err);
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
    if (conn && !closed && conn->Usable() && idle.size() < kMaxIdle && now - created < kMaxLife) {
      idle.push_back(Idle{std::move(conn), created, now});
    } else {
      --open;
    }
    cv.notify_all();
  }

  void Close() {
    std::deque<Idle> dropped;
    {
      std::lock_guard lock(mu);
      closed = true;
      open -= static_cast<int>(idle.size());
      dropped.swap(idle);
      cv.notify_all();
    }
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
                                 const std::vector<std::optional<std::string>>& params, Pause pause) {
  const SourceSettings& s = DiscoverySourceSettings();
  std::optional<Error> last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) {
      const Duration pauseFor = Milliseconds(100LL << (attempt - 1));
      if (pause == Pause::kSleep) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(pauseFor.ns));
      } else if (auto waited = Wait(ctx, pauseFor); !waited) {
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
  if (pause == Pause::kSleep) return Fail(*last);
  return Fail(queryError(ctx, *last));
}

std::vector<std::optional<std::string>> Lustrel::domainParams(const std::string& domain, int64_t limit) const {
  return {includeExpired_ ? "true" : "false", includeSubdomains_ ? "true" : "false", std::to_string(limit), domain};
}

Result<types::DomainList> Lustrel::DiscoverSubDomainsCtx(const http_ex::CancelContext& ctx, const std::string& domain) {
  auto rows = runQuery(ctx, kNamesQuery, domainParams(domain, queryLimit_));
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

// The first 32 bytes of a digest column, zero-filled when shorter.
types::CertFingerprint FingerprintOf(const std::string& digest) {
  types::CertFingerprint fp;
  for (size_t i = 0; i < fp.bytes.size() && i < digest.size(); ++i) fp.bytes[i] = static_cast<uint8_t>(digest[i]);
  return fp;
}

// Dates, subject, algorithms and key size from the certificate (and its
// DER bytes when they are kept).
Result<void> FillCertDetails(types::CertResult& r, const std::string& der, bool save) {
  MORVELIN_TRY(cert, types::X509Cert::ParseDER(der));
  types::CertificateInfo info;
  info.FromCertificate(cert);
  r.ExpirationDate = info.NotAfter;
  r.CreatedDate = info.NotBefore;
  r.Subject = GoNameString(info.Subject);
  r.SignatureAlgorithm = info.SignatureAlgorithmName;
  const auto* pub = X509_get0_pubkey(static_cast<const X509*>(cert.Handle()));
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
  return {};
}

types::CertResult BuildCertResult(const std::string& digest, const std::string& der, const std::optional<std::string>& names,
                                  bool save) {
  types::CertResult r;
  r.Fingerprint = FingerprintOf(digest);
  if (names) {
    size_t start = 0;
    for (;;) {
      size_t comma = names->find(',', start);
      r.Domains.push_back(names->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Unparsable bytes keep the fingerprint and the names.
  (void)FillCertDetails(r, der, save);
  return r;
}

// A certificate row's three columns: digest, DER bytes, names.
Result<std::pair<std::string, std::string>> ScanCertRow(const std::vector<std::optional<std::string>>& row) {
  if (row.size() != 3) return Fail("sql: expected 3 destination arguments in Scan, not {}", row.size());
  MORVELIN_TRY(digest, Bytea(row[0]));
  MORVELIN_TRY(der, Bytea(row[1]));
  return std::pair{std::move(digest), std::move(der)};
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
  auto params = domainParams(domain, static_cast<int64_t>(pageSize) + 1);
  params.push_back(cursor);
  auto rows = runQuery(ctx, kPagedQuery, params);
  if (!rows) return Fail(rows.error());
  types::PaginatedCertResults page;
  std::string lastDigest;
  for (const auto& row : rows->values) {
    if (static_cast<int>(page.Results.size()) >= pageSize) {
      page.HasMore = true;
      break;
    }
    auto scanned = ScanCertRow(row);
    if (!scanned) return Fail(queryError(ctx, Wrapf(scanned.error(), "failed to scan row: {}")));
    page.Results.push_back(BuildCertResult(scanned->first, scanned->second, row[2], save_));
    lastDigest = scanned->first;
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

Result<std::vector<types::CertResult>> Lustrel::QueryDomainWithCerts(const http_ex::CancelContext& ctx,
                                                                     const std::string& domain) {
  MORVELIN_TRY(rows, runQuery(ctx, kCertsQuery, domainParams(domain, queryLimit_), Pause::kSleep));
  std::vector<types::CertResult> out;
  for (const auto& row : rows.values) {
    auto scanned = ScanCertRow(row);
    if (!scanned) return Fail(Wrapf(scanned.error(), "failed to scan row: {}"));
    out.push_back(BuildCertResult(scanned->first, scanned->second, row[2], save_));
  }
  return out;
}

std::pair<LustrelCertDriverResult, std::optional<Error>> Lustrel::QueryDomain(const http_ex::CancelContext& ctx,
                                                                              const std::string& domain) {
  LustrelCertDriverResult result{.host = domain, .fingerprints = {}, .driver = shared_from_this()};
  auto rows = runQuery(ctx, kFingerprintQuery, domainParams(domain, queryLimit_), Pause::kSleep);
  if (!rows) return {std::move(result), rows.error()};
  for (const auto& row : rows->values) {
    auto digest = row.size() == 1 ? Bytea(row[0])
                                  : Result<std::string>(Fail("sql: expected 1 destination argument in Scan, not {}",
                                                             row.size()));
    if (!digest) return {std::move(result), digest.error()};
    result.fingerprints.Add(domain, FingerprintOf(*digest));
  }
  return {std::move(result), std::nullopt};
}

std::pair<std::optional<types::CertResult>, std::optional<Error>> Lustrel::QueryCert(
    const http_ex::CancelContext& ctx, const types::CertFingerprint& fp) {
  types::CertResult result;
  result.Fingerprint = fp;
  const std::string param =
      "\\x" + EncodeHex(std::string_view(reinterpret_cast<const char*>(fp.bytes.data()), fp.bytes.size()));
  auto names = runQuery(ctx, kCertNamesQuery, {param}, Pause::kSleep);
  if (!names) return {std::move(result), names.error()};
  for (const auto& row : names->values) {
    if (row.size() != 1 || !row[0]) return {std::nullopt, Error("converting NULL to string is unsupported")};
    result.Domains.push_back(*row[0]);
  }
  // The certificate itself is read once, whatever the caller's deadline.
  auto lease = pool_->Acquire(http_ex::CancelContext::Background());
  if (!lease) return {std::move(result), lease.error()};
  const SourceSettings& s = DiscoverySourceSettings();
  PqRows rows;
  std::string err;
  bool ok = lease->conn->Query(kCertQuery, {param}, Ms(s.sqlWriteTimeout), Ms(s.sqlReadTimeout), {}, &rows, &err);
  pool_->Release(std::move(lease->conn), lease->created);
  if (!ok) return {std::move(result), Error(err)};
  if (rows.values.empty()) return {std::move(result), Error("sql: no rows in result set")};
  auto der = rows.values.front().size() == 1 ? Bytea(rows.values.front()[0])
                                             : Result<std::string>(Fail("sql: expected 1 destination argument in Scan"));
  if (!der) return {std::move(result), der.error()};
  if (auto filled = FillCertDetails(result, *der, save_); !filled) {
    return {std::move(result), Wrapf(filled.error(), "failed to parse certificate: {}")};
  }
  return {std::move(result), std::nullopt};
}

std::pair<std::optional<types::CertResult>, std::optional<Error>> LustrelCertDriverResult::QueryCert(
    const http_ex::CancelContext& ctx, const types::CertFingerprint& fp) const {
  if (!driver) return {std::nullopt, Error("no source to ask")};
  return driver->QueryCert(ctx, fp);
}

Result<void> Lustrel::Ping() {
  auto ctx = http_ex::CancelContext::Background();
  MORVELIN_TRY(lease, pool_->Acquire(ctx));
  const SourceSettings& s = DiscoverySourceSettings();
  PqRows rows;
  std::string err;
  bool ok = lease.conn->Query("SELECT 1", {}, Ms(s.sqlWriteTimeout), Ms(s.sqlReadTimeout), {}, &rows, &err);
  pool_->Release(std::move(lease.conn), lease.created);
  if (!ok) return Fail(Error(err));
  return {};
}

Result<void> Lustrel::Close() {
  if (pool_) pool_->Close();
  return {};
}

}  // namespace morvelin::certificate::discovery
