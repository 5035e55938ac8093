#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/testing/loopback_listener.h"
#include "fake/cloud/entra.h"
#include "fake/tds/tds_tables.h"
#include "fake/tds/tds_collations.h"
#include "fake/tds/tds_server.h"
#include "remote/sqldb/db.h"
#include "core/urlx.h"
#include "targets/db_connections.h"
#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

// ";", "=", "{" and "}" would add settings to a connection string.
constexpr const char* kPassword = "pa;ss}w=rd{x;database=other";

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

Details mssqlTarget(const ::fake::TdsServer& server, std::string password = kPassword) {
  Details d;
  d.DbTargetDetails = types::DbTargetDetails{};
  d.DbTargetDetails->DbHostName = "127.0.0.1";
  d.DbTargetDetails->DbPort = server.Port();
  d.DbTargetDetails->DbUserName = "sa;server=evil";
  d.DbTargetDetails->DbPwd = std::move(password);
  d.DbTargetDetails->DbName = "inventory";
  return d;
}

TEST(MssqlTargets, PasswordWithSeparatorsLogsInExactly) {
  ::fake::TdsServer server("sa;server=evil", kPassword, "inventory");
  Details d = mssqlTarget(server);
  EXPECT_EQ(errorOf(validateTargetByType("mssql", &d, false)), "");
  EXPECT_EQ(server.logins, 1);
  EXPECT_EQ(server.pings, 1);
  EXPECT_EQ(server.LastUser(), "sa;server=evil");
  EXPECT_EQ(server.LastPassword(), kPassword);
  EXPECT_EQ(server.LastDatabase(), "inventory");
}

TEST(MssqlTargets, FailedLoginOrPingIsNoConnectionAndShowsNoPassword) {
  struct Case {
    const char* name;
    std::string password;
    bool failPings;
  } cases[] = {{"wrong password", "wrong;secret-Jh3Tc9Xm5B}", false}, {"refused ping", kPassword, true}};
  for (const auto& c : cases) {
    ::fake::TdsServer server("sa;server=evil", kPassword, "inventory");
    server.failPings = c.failPings;
    auto pool = MSSQLDbConnectionFromTarget(*mssqlTarget(server, c.password).DbTargetDetails);
    ASSERT_FALSE(pool) << c.name;
    const std::string err = pool.error().Message();
    EXPECT_TRUE(err.starts_with("sqlserver: could not establish a connection: ")) << c.name << ": " << err;
    EXPECT_EQ(err.find("secret-Jh3Tc9Xm5B"), std::string::npos) << err;
    EXPECT_EQ(err.find("pa;ss"), std::string::npos) << err;
    EXPECT_EQ(server.pings, 0) << c.name;
  }
}

TEST(MssqlTargets, ConnectionTypeChoosesTheLogin) {
  struct Case {
    const char* type;
    const char* provider;
    std::string err;
  } cases[] = {
      {"cloud_identity", "aws", "invalid connection type cloud_identity with cloud service provider aws"},
      {"wallet", "", "invalid connection type wallet with cloud service provider "},
  };
  ::fake::TdsServer server("sa;server=evil", kPassword, "inventory");
  for (const auto& c : cases) {
    Details d = mssqlTarget(server);
    d.DbTargetDetails->ConnectionType = types::TargetAuthType(c.type);
    d.DbTargetDetails->CloudServiceProvider = c.provider;
    EXPECT_EQ(errorOf(validateTargetByType("mssql", &d, false)), c.err) << c.type << " " << c.provider;
  }
  EXPECT_EQ(server.connections, 0);
}

types::DbTargetDetails azureTarget(const std::string& port, std::string secret) {
  types::DbTargetDetails d;
  d.ConnectionType = types::TargetAuthType("cloud_identity");
  d.CloudServiceProvider = "AZURE";
  d.MssqlAzureClientID = "app-7";
  d.MssqlAzureTenantID = "tenant-7";
  d.MssqlAzureClientSecret = std::move(secret);
  d.DbHostName = "127.0.0.1";
  d.DbPort = port;
  d.DbName = "inventory";
  return d;
}

TEST(MssqlTargets, ServicePrincipalAsksTheAuthorityForADatabaseToken) {
  morvelin::fake::FakeEntra entra;
  entra.secrets["app-7"] = "s;e}cret";
  ::fake::TdsServer server("sa", "pw", "inventory");
  auto pool = MSSQLDbConnectionFromTarget(azureTarget(server.Port(), "wrong;secret-Jh3Tc9Xm5B}"));
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().Message(),
            "sqlserver: could not establish a connection: ClientSecretCredential authentication failed: 401 "
            "Unauthorized, error invalid_client");
  EXPECT_EQ(server.connections, 0);
  const auto seen = entra.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cloud, "public");
  EXPECT_EQ(seen[0].tenant, "tenant-7");
  auto form = seen[0].form;
  EXPECT_EQ(form["grant_type"], std::vector<std::string>{"client_credentials"});
  EXPECT_EQ(form["client_id"], std::vector<std::string>{"app-7"});
  EXPECT_EQ(form["client_secret"], std::vector<std::string>{"wrong;secret-Jh3Tc9Xm5B}"});
  EXPECT_EQ(form["scope"], std::vector<std::string>{"https://database.windows.net/.default"});
}

TEST(MssqlTargets, ServicePrincipalLiveCheckSignsInWithTheToken) {
  morvelin::fake::FakeEntra entra;
  entra.secrets["app-7"] = "s;e}cret";
  auto server = ::fake::TdsServer::WithToken(&entra.pki, "token-of-app-7", "inventory");
  Details d;
  d.DbTargetDetails = azureTarget(server->Port(), "s;e}cret");
  d.DbTargetDetails->SSLConnectionCertificate = urlx::Base64StdEncode(entra.pki.caCertPem);
  EXPECT_EQ(errorOf(validateTargetByType("mssql", &d, false)), "");
  EXPECT_EQ(server->logins, 1);
  EXPECT_EQ(server->pings, 1);
  EXPECT_EQ(server->LastToken(), "token-of-app-7");
  EXPECT_EQ(server->LastDatabase(), "inventory");

  // Without the target's CA the server's certificate is checked against the
  // system's roots, which do not know the test authority.
  d.DbTargetDetails->SSLConnectionCertificate.clear();
  const std::string err = errorOf(validateTargetByType("mssql", &d, false));
  EXPECT_EQ(err,
            "sqlserver: could not establish a connection: mssql: tls: failed to verify certificate: unable to get "
            "local issuer certificate");
  d.DbTargetDetails->SSLConnectionCertificate = "not base64!";
  EXPECT_TRUE(errorOf(validateTargetByType("mssql", &d, false))
                  .starts_with("sqlserver: failed to decode the server's CA certificate: "));
  EXPECT_EQ(server->logins, 1);
}

TEST(MssqlTargets, AzureFormCarriesTheServicePrincipal) {
  types::DbTargetDetails d;
  d.ConnectionType = types::TargetAuthType("cloud_identity");
  d.CloudServiceProvider = "Azure";
  d.MssqlAzureClientID = "client";
  d.MssqlAzureTenantID = "tenant";
  d.MssqlAzureClientSecret = "s;e}cret";
  d.DbHostName = "db.example";
  d.DbPort = "1433";
  d.DbName = "inventory";
  auto got = getMssqlConnectionOptionsAndDriverName(d);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->driver, "azuresql");
  EXPECT_EQ(got->options.user, "client@tenant");
  EXPECT_EQ(got->options.password, "s;e}cret");
  EXPECT_EQ(got->options.port, 1433u);
}

TEST(MssqlTargets, PortMustBeANumber) {
  types::DbTargetDetails d;
  d.DbHostName = "127.0.0.1";
  d.DbPort = "1433;server=evil";
  auto got = getMssqlConnectionOptionsAndDriverName(d);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "sqlserver: invalid port 1433;server=evil");
}

// The C library's converter's UTF-8 of bytes in a code page.
std::string SystemConverted(const std::string& bytes, unsigned codePage) {
  iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size(), outLeft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv(cd, nullptr, nullptr, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The SQL Server driver of the password login reads the text of every
// collation of the table as our token client does: its code page's chart;
// but code page 1258's text as the library's converter (the C library's)
// gives it, which joins a letter and the tone mark after it, and which the
// library gives no way around.
// Its sql_variant values are not text this driver can give: the table's
// row fails naming that column, and the row without it reads whole.
TEST(MssqlTargets, EveryCollationReadsInItsCodePage) {
  ::fake::TdsServer server("sa", "pw", "inventory");
  std::vector<::fake::CollatedColumn> cols;
  for (const auto& c : ::fake::CollatedColumns())
    if (!c.name.ends_with("sql_variant")) cols.push_back(c);
  const std::string withoutVariant = "SELECT * FROM dbo.every_collation_but_the_variant";
  server.replies[::fake::kCollationsSql] = ::fake::CollationsReply();
  server.replies[withoutVariant] = ::fake::CollationsReply(cols);
  auto db = sqldb::OpenMssql({.host = "127.0.0.1", .port = static_cast<unsigned>(std::stoul(server.Port())),
                              .user = "sa", .password = "pw", .database = "inventory"});
  auto whole = db->Query(::fake::kCollationsSql);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().Message(), "mssql: the value of column \"Vietnamese sql_variant\" (variant) cannot be read as text");
  auto rows = db->Query(withoutVariant);
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_EQ(rows->values.size(), 1u);
  ASSERT_EQ(rows->values[0].size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    const std::string want =
        cols[i].codePage == 1258 ? SystemConverted(::fake::SampleOf(1258).bytes, 1258) : cols[i].text;
    EXPECT_EQ(rows->values[0][i], want) << cols[i].name;
  }
  db->Close();
}

// After a statement its context ended while the library waited for rows,
// a login on the same thread to a server that never answers ends at its
// login time-out, as a failure to connect (the statement's interruption
// is not taken for the login's).
TEST(MssqlTargets, ALoginAfterAnInterruptedStatementTimesOut) {
  ::fake::TdsServer server("sa", "pw", "inventory");
  const std::string sql = "SELECT n FROM dbo.slow_rows";
  server.holdAfter[sql] = ::fake::ColumnMetadata({{"n", std::string("\x38", 1), ""}}) + char(0xd1) +
                          ::fake::TdsServer::le(1, 4);
  // Reads what the client sends and never answers, until the test ends.
  std::atomic<bool> stop = false;
  local_server::LoopbackListener silent([&stop](int fd) {
    char ignored[512];
    for (pollfd p{fd, POLLIN, 0}; !stop;) {
      if (poll(&p, 1, 100) > 0 && read(fd, ignored, sizeof ignored) <= 0) break;
    }
    close(fd);
  });
  std::string statementErr, loginErr;
  std::chrono::steady_clock::duration took{};
  std::promise<void> ended;
  std::thread one([&] {
    auto db = sqldb::OpenMssql({.host = "127.0.0.1", .port = static_cast<unsigned>(std::stoul(server.Port())),
                                .user = "sa", .password = "pw", .database = "inventory"});
    {
      auto rows = db->QueryRowsContext(http_ex::CancelContext::Background().WithTimeout(Milliseconds(300)), sql);
      if (rows) {
        while ((*rows)->Next(&statementErr)) {
        }
      }
    }
    db->Close();
    auto quiet = sqldb::OpenMssql({.host = "127.0.0.1", .port = static_cast<unsigned>(silent.Port()), .user = "sa",
                                   .password = "pw", .connectTimeoutSeconds = 1});
    const auto started = std::chrono::steady_clock::now();
    auto pinged = quiet->Ping();
    took = std::chrono::steady_clock::now() - started;
    loginErr = pinged ? "" : pinged.error().Message();
    quiet->Close();
    ended.set_value();
  });
  const bool endedInTime = ended.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  stop = true;
  one.join();
  EXPECT_EQ(statementErr, "context deadline exceeded");
  EXPECT_EQ(server.attentions, 1);
  ASSERT_TRUE(endedInTime) << "the login did not end at its time-out";
  EXPECT_NE(loginErr.find("connection timed out"), std::string::npos) << loginErr;
  EXPECT_LT(took, std::chrono::seconds(8));  // its time-out of 1 s, not a later bound
}

TEST(MssqlTargets, ParentTargetOpensNothing) {
  ::fake::TdsServer server("sa;server=evil", kPassword, "inventory");
  Details d = mssqlTarget(server);
  d.DbTargetDetails->ConnectionType = types::TargetAuthType("parent_target");
  EXPECT_EQ(errorOf(validateTargetByType("mssql", &d, false)), "");
  EXPECT_EQ(server.connections, 0);
}

}  // namespace
}  // namespace morvelin::targets
