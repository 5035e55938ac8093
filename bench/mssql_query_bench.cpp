// A query of 10,000 rows of five columns (INT, DECIMAL(12,2), two NVARCHAR,
// DATETIME2(7)) from the tests' SQL Server on loopback, signed in with an
// access token over TLS: our client against the independent client (the npm
// peer that tests/tds_peer/setup.sh installs), each on one open connection,
// the same query run `runs` times.
//   mssql_query_bench <peer dir> [runs]
// Prints "ours median <ms> cpu <ms>" and "peer median <ms>", then
// "ours-rows median <ms> cpu <ms>": our client's rows read one by one with
// their kinds, as the engine reads them (cpu: our calling thread's).
// Then one row of one nvarchar(max) of 100 MiB, ten times the engine's byte
// limit, through the whole dispatch on the access-token login: it must
// fail with the limit's message. Prints "memory peak <bytes> limit
// <bytes>": how far the process's peak resident memory rose above its peak
// before the query (the server, in this process too, holds a chunk of the
// value at a time).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/urlx.h"
#include "fake/cloud/entra.h"
#include "fake/fake_server.h"
#include "fake/tds/tds_tables.h"
#include "gateway/kvt/db_dispatch.h"
#include "gateway/kvt/testing/db_dispatch_servers.h"
#include "query_bench.h"
#include "remote/sqldb/mssql/tds_client.h"

namespace {

using ::fake::TdsServer;

constexpr auto le = &TdsServer::le;

// The reply to the query: its columns, the rows, the DONE with their count.
std::string BenchReply(int count) {
  const std::string& latin1 = ::fake::kLatin1GeneralCiAs;
  std::string o = ::fake::ColumnMetadata({
      {"ID", {char(0x26), char(4)}, ""},                           // INT
      {"AMOUNT", {char(0x6a), char(9), char(12), char(2)}, ""},    // DECIMAL(12,2)
      {"NAME", std::string{char(0xe7)} + le(80, 2) + latin1, ""},   // NVARCHAR(40)
      {"NOTE", std::string{char(0xe7)} + le(400, 2) + latin1, ""},  // NVARCHAR(200)
      {"CREATED", {char(0x2a), char(7)}, ""},                      // DATETIME2(7)
  });
  using namespace std::chrono;
  const sys_days epoch = year{1} / January / 1;
  auto text = [](const std::string& s) {
    const std::string u = TdsServer::utf16(s);
    return le(u.size(), 2) + u;
  };
  for (int i = 1; i <= count; ++i) {
    o += char(0xd1);
    o += char(4) + le(uint32_t(i), 4);
    o += char(9) + std::string(1, char(1)) + le(uint64_t(i % 977) * 100 + uint64_t(i % 100), 8);
    o += text("customer " + std::to_string(i));
    o += text("a note of some forty characters, row " + std::to_string(i));
    // 2024-MM-DD hh:mm:ss.1234567: 100 ns units since midnight, then days
    // since 0001-01-01.
    const sys_days date = year{2024} / month(1 + i % 12) / day(1 + i % 28);
    const uint64_t ticks = (uint64_t(i % 24) * 3600 + uint64_t(i % 60) * 60 + uint64_t(i % 60)) * 10000000 + 1234567;
    o += char(8) + le(ticks, 5) + le(uint64_t((date - epoch).count()), 3);
  }
  return o + TdsServer::Done(0x10, 0xc1, uint64_t(count));
}

int64_t PeakRssBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t{u.ru_maxrss} * 1024;
}

// The one long value through the dispatch: the peak's rise, or -1 when it
// did not fail with the limit's message (said why).
int64_t OneLongValuePeak() {
  namespace kvt = morvelin::kvt;
  morvelin::fake::FakeEntra entra;
  entra.secrets["bench-app"] = "bench-secret";
  auto server = TdsServer::WithToken(&entra.pki, "token-of-bench-app", "bench");
  const std::string sql = "SELECT V FROM ONE_LONG_VALUE";
  server->streams[sql] = ::fake::OneLongNvarchar(uint64_t{100} << 20, std::string("\xe9\x00", 2));  // U+00E9: two bytes each way
  auto target = kvt::testing::DbTarget(server->Port(), "bench");
  auto& d = *target.Value->DbTargetDetails;
  d.ConnectionType = morvelin::types::TargetAuthType("cloud_identity");
  d.CloudServiceProvider = "azure";
  d.MssqlAzureClientID = "bench-app";
  d.MssqlAzureTenantID = "bench-tenant";
  d.MssqlAzureClientSecret = "bench-secret";
  d.SSLConnectionCertificate = morvelin::urlx::Base64StdEncode(entra.pki.caCertPem);
  const int64_t before = PeakRssBytes();
  auto out = kvt::DispatchTargetQuery(morvelin::http_ex::CancelContext::Background(), "mssql", &target,
                                      kvt::testing::CredentialsJSON("", ""), sql);
  const int64_t peak = PeakRssBytes() - before;
  const std::string want = "result set exceeded maximum size of 10485760 bytes";
  if (!out.err || out.err->Message() != want) {
    std::fprintf(stderr, "the long value: %s\n", out.err ? out.err->Message().c_str() : "no error");
    return -1;
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = morvelin::bench;
  namespace sqldb = morvelin::sqldb;
  bench::QueryBenchArgs args;
  if (!bench::ParseQueryBenchArgs(argc, argv, "mssql_query_bench", &args)) return 2;
  const std::string sql = "SELECT ID, AMOUNT, NAME, NOTE, CREATED FROM BENCH_ROWS";
  const std::string token = "bench-access-token";
  auto pki = morvelin::fake::TestPki::Create();
  if (!pki) {
    std::fprintf(stderr, "test certificates: %s\n", pki.error().Message().c_str());
    return 1;
  }
  auto server = TdsServer::WithToken(&*pki, token, "bench");
  server->replies[sql] = BenchReply(10000);

  sqldb::MssqlTokenOptions o;
  o.host = "127.0.0.1";
  o.port = static_cast<unsigned>(std::stoul(server->Port()));
  o.database = "bench";
  o.caPem = pki->caCertPem;
  if (const int rc = bench::RunQueryBench(
          args, sqldb::ConnectMssqlWithToken(o, token), sql, 10000,
          server->Port() + " bench " + token + " '" + pki->caCertPath + "' '" + sql + "'", "tests/tds_peer/setup.sh");
      rc != 0)
    return rc;
  const int64_t peak = OneLongValuePeak();
  if (peak < 0) return 1;
  std::printf("memory peak %lld limit %lld\n", static_cast<long long>(peak), 10485760LL);
  return 0;
}
