#include "targets/oracle_connector.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "cli/parsers.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/log/log.h"
#include "remote/sqldb/oracle/oracle.h"
#include "targets/validate_params.h"

namespace morvelin::oracle {
namespace {

std::mutex writerMu;
WalletWriter& walletWriter() {
  static WalletWriter w;
  return w;
}

Result<void> writeWalletFile(const std::string& path, std::string_view data) {
  WalletWriter w;
  {
    std::lock_guard lock(writerMu);
    w = walletWriter();
  }
  if (w) return w(path, data);
  return fsutil::WriteRegularFile(path, data, 0600);
}

// The wallet's private folder and the files in it, removed on every way
// out of the login.
class WalletFolder {
 public:
  ~WalletFolder() {
    bool failed = false;
    for (const auto& f : files_) {
      bool missing = false;
      if (!fsutil::RemoveTempFile(f, &missing) && !missing) failed = true;
    }
    bool missing = false;
    if (!dir_.empty() && !fsutil::RemoveTempFile(dir_, &missing) && !missing) failed = true;
    if (failed) log::Error("[oracle wallet] failed to clear wallet data");
  }
  Result<void> Create() {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "oracle-wallet-XXXXXX").string();
    if (ec) tmpl = "/tmp/oracle-wallet-XXXXXX";
    if (!fsutil::CreateTempFolder(tmpl))
      return Fail("failed to create wallet folder: {}", std::strerror(errno));
    dir_ = tmpl;
    return {};
  }
  // Written files are removed later even when the write failed half-way.
  Result<void> Write(const std::string& name, std::string_view data) {
    files_.push_back(dir_ + "/" + name);
    return writeWalletFile(files_.back(), data);
  }
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// What the "oracle" URL asks of our driver.
Result<sqldb::OracleOptions> optionsFromUrl(const cli::URL& u, const urlx::Values& q) {
  sqldb::OracleOptions o;
  o.host = u.Hostname();
  if (!u.Port().empty()) o.port = u.Port();
  o.service = u.Path.starts_with("/") ? u.Path.substr(1) : u.Path;
  if (u.User) {
    o.user = u.User->username;
    o.password = u.User->password;
  }
  const auto get = [&](const char* k) {
    auto it = q.find(k);
    return it == q.end() || it->second.empty() ? std::string() : it->second.front();
  };
  o.tls = get("SSL") == "true";
  o.walletDir = get("WALLET");
  o.walletClientAuth = get("AUTH TYPE") == "TCPS";
  if (o.walletClientAuth) o.tls = true;
  if (o.user.empty()) return Fail("oracle: a login without a user name is not supported by this client");
  return o;
}

}  // namespace

void SetWalletWriterForTests(WalletWriter w) {
  std::lock_guard lock(writerMu);
  walletWriter() = std::move(w);
}

Result<std::shared_ptr<sqldb::SqlDB>> CreateConnection(const std::string& host, const std::string& port,
                                                       const std::string& serviceName,
                                                       const std::string& user, bool tls,
                                                       const std::string& password,
                                                       const types::WalletDetails* wallet,
                                                       const sqldb::OracleReadLimits& limits,
                                                       const http_ex::CancelContext& ctx) {
  MORVELIN_TRY_VOID(targets::ValidateConnectionDetails(user, password, tls, wallet));
  // The user name is escaped too: a "/", ":" or "@" in it would otherwise
  // move the host or the password.
  const auto loginUrl = [&](const std::string& pass) {
    std::string userPart;
    if (!user.empty()) {
      userPart = cli::EscapeUserinfo(user);
      if (!pass.empty()) userPart += ":" + cli::EscapeUserinfo(pass);
    }
    return "oracle://" + userPart + "@" + host + ":" + port + "/" + serviceName;
  };
  auto parsed = cli::URL::Parse(loginUrl(password));
  if (!parsed) {
    // The parse error quotes the URL: shown with the password masked.
    auto masked = cli::URL::Parse(loginUrl(password.empty() ? "" : "xxxxx"));
    return Fail(masked ? Error("invalid oracle login URL") : masked.error());
  }
  cli::URL url = std::move(*parsed);
  urlx::Values query;
  if (tls) query["SSL"] = {"true"};
  std::optional<WalletFolder> folder;
  if (wallet != nullptr) {
    // Both are decoded before anything is written.
    auto p12 = urlx::Base64StdDecode(wallet->P12DataBase64);
    if (!p12) return Fail(Wrapf(p12.error(), "failed to decode p12 data: {}"));
    auto sso = urlx::Base64StdDecode(wallet->SSODataBase64);
    if (!sso) return Fail(Wrapf(sso.error(), "failed to decode sso data: {}"));
    folder.emplace();
    MORVELIN_TRY_VOID(folder->Create());
    if (auto w = folder->Write("ewallet.p12", *p12); !w) {
      return Fail(Wrapf(w.error(), "failed to write p12 data: {}"));
    }
    if (auto w = folder->Write("cwallet.sso", *sso); !w) {
      return Fail(Wrapf(w.error(), "failed to write sso data: {}"));
    }
    query["WALLET"] = {folder->Path()};
    if (wallet->LoginType == "mtls") query["AUTH TYPE"] = {"TCPS"};
  }
  // The driver reads its settings back from the encoded query.
  url.RawQuery = urlx::Encode(query);
  MORVELIN_TRY(values, urlx::ParseQuery(url.RawQuery));
  MORVELIN_TRY(options, optionsFromUrl(url, values));
  options.limits = limits;
  auto pool = sqldb::OpenOracle(std::move(options));
  if (auto pinged = pool->PingContext(ctx); !pinged) {
    pool->Close();
    return Fail(Wrapf(pinged.error(), "unable to connect to Oracle DB: {}"));
  }
  return pool;
}

}  // namespace morvelin::oracle

namespace morvelin::targets {

Result<std::shared_ptr<sqldb::SqlDB>> OracleDBConnection(const types::DbTargetDetails& d,
                                                         const sqldb::OracleReadLimits& limits,
                                                         const http_ex::CancelContext& ctx) {
  const types::WalletDetails* wallet = d.OracleWalletDetails ? &*d.OracleWalletDetails : nullptr;
  auto pool = oracle::CreateConnection(d.DbHostName, d.DbPort, d.DbName, d.DbUserName, d.SSLConnectionMode,
                                       d.DbPwd, wallet, limits, ctx);
  if (!pool) return Fail(Wrapf(pool.error(), "unable to connect to Oracle DB: {}"));
  return pool;
}

}  // namespace morvelin::targets
