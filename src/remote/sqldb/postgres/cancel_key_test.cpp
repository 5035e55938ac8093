#include "remote/sqldb/postgres/cancel_key.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/testing/eventually.h"
#include "core/testing/skip.h"
#include "fake/postgres/hostile_server.h"
#include "remote/sqldb/postgres/cancel_child.h"
#include "remote/sqldb/postgres/cancel_host_testing.h"
#include "remote/sqldb/postgres/postgres_testing.h"

// libpq's own PGcancel, from its internal header; last, so that the macros
// of its headers reach nothing else. Its frontend's base header comes
// first, as in libpq's own sources.
#ifdef MORVELIN_LIBPQ_INTERNAL_HEADERS
extern "C" {
#include <postgres_fe.h>
// then:
#include <libpq-int.h>
}
#endif

namespace morvelin::sqldb {
namespace {

// The road's copy of libpq 15's PGcancel lays out every field where libpq's
// own header has it, and is as long: what the road reads from a PGcancel of
// the libpq it is built with is what libpq wrote there.
TEST(PostgresCancelKey, TheCopyOfLibpqsCancelIsLaidOutAsLibpqsOwnHeaderHasIt) {
#ifndef MORVELIN_LIBPQ_INTERNAL_HEADERS
  FAIL() << "libpq's internal header, or the server's headers it includes (postgresql-server-dev-<major>), "
            "was not found when the build was configured";
#elif PG_MAJORVERSION_NUM != 15
  // Built with another libpq, the road reads no PGcancel: libpq's own calls
  // send the cancel.
  EXPECT_NE(PQlibVersion() / 10000, kLibpqCancelMajor);
#else
  static_assert(kLibpqCancelMajor == PG_MAJORVERSION_NUM);
  const struct {
    const char* field;
    size_t ours, libpqs;
  } fields[] = {
      {"raddr", offsetof(Libpq15Cancel, raddr), offsetof(pg_cancel, raddr)},
      {"raddr.addr", offsetof(Libpq15Cancel, raddr.addr), offsetof(pg_cancel, raddr.addr)},
      {"raddr.salen", offsetof(Libpq15Cancel, raddr.addrLen), offsetof(pg_cancel, raddr.salen)},
      {"be_pid", offsetof(Libpq15Cancel, bePid), offsetof(pg_cancel, be_pid)},
      {"be_key", offsetof(Libpq15Cancel, beKey), offsetof(pg_cancel, be_key)},
      {"pgtcp_user_timeout", offsetof(Libpq15Cancel, userTimeout), offsetof(pg_cancel, pgtcp_user_timeout)},
      {"keepalives", offsetof(Libpq15Cancel, keepalives), offsetof(pg_cancel, keepalives)},
      {"keepalives_idle", offsetof(Libpq15Cancel, keepalivesIdle), offsetof(pg_cancel, keepalives_idle)},
      {"keepalives_interval", offsetof(Libpq15Cancel, keepalivesInterval),
       offsetof(pg_cancel, keepalives_interval)},
      {"keepalives_count", offsetof(Libpq15Cancel, keepalivesCount), offsetof(pg_cancel, keepalives_count)},
  };
  for (const auto& f : fields) EXPECT_EQ(f.ours, f.libpqs) << f.field;
  EXPECT_EQ(sizeof(Libpq15Cancel::raddr), sizeof(SockAddr));
  EXPECT_EQ(sizeof(Libpq15Cancel), sizeof(pg_cancel));
#endif
}

using PgConnPtr = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// A connection of libpq's own, its socket the server's; null with why.
PgConnPtr Connect(const std::string& port, const std::string& user, const std::string& password,
                  std::string* why) {
  const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "gssencmode", nullptr};
  const char* values[] = {"127.0.0.1", port.c_str(), user.c_str(), password.c_str(),
                          "postgres",  "disable",    "disable",    nullptr};
  PgConnPtr c(PQconnectdbParams(keys, values, 0), PQfinish);
  if (c == nullptr || PQstatus(c.get()) != CONNECTION_OK) {
    *why = c != nullptr ? PQerrorMessage(c.get()) : "out of memory";
    return PgConnPtr(nullptr, PQfinish);
  }
  return c;
}

class PostgresCancelKeyOfARealSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = testing::SharedPostgres(&why);
    if (server_ == nullptr) MORVELIN_SKIP_UNLESS_CI(why);
    conn_ = Connect(std::to_string(server_->port()), testing::kPgUser, testing::kPgPassword, &why);
    ASSERT_NE(conn_, nullptr) << why;
  }
  PGconn* conn() { return conn_.get(); }

  testing::PostgresServer* server_ = nullptr;
  PgConnPtr conn_{nullptr, PQfinish};
};

uint32_t Be32At(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// From libpq 15, the request of the session is read: its backend's pid and
// key, to the address its socket reached; sent, it ends the session's
// statement at the server.
TEST_F(PostgresCancelKeyOfARealSession, IsReadFromLibpq15AndEndsTheSessionsStatement) {
  ASSERT_EQ(PQlibVersion() / 10000, kLibpqCancelMajor) << "linked with libpq " << PQlibVersion();
  CancelRequest request;
  std::string why;
  ASSERT_EQ(CancelRequestOf(conn(), PQsocket(conn()), PQlibVersion(), &request, &why), CancelKey::Read)
      << why;
  EXPECT_EQ(Be32At(request.packet), 16u);
  EXPECT_EQ(Be32At(request.packet + 4), 80877102u);
  EXPECT_EQ(Be32At(request.packet + 8), static_cast<uint32_t>(PQbackendPID(conn())));
  EXPECT_EQ(CancelServer(request), "127.0.0.1:" + std::to_string(server_->port()));

  ASSERT_EQ(PQsendQuery(conn(), "SELECT pg_sleep(60)"), 1);
  // A cancel that reaches the server before the statement runs ends
  // nothing: it is sent once another session sees the statement running.
  PgConnPtr watcher = Connect(std::to_string(server_->port()), testing::kPgUser, testing::kPgPassword, &why);
  ASSERT_NE(watcher, nullptr) << why;
  const std::string running = "SELECT 1 FROM pg_stat_activity WHERE pid = " +
                              std::to_string(PQbackendPID(conn())) + " AND state = 'active'";
  ASSERT_TRUE(test_env::Eventually(
      [&] {
        std::unique_ptr<PGresult, decltype(&PQclear)> seen(PQexec(watcher.get(), running.c_str()), PQclear);
        return seen != nullptr && PQresultStatus(seen.get()) == PGRES_TUPLES_OK && PQntuples(seen.get()) == 1;
      },
      std::chrono::seconds(50), std::chrono::milliseconds(20)))
      << "the statement was not seen running within 50 s";
  EXPECT_TRUE(CancelWasSent(SendCancelInChild(request, std::chrono::milliseconds(2000))));
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQgetResult(conn()), PQclear);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(PQresultStatus(result.get()), PGRES_FATAL_ERROR);
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  EXPECT_STREQ(state, "57014") << PQresultErrorMessage(result.get());  // query_canceled
  while (PGresult* rest = PQgetResult(conn())) PQclear(rest);
}

// What is not read from libpq 15 is not read at all, each refusal saying
// why: another libpq (libpq's own calls then send the cancel), and a
// PGcancel whose address is not the one the connection's socket reached, as
// any other layout's would be.
TEST_F(PostgresCancelKeyOfARealSession, IsNotReadFromAnotherLibpqNorWhereItDoesNotMatchTheConnection) {
  testing::CancelHost elsewhere(testing::CancelHost::Answers);
  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t len = 0;
  const sockaddr_storage addr = elsewhere.Address(&len);
  ASSERT_EQ(connect(other, reinterpret_cast<const sockaddr*>(&addr), len), 0);
  const struct {
    const char* name;
    int fd;
    int version;
    std::string why;
  } cases[] = {
      {"libpq 16", PQsocket(conn()), 160004,
       "the session's cancel key is read from libpq 15 only, not 160004"},
      {"libpq 17", PQsocket(conn()), 170000,
       "the session's cancel key is read from libpq 15 only, not 170000"},
      {"libpq 14", PQsocket(conn()), 140011,
       "the session's cancel key is read from libpq 15 only, not 140011"},
      {"another address", other, PQlibVersion(),
       "what libpq holds of the session's cancel does not match its connection"},
      {"no socket", -1, PQlibVersion(),
       "what libpq holds of the session's cancel does not match its connection"},
  };
  for (const auto& c : cases) {
    CancelRequest request;
    std::string why;
    EXPECT_EQ(CancelRequestOf(conn(), c.fd, c.version, &request, &why), CancelKey::NotReadable) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  close(other);
}

// A session the server gave no cancel key has no cancel, whatever libpq:
// no request is made.
TEST(PostgresCancelKey, IsNotReadOfASessionWithoutOne) {
  ::fake::HostilePostgres server(::fake::HostilePostgres::Silent, 1, ::fake::HostilePostgres::Cancels::Closed,
                                 ::fake::HostilePostgres::Key::Withheld);
  std::string why;
  PgConnPtr c = Connect(server.Port(), "anyone", "any", &why);
  ASSERT_NE(c, nullptr) << why;
  for (const int version : {PQlibVersion(), 160004}) {
    CancelRequest request;
    why.clear();
    EXPECT_EQ(CancelRequestOf(c.get(), PQsocket(c.get()), version, &request, &why), CancelKey::NoKey)
        << version;
    EXPECT_EQ(why, "the server gave the session no cancel key") << version;
  }
}

}  // namespace
}  // namespace morvelin::sqldb
