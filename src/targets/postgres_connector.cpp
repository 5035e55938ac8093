#include "targets/postgres_connector.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "cli/parsers.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"
#include "infra/plugin/plugin.h"
#include "targets/db_keys.h"

extern "C" __attribute__((weak)) morvelin::sqldb::PqConn* morvelin_pq_connect_v5(
    const std::string* conninfo, int64_t timeoutMs, const std::function<bool()>* cancelled,
    const morvelin::sqldb::PqProgram* program, std::string* err);

namespace morvelin::targets {

namespace {

constexpr int64_t kConnectTimeoutMs = 15000;

void appendCleanup(Cleanup& cleanup, Cleanup next) {
  cleanup = [prev = std::move(cleanup), next = std::move(next)] {
    if (prev) prev();
    next();
  };
}

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// The numeric address the connection goes to, for libpq's hostaddr.
Result<std::string> numericAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res); rc != 0) {
    return Fail("postgres: could not resolve {}: {}", host, gai_strerror(rc));
  }
  char buf[NI_MAXHOST] = {};
  const int rc = getnameinfo(res->ai_addr, res->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(res);
  if (rc != 0) return Fail("postgres: could not resolve {}: {}", host, gai_strerror(rc));
  return std::string(buf);
}

}  // namespace

std::string postgresSSLMode(const types::DbTargetDetails& d) {
  if (!d.SSLConnectionMode) return "disable";
  if (d.SkipServerNameValidation.empty() || d.SkipServerNameValidation == "true") return "verify-ca";
  return "verify-full";
}

std::string buildPostgresConnection(const types::DbTargetDetails& d, const std::string& host,
                                    const std::map<std::string, std::string>& params) {
  cli::URL u;
  u.Scheme = "postgres";
  u.User = cli::Userinfo{.username = d.DbUserName, .password = d.DbPwd, .passwordSet = true};
  u.Host = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + d.DbPort;
  u.Path = d.DbName.empty() || d.DbName.front() == '/' ? d.DbName : "/" + d.DbName;
  urlx::Values q;
  for (const auto& [k, v] : params) q[k] = {v};
  u.RawQuery = urlx::Encode(q);
  return u.String();
}

Result<std::string> buildTempFileFromBytes(const std::string& prefix, const std::string& bytes, Cleanup& cleanup) {
  std::string tmpl = tempFolder() + "/" + prefix + "XXXXXX.pem";
  const int fd = fsutil::CreateTempFile(tmpl, 4);  // created with mode 0600
  if (fd < 0) return Fail("failed to create temp file: open {}: {}", tmpl, std::strerror(errno));
  const std::string path = tmpl;
  auto removeNow = [&] { (void)fsutil::RemoveTempFile(path); };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      removeNow();
      return Fail("failed to write temp file: write {}: {}", path, why);
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    removeNow();
    return Fail("failed to set temp file permissions: chmod {}: {}", path, why);
  }
  if (::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    removeNow();
    return Fail("failed to close temp file: close {}: {}", path, why);
  }
  appendCleanup(cleanup, [path] {
    bool missing = false;
    if (auto r = fsutil::RemoveTempFile(path, &missing); !r && !missing)
      log::Warnf("postgres: failed to remove temp file {}: {}", path, r.error().Message());
  });
  return path;
}

Result<PostgresConnection> PostgresDbConnectionFromTarget(const types::DbTargetDetails& d,
                                                          const http_ex::CancelContext& ctx) {
  const std::string sslMode = postgresSSLMode(d);
  Cleanup cleanup = [] {};
  struct OnFailure {
    Cleanup& c;
    bool armed = true;
    ~OnFailure() {
      if (armed && c) c();
    }
  } onFailure{cleanup};

  std::string host = d.DbHostName;
  std::string hostaddr;
  if (d.SSLConnectionMode && !d.DBServerName.empty()) {
    host = d.DBServerName;
    hostaddr = d.DbHostName;
  }
  if (d.EnableMTLS) {
    if (!d.SSLConnectionMode) return Fail("tls is required for postgres mtls connections");
    if (d.ClientCertificate.empty()) return Fail("client-certificate is required for postgres mtls connections");
    if (d.ClientPrivateKey.empty()) return Fail("client-private-key is required for postgres mtls connections");
  }
  // Text comes as UTF-8 whatever the database's or the role's encoding:
  // values and column names are read as UTF-8, and statements are sent so.
  std::map<std::string, std::string> params{{"sslmode", sslMode}, {"client_encoding", "UTF8"}};
  if (d.SSLConnectionMode && !d.SSLConnectionCertificate.empty()) {
    auto pem = urlx::Base64StdDecode(d.SSLConnectionCertificate);
    if (!pem) {
      return Fail(Wrapf(Wrapf(pem.error(), "failed to decode SSL certificate: {}"),
                        "postgres: failed to create temp CA file: {}"));
    }
    auto ca = buildTempFileFromBytes("pg_ca_", *pem, cleanup);
    if (!ca) return Fail(Wrapf(ca.error(), "postgres: failed to create temp CA file: {}"));
    params["sslrootcert"] = *ca;
  }
  if (d.EnableMTLS) {
    auto certPem = urlx::Base64StdDecode(d.ClientCertificate);
    if (!certPem) {
      return Fail(Wrapf(Wrapf(certPem.error(), "failed to decode base64 data: {}"),
                        "postgres: failed to create temp client certificate file: {}"));
    }
    auto cert = buildTempFileFromBytes("pg_client_cert_", *certPem, cleanup);
    if (!cert) return Fail(Wrapf(cert.error(), "postgres: failed to create temp client certificate file: {}"));
    MORVELIN_TRY(keyPem, decodeClientPrivateKey(d.ClientPrivateKey, d.ClientKeyPassphrase, "postgres",
                                                "failed to decode client private key"));
    auto key = buildTempFileFromBytes("pg_client_key_", keyPem, cleanup);
    if (!key) return Fail(Wrapf(key.error(), "postgres: failed to create temp client key file: {}"));
    params["sslcert"] = *cert;
    params["sslkey"] = *key;
  }
  if (!hostaddr.empty()) {
    auto addr = numericAddress(hostaddr);
    if (!addr) return Fail(Wrapf(addr.error(), "postgres: could not get a connection: {}"));
    params["hostaddr"] = *addr;
  }
  const std::string conninfo = buildPostgresConnection(d, host, params);

  static plugin::Module mod("morvelin_pq", "morvelin_pq_connect_v5", reinterpret_cast<void*>(&morvelin_pq_connect_v5));
  auto sym = mod.Symbol();
  if (!sym) return Fail(Wrapf(sym.error(), "postgres: could not get a connection: {}"));
  auto connect = reinterpret_cast<decltype(&morvelin_pq_connect_v5)>(*sym);
  std::string err;
  const std::function<bool()> ended = [&ctx] { return ctx.Done(); };
  // What is left of the connect time-out, cut to the caller's deadline.
  const auto connectBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  const auto until = ctx.Deadline() ? std::min(connectBy, *ctx.Deadline()) : connectBy;
  const auto msLeft = [&until] {
    return std::max<int64_t>(
        1, std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
  };
  const auto failed = [&ctx](const std::string& why) {
    return Fail("postgres: could not establish a connection: {}", ctx.Err() ? ctx.Err()->Message() : why);
  };
  sqldb::PqConn* conn = connect(&conninfo, msLeft(), &ended, &sqldb::PqProgramSide(), &err);
  if (conn == nullptr) return failed(err);
  auto pool = std::make_unique<PostgresPool>(std::unique_ptr<sqldb::PqConn>(conn));
  sqldb::PqRows rows;
  const int64_t left = msLeft();
  if (!conn->Query("SELECT 1", {}, left, left, ended, &rows, &err)) {
    pool->Close();
    return failed(err);
  }
  onFailure.armed = false;
  return PostgresConnection{std::move(pool), std::move(cleanup)};
}

}  // namespace morvelin::targets
